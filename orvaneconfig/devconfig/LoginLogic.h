// The device worker of the configuration window: its one device session (login, logout,
// password change) and the device-information reads. Every Task_ method runs on the
// device loop (ML_SDK), one after another, and posts its answers to the UI loop
// (ML_MAIN) as calls of its owner's _Ret methods. Buffers cross as owning values.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "parmdev.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"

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

private:
    void ResetSession();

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
};
