// Activation of factory-new devices: the wizard's logic on the GUI loop and the device
// work on the device loop. Each device is activated without a login, first its account
// (user, password, reset contact), then its first parameters (cloud access, auto check,
// video standard). Everything a device's task needs is bound into the task when it is
// posted, and its result finds the device again by MAC and IP, so that a list rebuilt
// meanwhile (manual add, deletion) never gets another device marked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/DeviceInfo.h"
#include "qxnetsdk.h"

class CDeviceListUILogic;
class CInitDevCloudEventImp;
class CInitDevEventImp;
class CInitDevResultEventImp;
class CSearchDevUninitEventImp;

// Error of a device left out because its reset way differs from the first device's.
constexpr unsigned long DEVINIT_ERR_RESET_WAY = 103;

// What the input pages collected for one activation.
struct DEVINIT_SETTINGS {
    tagNET_IN_INIT_DEVICE_ACCOUNT stuAccount{}; // user, password and contact; MAC and reset way per device
    int nCloudAccess = 1;                       // nonzero: checked
    int nAutoCheck = 1;
    int bPN = 0;                                // nonzero: the video standard was offered
    int emVideoStandard = 0;                    // 1 "P", 2 "N"
};

// One device's task, bound when it is posted.
struct DEVINIT_JOB {
    tagNET_IN_INIT_DEVICE_ACCOUNT stuAccount{};
    DEVICE_INIT_PARAMS stuParams{};
    std::string strLocalIp; // interface the device answered on; empty: none
    std::string strIp;      // with the MAC names the device when the result arrives
    std::string strMac;
    int nRow = 0;           // result row
};
typedef std::shared_ptr<const DEVINIT_JOB> DEVINIT_JOB_PTR;

// The result page as the logic sees it.
class IDevInitResultPage {
public:
    virtual ~IDevInitResultPage() = default;
    virtual void SetTotal(int total) = 0;
    virtual void AddRow(const DEVICE_SEARCH_INFO* record) = 0;
    virtual void Task_DevInit_Ret(int row, int accountResult, int paramResult, unsigned long error) = 0;
};

// What the wizard needs of the program around it.
class IDevInitHost {
public:
    virtual ~IDevInitHost() = default;
    // The program's modal result dialog of one device's operation; texts translated.
    virtual void ShowOperateResultText(const char* ip, std::wstring operation, std::wstring result) = 0;
};

class CDevInitUILogic : public std::enable_shared_from_this<CDevInitUILogic> {
public:
    static std::shared_ptr<CDevInitUILogic> Create(std::weak_ptr<CDeviceListUILogic> owner);
    explicit CDevInitUILogic(std::weak_ptr<CDeviceListUILogic> owner) : m_owner(std::move(owner)) {}

    int Init();
    void SetHost(std::weak_ptr<IDevInitHost> host) { m_host = std::move(host); }
    // Where the results go; without one, the wizard's own result page.
    void SetResultPage(std::weak_ptr<IDevInitResultPage> page) { m_resultPage = std::move(page); }
    // Devices are taken for the list page only from the start of an activation until a
    // page ends the input.
    void SetAccepting(bool accepting) { m_bAccepting = accepting; }
    bool IsAccepting() const { return m_bAccepting; }

    // Creates the pages on first use under parent; sets the accepting flag and empties the
    // list, password and result pages.
    void PrepareDevInit(void* parent);
    // Hands one factory-new device to the list page while an activation accepts devices.
    void AddUninitDevice(const DEVICE_SEARCH_INFO* record);
    // The password page for the selection's first device; count: devices listed.
    void PrepareInitPage(int count, int firstIndex);
    // Runs the pages one after another, each modal, until one is cancelled.
    void ShowDevInit();
    // The list page's selection: indexes into the found list, in row order. The devices
    // are remembered as they are now, so that a list rebuilt before the activation starts
    // cannot swap one for another.
    void SetSelection(std::vector<int> selection);
    const std::vector<int>& GetSelection() const { return m_selection; }
    // The result page's Result button.
    void ShowResultDetails(const char* ip, std::wstring operation, std::wstring result);
    // The cloud page's OK: activates the selection with what the input pages hold.
    int StartDevInit();
    std::vector<DEVICE_INFO_PTR>* GetDeviceList();
    std::shared_ptr<CInitDevEventImp> GetInitPage() const { return m_initPage; }
    std::shared_ptr<CInitDevCloudEventImp> GetCloudPage() const { return m_cloudPage; }
    std::shared_ptr<CSearchDevUninitEventImp> GetListPage() const { return m_listPage; }
    std::shared_ptr<CInitDevResultEventImp> GetResultPage() const { return m_resultPageImpl; }

    // Posts one task per selected device (indexes into the found list, in row order) to the
    // device loop; a device whose reset way differs from the first one's reports 103 at once.
    // Returns the number of tasks posted.
    int StartDevInit(const std::vector<int>& selection, const DEVINIT_SETTINGS& settings);

    // Device loop.
    void Task_DevInit(DEVINIT_JOB_PTR job);
    // GUI loop.
    void Task_DevInit_Ret(DEVINIT_JOB_PTR job, int accountResult, int paramResult, unsigned long error);

    // Position in the found list of the device with this IP (exact) and MAC (any case); -1.
    static int FindDevice(const std::vector<DEVICE_INFO_PTR>& devices, const std::string& ip,
                          const std::string& mac);

private:
    // devices: the selected records as they were selected, in row order.
    int Activate(const std::vector<DEVICE_SEARCH_INFO>& devices, const DEVINIT_SETTINGS& settings);
    std::shared_ptr<IDevInitResultPage> ResultPage() const;

    std::weak_ptr<CDeviceListUILogic> m_owner;
    std::weak_ptr<IDevInitHost> m_host;
    std::weak_ptr<IDevInitResultPage> m_resultPage;
    bool m_bAccepting = false;
    std::vector<int> m_selection;
    std::vector<DEVICE_SEARCH_INFO> m_selected;
    std::shared_ptr<CInitDevResultEventImp> m_resultPageImpl;
    std::shared_ptr<CInitDevEventImp> m_initPage;
    std::shared_ptr<CInitDevCloudEventImp> m_cloudPage;
    std::shared_ptr<CSearchDevUninitEventImp> m_listPage;
};
