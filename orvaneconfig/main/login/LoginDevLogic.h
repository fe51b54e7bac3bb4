// The device work of a manual add, on the device loop: the login (direct, or through a
// local port of the P2P proxy), five queries and the logout. Every answer goes back to
// the dialog on the GUI loop.
#pragma once

#include <memory>
#include <string>

#include "P2PClient.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"

class CLoginDevEventImp;

typedef std::shared_ptr<CFG_NETWORK_INFO> NetworkRecordPtr;
typedef std::shared_ptr<CFG_DVRIP_INFO> DvripRecordPtr;
typedef std::shared_ptr<CFG_HTTPS_INFO> HttpsRecordPtr;
typedef std::shared_ptr<QXDEV_VERSION_INFO> VersionRecordPtr;
typedef std::shared_ptr<QXDEV_SYSTEM_ATTR_CFG> SystemRecordPtr;

class CLoginDevLogic : public std::enable_shared_from_this<CLoginDevLogic> {
public:
    static constexpr int kConfigBufferSize = 1048576;
    static constexpr int kQueryWaitMs = 5000;

    explicit CLoginDevLogic(std::weak_ptr<CLoginDevEventImp> owner) : m_owner(std::move(owner)) {}

    void Task_StartLoginDev(std::string address, int port, std::string user, std::string password);
    void Task_StartLoginDev_P2P(std::string serial, std::string user, std::string password, P2PServerAddress server);
    void Task_QueryNetworkInfo(long handle, int mode);
    void Task_QueryDVRIPInfo(long handle, int port, int mode);
    void Task_QueryHttpsInfo(long handle);
    void Task_QueryVesInfo(long handle);
    void Task_QuerySysInfo(long handle);
    void Task_LogoutDev(long handle);

private:
    template <class Method, class... Args>
    void PostBack(Method method, Args... args);
    // Reads a configuration by name into its record; the parse result (0 on failure).
    static int ReadConfig(long handle, const char* name, void* record, DWORD size, bool needText);

    std::weak_ptr<CLoginDevEventImp> m_owner;
    char m_szLoginIp[16] = {0};
};
