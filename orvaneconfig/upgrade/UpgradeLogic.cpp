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
    // Asked before each device call: a task that ended while its job waited here or logged
    // in (a time-out, a drop) has given its place to another device, and after the user's
    // Stop no device is to be touched any more.
    auto wanted = [&] { return owner && owner->IsJobWanted(index, job); };
    if (!wanted())
        return;
    int error = 0;
    const WORD wPort = static_cast<WORD>((port == 0 ? kDefaultPort : port) & 0xFFFF);
    LONG login = 0;
    if (p2p) {
        QXNET_DEVICEINFO_EX info;
        static_assert(sizeof info == kP2PDeviceInfoSize, "P2P login information block");
        std::memset(&info, 0, sizeof info);
        login = QXNet_LoginWithMode("127.0.0.1", wPort, user.c_str(), password.c_str(), EM_LOGIN_SPEC_CAP_P2P, nullptr,
                                    &info, &error);
    } else {
        login = QXNet_Login(ip.c_str(), wPort, user.c_str(), password.c_str(), nullptr, &error);
    }
    if (login == 0) {
        SF_POST_TASK(ML_MAIN, &CUpgradeUILogic::Task_Login_Ret, "CUpgradeLogic::Task_StartUpgrade", owner, ip, mac,
                     LONG(0), index, error, job);
        return;
    }
    // Handed over at once, so that whatever ends the task from now on closes it.
    if (!owner->HandOver(index, job, login, 0)) {
        QXNet_Logout(login);
        return;
    }
    SF_POST_TASK(ML_MAIN, &CUpgradeUILogic::Task_Login_Ret, "CUpgradeLogic::Task_StartUpgrade", owner, ip, mac, login,
                 index, error, job);
    // From here the scheduler holds the login: the job tells it of every logout it does.
    const LONG upgrade = QXNet_StartUpgrade(login, QXNET_UPGRADE_TYPE_FIRMWARE, path.c_str(),
                                            &CUpgradeLogic::BatchUpgradeCallBackFunc, this);
    if (upgrade == 0) {
        SF_POST_TASK(ML_MAIN, &CUpgradeUILogic::Task_StartUpgrade_Ret, "CUpgradeLogic::Task_StartUpgrade", owner, ip,
                     mac, LONG(0), index, job, login);
        Logout(owner, login, index);
        return;
    }
    if (!owner->HandOver(index, job, login, upgrade)) {
        QXNet_StopUpgrade(upgrade);
        Logout(owner, login, index);
        return;
    }
    SF_POST_TASK(ML_MAIN, &CUpgradeUILogic::Task_StartUpgrade_Ret, "CUpgradeLogic::Task_StartUpgrade", owner, ip, mac,
                 upgrade, index, job, login);
    // Both handles are the scheduler's now: what ended the task stops this upgrade (the
    // user's stop, in its second phase, also closes the login); the job only leaves the file
    // unsent.
    if (!wanted())
        return;
    const BOOL sent = QXNet_SendUpgrade(upgrade);
    SF_POST_TASK(ML_MAIN, &CUpgradeUILogic::Task_SendFile_Ret, "CUpgradeLogic::Task_StartUpgrade", owner, ip, mac,
                 sent ? 1 : 0, index, job);
    // The login stays open: the scheduler holds its handle and closes it later.
    if (!sent)
        QXNet_StopUpgrade(upgrade);
}

void CUpgradeLogic::Logout(const std::shared_ptr<CUpgradeUILogic>& owner, LONG login, int index)
{
    QXNet_Logout(login);
    // After the login's result on loop 1, so the task forgets the handle it was given.
    SF_POST_TASK(ML_MAIN, &CUpgradeUILogic::Task_Logout_Ret, "CUpgradeLogic::Task_StartUpgrade", owner, login, index);
}

void CUpgradeLogic::Task_Stop()
{
    if (std::shared_ptr<CUpgradeUILogic> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &CUpgradeUILogic::Task_Stop_Ret, "CUpgradeLogic::Task_Stop", owner);
}

void CUpgradeLogic::Task_StopUpgrade(LONG loginHandle, LONG upgradeHandle, bool flag)
{
    const BOOL stopped = QXNet_StopUpgrade(upgradeHandle);
    std::shared_ptr<CUpgradeUILogic> owner = m_owner.lock();
    if (!owner)
        return;
    // The look-up holds the scheduler's lock; the logout and the post run without it.
    const CUpgradeUILogic::LogoutDecision decision = owner->DecideStopLogout(loginHandle);
    if (decision == CUpgradeUILogic::NO_TASK)
        return;
    if (decision == CUpgradeUILogic::LOGOUT)
        QXNet_Logout(loginHandle);
    SF_POST_TASK(ML_MAIN, &CUpgradeUILogic::Task_StopUpgrade_Ret, "CUpgradeLogic::Task_StopUpgrade", owner,
                 upgradeHandle, stopped ? 1 : 0, flag);
}

void CUpgradeLogic::Task_CloseStray(LONG loginHandle, LONG upgradeHandle)
{
    if (upgradeHandle > 0)
        QXNet_StopUpgrade(upgradeHandle);
    if (loginHandle > 0)
        QXNet_Logout(loginHandle);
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
