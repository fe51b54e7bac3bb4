// The two progress dialogs of the template feature, one design: "Apply Template" (a
// template applied to many devices) and "Export Template" (a template read from one
// device). Each asks first, starts its owner's work on OK, shows the owner's progress and
// on Cancel stops the work, showing a waiting animation until the owner has ended what was
// running and closes it. Made once, hidden, with its owner; reset before every run.
#pragma once

#include <memory>
#include <string>

#include "SFEvent.h"

class CSFButton;
class CSFDialog;
class CSFPictureEx;
class CSFProgressCtrl;
class CSFStatic;

// What a progress dialog asks of the screen that runs it (the application tab's batch, the
// export screen's export).
class ITemplateProgressOwner {
public:
    virtual ~ITemplateProgressOwner() = default;
    virtual void* GetProgressDialogParent() = 0;
    virtual void StartProgressWork() = 0;
    virtual void StopProgressWork() = 0;
    // Work posted earlier still running: the dialog waits for the owner to close it.
    virtual bool IsProgressWorkBusy() = 0;
};

class CTemplateProgressDlg :
    public ISFDialogEvent,
    public ISFButtonEvent,
    public ISFStaticEvent,
    public std::enable_shared_from_this<CTemplateProgressDlg> {
    SF_DECLARE_MSGMAP()
public:
    enum Kind : int { KIND_APPLY, KIND_EXPORT };
    enum : unsigned { ID_OK = 505, ID_CANCEL = 506 };

    static std::shared_ptr<CTemplateProgressDlg> Create(const std::shared_ptr<ITemplateProgressOwner>& owner, Kind kind);
    ~CTemplateProgressDlg() override;

    // The owner centres it, runs it modally and closes it (MFCCancel) when the work ends.
    CSFDialog* GetDialog() const { return m_pDialog; }
    Kind GetKind() const { return m_kind; }
    void SetTotal(int total);
    // The template's file path (apply) or the device's address (export), UTF-8.
    void SetSubject(std::string subject);
    void Reset();
    void SetProgress(int position);
    void UpdateQuestionText();
    void LayoutControls();
    void OnBtnOK();
    void OnBtnCancel();

    // The texts, joined from separately translated pieces.
    std::wstring QuestionText() const;
    std::wstring RunningText() const;
    std::wstring CancellingText() const;

    CSFStatic* GetLabel() const { return m_pLabel; }
    CSFProgressCtrl* GetProgress() const { return m_pProgress; }
    CSFPictureEx* GetWaitAnimation() const { return m_pWaitAnim; }
    CSFButton* GetOkButton() const { return m_pOkBtn; }
    CSFButton* GetCancelButton() const { return m_pCancelBtn; }

    int OnInitDialog(int create) override;

protected:
    CTemplateProgressDlg(std::weak_ptr<ITemplateProgressOwner> owner, Kind kind);
    // The hidden window under the owner's, titled titleKey, its controls laid out.
    void CreateWindow(const std::shared_ptr<ITemplateProgressOwner>& owner, const wchar_t* titleKey);

private:
    void SetLabel(const std::wstring& text);

    CSFDialog* m_pDialog = nullptr;
    std::weak_ptr<ITemplateProgressOwner> m_pOwner;
    const Kind m_kind;
    CSFStatic* m_pLabel = nullptr;
    CSFProgressCtrl* m_pProgress = nullptr;
    CSFButton* m_pOkBtn = nullptr;
    CSFButton* m_pCancelBtn = nullptr;
    CSFPictureEx* m_pWaitAnim = nullptr;
    int m_nTotal = 0;
    std::string m_strSubject;
};

// "Apply Template": total = the devices to configure, subject = the template's file path.
class CTemplateApplyDlg : public CTemplateProgressDlg {
public:
    static std::shared_ptr<CTemplateApplyDlg> Create(const std::shared_ptr<ITemplateProgressOwner>& owner);
    void SetTemplateName(std::string path) { SetSubject(std::move(path)); }

protected:
    explicit CTemplateApplyDlg(std::weak_ptr<ITemplateProgressOwner> owner);
};

// "Export Template": total 3 (the export's steps), subject = the device's address.
class CTemplateLoadApplyDlg : public CTemplateProgressDlg {
public:
    static std::shared_ptr<CTemplateLoadApplyDlg> Create(const std::shared_ptr<ITemplateProgressOwner>& owner);
    void SetDeviceIP(std::string ip) { SetSubject(std::move(ip)); }

protected:
    explicit CTemplateLoadApplyDlg(std::weak_ptr<ITemplateProgressOwner> owner);
};
