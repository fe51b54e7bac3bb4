// The shell's small dialogs, each created once, hidden, under the main window and run
// modally by the frame: About, program settings, operation result and notice.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SFEvent.h"
#include "host/PageHost.h"

class CSFButton;
class CSFDialog;
class CSFEditCtrl;
class CSFPictureCtrl;
class CSFRadioBox;
class CSFStatic;

// Shared ground: the dialog, its owner and the close box.
class CShellDialogBase : public ISFDialogEvent, public ISFButtonEvent {
public:
    ~CShellDialogBase() override;
    CSFDialog* GetDialog() const { return m_pDialog; }
    void SetHost(std::weak_ptr<IPageHost> host) { m_host = std::move(host); }

protected:
    // Builds the hidden skinned dialog under the host's window; edge is the height of
    // the top skin pieces.
    void CreateShellDialog(const wchar_t* name, const wchar_t* titleKey, int width, int height, int edge);
    // The close box (id 2, cancels) at the dialog's top right.
    CSFButton* MakeCloseBox(int dialogWidth);
    CSFStatic* MakeText(const wchar_t* text, const RECT& r, unsigned long style);

    CSFDialog* m_pDialog = nullptr;
    std::weak_ptr<IPageHost> m_host;
};

class CAboutDlgEventImp : public CShellDialogBase {
public:
    static std::shared_ptr<CAboutDlgEventImp> Create(std::weak_ptr<IPageHost> host);
    int CreateDialogWnd();
    int OnInitDialog(int create) override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;

private:
    CSFPictureCtrl* m_pBanner = nullptr;
    CSFStatic* m_pVersion = nullptr;
    CSFStatic* m_pRights = nullptr;
    CSFButton* m_pWebSite = nullptr;
    CSFButton* m_pClose = nullptr;
};

class CUserConfigSettingEventImp : public CShellDialogBase, public ISFEditCtrlEvent {
    SF_DECLARE_MSGMAP()

public:
    static constexpr unsigned kOkId = 505;
    static std::shared_ptr<CUserConfigSettingEventImp> Create(std::weak_ptr<IPageHost> host);
    int CreateDialogWnd();
    int OnInitDialog(int create) override;
    void Dlg_OnCancel() override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    void SaveSettings();

private:
    void ShowStored();

    CSFStatic* m_pMinLabel = nullptr;
    CSFStatic* m_pSecLabel = nullptr;
    CSFStatic* m_pMinNote = nullptr;
    CSFStatic* m_pSecNote = nullptr;
    CSFEditCtrl* m_pMinEdit = nullptr;
    CSFEditCtrl* m_pSecEdit = nullptr;
    CSFButton* m_pOk = nullptr;
    CSFButton* m_pClose = nullptr;
};

class CDetialsResDlgEventImp : public CShellDialogBase {
public:
    static std::shared_ptr<CDetialsResDlgEventImp> Create(std::weak_ptr<IPageHost> host);
    int CreateDialogWnd();
    int OnInitDialog(int create) override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    void SetResultText(const char* ip, std::wstring operation, std::wstring result);
    void ShowResults(const char* ip, int operation, const std::vector<int>& codes);
    // The untranslated texts of an operation and of a result code.
    static const wchar_t* OperationKey(int operation);
    static const wchar_t* ResultKey(int code);

private:
    CSFStatic* m_pIpLabel = nullptr;
    CSFStatic* m_pIp = nullptr;
    CSFStatic* m_pOpLabel = nullptr;
    CSFStatic* m_pOp = nullptr;
    CSFStatic* m_pResLabel = nullptr;
    CSFStatic* m_pRes = nullptr;
    CSFButton* m_pClose = nullptr;
};

class CNoticeDlgEventImp : public CShellDialogBase, public ISFRadioBoxEvent {
public:
    static std::shared_ptr<CNoticeDlgEventImp> Create(std::weak_ptr<IPageHost> host);
    int CreateDialogWnd();
    int OnInitDialog(int create) override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    void SetText(const wchar_t* text);
    void SetMode(int mode);
    int IsNeverNotify() const;

private:
    CSFStatic* m_pText = nullptr;
    CSFRadioBox* m_pNever = nullptr;
    CSFButton* m_pAgree = nullptr;
    CSFButton* m_pDisagree = nullptr;
    CSFButton* m_pClose = nullptr;
    int m_nMode = 0;
};

// The once-only notice of a kind (0 password, 1 cloud, 2 request file): 1 when the
// operation may go on, 0 when the user declined. Stores "Never notify" in the settings.
int RunNotice(CNoticeDlgEventImp* dialog, const wchar_t* text, int kind);
