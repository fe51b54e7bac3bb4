/*
 * Drives one device's load from the UI side. LoginDevice resets the kept device state and posts
 * the login to the worker on the ML_SDK loop, and the worker's answers come back through the _Ret
 * methods. A successful login either stops at the page's initial-password prompt (factory or empty
 * password) or goes on to GetDevInformation. A password change's answer rejoins that same path.
 * Each information answer sets its flag in m_answered and keeps its record for the encode page;
 * configuration item queries are counted on the page until ShowItem shows their answer, and the
 * sub-stream frame answer ends the load through FinishLoad.
 */
#include "LoginUILogic.h"

#include <algorithm>
#include <cstring>

#include "CodeVideoCfgEventImp.h"
#include "DevConfigEventImp.h"
#include "DevConfigHost.h"
#include "SFMedia.h"
#include "SFMessageLoop.h"

using namespace LumivoBase;

namespace {
// The factory password of the maker's devices.
const char kFactoryPassword[] = "wexol";
// Error code handed to the failure panel when the worker reports a password change with ok below
// 1.
constexpr int kModifyFailed = 11;
} // namespace

// Two-step construction: Init needs weak_from_this, which is empty inside the constructor, so the
// worker can only be made once a shared_ptr owns the object; an object built directly keeps
// m_pWorker null.
std::shared_ptr<CLoginUILogic> CLoginUILogic::Create(std::weak_ptr<IDevConfigHost> host)
{
    auto logic = std::make_shared<CLoginUILogic>(std::move(host));
    logic->Init();
    return logic;
}

CLoginUILogic::CLoginUILogic(std::weak_ptr<IDevConfigHost> host) : m_host(std::move(host)) {}

CLoginUILogic::~CLoginUILogic() = default;

void CLoginUILogic::Init()
{
    m_pWorker = std::make_shared<CLoginLogic>(weak_from_this());
}

long CLoginUILogic::GetLoginHandle() const
{
    // 0 while no worker exists, that is before Init has run.
    return m_pWorker ? m_pWorker->GetLoginHandle() : 0;
}

std::shared_ptr<CDevConfigEventImp> CLoginUILogic::Page() const
{
    // The host is held weakly; once it is gone this returns null and every page call guarded by it
    // is skipped.
    std::shared_ptr<IDevConfigHost> host = m_host.lock();
    return host ? host->GetDevConfigEventImp() : nullptr;
}

int CLoginUILogic::GetVideoStandard(int channel) const
{
    // The sign is checked before the size_t cast, so a negative channel never wraps into a huge
    // index; with N entries, channel -1 or N gives 0.
    return channel >= 0 && size_t(channel) < m_videoStandards.size() ? m_videoStandards[size_t(channel)] : 0;
}

// Clears what the previous device left: handle, answer flags, play flag and text buffers. The
// channel count goes back to 1, not 0, while the kept records and m_videoStandards stay until new
// answers replace them.
void CLoginUILogic::ResetDeviceState()
{
    m_nLoginHandle = 0;
    m_nType20 = 0;
    m_nAddressSuffix = 0;
    m_nLoginConstant = 0;
    m_answered.fill(0);
    m_nPlayStarted = 0;
    m_nChannelCount = 1;
    std::memset(m_szDevType, 0, sizeof m_szDevType);
    std::memset(m_szIP, 0, sizeof m_szIP);
}

void CLoginUILogic::LoginDevice(std::string IP, int port, std::string user, std::string password, int constant,
                                std::string MAC, bool recorderFamily, int viaProxy)
{
    // Reset first, so no handle or answer flag from an earlier device survives into this login.
    ResetDeviceState();
    m_IP = IP;
    m_MAC = MAC;
    m_user = user;
    m_password = password;
    m_nPort = port;
    m_nLoginConstant = constant;
    // At most 63 bytes are copied, so the zeroed last byte of the 64-byte buffer stays the
    // terminator; a longer address is cut.
    std::memcpy(m_szIP, IP.data(), std::min(IP.size(), sizeof m_szIP - 1));
    // The members took their copies above, so the strings can be moved into the task; the answer
    // comes back through Task_LoginDevice_Ret.
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_LoginDevice, "CLoginUILogic::LoginDevice", m_pWorker, std::move(IP), port,
                 std::move(user), std::move(password), recorderFamily, viaProxy);
}

