// The device worker of the configuration window: its one device session (login, logout,
// password change) and the device-information reads. Every Task_ method runs on the
// device loop (ML_SDK), one after another, and posts its answers to the UI loop
// (ML_MAIN) as calls of its owner's _Ret methods. Buffers cross as owning values.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "parmdev.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"
#include "qxplay.h"

// The values of one configuration item query, as the UI logic fills them (zeroed first);
// the texts hold at most 19 characters.
struct ENCODE_QUERY_INFO {
    int nValue2;
    int nValue5;
    char szText3[20];
    int nValue6;
    int nValue8;
    char szText7[20];
    int nVideoStandard;
};

// The answers the worker posts, in the UI loop; the configuration UI logic takes them.
class ILoginLogicOwner {
public:
    virtual ~ILoginLogicOwner() = default;
    virtual void Task_LoginDevice_Ret(long handle, int error, int addressSuffix, std::string password, std::string user,
                                      int channelCount, bool recorderFamily)
        = 0;
    virtual void Task_LogoutDev_Ret() = 0;
    virtual void Task_ModifyPwd_Ret(int channelCount, std::string user, std::string newPassword, int ok,
                                    bool recorderFamily)
        = 0;
    virtual void Task_GetDevSoftware_Ret(std::shared_ptr<QXDEV_VERSION_INFO> info, int ok, int size) = 0;
    virtual void Task_GetDevDSPCap_Ret(std::shared_ptr<QXDEV_DSP_ENCODECAP> info, int ok, int size) = 0;
    virtual void Task_QueryDevEnable_Ret(std::shared_ptr<QX_DEV_ENABLE_INFO> info, int ok, int size) = 0;
    virtual void Task_QueryDevChnNum_Ret(int channelLimit, int type20) = 0;
    virtual void Task_QueryDevType_Ret(std::string type) = 0;
    // One entry per channel up to the limit, zeros after it (1024 in all).
    virtual void Task_QueryVedioStandard_Ret(std::vector<int> standards) = 0;
    virtual void Task_QueryEncodeInfo_Ret(std::shared_ptr<tagCFG_ENCODE_INFO> info, int, int, bool recorderFamily) = 0;
    // One answer per configuration item query.
    virtual void Task_QueryEncodeMode_Ret(Json::Value answer, bool flag) = 0;
    virtual void Task_QueryResolution_Ret(Json::Value answer, int value2, bool flag) = 0;
    virtual void Task_QueryFrame_Ret(Json::Value answer, int value2, bool flag) = 0;
    virtual void Task_QueryBitRate_Ret(Json::Value answer) = 0;
    virtual void Task_QueryBitRateControl_Ret(Json::Value answer) = 0;
    virtual void Task_QueryImageQuality_Ret(Json::Value answer, bool flag) = 0;
    virtual void Task_QuerySub1Ability_Ret(Json::Value answer) = 0;
    virtual void Task_QuerySub1VideoEnable_Ret(Json::Value answer) = 0;
    virtual void Task_QuerySub1EncodeMode_Ret(Json::Value answer) = 0;
    virtual void Task_QuerySub1Resolution_Ret(Json::Value answer) = 0;
    virtual void Task_QuerySub1Frame_Ret(Json::Value answer, bool flag) = 0;
    virtual void Task_QuerySub1BitRate_Ret(Json::Value answer) = 0;
    virtual void Task_QuerySub1BitRateControl_Ret(Json::Value answer) = 0;
    virtual void Task_QuerySub1ImageQuality_Ret(Json::Value answer) = 0;
    virtual void Task_QuerySub1AudioEnable_Ret(Json::Value answer) = 0;
    virtual void Task_QueryAudioEnable_Ret(Json::Value answer) = 0;
    virtual void Task_QuerySub1AudioEncode_Ret(Json::Value answer) = 0;
    virtual void Task_QueryAudioEncode_Ret(Json::Value answer) = 0;
    virtual void Task_QueryAudioEncode_RetEx2(std::shared_ptr<tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO> info) = 0;
    virtual void Task_SaveEncodeInFo_Ret(int ok) = 0;
    // Image, profile, title and watermark records (zero-filled where the device wrote nothing).
    virtual void Task_GetFileConfigPara_Ret(std::shared_ptr<tagNET_VIDEOIN_SWITCH_MODE_INFO> record, BOOL ok) = 0;
    virtual void Task_SaveFileConfig_Ret(BOOL ok) = 0;
    // read: the number the request carried, handed back unchanged.
    virtual void Task_GetVedioChnPar_Ret(std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO> colour,
                                         std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO> backlight,
                                         std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO> dayNight,
                                         std::shared_ptr<AV_CFG_ChannelName> name, BOOL ok, unsigned read)
        = 0;
    virtual void Task_SaveVedioEffect_Ret(BOOL ok) = 0;
    virtual void Task_SaveChannelName_Ret(BOOL ok) = 0;
    virtual void Task_GetWaterMark_Ret(std::shared_ptr<__QXDEV_WATERMAKE_CFG> record, BOOL ok) = 0;
    // Live video and focus data.
    virtual void Task_StartPlay_Ret(long playHandle) = 0;
    virtual void Task_VideoInFocus_Ret(bool ok) = 0;
    // Posted from the play library's thread.
    virtual void Task_FocusAF_Ret(int peak) = 0;
};

