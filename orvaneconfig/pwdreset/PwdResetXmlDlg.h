// The "Find Password" wizard of the request-file way: step 1 exports the request file for
// the chosen devices, step 2 imports the result file support sends back, step 3 takes the
// new password and an optional phone. The page behind it does the work of each step.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PwdDlgKit.h"
#include "SFEvent.h"

class CMsgDlgEventImp;
class CSFButton;
class CSFDialog;
class CSFEditCtrl;
class CSFPictureCtrl;
class CSFRadioBox;
class CSFStatic;

// What the wizard asks of the page that owns it.
class IPwdResetXmlDlgOwner {
public:
    // Leaving step 1: ask the chosen devices for their descriptions; the page answers with
    // GotoImportStep or BackToExportStep, then ShowWaiting(false).
    virtual void StartGetPwdDescriptionXML() = 0;
    // Leaving step 2: read the result file at GetFilePath into codes and createTime; 1 done.
    virtual int ImportResetFile(std::map<std::string, std::vector<std::string>>& codes, std::string& createTime) = 0;
    // Choose the devices the codes name; calls SetDeviceCount. False when none matched.
    virtual bool CheckDevicesBySerial(const std::map<std::string, std::vector<std::string>>& codes) = 0;

protected:
    ~IPwdResetXmlDlgOwner() = default;
};

class CPwdResetXmlDlg : public ISFDialogEvent, public ISFRadioBoxEvent, public ISFEditCtrlEvent {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_CLOSE = 502,
        ID_BACK = 606,
        ID_NEXT = 607,
        ID_BROWSE = 1102,
        ID_NEW_PASSWORD = 1151,
        ID_CONFIRM = 1152,
        ID_PHONE = 1272,
        ID_RESERVED_PHONE = 1273,
    };
    static constexpr int kWidth = 700;
    static constexpr int kHeight = 355;
    static constexpr int kMaxPath = 259; // characters of a path the wizard accepts

    static std::shared_ptr<CPwdResetXmlDlg> Create(std::weak_ptr<IPwdResetXmlDlgOwner> owner, void* parentWnd);
    ~CPwdResetXmlDlg() override;

    CSFDialog* GetDialog() const { return m_pDialog; }
    // type 1: start at the export step (mailTip: name the support address); 2: at the import step.
    void InitStep(int type, bool mailTip);
    // The path edit's text, at most 259 characters (the variant's limit).
    std::wstring GetFilePath() const;
    void ShowWaiting(bool show);
    void GotoImportStep();
    void BackToExportStep();
    void SetDeviceCount(int count) { m_nDeviceCount = count; }
    void GetResetParam(std::string& newPassword, std::string& phone, int* reservedPhone,
                       std::map<std::string, std::vector<std::string>>& codes, std::string& creationTime) const;

    // ISFDialogEvent
    int OnInitDialog(int create) override;
    void Dlg_OnOK() override {}
    void Dlg_OnCancel() override {}
    void Dlg_Destroy() override {}
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    void OnMacMenu(unsigned) override {}
    void EDIT_OnTextChange(unsigned id, wchar_t* text) override;

    void OnBtnClose();
    void OnBtnBack();
    void OnBtnNext();
    void OnBtnBrowse();
    bool CheckInput();

    // What the wizard shows, for the page's tests and screenshots.
    int GetStep() const { return m_nStep; }
    int GetStartType() const { return m_nStartType; }
    std::wstring GetTipText() const { return m_tip; }
    std::wstring GetNextText() const;
    std::wstring GetBrowseText() const;
    std::wstring GetPathLabel() const { return m_pathLabel; }
    const wchar_t* GetStepImage() const { return m_stepImage; }
    bool IsNextEnabled() const { return m_bNextEnabled; }
    bool IsBackShown() const { return m_bBackShown; }
    bool IsBackEnabled() const { return m_bBackEnabled; }
    bool IsPathShown() const { return m_bPathShown; }
    bool IsPathErrorShown() const { return m_bPathError; }
    bool IsPasswordStepShown() const { return m_bStep3Shown; }
    bool IsWaiting() const { return m_bWaiting; }
    bool IsErrorMarkShown(unsigned editId) const;
    int GetStrengthShown() const { return m_nStrength; }
    std::wstring GetSavedExportPath() const { return m_savedExportPath; }
    CSFEditCtrl* GetEdit(unsigned id) const;
    CSFButton* GetButton(unsigned id) const;
    CSFRadioBox* GetReservedPhoneBox() const { return m_pReservedPhone; }
    // Sets the path edit as a chooser would, then applies the length rule.
    void SetPathForTest(const std::wstring& path);

