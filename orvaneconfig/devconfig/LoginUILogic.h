// The UI-thread half of the configuration window's device work: requests copy their
// arguments and go to the device worker on the device loop; the worker's answers come
// back here on the UI loop, are kept for the encode page and drive the loading of one
// device (login, the optional password change, the device information). Configuration
// requests in flight are counted on the page, which refuses another device meanwhile.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "LoginLogic.h"

class CCodeVideoCfgEventImp;
class CDevConfigEventImp;
class CSFVideoWindow;
class IDevConfigHost;

class CLoginUILogic : public ILoginLogicOwner, public std::enable_shared_from_this<CLoginUILogic> {
public:
    static constexpr int kVideoStandards = CLoginLogic::kMaxChannels;

    static std::shared_ptr<CLoginUILogic> Create(std::weak_ptr<IDevConfigHost> host);
    explicit CLoginUILogic(std::weak_ptr<IDevConfigHost> host);
    ~CLoginUILogic() override;

    void SetVideoWindow(CSFVideoWindow* window) { m_pVideoWindow = window; }
    CSFVideoWindow* GetVideoWindow() const { return m_pVideoWindow; }
    // The worker's session handle (0: none), read without a task.
    long GetLoginHandle() const;
    // The frame forgets a login whose device went off line.
    void SetLoginHandle(long handle) { m_nLoginHandle = handle; }
    // The login of the window's last login answer (UI thread); 0 once forgotten.
    long GetKnownLoginHandle() const { return m_nLoginHandle; }

    // Requests.
    void LoginDevice(std::string IP, int port, std::string user, std::string password, int constant, std::string MAC,
                     bool recorderFamily, int viaProxy);
    void ModifyPwd(std::string oldPassword, std::string newPassword, bool recorderFamily);
    void GetDevInformation(int channelCount, bool recorderFamily);
    // Nothing before the video window is set; otherwise the panels go back to the start
    // and the worker logs out (its answer reports the login module stopped).
    void LogoutDev();
    // Ends a load: the current tab, or the failure panel with errorCode.
    void FinishLoad(bool ok, int errorCode);
    void ResetDeviceState();
    // One configuration item of a channel; counted on the page until its answer is shown.
    // Argument 4 is not carried: the channel's video standard takes its place. A name the
    // worker has no answer for is neither counted nor posted.
    void QueryConfig(int channel, int value2, std::string text3, int unused4, int value5, int value6, std::string text7,
                     int value8, std::string item, bool flag);
    void SetConfig(int a1, int a2, int a3, int a4, int a5, std::string item, Json::Value value);
    void SaveEnCodeInFor(int channel, std::map<int, std::shared_ptr<tagCFG_ENCODE_INFO>> records);
    // Live video of a channel into a native window, and the focus data while it plays
    // (LoginUILogicPlay.cpp). The handle stays pointer-sized all the way to the SDK.
    void StartRealPlay(int channel, HWND window);
    void StopRealPlay(int playHandle);
    void VideoInFocus();
    void CancelVideoInFocus();

    // Answers of the worker.
    void Task_LoginDevice_Ret(long handle, int error, int addressSuffix, std::string password, std::string user,
                              int channelCount, bool recorderFamily) override;
    void Task_LogoutDev_Ret() override;
    void Task_ModifyPwd_Ret(int channelCount, std::string user, std::string newPassword, int ok,
                            bool recorderFamily) override;
    void Task_GetDevSoftware_Ret(std::shared_ptr<QXDEV_VERSION_INFO> info, int ok, int size) override;
    void Task_GetDevDSPCap_Ret(std::shared_ptr<QXDEV_DSP_ENCODECAP> info, int ok, int size) override;
    void Task_QueryDevEnable_Ret(std::shared_ptr<QX_DEV_ENABLE_INFO> info, int ok, int size) override;
    void Task_QueryDevChnNum_Ret(int channelLimit, int type20) override;
    void Task_QueryDevType_Ret(std::string type) override;
    void Task_QueryVedioStandard_Ret(std::vector<int> standards) override;
    void Task_QueryEncodeInfo_Ret(std::shared_ptr<tagCFG_ENCODE_INFO> info, int, int, bool recorderFamily) override;
    void Task_QueryEncodeMode_Ret(Json::Value answer, bool flag) override;
    void Task_QueryResolution_Ret(Json::Value answer, int value2, bool flag) override;
    void Task_QueryFrame_Ret(Json::Value answer, int value2, bool flag) override;
    void Task_QueryBitRate_Ret(Json::Value answer) override;
    void Task_QueryBitRateControl_Ret(Json::Value answer) override;
    void Task_QueryImageQuality_Ret(Json::Value answer, bool flag) override;
    void Task_QuerySub1Ability_Ret(Json::Value answer) override;
    void Task_QuerySub1VideoEnable_Ret(Json::Value answer) override;
    void Task_QuerySub1EncodeMode_Ret(Json::Value answer) override;
    void Task_QuerySub1Resolution_Ret(Json::Value answer) override;
    // Also ends a load: the current tab is shown.
    void Task_QuerySub1Frame_Ret(Json::Value answer, bool flag) override;
    void Task_QuerySub1BitRate_Ret(Json::Value answer) override;
    void Task_QuerySub1BitRateControl_Ret(Json::Value answer) override;
    void Task_QuerySub1ImageQuality_Ret(Json::Value answer) override;
    void Task_QuerySub1AudioEnable_Ret(Json::Value answer) override;
    void Task_QueryAudioEnable_Ret(Json::Value answer) override;
    void Task_QuerySub1AudioEncode_Ret(Json::Value answer) override;
    void Task_QueryAudioEncode_Ret(Json::Value answer) override;
    void Task_QueryAudioEncode_RetEx2(std::shared_ptr<tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO> info) override;
    void Task_SaveEncodeInFo_Ret(int ok) override;

