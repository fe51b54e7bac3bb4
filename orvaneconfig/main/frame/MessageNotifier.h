// The notification tool window: a one-column list of time-stamped lines with buttons
// to pin it on top and to clear it. One per process; created hidden by the main frame
// and closed at shut-down.
#pragma once

#include <cstdint>
#include <memory>

#include "SFEvent.h"
#include "SFStyle.h"

class CSFButton;
class CSFDialog;
class CSFListCtrl;

class CMessageNotifier : public ISFDialogEvent, public ISFButtonEvent {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned { ID_CLEAR = 1131, ID_AUTO_HIDE = 1132, ID_TOP = 1133, ID_LIST = 1134 };

    static std::shared_ptr<CMessageNotifier> GetInstance();

    CMessageNotifier();
    ~CMessageNotifier() override;
    CMessageNotifier(const CMessageNotifier&) = delete;
    CMessageNotifier& operator=(const CMessageNotifier&) = delete;

    // Creates the hidden window (parent not used).
    void Create(void* parent);
    // Sends the window the close message.
    void Close();

    int OnInitDialog(int create) override;
    void Dlg_Destroy() override {}
    void OnDlgTimer(unsigned id) override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    void OnMacMenu(unsigned) override {}
    void BTN_OnClicked(int id) override;

    static void InitDialogStyle(DialogStyle* style);
    static void InitListStyle(ListCtrlStyle* style);

    CSFDialog* GetDialog() const { return m_pDialog; }
    int IsPinned() const { return m_nPinned; }
    int GetLineCount() const { return m_nLineCount; }

private:
    void OnClear();

    CSFDialog* m_pDialog = nullptr;
    CSFListCtrl* m_pList = nullptr;
    CSFButton* m_pClear = nullptr;
    CSFButton* m_pAutoHide = nullptr;
    CSFButton* m_pTop = nullptr;
    std::shared_ptr<DialogStyle> m_pSkin;
    int32_t m_nPinned = 0;
    int32_t m_nLineCount = 0;
};