void CLoginUILogic::ModifyPwd(std::string oldPassword, std::string newPassword, bool recorderFamily)
{
    // The worker task takes the new password before the old one, the reverse of this method's
    // parameter order.
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_ModifyPwd, "CLoginUILogic::ModifyPwd", m_pWorker, std::move(newPassword),
                 std::move(oldPassword), recorderFamily);
}

void CLoginUILogic::GetDevInformation(int channelCount, bool recorderFamily)
{
    // Clears the flags this load's answers will set again, together with the play flag, before the
    // reads are posted.
    for (Answer a : {ANS_VERSION, ANS_DSP, ANS_ENABLE, ANS_TYPE, ANS_STANDARD})
        m_answered[size_t(a)] = 0;
    m_nPlayStarted = 0;
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_GetDevDspInfo, "CLoginUILogic::GetDevInformation", m_pWorker);
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_GetCodeChannelParams, "CLoginUILogic::GetDevInformation", m_pWorker,
                 channelCount, recorderFamily);
}

void CLoginUILogic::LogoutDev()
{
    if (!m_pVideoWindow)
        return;
    m_pVideoWindow->SetSubWinVideo(0, 0);
    if (std::shared_ptr<CDevConfigEventImp> page = Page()) {
        page->ShowLoading(false);
        page->ShowLoadFailure(false, 0);
        page->ShowTabButtons(false);
        page->ShowImageTab(false);
        page->ShowEncodeTab(false);
        page->ShowFileManageTab(false);
        page->ShowStartPanel(true);
    }
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_LogoutDev, "CLoginUILogic::LogoutDev", m_pWorker);
}

void CLoginUILogic::FinishLoad(bool ok, int errorCode)
{
    std::shared_ptr<CDevConfigEventImp> page = Page();
    if (!page)
        return;
    if (ok) {
        page->ShowStartPanel(false);
        page->ShowLoading(false);
        page->ShowTabButtons(true);
        std::shared_ptr<CCodeVideoCfgEventImp> encode = page->GetCodeVideoCfg();
        const int tab = encode ? encode->CurrentTab : 0;
        page->ShowImageTab(tab == 1);
        page->ShowEncodeTab(tab == 0);
        page->ShowFileManageTab(tab != 0 && tab != 1);
        page->SetLoading(0);
        return;
    }
    // Cleared first: OK in the account dialog the failure panel opens starts a new load,
    // which must find the page idle and keep its own loading flag.
    page->SetLoading(0);
    page->ShowStartPanel(false);
    page->ShowLoading(false);
    page->ShowLoadFailure(true, errorCode);
}

void CLoginUILogic::Task_LoginDevice_Ret(long handle, int error, int addressSuffix, std::string password, std::string,
                                         int channelCount, bool recorderFamily)
{
    // Suffix and handle are stored before the check, so a failed login also leaves the known
    // handle at 0.
    m_nAddressSuffix = addressSuffix;
    m_nLoginHandle = handle;
    if (handle == 0) {
        FinishLoad(false, error);
        return;
    }
    // A factory or empty password asks the page for a new one; if the page takes the prompt the
    // load stops here without GetDevInformation, and with no page or a false return it goes
    // straight on.
    if (password == kFactoryPassword || password.empty()) {
        std::shared_ptr<CDevConfigEventImp> page = Page();
        if (page && page->PromptInitialPassword(recorderFamily))
            return;
    }
    GetDevInformation(channelCount, recorderFamily);
}

void CLoginUILogic::Task_LogoutDev_Ret()
{
    // Nothing is reported once the host is gone.
    if (std::shared_ptr<IDevConfigHost> host = m_host.lock())
        host->OnModuleStopped(IPageHost::MODULE_LOGIN);
}

void CLoginUILogic::Task_ModifyPwd_Ret(int channelCount, std::string user, std::string newPassword, int ok,
                                       bool recorderFamily)
{
    // Any ok of 0 or below counts as failure and ends the load with kModifyFailed.
    if (ok < 1) {
        FinishLoad(false, kModifyFailed);
        return;
    }
    if (std::shared_ptr<CDevConfigEventImp> page = Page())
        if (std::shared_ptr<CCodeVideoCfgEventImp> encode = page->GetCodeVideoCfg())
            encode->OnModifyPwd(user, newPassword);
    GetDevInformation(channelCount, recorderFamily);
}

