// The worker's live video and focus data: the device SDK plays a channel into the window
// it is given; the play library hands the device's focus texts to the callback set here.
#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "LoginLogic.h"
#include "SFMessageLoop.h"

using namespace LumivoBase;

namespace {

constexpr char kVideoInOptions[] = "VideoInOptions";
constexpr DWORD kVideoInTextSize = 5000;
constexpr LONG kPlayPort = 0;
constexpr DWORD kAllStreamData = 31;
constexpr BYTE kFocusOn = 1;

} // namespace

CLoginLogic::~CLoginLogic()
{
    // A callback left set would be called with a worker that is gone.
    if (m_bFocusCallback)
        QXPlay_SetDataCallBack(kPlayPort, nullptr, nullptr);
}

void CLoginLogic::Task_StartPlay(int channel, HWND window)
{
    const long handle = QXNet_StartRealPlay(m_loginHandle.load(), channel, window, 0);
    m_realPlayHandle = handle;
    m_nPlayChannel = channel;
    if (std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_StartPlay_Ret, "CLoginLogic::Task_StartPlay", owner, handle);
}

void CLoginLogic::Task_StopPlay(long handle)
{
    if (handle <= 0)
        return;
    QXNet_StopRealPlay(m_realPlayHandle);
    QXNet_SetRealDataCallBack(m_realPlayHandle, nullptr, this, kAllStreamData);
}

void CLoginLogic::Task_VideoInFocus()
{
    const long login = m_loginHandle.load();
    // One byte more than the device may fill keeps the text terminated.
    std::vector<char> text(kVideoInTextSize + 1, 0);
    auto record = std::make_unique<tagCFG_VIDEO_IN_OPTIONS>();
    std::memset(record.get(), 0, sizeof *record);
    const int wait = m_nFocusWait;
    int error = 0;
    bool ok = QXNet_GetConfigByName(login, kVideoInOptions, m_nPlayChannel, text.data(), kVideoInTextSize, &error,
                                    wait)
        && QXCfg_ParseConfig(kVideoInOptions, text.data(), record.get(), sizeof *record, nullptr);
    if (ok && record->byFocusSwitch != kFocusOn) {
        record->byFocusSwitch = kFocusOn;
        std::fill(text.begin(), text.end(), 0);
        int restart = 0;
        ok = QXCfg_PackConfig(kVideoInOptions, record.get(), sizeof *record, text.data(), kVideoInTextSize)
            && QXNet_SetConfigByName(login, kVideoInOptions, m_nPlayChannel, text.data(), kVideoInTextSize, &error,
                                     &restart, wait);
    }
    // The answer is posted before the callback is set: no value can overtake it.
    if (std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_VideoInFocus_Ret, "CLoginLogic::Task_VideoInFocus", owner, ok);
    if (ok) {
        QXPlay_SetDataCallBack(kPlayPort, &CLoginLogic::OnFocusData, this);
        m_bFocusCallback = true;
    }
}

void CLoginLogic::Task_CancelInFocus()
{
    QXPlay_SetDataCallBack(kPlayPort, nullptr, this);
    m_bFocusCallback = false;
}

void CLoginLogic::OnFocusData(const char* text, LONG, LONG, LONG, LONG, void* user)
{
    if (!text || !user)
        return;
    Json::Value value;
    Json::Reader reader;
    if (!reader.parse(text, text + std::strlen(text), value, false) || !value.isObject())
        return;
    const Json::Value& status = value["FocusStatus"];
    if (status.isNull())
        return;
    // A peak that is no number reads as 0, like a missing one.
    const Json::Value& peak = status.isObject() ? status["AutofocusPeak"] : Json::Value();
    static_cast<CLoginLogic*>(user)->Task_FocusAF(peak.isInt() ? peak.asInt() : 0);
}

void CLoginLogic::Task_FocusAF(int peak)
{
    if (std::shared_ptr<ILoginLogicOwner> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &ILoginLogicOwner::Task_FocusAF_Ret, "CLoginLogic::Task_FocusAF", owner, peak);
}
