// The UI logic's image, profile, title and watermark requests and their answers. Records the
// page filled go to the worker under shared pointers (or, for the switch rule, as copies) and
// are not touched by the page afterwards.
#include "CodeVideoCfgEventImp.h"
#include "DevConfigEventImp.h"
#include "LoginUILogic.h"
#include "SFMessageLoop.h"

using namespace LumivoBase;

// Null when the host or its encode page is gone, so every caller below quietly skips the page
// work.
std::shared_ptr<CCodeVideoCfgEventImp> CLoginUILogic::EncodePage() const
{
    std::shared_ptr<CDevConfigEventImp> page = Page();
    return page ? page->GetCodeVideoCfg() : nullptr;
}

void CLoginUILogic::GetFileConfigPara(int channel)
{
    // Counted before posting; Task_GetFileConfigPara_Ret lowers it again.
    if (std::shared_ptr<CDevConfigEventImp> page = Page())
        page->AddPendingRequest();
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_GetFileConfigPara, "CLoginUILogic::GetFileConfigPara", m_pWorker, channel);
}

void CLoginUILogic::GetVedioChannelParams(int channel, int profile)
{
    if (std::shared_ptr<CDevConfigEventImp> page = Page())
        page->AddPendingRequest();
    // The read number is raised before posting and travels with the task. Example: reads 4 and 5
    // posted in quick succession: the answer carrying 4 no longer equals m_nImageRead and is
    // dropped, so only 5 reaches the page.
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_GetVedioChannelParams, "CLoginUILogic::GetVedioChannelParams", m_pWorker,
                 channel, profile, ++m_nImageRead);
}

void CLoginUILogic::GetWaterMark(int unused, int channel)
{
    // Not counted on the page; the first argument is widened to long for the worker.
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_GetWaterMark, "CLoginUILogic::GetWaterMark", m_pWorker, long(unused),
                 channel);
}

void CLoginUILogic::SaveFileConfig(const tagNET_VIDEOIN_SWITCH_MODE_INFO* record, int channel)
{
    if (!record)
        return;
    // A null record posts nothing; otherwise the record is copied by value into the task, so the
    // caller's record may change after this returns.
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveFileConfig, "CLoginUILogic::SaveFileConfig", m_pWorker, *record,
                 channel);
}

void CLoginUILogic::SetComboFileConfig(const tagNET_VIDEOIN_SWITCH_MODE_INFO* record, int channel)
{
    if (!record)
        return;
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SetComboFileConfig, "CLoginUILogic::SetComboFileConfig", m_pWorker, *record,
                 channel);
}

void CLoginUILogic::SaveVideoInColor(int channel, std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO> colour)
{
    // Each single-part save passes true as its last argument, while SaveVedioEffect posts the
    // three parts together in one task.
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveVideoInColor, "CLoginUILogic::SaveVideoInColor", m_pWorker, channel,
                 std::move(colour), true);
}

void CLoginUILogic::SaveBlackLightInfo(int channel, std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO> backlight)
{
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveBlackLightInfo, "CLoginUILogic::SaveBlackLightInfo", m_pWorker, channel,
                 std::move(backlight), true);
}

void CLoginUILogic::SaveDayNightInfo(int channel, std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO> dayNight)
{
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveDayNightInfo, "CLoginUILogic::SaveDayNightInfo", m_pWorker, channel,
                 std::move(dayNight), true);
}

void CLoginUILogic::SaveVedioEffect(int channel, std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO> colour,
                                    std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO> backlight,
                                    std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO> dayNight)
{
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveVedioEffect, "CLoginUILogic::SaveVedioEffect", m_pWorker, channel,
                 std::move(colour), std::move(backlight), std::move(dayNight));
}

void CLoginUILogic::SaveChannelName(int channel, std::shared_ptr<AV_CFG_ChannelName> name)
{
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveChannelName, "CLoginUILogic::SaveChannelName", m_pWorker, channel,
                 std::move(name));
}

void CLoginUILogic::Task_GetFileConfigPara_Ret(std::shared_ptr<tagNET_VIDEOIN_SWITCH_MODE_INFO> record, BOOL ok)
{
    // Lowered before the record is shown, whatever ok is.
    if (std::shared_ptr<CDevConfigEventImp> page = Page())
        page->RemovePendingRequest();
    if (std::shared_ptr<CCodeVideoCfgEventImp> encode = EncodePage())
        encode->ShowFileConfigPara(record.get(), ok != 0);
}

void CLoginUILogic::Task_SaveFileConfig_Ret(BOOL ok)
{
    if (std::shared_ptr<CCodeVideoCfgEventImp> encode = EncodePage())
        encode->ShowSaveFileConfigResult(ok != 0);
}

void CLoginUILogic::Task_GetVedioChnPar_Ret(std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO> colour,
                                            std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO> backlight,
                                            std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO> dayNight,
                                            std::shared_ptr<AV_CFG_ChannelName> name, BOOL ok, unsigned read)
{
    // An earlier read's answer holds another channel's or profile's records, which the page's
    // write-back and next save would send to the channel now chosen: dropped, only counted.
    const bool latest = read == m_nImageRead;
    // Besides being the latest read, the DSP, enable and encode answers must all be in; before
    // that the records are discarded.
    if (latest && m_answered[ANS_DSP] && m_answered[ANS_ENABLE] && m_answered[ANS_ENCODE])
        if (std::shared_ptr<CCodeVideoCfgEventImp> encode = EncodePage()) {
            const bool shown = encode->ShowVedioChannelParams(std::move(colour), std::move(backlight),
                                                              std::move(dayNight), std::move(name), ok != FALSE);
            // StartLiveVideo receives whether the page showed the records.
            encode->StartLiveVideo(shown);
        }
    // Lowered in every case, stale answers included, so a dropped answer does not leave the page
    // waiting.
    if (std::shared_ptr<CDevConfigEventImp> page = Page())
        page->RemovePendingRequest();
}

void CLoginUILogic::Task_SaveVedioEffect_Ret(BOOL)
{
    // The result is ignored; the page's setting ends either way.
    if (std::shared_ptr<CCodeVideoCfgEventImp> encode = EncodePage())
        encode->EndSetting();
}

void CLoginUILogic::Task_SaveChannelName_Ret(BOOL ok)
{
    if (std::shared_ptr<CCodeVideoCfgEventImp> encode = EncodePage()) {
        // The setting ends before the result is shown.
        encode->EndSetting();
        encode->ShowSaveChannelNameResult(ok != 0);
    }
}

void CLoginUILogic::Task_GetWaterMark_Ret(std::shared_ptr<__QXDEV_WATERMAKE_CFG> record, BOOL ok)
{
    if (std::shared_ptr<CCodeVideoCfgEventImp> encode = EncodePage())
        encode->ShowWaterMark(record.get(), ok != 0);
}
