// The program's top-level window behind CSFDialog: a frameless, skinned
// QMainWindow with a menu bar, an enlarge toggle and a wake-up timer.
#pragma once

#include <QMainWindow>
#include <QMap>
#include <QRect>

#include "SFQTSkinnedWindow.h"

class QAction;
class QMenu;
class QTimer;

class CSFQTMainWindow : public CSFQTSkinnedWindow<QMainWindow> {
    Q_OBJECT

public:
    // The sink's SendTimerMessge runs at this period for the window's whole life.
    static const int kWakeUpMs = 2000;

    CSFQTMainWindow(ISFDialogEvent* sink, QWidget* parent);
    ~CSFQTMainWindow() override;

    int CreateDlg(void* parent) override;
    int DoModalDlg() override;
    void ShowWindow(int show) override;
    void MFCOK() override;
    void MFCCancel() override;
    void CenterWindow(void** parent) override;
    int IsDlgZoomed() override;
    int ModifyDlgStyleEx(unsigned long, unsigned long, unsigned) override;
    void SetWindowTextW(const wchar_t* text) override;
    using CSFQTSkinnedWindow<QMainWindow>::SetDlgIcon;
    void SetDlgIcon(const wchar_t* path) override;
    // Toggles between the primary screen's available area and the earlier geometry.
    void MacShowMaximize(bool on) override;
    void AddMenuMac(const wchar_t* title, int menuId) override;
    void AddMenuAction(const wchar_t* text, int menuId, int actionId) override;

signals:
    void sgnClose();
    void sgnMaximized();
    void sgnMinimized();
    void sgnNormal();

public slots:
    void OnSwitchSize();
    void Ontriggered(QAction* action);
    void timerUpDateRes();

protected:
    bool event(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool DragBlocked() const override { return m_nEnlarged != 0; }
    unsigned KeyCode(int qtKey) const override { return SFMainWindowKeyCode(qtKey); }
    void closeEvent(QCloseEvent* e) override;

    void SetTitle(const QString& text) override;

private:

    QMap<int, QMenu*> m_menus;
    QTimer* m_pWakeUp = nullptr;
    QRect m_restoreGeometry;
    int m_nEnlarged = 0;
};
