#include "UpgradeLogic.h"

#include "UpgradeUILogic.h"

#include "SFConfigRegistry.h"
#include "SFMessageLoop.h"

#include <cstring>

using namespace LumivoBase;

QXNET_PARAM CUpgradeLogic::MakeNetworkParam(int waitMs)
{
    QXNET_PARAM param;
    std::memset(&param, 0, sizeof param);
    param.nWaittime = waitMs;
    param.nGetDevInfoTime = kDevInfoWaitMs;
    return param;
}

void CUpgradeLogic::Task_StartUpgrade(std::string ip, std::string user, std::string password, int port, std::string mac,
                                      std::string path, int index, int p2p, unsigned job)
{
    const QXNET_PARAM param = MakeNetworkParam(CConfigRegistry::Instance().nUpdateWaittime_Sec * 1000);
    QXNet_SetNetworkParam(&param);
    Run(ip, user, password, port, mac, path, index, p2p, job);
    QXNet_SetNetworkParam(&param);
}

void CUpgradeLogic::Run(const std::string& ip, const std::string& user, const std::string& password, int port,
                        const std::string& mac, const std::string& path, int index, int p2p, unsigned job)
{
    std::shared_ptr<CUpgradeUILogic> owner = m_owner.lock();
    // Asked right before each device call: a task that ended while its job waited here or
    // logged in (a time-out, a drop) has given its place to another device, and after the
    // user's Stop no device is to be touched any more. The Stop may land at any moment of the
    // job, also between a hand-over and the next call.
    auto wanted = [&] { return owner && owner->IsJobWanted(index, job); };
    if (!wanted())
        return;
    int error = 0;
    const WORD wPort = static_cast<WORD>((port == 0 ? kDefaultPort : port) & 0xFFFF);
    const LONG login = DeviceLogin(ip, wPort, user, password, p2p != 0, &error);
    if (login == 0) {
        PostResult(CreateTask(&CUpgradeUILogic::Task_Login_Ret, owner, ip, mac, LONG(0), index, error, job),
                   "CUpgradeUILogic::Task_Login_Ret");
        return;
    }
    // Handed over at once, so that whatever ends the task from now on closes it.
    if (!owner->HandOver(index, job, login, 0)) {
        DeviceLogout(login);
        return;
    }
    PostResult(CreateTask(&CUpgradeUILogic::Task_Login_Ret, owner, ip, mac, login, index, error, job),
               "CUpgradeUILogic::Task_Login_Ret");
    // From here the scheduler holds the login: the job tells it of every logout it does.
    if (!wanted()) {
        Logout(owner, login, index);
        return;
    }
    const LONG upgrade = DeviceStartUpgrade(login, path);
    if (upgrade == 0) {
        PostResult(CreateTask(&CUpgradeUILogic::Task_StartUpgrade_Ret, owner, ip, mac, LONG(0), index, job, login),
                   "CUpgradeUILogic::Task_StartUpgrade_Ret");
        Logout(owner, login, index);
        return;
    }
    if (!owner->HandOver(index, job, login, upgrade)) {
        DeviceStopUpgrade(upgrade);
        Logout(owner, login, index);
        return;
    }
    PostResult(CreateTask(&CUpgradeUILogic::Task_StartUpgrade_Ret, owner, ip, mac, upgrade, index, job, login),
               "CUpgradeUILogic::Task_StartUpgrade_Ret");
    // Both handles are the scheduler's now: what ended the task stops this upgrade (the
    // user's stop, in its second phase, also closes the login); the job only leaves the file
    // unsent.
    if (!wanted())
        return;
    const BOOL sent = DeviceSendUpgrade(upgrade);
    PostResult(CreateTask(&CUpgradeUILogic::Task_SendFile_Ret, owner, ip, mac, sent ? 1 : 0, index, job),
               "CUpgradeUILogic::Task_SendFile_Ret");
    // The login stays open: the scheduler holds its handle and closes it later.
    if (!sent)
        DeviceStopUpgrade(upgrade);
}