    // Image, profile, title and watermark records of a channel. The two reads count on the
    // page until their answers are handled; the saves' results end the page's setting. Image
    // reads are numbered: only the answer of the latest one reaches the page.
    void GetFileConfigPara(int channel);
    void GetVedioChannelParams(int channel, int profile);
    void GetWaterMark(int unused, int channel);
    void SaveFileConfig(const tagNET_VIDEOIN_SWITCH_MODE_INFO* record, int channel);
    void SetComboFileConfig(const tagNET_VIDEOIN_SWITCH_MODE_INFO* record, int channel);
    void SaveVideoInColor(int channel, std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO> colour);
    void SaveBlackLightInfo(int channel, std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO> backlight);
    void SaveDayNightInfo(int channel, std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO> dayNight);
    void SaveVedioEffect(int channel, std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO> colour,
                         std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO> backlight,
                         std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO> dayNight);
    void SaveChannelName(int channel, std::shared_ptr<AV_CFG_ChannelName> name);
    void Task_GetFileConfigPara_Ret(std::shared_ptr<tagNET_VIDEOIN_SWITCH_MODE_INFO> record, BOOL ok) override;
    void Task_SaveFileConfig_Ret(BOOL ok) override;
    void Task_GetVedioChnPar_Ret(std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO> colour,
                                 std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO> backlight,
                                 std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO> dayNight,
                                 std::shared_ptr<AV_CFG_ChannelName> name, BOOL ok, unsigned read) override;
    void Task_SaveVedioEffect_Ret(BOOL ok) override;
    void Task_SaveChannelName_Ret(BOOL ok) override;
    void Task_GetWaterMark_Ret(std::shared_ptr<__QXDEV_WATERMAKE_CFG> record, BOOL ok) override;
    void Task_StartPlay_Ret(long playHandle) override;
    void Task_VideoInFocus_Ret(bool ok) override;
    void Task_FocusAF_Ret(int peak) override;
    int IsPlayStarted() const { return m_nPlayStarted; }

    // What the encode page reads.
    std::shared_ptr<QXDEV_VERSION_INFO> GetVersionInfo() const { return m_pVersion; }
    std::shared_ptr<QXDEV_DSP_ENCODECAP> GetDspCap() const { return m_pDspCap; }
    std::shared_ptr<QX_DEV_ENABLE_INFO> GetEnableInfo() const { return m_pEnable; }
    std::shared_ptr<tagCFG_ENCODE_INFO> GetEncodeInfo() const { return m_pEncode; }
    // The video standard of a channel; 0 outside the channels read.
    int GetVideoStandard(int channel) const;
    int GetChannelCount() const { return m_nChannelCount; }
    int GetType20() const { return m_nType20; }
    int GetAddressSuffix() const { return m_nAddressSuffix; }
    std::string GetDevType() const { return m_szDevType; }
    // Answered flags: version, DSP, enable list, encode information, type, video standard.
    enum Answer { ANS_VERSION, ANS_DSP, ANS_ENABLE, ANS_ENCODE, ANS_TYPE, ANS_STANDARD, ANS_COUNT };
    int IsAnswered(Answer a) const { return m_answered[size_t(a)]; }
    std::shared_ptr<CLoginLogic> GetWorker() const { return m_pWorker; }

private:
    void Init();
    // Shows an item answer on the encode page, then takes the query off the count.
    template <class Show> void ShowItem(Show show);
    std::shared_ptr<CDevConfigEventImp> Page() const;
    std::shared_ptr<CCodeVideoCfgEventImp> EncodePage() const;

    std::weak_ptr<IDevConfigHost> m_host;
    std::shared_ptr<CLoginLogic> m_pWorker;
    std::shared_ptr<QXDEV_VERSION_INFO> m_pVersion;
    std::shared_ptr<QXDEV_DSP_ENCODECAP> m_pDspCap;
    std::shared_ptr<QX_DEV_ENABLE_INFO> m_pEnable;
    std::shared_ptr<tagCFG_ENCODE_INFO> m_pEncode;
    // Every channel's entry is defined: zeros until a device's answer fills them.
    std::vector<int> m_videoStandards = std::vector<int>(size_t(kVideoStandards), 0);
    std::array<int, ANS_COUNT> m_answered = {};
    int m_nPlayStarted = 0;
    // Number of the latest image read; an answer carrying another one is out of date.
    unsigned m_nImageRead = 0;
    int m_nChannelCount = 1;
    int m_nAddressSuffix = 0;
    int m_nType20 = 0;
    char m_szDevType[64] = {};
    int m_nLoginConstant = 0;
    long m_nLoginHandle = 0;
    std::string m_IP, m_MAC, m_user, m_password;
    int m_nPort = 0;
    char m_szIP[64] = {};
    CSFVideoWindow* m_pVideoWindow = nullptr;
};
