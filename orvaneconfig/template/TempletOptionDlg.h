// The template path dialog: a path box, "Browse" (file chooser, or in the save-as mode a
// folder chooser), "OK" and "Cancel". One object per mode, made hidden with its owner and
// run modally again and again; the path box keeps its text between runs. OK checks the
// file name's length, closes the dialog and then does the mode's work:
//   0 "Load Template": a valid template file is loaded into the editor;
//   1 "Save As": the editor writes its template there, asking before it overwrites;
//   2 "Open File": a valid template file becomes the application tab's template.
// Paths are UTF-8 throughout and kept whole.
#pragma once

#include <memory>
#include <string>

#include "SFEvent.h"

class CSFButton;
class CSFDialog;
class CSFEditCtrl;
class CSFStatic;
class ITemplatePathApplyTab;
class ITemplatePathEditor;

class CTempletOptionDlg :
    public ISFDialogEvent,
    public ISFButtonEvent,
    public std::enable_shared_from_this<CTempletOptionDlg> {
    SF_DECLARE_MSGMAP()

public:
    enum Mode : int { MODE_LOAD = 0, MODE_SAVE_AS = 1, MODE_OPEN = 2 };
    enum : unsigned { ID_CANCEL = 2, ID_CLOSE = 502, ID_OK = 505, ID_BROWSE = 1102, ID_PATH = 1214 };
    // A file name longer than this many bytes in front of a 4-character extension is refused
    // (the record's template name holds 128 characters).
    static constexpr int MAX_NAME_BYTES = 128;

    // The dialog, its window created hidden under the editor's window (modes 0 and 1) or
    // the application tab's (mode 2). applyTab may be empty outside mode 2.
    static std::shared_ptr<CTempletOptionDlg> Create(const std::shared_ptr<ITemplatePathEditor>& editor,
                                                     const std::shared_ptr<ITemplatePathApplyTab>& applyTab,
                                                     int mode);
    ~CTempletOptionDlg() override;

    // Callers centre it and run it modally.
    CSFDialog* GetDialog() const { return m_pDialog; }
    int GetMode() const { return m_nMode; }
    // Shows path (UTF-8) in the path box and keeps it.
    void SetPath(std::string path);
    // The path last accepted by OK, set by SetPath or chosen with Browse.
    const std::string& GetPath() const { return m_strPath; }
    CSFEditCtrl* GetPathEdit() const { return m_pPathEdit; }
    CSFButton* GetBrowseButton() const { return m_pBrowse; }
    CSFButton* GetOkButton() const { return m_pOk; }
    CSFButton* GetCancelButton() const { return m_pCancel; }

    // The file name part of path: after its last "/" or "\", empty without either.
    static std::string GetFileName(const std::string& path);
    // The length test of OK.
    static bool PathLengthOk(const std::string& path);

    void OnBtnBrowse();
    void OnBtnOK();
    void OnBtnClose();

    int OnInitDialog(int create) override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;

private:
    CTempletOptionDlg(std::weak_ptr<ITemplatePathEditor> editor, std::weak_ptr<ITemplatePathApplyTab> applyTab,
                      int mode);
    void ShowPath(const std::string& path);
    void* OwnerWindow() const;
    void LoadIntoEditor(const std::string& path);
    void SaveFromEditor(const std::string& path);
    void OpenForApplyTab(const std::string& path);

    std::weak_ptr<ITemplatePathEditor> m_editor;
    std::weak_ptr<ITemplatePathApplyTab> m_applyTab;
    int m_nMode = MODE_LOAD;
    CSFDialog* m_pDialog = nullptr;
    CSFStatic* m_pPathLabel = nullptr;
    CSFEditCtrl* m_pPathEdit = nullptr;
    CSFButton* m_pBrowse = nullptr;
    CSFButton* m_pOk = nullptr;
    CSFButton* m_pCancel = nullptr;
    std::string m_strPath;
};