void CUpgradeLogic::Logout(const std::shared_ptr<CUpgradeUILogic>& owner, LONG login, int index)
{
    DeviceLogout(login);
    // After the login's result on loop 1, so the task forgets the handle it was given.
    PostResult(CreateTask(&CUpgradeUILogic::Task_Logout_Ret, owner, login, index), "CUpgradeUILogic::Task_Logout_Ret");
}

void CUpgradeLogic::Task_Stop()
{
    if (std::shared_ptr<CUpgradeUILogic> owner = m_owner.lock())
        PostResult(CreateTask(&CUpgradeUILogic::Task_Stop_Ret, owner), "CUpgradeUILogic::Task_Stop_Ret");
}

void CUpgradeLogic::Task_StopUpgrade(LONG loginHandle, LONG upgradeHandle, bool flag)
{
    const BOOL stopped = DeviceStopUpgrade(upgradeHandle);
    std::shared_ptr<CUpgradeUILogic> owner = m_owner.lock();
    if (!owner)
        return;
    // The look-up holds the scheduler's lock; the logout and the post run without it.
    const CUpgradeUILogic::LogoutDecision decision = owner->DecideStopLogout(loginHandle);
    if (decision == CUpgradeUILogic::NO_TASK)
        return;
    if (decision == CUpgradeUILogic::LOGOUT)
        DeviceLogout(loginHandle);
    PostResult(CreateTask(&CUpgradeUILogic::Task_StopUpgrade_Ret, owner, upgradeHandle, stopped ? 1 : 0, flag),
               "CUpgradeUILogic::Task_StopUpgrade_Ret");
}

void CUpgradeLogic::Task_CloseStray(LONG loginHandle, LONG upgradeHandle)
{
    if (upgradeHandle > 0)
        DeviceStopUpgrade(upgradeHandle);
    if (loginHandle > 0)
        DeviceLogout(loginHandle);
}

LONG CUpgradeLogic::DeviceLogin(const std::string& ip, WORD port, const std::string& user, const std::string& password,
                                bool p2p, int* error)
{
    if (!p2p)
        return QXNet_Login(ip.c_str(), port, user.c_str(), password.c_str(), nullptr, error);
    QXNET_DEVICEINFO_EX info;
    static_assert(sizeof info == kP2PDeviceInfoSize, "P2P login information block");
    std::memset(&info, 0, sizeof info);
    return QXNet_LoginWithMode("127.0.0.1", port, user.c_str(), password.c_str(), EM_LOGIN_SPEC_CAP_P2P, nullptr, &info,
                               error);
}

LONG CUpgradeLogic::DeviceStartUpgrade(LONG login, const std::string& path)
{
    return QXNet_StartUpgrade(login, QXNET_UPGRADE_TYPE_FIRMWARE, path.c_str(),
                              &CUpgradeLogic::BatchUpgradeCallBackFunc, this);
}

BOOL CUpgradeLogic::DeviceSendUpgrade(LONG upgrade)
{
    return QXNet_SendUpgrade(upgrade);
}

BOOL CUpgradeLogic::DeviceStopUpgrade(LONG upgrade)
{
    return QXNet_StopUpgrade(upgrade);
}

void CUpgradeLogic::DeviceLogout(LONG login)
{
    QXNet_Logout(login);
}

void CUpgradeLogic::PostResult(const std::shared_ptr<CSFTask>& task, const char* name)
{
    PostTaskToLoop(ML_MAIN, task, __FILE__, __LINE__, name, "CUpgradeLogic");
}

int CUpgradeLogic::BatchUpgradeCallBackFunc(LONG loginHandle, LONG upgradeHandle, LONG total, LONG sent, void* user)
{
    auto* self = static_cast<CUpgradeLogic*>(user);
    if (!self)
        return 0;
    if (std::shared_ptr<CUpgradeUILogic> owner = self->m_owner.lock())
        SF_POST_TASK(ML_MAIN, &CUpgradeUILogic::Task_UpgradeCallBack_Ret, "BatchUpgradeCallBackFunc", owner,
                     loginHandle, upgradeHandle, static_cast<int>(total), static_cast<int>(sent));
    return 0;
}