protected:
    // How a variant of the wizard differs: the phone part of step 3, the window height,
    // the longest path it takes, whether a longer path disables "Next" with a mark, and
    // whether "BackUp" keeps its state when the wizard comes back to step 2.
    struct Variant {
        bool phonePart = true;
        int height = kHeight;
        int maxPath = kMaxPath;
        bool pathLengthRule = true;
        bool backKeepsState = false;
    };
    CPwdResetXmlDlg();
    explicit CPwdResetXmlDlg(const Variant& variant);
    void InitDialog(void* parentWnd);
    void EnableBack(bool enable);
    void CreateControls();
    CSFStatic* MakeLabel(const wchar_t* key, const RECT& rect, unsigned align);
    CSFEditCtrl* MakeEdit(unsigned id, const RECT& rect, bool password, CSFStatic** frame);
    void CheckPathLength();
    void SetTip(const std::wstring& text, bool passwordStep);
    void SetStepImage(int step);
    void SetPathLabel(const wchar_t* key);
    void SetBrowseText(const wchar_t* key);
    void SetPathText(const std::wstring& text);
    void ShowBack(bool show);
    void ShowPathControls(bool show);
    void ShowPasswordStep(bool show);
    void ShowErrorMark(unsigned editId, bool show);
    void PaintStrength(int strength);
    void EnableNext(bool enable);
    void SetNextText(const wchar_t* key);
    void EnterExportStep();
    void EnterImportStep();
    void Refuse(const wchar_t* key);
    std::wstring ReadEdit(CSFEditCtrl* edit, int maxChars) const;

    std::weak_ptr<IPwdResetXmlDlgOwner> m_owner;
    const Variant m_variant;
    CSFDialog* m_pDialog = nullptr;

    CSFButton* m_pBtnClose = nullptr;
    CSFButton* m_pBtnBack = nullptr;
    CSFButton* m_pBtnNext = nullptr;
    CSFButton* m_pBtnBrowse = nullptr;
    CSFPictureCtrl* m_pStepPicture = nullptr;
    CSFStatic* m_pTip = nullptr;
    CSFStatic* m_pPathLabelCtl = nullptr;
    CSFStatic* m_pPathFrame = nullptr;
    CSFEditCtrl* m_pPath = nullptr;
    CSFStatic* m_pPathError = nullptr;
    std::vector<CSFStatic*> m_step3Statics; // labels, frames, bars, rule, note
    CSFEditCtrl* m_pNewPassword = nullptr;
    CSFEditCtrl* m_pConfirm = nullptr;
    CSFEditCtrl* m_pPhone = nullptr;
    CSFRadioBox* m_pReservedPhone = nullptr;
    pwddlg::ErrorMarks m_marks;
    CSFStatic* m_pBars[3] = {};

    std::unique_ptr<CMsgDlgEventImp> m_pWaitBox;
    CSFDialog* m_pWaitDialog = nullptr;

    int m_nStartType = 1;
    int m_nStep = 1;
    int m_nDeviceCount = 0;
    std::wstring m_savedExportPath;
    std::wstring m_path;
    std::string m_newPassword; // ANSI, at most 32 bytes
    std::string m_phone;       // ANSI, at most 99 bytes
    std::map<std::string, std::vector<std::string>> m_codes;
    std::string m_creationTime;

    std::wstring m_tip;
    std::wstring m_pathLabel;
    const wchar_t* m_stepImage = L"step1.png";
    const wchar_t* m_nextKey = L"Next";
    const wchar_t* m_browseKey = L"BrowsePath";
    bool m_bNextEnabled = true;
    bool m_bBackShown = false;
    bool m_bBackEnabled = true;
    bool m_bPathShown = true;
    bool m_bPathError = false;
    bool m_bStep3Shown = false;
    bool m_bWaiting = false;
    int m_nStrength = 0;
};
