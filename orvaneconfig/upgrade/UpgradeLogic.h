// Device side of the local firmware upgrade. Its jobs run on the device loop (3), one
// after another; every step's result is posted to the scheduler on loop 1. The worker
// keeps no per-device state: a job carries copies of what it needs.
#pragma once

#include <memory>
#include <string>

#include "qxnetsdk.h"

class CUpgradeUILogic;
namespace LumivoBase {
class CSFTask;
}

class CUpgradeLogic : public std::enable_shared_from_this<CUpgradeLogic> {
public:
    static constexpr int kDefaultPort = 37777;
    static constexpr int kDevInfoWaitMs = 7000;
    static constexpr int kP2PDeviceInfoSize = 100;

    explicit CUpgradeLogic(std::weak_ptr<CUpgradeUILogic> owner) : m_owner(std::move(owner)) {}
    virtual ~CUpgradeLogic() = default;

    // One device's job: login, start, send. path is handed to the library unchanged. job
    // is the scheduler's number of this job for task index: once the task has ended, a
    // later job replaced this one or the user stopped, it makes no further device call and
    // closes what it opened and has not handed over.
    virtual void Task_StartUpgrade(std::string ip, std::string user, std::string password, int port,
                                   std::string mac, std::string path, int index, int p2p, unsigned job);
    // A barrier: its answer reaches loop 1 after the results of every job posted before.
    virtual void Task_Stop();
    // Stops one device's upgrade; logs out only once the whole file reached the device
    // or the user stopped the batch (the login is kept for a reconnection otherwise).
    virtual void Task_StopUpgrade(LONG loginHandle, LONG upgradeHandle, bool flag);
    // Closes what a job opened after it stopped being its task's own: the upgrade is
    // stopped, the login closed. Nothing is answered.
    virtual void Task_CloseStray(LONG loginHandle, LONG upgradeHandle);

    // The network parameter block every job applies before its login and after its last
    // step, with the connect wait in milliseconds (seconds x 1000 here; the cloud upgrade
    // waits twice as long).
    static QXNET_PARAM MakeNetworkParam(int waitMs);

    // The library's progress callback: posts to loop 1 and does nothing else.
    static int BatchUpgradeCallBackFunc(LONG loginHandle, LONG upgradeHandle, LONG total, LONG sent, void* user);

protected:
    // The library calls of a job and of the stops, one each, and where their results go
    // (loop 1); a test works them on modelled devices that answer when it says so.
    virtual LONG DeviceLogin(const std::string& ip, WORD port, const std::string& user, const std::string& password,
                             bool p2p, int* error);
    virtual LONG DeviceStartUpgrade(LONG login, const std::string& path);
    virtual BOOL DeviceSendUpgrade(LONG upgrade);
    virtual BOOL DeviceStopUpgrade(LONG upgrade);
    virtual void DeviceLogout(LONG login);
    virtual void PostResult(const std::shared_ptr<LumivoBase::CSFTask>& task, const char* name);

private:
    void Run(const std::string& ip, const std::string& user, const std::string& password, int port,
             const std::string& mac, const std::string& path, int index, int p2p, unsigned job);
    // Closes a login the scheduler was told of.
    void Logout(const std::shared_ptr<CUpgradeUILogic>& owner, LONG login, int index);

    std::weak_ptr<CUpgradeUILogic> m_owner;
};
