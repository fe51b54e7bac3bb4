// The activation wizard's first page: the factory-new devices the home page handed over,
// all checked. The user unchecks what is not to be activated, may sort, and Initialize
// records the checked rows as indexes into the found list (in row order).
#pragma once

#include <memory>
#include <vector>

#include "SFEvent.h"
#include "common/DeviceInfo.h"

class CDevInitUILogic;
class CSFButton;
class CSFDialog;
class CSFListCtrl;
class CSFStatic;
class CSFView;
struct ListCtrlStyle;

class CSearchDevUninitEventImp : public ISFDialogEvent,
                                 public ISFButtonEvent,
                                 public ISFListCtrlEvent,
                                 public std::enable_shared_from_this<CSearchDevUninitEventImp> {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned { ID_CLOSE = 2, ID_INITIALIZE = 505, ID_LIST = 1020 };
    enum Column { COL_CHECK, COL_NO, COL_TYPE, COL_MODEL, COL_IP, COL_MAC, COL_VERSION, COL_COUNT };
    static constexpr int kWidth = 680;
    static constexpr int kHeight = 400;

    static std::shared_ptr<CSearchDevUninitEventImp> Create(std::weak_ptr<CDevInitUILogic> logic, void* parent);
    ~CSearchDevUninitEventImp() override;

    CSFDialog* GetDialog() const { return m_pDialog; }
    CSFListCtrl* GetListCtrl() const { return m_pList; }
    CSFStatic* GetCount() const { return m_pCount; }
    const std::vector<int>& GetSelection() const { return m_selection; }

    // One row; records that are not IPv4 or have no device class are left out.
    void AddDevice(const DEVICE_SEARCH_INFO* record);
    void OnBtnInitialize();
    void OnBtnClose();
    // Index in the found list of the device shown in this row; -1 when it is gone.
    int FindDeviceIndex(int row);
    void OnHeaderClicked(int* column, unsigned);
    void Reset();
    // The skin of the activation pages' lists.
    static void InitListStyle(ListCtrlStyle& style);

    int OnInitDialog(int create) override;
    void Dlg_OnOK() override;
    void Dlg_OnCancel() override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;

private:
    void LayoutList();
    void ClearRows();
    void SetCountText(int count);

    std::weak_ptr<CDevInitUILogic> m_logic;
    CSFDialog* m_pDialog = nullptr;
    CSFButton* m_pClose = nullptr;
    CSFButton* m_pInitialize = nullptr;
    CSFView* m_pListPanel = nullptr;
    CSFListCtrl* m_pList = nullptr;
    CSFStatic* m_pCount = nullptr;
    CSFStatic* m_pCountNoun = nullptr;
    std::vector<int> m_selection;
};