void CLoginUILogic::Task_GetDevSoftware_Ret(std::shared_ptr<QXDEV_VERSION_INFO> info, int ok, int)
{
    // A failed version read ends the whole load and leaves its flag at 0.
    if (!ok) {
        FinishLoad(false, 0);
        return;
    }
    m_answered[ANS_VERSION] = 1;
    m_pVersion = std::move(info);
}

void CLoginUILogic::Task_GetDevDSPCap_Ret(std::shared_ptr<QXDEV_DSP_ENCODECAP> info, int ok, int)
{
    if (!ok) {
        FinishLoad(false, 0);
        return;
    }
    m_answered[ANS_DSP] = 1;
    m_pDspCap = std::move(info);
}

void CLoginUILogic::Task_QueryDevEnable_Ret(std::shared_ptr<QX_DEV_ENABLE_INFO> info, int, int)
{
    // No failure check: the flag is set and the record kept whatever ok was.
    m_answered[ANS_ENABLE] = 1;
    m_pEnable = std::move(info);
}

void CLoginUILogic::Task_QueryDevChnNum_Ret(int channelLimit, int type20)
{
    m_nChannelCount = channelLimit;
    m_nType20 = type20;
}

void CLoginUILogic::Task_QueryDevType_Ret(std::string type)
{
    m_answered[ANS_TYPE] = 1;
    // Zeroed before the copy so a shorter type leaves no tail of the previous one; at most 63
    // bytes are copied, keeping the terminator.
    std::memset(m_szDevType, 0, sizeof m_szDevType);
    std::memcpy(m_szDevType, type.data(), std::min(type.size(), sizeof m_szDevType - 1));
}

void CLoginUILogic::Task_QueryVedioStandard_Ret(std::vector<int> standards)
{
    // Example: an answer of 4 values becomes those 4 followed by zeros, and one longer than
    // kVideoStandards is cut to that length, so GetVideoStandard's bound matches.
    m_answered[ANS_STANDARD] = 1;
    // Whatever arrives, every channel keeps an entry.
    standards.resize(size_t(kVideoStandards), 0);
    m_videoStandards = std::move(standards);
}

void CLoginUILogic::Task_QueryEncodeInfo_Ret(std::shared_ptr<tagCFG_ENCODE_INFO> info, int, int, bool recorderFamily)
{
    m_answered[ANS_ENCODE] = 1;
    m_pEncode = std::move(info);
    // The first channel is loaded only once the DSP, enable and encode answers have all arrived;
    // before that the answer is only kept.
    if (!m_answered[ANS_DSP] || !m_answered[ANS_ENABLE] || !m_answered[ANS_ENCODE])
        return;
    if (std::shared_ptr<CDevConfigEventImp> page = Page())
        if (std::shared_ptr<CCodeVideoCfgEventImp> encode = page->GetCodeVideoCfg())
            encode->SetEncodeInfoFlag(recorderFamily);
    if (std::shared_ptr<CDevConfigEventImp> page = Page())
        if (std::shared_ptr<CCodeVideoCfgEventImp> encode = page->GetCodeVideoCfg())
            encode->LoadChannel(0, true);
}

void CLoginUILogic::QueryConfig(int channel, int value2, std::string text3, int, int value5, int value6,
                                std::string text7, int value8, std::string item, bool flag)
{
    // Unknown names return before the pending count is raised, so no count is left without an
    // answer to lower it.
    if (!CLoginLogic::IsQueryItem(item))
        return;
    ENCODE_QUERY_INFO values;
    // Zeroed whole so unset fields are 0 and each text, cut to leave its last byte, stays
    // terminated.
    std::memset(&values, 0, sizeof values);
    values.nValue2 = value2;
    values.nValue5 = value5;
    values.nValue6 = value6;
    values.nValue8 = value8;
    std::memcpy(values.szText3, text3.data(), std::min(text3.size(), sizeof values.szText3 - 1));
    std::memcpy(values.szText7, text7.data(), std::min(text7.size(), sizeof values.szText7 - 1));
    // The channel's video standard comes from the last standard answer, looked up here on the UI
    // side.
    values.nVideoStandard = GetVideoStandard(channel);
    if (std::shared_ptr<CDevConfigEventImp> page = Page())
        page->AddPendingRequest();
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_QueryConfig, "CLoginUILogic::QueryConfig", m_pWorker, channel, values,
                 std::move(item), flag);
}

void CLoginUILogic::SetConfig(int a1, int a2, int a3, int a4, int a5, std::string item, Json::Value value)
{
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SetConfig, "CLoginUILogic::SetConfig", m_pWorker, a1, a2, a3, a4, a5,
                 std::move(item), std::move(value));
}

