// Requests and answers of the live video and the focus data.
#include "CodeVideoCfgEventImp.h"
#include "LoginUILogic.h"
#include "SFMessageLoop.h"

using namespace LumivoBase;

void CLoginUILogic::StartRealPlay(int channel, HWND window)
{
    // The window handle reaches the worker's task unchanged.
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_StartPlay, "CLoginUILogic::StartRealPlay", m_pWorker, channel, window);
}

void CLoginUILogic::StopRealPlay(int playHandle)
{
    // The int handle is widened to long for the worker.
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_StopPlay, "CLoginUILogic::StopRealPlay", m_pWorker, long(playHandle));
}

void CLoginUILogic::VideoInFocus()
{
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_VideoInFocus, "CLoginUILogic::VideoInFocus", m_pWorker);
}

void CLoginUILogic::CancelVideoInFocus()
{
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_CancelInFocus, "CLoginUILogic::CancelVideoInFocus", m_pWorker);
}

void CLoginUILogic::Task_StartPlay_Ret(long playHandle)
{
    // Focus data is requested as soon as play starts, and the play flag is set before the page
    // hears of it; GetDevInformation and ResetDeviceState clear it.
    VideoInFocus();
    m_nPlayStarted = 1;
    if (std::shared_ptr<CCodeVideoCfgEventImp> encode = EncodePage())
        encode->OnStartPlay(int(playHandle));
}

void CLoginUILogic::Task_VideoInFocus_Ret(bool ok)
{
    if (std::shared_ptr<CCodeVideoCfgEventImp> encode = EncodePage())
        encode->OnVideoInFocus(ok);
}

void CLoginUILogic::Task_FocusAF_Ret(int peak)
{
    if (std::shared_ptr<CCodeVideoCfgEventImp> encode = EncodePage())
        encode->OnFocusAF(peak);
}
