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

#include "qxnetsdk.h"
#include "search/DeviceInfo.h"

class CDeviceListUILogic;
class CInitDevCloudEventImp;
class CInitDevEventImp;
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

class CDevInitUILogic : public std::enable_shared_from_this<CDevInitUILogic> {
public:
    static std::shared_ptr<CDevInitUILogic> Create(std::weak_ptr<CDeviceListUILogic> owner);
    explicit CDevInitUILogic(std::weak_ptr<CDeviceListUILogic> owner) : m_owner(std::move(owner)) {}

    int Init();
    void SetResultPage(std::weak_ptr<IDevInitResultPage> page) { m_resultPage = std::move(page); }
    // Devices are taken for the list page only from the start of an activation until a
    // page ends the input.
    void SetAccepting(bool accepting) { m_bAccepting = accepting; }
    bool IsAccepting() const { return m_bAccepting; }

    // Creates the input pages on first use under parent; sets the accepting flag and
    // empties the password page.
    void PrepareDevInit(void* parent);
    // Hands one factory-new device to the list page while an activation accepts devices.
    void AddUninitDevice(const DEVICE_SEARCH_INFO* record);
    // The password page for the selection's first device; count: devices listed.
    void PrepareInitPage(int count, int firstIndex);
    // The list page's selection: indexes into the found list, in row order.
    void SetSelection(std::vector<int> selection) { m_selection = std::move(selection); }
    const std::vector<int>& GetSelection() const { return m_selection; }
    // The cloud page's OK: activates the selection with what the input pages hold.
    int StartDevInit();
    std::vector<DEVICE_INFO_PTR>* GetDeviceList();
    std::shared_ptr<CInitDevEventImp> GetInitPage() const { return m_initPage; }
    std::shared_ptr<CInitDevCloudEventImp> GetCloudPage() const { return m_cloudPage; }
    std::shared_ptr<CSearchDevUninitEventImp> GetListPage() const { return m_listPage; }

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
    std::weak_ptr<CDeviceListUILogic> m_owner;
    std::weak_ptr<IDevInitResultPage> m_resultPage;
    bool m_bAccepting = false;
    std::vector<int> m_selection;
    std::shared_ptr<CInitDevEventImp> m_initPage;
    std::shared_ptr<CInitDevCloudEventImp> m_cloudPage;
    std::shared_ptr<CSearchDevUninitEventImp> m_listPage;
};