class CLoginLogic {
public:
    static constexpr int kMaxChannels = 1024;
    static constexpr int kDefaultPort = 37777;
    static constexpr size_t kPasswordField = 15; // bytes a user entry holds

    // The owner is held weakly: an answer for an owner that is gone is dropped.
    explicit CLoginLogic(std::weak_ptr<ILoginLogicOwner> owner);
    ~CLoginLogic();

    // Read from the UI thread while the device loop may change it.
    long GetLoginHandle() const { return m_loginHandle.load(); }
    std::shared_ptr<CSFParmdev> GetParmdev() const { return m_parmdev; }

    void Task_LoginDevice(std::string address, int port, std::string user, std::string password, bool recorderFamily,
                          int viaProxy);
    void Task_LogoutDev();
    void Task_ModifyPwd(std::string newPassword, std::string oldPassword, bool recorderFamily);
    void Task_GetCodeChannelParams(int channelCount, bool recorderFamily);
    void Task_GetDevDspInfo();
    // Answers every query of a listed item, with null JSON when there is no login.
    void Task_QueryConfig(int channel, ENCODE_QUERY_INFO values, std::string item, bool flag);
    void Task_SetConfig(int a1, int a2, int a3, int a4, int a5, std::string item, Json::Value value);
    void Task_SaveEnCodeInFor(int channel, std::map<int, std::shared_ptr<tagCFG_ENCODE_INFO>> records);

    // Live video of a channel into a native window, and the device's focus data while it
    // plays (LoginLogicPlay.cpp).
    void Task_StartPlay(int channel, HWND window);
    // A handle above 0 stops the stored play (whichever it is); nothing else is done.
    void Task_StopPlay(long handle);
    // Switches the channel's focus data on (writing the device only when it is off) and
    // listens to it on play port 0.
    void Task_VideoInFocus();
    void Task_CancelInFocus();
    // The play library's data callback, on its thread; user is the worker.
    static void OnFocusData(const char* text, LONG port, LONG size, LONG type, LONG seq, void* user);
    // Posts a focus value to the UI loop; safe on any thread (it reads only the owner).
    void Task_FocusAF(int peak);
    long GetRealPlayHandle() const { return m_realPlayHandle; }
    // How long the focus switch's read and write each wait for the device. The program
    // keeps 3000 ms; a test that needs the answer on a loaded machine lengthens it.
    void SetFocusWaitMs(int ms) { m_nFocusWait = ms; }

    // The item names a query is answered for, in the order they are compared, and the
    // names a set stages.
    static bool IsQueryItem(const std::string& item);
    static bool IsSetItem(const std::string& item);

    // The image, profile, title and watermark records of a channel. Records go to the
    // device as the page filled them; the saves also return their result to a direct caller.
    void Task_GetFileConfigPara(int channel);
    void Task_SaveFileConfig(tagNET_VIDEOIN_SWITCH_MODE_INFO record, int channel);
    // The profile combo's switch rule: nothing is posted back.
    void Task_SetComboFileConfig(tagNET_VIDEOIN_SWITCH_MODE_INFO record, int channel);
    // profile below 0: the profile the device's switch rule puts in force now; read is the
    // caller's number of the request, posted back with the answer.
    void Task_GetVedioChannelParams(int channel, int profile, unsigned read);
    BOOL Task_SaveVideoInColor(int channel, std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO> record, bool report);
    BOOL Task_SaveBlackLightInfo(int channel, std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO> record, bool report);
    BOOL Task_SaveDayNightInfo(int channel, std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO> record, bool report);
    // The three records in this order, each whatever the one before gave; reports the last.
    void Task_SaveVedioEffect(int channel, std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO> colour,
                              std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO> backlight,
                              std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO> dayNight);
    void Task_SaveChannelName(int channel, std::shared_ptr<AV_CFG_ChannelName> record);
    void Task_GetWaterMark(long loginHandle, int channel);

private:
    void ResetSession();
    // The channel's OSD title records read and written back before its title is saved.
    void RefreshOsdTitles(int channel);

    std::weak_ptr<ILoginLogicOwner> m_owner;
    int m_nPlayChannel = 0;
    int m_nPlayPort = 0;
    std::atomic<long> m_loginHandle{0};
    long m_realPlayHandle = 0;
    int m_nChannelCount = 0;
    std::string m_user;
    int m_nAttributeWait = 1000;
    int m_nChannelLimit = 1;
    int m_nAddressSuffix = 0;
    std::shared_ptr<CSFParmdev> m_parmdev;
    // Whether this worker's focus callback is set on play port 0 (device loop only).
    bool m_bFocusCallback = false;
    std::atomic<int> m_nFocusWait{3000};
};
