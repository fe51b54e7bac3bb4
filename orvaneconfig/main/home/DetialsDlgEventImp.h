// Read-only dialog with the main facts of one device of the home list.
#pragma once

#include <memory>

#include "SFEvent.h"
#include "common/DeviceInfo.h"

class CSFButton;
class CSFDialog;
class CSFEditCtrl;
class CSFStatic;
class CSearchDevEventImp;
struct DialogStyle;

class CDetialsDlgEventImp : public ISFDialogEvent, public ISFButtonEvent {
public:
    enum { kRows = 9, kWidth = 600, kHeight = 450, ID_MODEL_VALUE = 22, ID_CLOSE = 2 };

    // parentWnd: the home page's window.
    static std::shared_ptr<CDetialsDlgEventImp> Create(std::weak_ptr<CSearchDevEventImp> page, void* parentWnd);
    ~CDetialsDlgEventImp() override;

    int OnInitDialog(int created) override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;

    // Writes all nine values; texts of the record are UTF-8.
    void ShowDevice(const DEVICE_SEARCH_INFO* record, int buildDate);
    CSFDialog* GetDialog() const { return m_pDialog; }
    // The text of a value box (row 0 to 8).
    std::wstring GetValueText(int row) const;

private:
    void InitDialog(void* parentWnd);
    static void InitDialogStyle(DialogStyle& style);

    std::weak_ptr<CSearchDevEventImp> m_page;
    CSFDialog* m_pDialog = nullptr;
    CSFStatic* m_pLabels[kRows] = {};
    CSFEditCtrl* m_pValues[kRows] = {};
    CSFButton* m_pBtnClose = nullptr;
};
