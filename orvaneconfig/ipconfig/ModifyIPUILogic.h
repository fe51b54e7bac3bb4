// IP modification of one or many listed devices: the batch on the GUI loop
// (CModifyIPUILogic) and its device work on the device loop (CModifyIPLogic).
// Devices found on a network card are changed by a MAC-addressed request without login;
// any other device is logged in to, its "Network" configuration read, changed and
// written back. At most five jobs wait on the device loop at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ModifyIPPage.h"
#include "common/DeviceInfo.h"

// Result codes of our own beside the device library's errors.
enum : unsigned long {
    MODIFYIP_ERR_NO_MEMORY = 100,
    MODIFYIP_ERR_NO_INTERFACE = 101,
    MODIFYIP_ERR_UNINITIALIZED = 102,
    MODIFYIP_ERR_NETWORK_TEXT = 104, // "Network" could not be read into its record or written back
};

// One job of a batch.
struct MODIFYIP_INFO {
    DEVICE_SEARCH_INFO stuDevice{}; // copy of the device's record, new address in static mode
    int nPort = 0;                  // service port; 0 means 37777
    std::string strIp;              // current address; with the MAC it names the job
    std::string strMac;
    std::string strUser;
    std::string strPwd;
    std::string strNewIp;           // empty in DHCP mode
    long lLoginHandle = 0;
    int bDone = 0;
    int bSucceed = 0;
    int nRow = 0;
    int bIPConflict = 0;
    int nSearchSource = 0;          // 1: network-card search (multicast route)
    int bInitialized = 0;
    int bProxyLogin = 0;
};
typedef std::shared_ptr<MODIFYIP_INFO> MODIFYIP_INFO_PTR;

class CModifyIPUILogic;

class CModifyIPLogic : public std::enable_shared_from_this<CModifyIPLogic> {
public:
    explicit CModifyIPLogic(std::weak_ptr<CModifyIPUILogic> owner) : m_owner(std::move(owner)) {}

    void SetNetParam(std::string mask, std::string gateway);
    void SetDHCP();

    // Device loop.
    void Task_StartModifyIP(std::string address, std::string newAddress, std::string user, std::string password,
                            int port, std::string mac, int proxyLogin, int dhcp);
    void Task_StartModifyIPEx(MODIFYIP_INFO_PTR job, std::string address, std::string mac, bool dhcp);
    void Task_Stop();

private:
    // Posts a result task to the GUI loop while the batch logic exists.
    template <class Method, class... Args>
    void PostBack(Method method, const char* caller, Args... args);
    // Login route after the login: read, change, write; the error code of a failure.
    int ChangeNetwork(long handle, const std::string& address, const std::string& newAddress, int dhcp,
                      unsigned long& error);

    std::weak_ptr<CModifyIPUILogic> m_owner;
    std::string m_strGateway;
    std::string m_strMask;
    int m_nDHCP = 0;
};

class CModifyIPUILogic : public std::enable_shared_from_this<CModifyIPUILogic> {
public:
    static constexpr int kJobsAhead = 5;

    static std::shared_ptr<CModifyIPUILogic> Create(std::weak_ptr<IModifyIPPage> page);
    explicit CModifyIPUILogic(std::weak_ptr<IModifyIPPage> page) : m_page(std::move(page)) {}

    void SetModifyParam(std::string address, std::string mask, std::string gateway, int sameAddress, int dhcp);
    void ClearDevices();
    void AddDevice(const DEVICE_INFO_PTR& device, int row);
    void StartModifyIP();
    int IsModifying() const { return m_bBusy; }
    // At program close: the queued jobs finish, no further one starts, then module 3 reports.
    void Stop();

    const std::vector<MODIFYIP_INFO_PTR>& GetJobs() const { return m_jobs; }
    std::shared_ptr<CModifyIPLogic> GetWorker() const { return m_worker; }
    // Index of the last job started (-1 before the first).
    int GetStartedIndex() const { return m_nIndex; }

    // Results of the worker (GUI loop).
    void Task_Login_Ret(std::string address, std::string mac, long handle);
    void Task_Modify_Ret(std::string address, std::string mac, int result, unsigned long error);
    void Task_StartConfig_Ret(std::string address, std::string mac);
    void Task_Stop_Ret();

private:
    void StartJob(const MODIFYIP_INFO_PTR& job);
    void ConfigNext();
    MODIFYIP_INFO_PTR FindJob(const std::string& address, const std::string& mac) const;
    void EnableSort(bool enable);

    std::weak_ptr<IModifyIPPage> m_page;
    std::shared_ptr<CModifyIPLogic> m_worker;
    int m_bBusy = 0;
    int m_bStop = 0;
    int m_nIndex = -1;
    std::vector<MODIFYIP_INFO_PTR> m_jobs;
    std::string m_strStartIp;
    std::string m_strGateway;
    std::string m_strMask;
    int m_bSameIp = 0;
    int m_nDHCP = 0;
};
