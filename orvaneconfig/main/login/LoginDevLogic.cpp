/*
 * Runs the device side of a manual add on the device loop. Each Task_ method makes one blocking
 * SDK call and hands its record and its result (1 on success, 0 on failure) to the matching
 * CLoginDevEventImp method through PostBack, which queues that call on the main loop. A login task
 * must run first, because it yields the handle that the queries and the logout take. The direct
 * login also stores the login address, which Task_QueryNetworkInfo needs to pick the interface.
 */
#include "LoginDevLogic.h"

#include <cstring>
#include <vector>

#include "LoginDevEventImp.h"
#include "SFMessageLoop.h"

using LumivoBase::ML_MAIN;

template <class Method, class... Args>
void CLoginDevLogic::PostBack(Method method, Args... args)
{
    // The lock fails once the dialog is gone, and the answer is then dropped.
    if (std::shared_ptr<CLoginDevEventImp> owner = m_owner.lock())
        ::LumivoBase::PostTaskToLoop(ML_MAIN, ::LumivoBase::CreateTask(method, owner, args...), __FILE__, __LINE__,
                                     "CLoginDevEventImp result", "CLoginDevLogic");
}

int CLoginDevLogic::ReadConfig(long handle, const char* name, void* record, DWORD size, bool needText)
{
    // Each read gets its own zeroed 1 MiB buffer.
    std::vector<char> text(kConfigBufferSize, 0);
    int error = 0;
    BOOL read = QXNet_GetConfigByName(handle, name, 0, text.data(), kConfigBufferSize, &error, kQueryWaitMs);
    if (!read) {
        QXNet_GetLastError();
        // With needText, a failed read ends the query at once with 0 and skips the parse.
        if (needText)
            return 0;
        text[0] = 0; // parsed all the same: an empty text fails the parse
    }
    // This forces a terminator even when the SDK filled the whole buffer, so the parser never runs
    // past it.
    text.back() = 0;
    return QXCfg_ParseConfig(name, text.data(), record, size, nullptr) ? 1 : 0;
}

void CLoginDevLogic::Task_StartLoginDev(std::string address, int port, std::string user, std::string password)
{
    QXNET_DEVICEINFO info{};
    int error = 0;
    long handle = QXNet_Login(address.c_str(), WORD(port), user.c_str(), password.c_str(), &info, &error);
    // At most 15 bytes are copied and the last byte stays zero. A longer address is cut short and
    // then matches no interface in Task_QueryNetworkInfo.
    memset(m_szLoginIp, 0, sizeof m_szLoginIp);
    strncpy(m_szLoginIp, address.c_str(), sizeof m_szLoginIp - 1);
    PostBack(&CLoginDevEventImp::Task_LoginDev_Ret, handle, error, port);
}

void CLoginDevLogic::Task_StartLoginDev_P2P(std::string serial, std::string user, std::string password,
                                            P2PServerAddress server)
{
    int port = 0;
    // The port mapping runs here on the device loop, where the mapper lives. Port stays 0 if the
    // dialog is gone or no mapping was made, and the login result is posted back as it comes.
    if (std::shared_ptr<CLoginDevEventImp> owner = m_owner.lock())
        port = owner->P2PGetPort(serial.c_str(), server);
    QXNET_DEVICEINFO_EX info{};
    int error = 0;
    long handle = QXNet_LoginWithMode("127.0.0.1", WORD(port), user.c_str(), password.c_str(), EM_LOGIN_SPEC_CAP_P2P,
                                      nullptr, &info, &error);
    PostBack(&CLoginDevEventImp::Task_LoginDev_Ret, handle, error, port);
}

void CLoginDevLogic::Task_QueryNetworkInfo(long handle, int mode)
{
    auto record = std::make_shared<CFG_NETWORK_INFO>();
    int result = ReadConfig(handle, "Network", record.get(), sizeof(CFG_NETWORK_INFO), true);
    int index = -1;
    if (result) {
        // The count is clamped so the loop never reads past stuInterfaces; for example, a negative
        // count gives 0.
        int count = record->nInterfaceNum < 0 ? 0 : std::min(record->nInterfaceNum, QXCFG_MAX_INTERFACES);
        if (mode == EM_LOGIN_SPEC_CAP_P2P) {
            index = count > 0 ? 0 : -1;
            result = index == 0 ? result : 0;
        } else {
            for (int i = 0; i < count && index < 0; ++i) {
                const CFG_NETWORK_INTERFACE& e = record->stuInterfaces[i];
                // The strnlen test skips an szIP with no terminator inside its array, so strcmp
                // stays in bounds. The first match wins, because the loop stops once index is set.
                if (strnlen(e.szIP, sizeof e.szIP) < sizeof e.szIP && strcmp(e.szIP, m_szLoginIp) == 0)
                    index = i;
            }
            // If no interface has the login address, the query counts as failed, though the record
            // is still sent.
            if (index < 0)
                result = 0;
        }
    }
    PostBack(&CLoginDevEventImp::Task_QueryNetworkInfo_Ret, record, result, index);
}

void CLoginDevLogic::Task_QueryDVRIPInfo(long handle, int port, int mode)
{
    auto record = std::make_shared<CFG_DVRIP_INFO>();
    int result = ReadConfig(handle, "DVRIP", record.get(), sizeof(CFG_DVRIP_INFO), false);
    // Through the proxy the device is reached at the local port, not its own.
    if (mode == EM_LOGIN_SPEC_CAP_P2P)
        record->nTcpPort = port;
    PostBack(&CLoginDevEventImp::Task_QueryDVRIPInfo_Ret, record, result);
}

void CLoginDevLogic::Task_QueryHttpsInfo(long handle)
{
    auto record = std::make_shared<CFG_HTTPS_INFO>();
    int result = ReadConfig(handle, "Https", record.get(), sizeof(CFG_HTTPS_INFO), false);
    PostBack(&CLoginDevEventImp::Task_QueryHttpsInfo_Ret, record, result);
}

void CLoginDevLogic::Task_QueryVesInfo(long handle)
{
    auto record = std::make_shared<QXDEV_VERSION_INFO>();
    int returned = 0;
    // The version state is written straight into the record's bytes.
    int result = QXNet_QueryDevState(handle, QXDEV_STATE_VERSION, reinterpret_cast<char*>(record.get()),
                                     sizeof(QXDEV_VERSION_INFO), &returned, kQueryWaitMs)
                     ? 1
                     : 0;
    PostBack(&CLoginDevEventImp::Task_QueryVesInfo_Ret, record, result);
}

void CLoginDevLogic::Task_QuerySysInfo(long handle)
{
    auto record = std::make_shared<QXDEV_SYSTEM_ATTR_CFG>();
    // dwSize is filled before the call, giving the record's own size.
    record->dwSize = sizeof(QXDEV_SYSTEM_ATTR_CFG);
    DWORD returned = 0;
    int result = QXNet_GetDevConfig(handle, QXDEV_CONFIG_SYSTEM_ATTR, 0, record.get(), sizeof(QXDEV_SYSTEM_ATTR_CFG),
                                    &returned, kQueryWaitMs)
                     ? 1
                     : 0;
    PostBack(&CLoginDevEventImp::Task_QuerySysInfo_Ret, record, result);
}

void CLoginDevLogic::Task_LogoutDev(long handle)
{
    // The logout posts nothing back.
    QXNet_Logout(handle);
}
