// The activation wizard's last page: a row per selected device, filled as the devices
// report, a progress bar and the count of activated devices. Each reported row gets a
// Result button that shows the outcome in the program's result dialog. The page closes
// only once every device has reported.
#pragma once

#include <memory>

#include "DevInitUILogic.h"
#include "SFEvent.h"

class CSFButton;
class CSFDialog;
class CSFListCtrl;
class CSFProgressCtrl;
class CSFStatic;
class CSFView;

class CInitDevResultEventImp :
    public ISFDialogEvent,
    public ISFButtonEvent,
    public ISFCheckBoxEvent,
    public ISFListCtrlEvent,
    public IDevInitResultPage,
    public std::enable_shared_from_this<CInitDevResultEventImp> {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned { ID_FINISH = 505, ID_CLOSE = 502, ID_LIST = 1020, ID_RESULT = 1156 };
    enum Column { COL_NO, COL_RESULT, COL_TYPE, COL_MODEL, COL_IP, COL_MAC, COL_VERSION, COL_COUNT };
    // Item values of a row.
    enum : int { DATA_ERROR = 0, DATA_SETTINGS = 1 };
    static constexpr int kWidth = 680;
    static constexpr int kHeight = 420;

    static std::shared_ptr<CInitDevResultEventImp> Create(std::weak_ptr<CDevInitUILogic> logic, void* parent);
    ~CInitDevResultEventImp() override;

    CSFDialog* GetDialog() const { return m_pDialog; }

    // IDevInitResultPage
    void SetTotal(int total) override { m_nTotal = total; }
    void AddRow(const DEVICE_SEARCH_INFO* record) override;
    void Task_DevInit_Ret(int row, int accountResult, int paramResult, unsigned long error) override;

    void OnButton(int id, int row) override;
    void OnBtnFinish();
    void OnBtnClose() { OnBtnFinish(); }
    void Reset();

    int OnInitDialog(int create) override;
    void Dlg_OnOK() override;
    void Dlg_OnCancel() override { Reset(); }
    // A close asked by the desktop waits for the last device like Finish does.
    int Dlg_Close() override { return m_nReported == m_nTotal ? 0 : 1; }
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;

    int GetReported() const { return m_nReported; }
    int GetActivated() const { return m_nActivated; }
    int GetTotal() const { return m_nTotal; }
    CSFListCtrl* GetListCtrl() const { return m_pList; }
    CSFProgressCtrl* GetProgress() const { return m_pProgress; }
    CSFStatic* GetWaitLabel() const { return m_pWait; }
    CSFStatic* GetCount() const { return m_pCount; }
    CSFButton* GetFinishButton() const { return m_pFinish; }

private:
    void LayoutList();
    void ShowWaiting();
    void ClearRows();
    void ShowActivated(int count);

    std::weak_ptr<CDevInitUILogic> m_logic;
    CSFDialog* m_pDialog = nullptr;
    CSFButton* m_pFinish = nullptr;
    CSFButton* m_pClose = nullptr;
    CSFView* m_pListPanel = nullptr;
    CSFListCtrl* m_pList = nullptr;
    CSFStatic* m_pCount = nullptr;
    CSFStatic* m_pCountLabel = nullptr;
    CSFStatic* m_pWait = nullptr;
    CSFProgressCtrl* m_pProgress = nullptr;
    int m_nReported = 0;
    int m_nActivated = 0;
    int m_nTotal = 0;
};
