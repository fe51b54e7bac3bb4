// The program's top-level window behind CSFDialog: a frameless, skinned
// QMainWindow with a menu bar, an enlarge toggle and a wake-up timer.
#pragma once

#include <QMainWindow>
#include <QMap>
#include <QRect>

#include "SFQTChrome.h"
#include "SFWindow.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;

class CSFQTMainWindow : public QMainWindow, public CSFDialog {
    Q_OBJECT

public:
    // The sink's SendTimerMessge runs at this period for the window's whole life.
    static const int kWakeUpMs = 2000;

    CSFQTMainWindow(ISFDialogEvent* sink, QWidget* parent);
    ~CSFQTMainWindow() override;

    int CreateDlg(void* parent) override;
    int DoModalDlg() override;
    int Create(const wchar_t* title, void* parent) override;
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void MFCOK() override;
    void MFCCancel() override;
    void CenterWindow(void** parent) override;
    void SetSkin(DialogStyle* style) override;
    void Screen2Client(POINT* pt) override;
    void Screen2Client(RECT* rect) override;
    void GetDlgClientRect(RECT* rect) override;
    void GetDlgWindowRect(RECT* rect) override;
    void SendDlgMessage(unsigned msg, unsigned wParam, long lParam) override;
    int IsDlgZoomed() override;
    void SetDrawBackGround(int) override {}
    int DlgIsWindow() override;
    int SetDlgWindowPos(void* insertAfter, int x, int y, int cx, int cy, unsigned flags) override;
    int ModifyDlgStyleEx(unsigned long, unsigned long, unsigned) override;
    void SetWindowTextW(const wchar_t* text) override;
    void SetDlgIcon(unsigned) override {}
    void SetDlgIcon(const wchar_t* path) override;
    int IsDlgVisible() override;
    void EnableNcLBtnDown(int on) override;
    unsigned SetDlgTimer(unsigned id, unsigned ms) override;
    int KillDlgTimer(unsigned id) override;
    void SetSizeRoundCorner(const wchar_t* radii) override;
    void MacShowFullScreen(bool on) override;
    void MacShowMinimize(bool on) override;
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
    void timerEvent(QTimerEvent* e) override;
    void customEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void enterEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void SetTitle(const QString& text);

    CSFQTChrome m_chrome;
    QLabel* m_pTitle = nullptr;
    CSFQTTimerTable m_timers;
    QMap<int, QMenu*> m_menus;
    QTimer* m_pWakeUp = nullptr;
    QRect m_restoreGeometry;
    int m_nEnlarged = 0;
};
