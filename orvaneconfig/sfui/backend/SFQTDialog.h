// The frameless, skinned Qt dialog behind CSFDialog.
#pragma once

#include <QDialog>

#include "SFQTSkinnedWindow.h"

// The dialog variant of the skinned window. CSFQTSkinnedWindow<QDialog> supplies the geometry,
// timers, chrome painting and shared event handling, and this class adds the dialog's own
// CSFDialog entry points, Qt's accept and reject slots, and its own event handling. Dragging by
// the title strip is refused while the dialog is maximized. Qt key codes reach the sink through
// SFDialogKeyCode.
class CSFQTDialog : public CSFQTSkinnedWindow<QDialog> {
    Q_OBJECT

public:
    CSFQTDialog(ISFDialogEvent* sink, QWidget* parent, int windowFlags);
    ~CSFQTDialog() override;

    int CreateDlg(void* parent) override;
    int DoModalDlg() override;
    void ShowWindow(int show) override;
    void MFCOK() override;
    void MFCCancel() override;
    void CenterWindow(void** parent) override;
    int IsDlgZoomed() override;
    int ModifyDlgStyleEx(unsigned long remove, unsigned long add, unsigned) override;
    void SetWindowTextW(const wchar_t* text) override;
    using CSFQTSkinnedWindow<QDialog>::SetDlgIcon;
    void SetDlgIcon(const wchar_t* path) override;
    void MacShowMaximize(bool on) override;
    int HasFocus() override;
    void SetFocus() override;
    int IsActiveWindow() override;
    void ActiveWindow() override;

signals:
    void sgnClose();
    void sgnMaximized();
    void sgnMinimized();
    void sgnNormal();

public slots:
    void OnSwitchSize();
    void accept() override;
    void reject() override;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool DragBlocked() const override { return isMaximized(); }
    unsigned KeyCode(int qtKey) const override { return SFDialogKeyCode(qtKey); }

    void SetTitle(const QString& text) override;

private:

    QString m_title;
};
