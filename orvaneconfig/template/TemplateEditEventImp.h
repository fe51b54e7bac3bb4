// The "Template Manager" tab: the starting choice (load a template file, or make a new
// one), and the editor of an open template: the kind buttons (IPC, SD, DVR, NVR), the
// name box, the form of the checked kind, "Save As", "Using Template" and "Return".
// Templates are saved as <application directory>/<name>.xml. The tab owns the four kind
// forms and the load and save-as path dialogs, and is their host.
#pragma once

#include <memory>
#include <string>

#include "SFEvent.h"
#include "TemplateFormHost.h"
#include "TemplateInfo.h"
#include "TemplatePathHosts.h"

class CSFButton;
class CSFEditCtrl;
class CSFPictureCtrl;
class CSFRadioBox;
class CSFStatic;
class CSFView;
class CTemplateEventImp;
class CTemplateKindForm;
class CTemplateLoadEventImp;
class CTempletOptionDlg;

class CTemplateEditEventImp :
    public ISFViewEvent,
    public ISFEditCtrlEvent,
    public ISFRadioBoxEvent,
    public ITemplateFormHost,
    public ITemplatePathEditor,
    public std::enable_shared_from_this<CTemplateEditEventImp> {
    SF_DECLARE_MSGMAP()
public:
    // What the tab shows.
    enum EditorMode : int { EDITOR_CHOICE = 0, EDITOR_OPEN = 1, EDITOR_EXPORT = 2 };
    // The kinds in the order of their buttons' ids.
    enum Kind : int { KIND_IPC, KIND_NVR, KIND_DVR, KIND_SD, KIND_OTHER, KIND_COUNT };
    enum : unsigned {
        ID_VIEW = 115,
        ID_LOAD = 1085,
        ID_NEW = 1086,
        ID_KIND_FIRST = 1094, // IPC, NVR, DVR, SD, other
        ID_SAVE_AS = 1099,
        ID_USE = 1100,
        ID_NAME = 1101,
        ID_RETURN = 1215,
    };
    static constexpr int MAX_NAME_CHARS = 128;

    static std::shared_ptr<CTemplateEditEventImp> Create(std::shared_ptr<CTemplateEventImp> owner);
    ~CTemplateEditEventImp() override;
    CTemplateEditEventImp(const CTemplateEditEventImp&) = delete;
    CTemplateEditEventImp& operator=(const CTemplateEditEventImp&) = delete;

    CSFView* GetView() const { return m_pView; }
    std::shared_ptr<CTemplateEventImp> GetOwner() const { return m_owner.lock(); }
    int IsEditing() const { return m_nEditorMode; }
    void SetEditing(int mode) override { m_nEditorMode = mode; }

    // Reads a template file into the form of its kind and opens it; another kind changes
    // nothing. Either way the page shows this tab. Returns 1.
    void LoadTemplate(std::string path) override;
    // The checked kind's form writes the template to path (UTF-8): 1 when written.
    int SaveTemplate(std::string path) override;
    // A record exported from a device of family flag family (1 IPC, 2 SD, 4 DVR, 8 NVR).
    int SetTemplateInfo(int family, const tagTEMPLATEINFO* info);
    void FinishExport();
    // Saves the open template as <appdir>/<name>.xml and hands it to the application tab:
    // 1 when handed over.
    int UseTemplate();
    // "Return": asks to save a modified template first; stays only when the name is refused.
    void CloseEditor();
    // The name box's text, at most size - 1 characters, terminated.
    void GetTemplateName(wchar_t* name, int size) override;
    void ResetExportDeviceTree();
    // The export screen (shown in EDITOR_EXPORT); the device list fills its tree.
    std::shared_ptr<CTemplateLoadEventImp> GetTemplateLoad() const { return m_pExport; }

    // <appdir>/<name>.xml in UTF-8, or false after the message when the name is refused.
    bool BuildTemplatePath(std::string* path);
    int SaveAs();
    void ShowEditor();
    void ShowExport();

    // Buttons (command messages).
    void OnBtnAdd();
    void OnBtnLoad();
    void OnBtnSaveAs();
    void OnBtnUse();

    // Controls and parts, for the page, the export screen and tests.
    CSFButton* GetLoadButton() const { return m_pLoad; }
    CSFButton* GetNewButton() const { return m_pNew; }
    CSFButton* GetSaveAsButton() const { return m_pSaveAs; }
    CSFButton* GetUseButton() const { return m_pUse; }
    CSFButton* GetReturnButton() const { return m_pReturn; }
    CSFRadioBox* GetKindButton(int kind) const { return m_pKind[kind]; }
    CSFEditCtrl* GetNameBox() const { return m_pName; }
    std::shared_ptr<CTemplateKindForm> GetForm(int kind) const;
    std::shared_ptr<CTempletOptionDlg> GetLoadDialog() const { return m_pLoadDlg; }
    std::shared_ptr<CTempletOptionDlg> GetSaveAsDialog() const { return m_pSaveAsDlg; }
    // The kind whose button is checked, tested SD, NVR, DVR, IPC; -1 for none.
    int CheckedKind() const;

    // ISFViewEvent
    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int width, int height) override;
    // ISFEditCtrlEvent: the name box.
    void EDIT_OnTextChange(unsigned id, wchar_t* text) override;
    // ISFRadioBoxEvent: the kind buttons.
    void RADIO_OnClicked(int checked, int id, POINT point) override;
    // ITemplateFormHost, ITemplatePathEditor
    void* GetFormParentWnd() override { return GetUIWnd(); }
    void* GetPathDialogParent() override { return GetUIWnd(); }

private:
    CTemplateEditEventImp() = default;
    void CreateView();
    void ShowEditorControls(bool show);
    void ShowKindForm(int id);
    void PlaceBarButtons();
    void CreateExportScreen();
    void PlaceExportScreen(int cx, int cy);
    void ShowExportScreen(bool show);

    CSFView* m_pView = nullptr;
    std::weak_ptr<CTemplateEventImp> m_owner;
    CSFButton* m_pLoad = nullptr;
    CSFButton* m_pNew = nullptr;
    CSFRadioBox* m_pKind[KIND_COUNT] = {};
    CSFStatic* m_pTypeLabel = nullptr;
    CSFStatic* m_pNameLabel = nullptr;
    CSFEditCtrl* m_pName = nullptr;
    CSFPictureCtrl* m_pSeparator[2] = {};
    CSFButton* m_pSaveAs = nullptr;
    CSFButton* m_pUse = nullptr;
    CSFButton* m_pReturn = nullptr;
    int m_nEditorMode = EDITOR_CHOICE;
    int m_nWidth = 0, m_nHeight = 0; // the last size laid out
    // IPC, NVR, DVR, SD.
    std::shared_ptr<CTemplateKindForm> m_pForm[KIND_OTHER];
    std::shared_ptr<CTempletOptionDlg> m_pLoadDlg;
    std::shared_ptr<CTempletOptionDlg> m_pSaveAsDlg;
    std::shared_ptr<CTemplateLoadEventImp> m_pExport;
};