void CLoginUILogic::SaveEnCodeInFor(int channel, std::map<int, std::shared_ptr<tagCFG_ENCODE_INFO>> records)
{
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveEnCodeInFor, "CLoginUILogic::SaveEnCodeInFor", m_pWorker, channel,
                 std::move(records));
}

template <class Show> void CLoginUILogic::ShowItem(Show show)
{
    std::shared_ptr<CDevConfigEventImp> page = Page();
    if (!page)
        return;
    if (std::shared_ptr<CCodeVideoCfgEventImp> encode = page->GetCodeVideoCfg())
        show(*encode);
    // The count is lowered even when there is no encode page, but not when the page itself is
    // gone.
    page->RemovePendingRequest();
}

void CLoginUILogic::Task_QueryEncodeMode_Ret(Json::Value answer, bool flag)
{
    // answer is captured by reference; ShowItem calls the lambda before returning, so the
    // reference stays valid.
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowEncodeMode(answer, flag); });
}

void CLoginUILogic::Task_QueryResolution_Ret(Json::Value answer, int value2, bool flag)
{
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowResolution(answer, value2, flag); });
}

void CLoginUILogic::Task_QueryFrame_Ret(Json::Value answer, int value2, bool flag)
{
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowFrame(answer, value2, flag); });
}

void CLoginUILogic::Task_QueryBitRate_Ret(Json::Value answer)
{
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowBitRate(answer); });
}

void CLoginUILogic::Task_QueryBitRateControl_Ret(Json::Value answer)
{
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowBitRateControl(answer); });
}

void CLoginUILogic::Task_QueryImageQuality_Ret(Json::Value answer, bool flag)
{
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowImageQuality(answer, flag); });
}

void CLoginUILogic::Task_QuerySub1Ability_Ret(Json::Value answer)
{
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowSub1Ability(answer); });
}

void CLoginUILogic::Task_QuerySub1VideoEnable_Ret(Json::Value answer)
{
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowSub1VideoEnable(answer); });
}

void CLoginUILogic::Task_QuerySub1EncodeMode_Ret(Json::Value answer)
{
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowSub1EncodeMode(answer); });
}

void CLoginUILogic::Task_QuerySub1Resolution_Ret(Json::Value answer)
{
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowSub1Resolution(answer); });
}

void CLoginUILogic::Task_QuerySub1Frame_Ret(Json::Value answer, bool flag)
{
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowSub1Frame(answer, flag); });
    // Runs after ShowItem, so the pending count is already lowered when the tab replaces the
    // loading panel.
    FinishLoad(true, 0);
}

void CLoginUILogic::Task_QuerySub1BitRate_Ret(Json::Value answer)
{
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowSub1BitRate(answer); });
}

void CLoginUILogic::Task_QuerySub1BitRateControl_Ret(Json::Value answer)
{
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowSub1BitRateControl(answer); });
}

void CLoginUILogic::Task_QuerySub1ImageQuality_Ret(Json::Value answer)
{
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowSub1ImageQuality(answer); });
}

void CLoginUILogic::Task_QuerySub1AudioEnable_Ret(Json::Value answer)
{
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowSub1AudioEnable(answer); });
}

void CLoginUILogic::Task_QueryAudioEnable_Ret(Json::Value answer)
{
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowAudioEnable(answer); });
}

void CLoginUILogic::Task_QuerySub1AudioEncode_Ret(Json::Value answer)
{
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowSub1AudioEncode(answer); });
}

void CLoginUILogic::Task_QueryAudioEncode_Ret(Json::Value answer)
{
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowAudioEncode(answer); });
}

void CLoginUILogic::Task_QueryAudioEncode_RetEx2(std::shared_ptr<tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO> info)
{
    // Goes to ShowAudioFrequency and, like the other item answers, lowers the pending count.
    ShowItem([&](CCodeVideoCfgEventImp& e) { e.ShowAudioFrequency(info); });
}

void CLoginUILogic::Task_SaveEncodeInFo_Ret(int ok)
{
    // Not part of the pending count: this answer never touches it.
    if (std::shared_ptr<CDevConfigEventImp> page = Page())
        if (std::shared_ptr<CCodeVideoCfgEventImp> encode = page->GetCodeVideoCfg())
            encode->ShowSaveEncodeInfoResult(ok != 0);
}
