// What the template path dialog (TempletOptionDlg.h) asks of the screens that run it: the
// manager tab (load, save as) and the application tab (open another template). Each
// dialog keeps only weak pointers to them.
#pragma once

#include <string>

// The manager tab, in the load and save-as dialogs; the open dialog only marks it.
class ITemplatePathEditor {
public:
    virtual ~ITemplatePathEditor() = default;
    // The window the load and save-as dialogs are created under.
    virtual void* GetPathDialogParent() = 0;
    // A valid template file (UTF-8 path) to show in its form.
    virtual void LoadTemplate(std::string path) = 0;
    // Writes the open template to path; 1 when written.
    virtual int SaveTemplate(std::string path) = 0;
    // The name box's text: at most size - 1 characters, terminated.
    virtual void GetTemplateName(wchar_t* name, int size) = 0;
    // 1: a later return to the manager loads the template handed to the application tab.
    virtual void SetEditing(int editing) = 0;
};

// The application tab, in the open dialog.
class ITemplatePathApplyTab {
public:
    virtual ~ITemplatePathApplyTab() = default;
    // The window the open dialog is created under.
    virtual void* GetPathDialogParent() = 0;
    // Takes a valid template file to apply; false (after its own message) when it cannot now.
    virtual bool LoadTemplateFile(std::string path) = 0;
    virtual void ShowTemplateInfo(std::string path) = 0;
    virtual void SetApplyMode(int mode) = 0;
    virtual void SetTemplatePath(std::string path) = 0;
};
