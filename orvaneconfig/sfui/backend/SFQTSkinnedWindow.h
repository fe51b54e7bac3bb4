// What the skinned Qt dialog and the skinned Qt main window do alike, on top of their
// Qt base (QDialog or QMainWindow): geometry, timers, the frame chrome's painting and
// resizing, mouse hover and drag, focus, file drops, showing, closing and control events.
#pragma once

#include <utility>

#include "SFQTChrome.h"
#include "SFWindow.h"

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QFocusEvent;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPaintEvent;
class QResizeEvent;
class QShowEvent;
class QTimerEvent;

template <class QtBase> class CSFQTSkinnedWindow : public QtBase, public CSFDialog {
public:
    template <class... QtArgs>
    CSFQTSkinnedWindow(ISFDialogEvent* sink, bool mainWindow, QtArgs&&... qtArgs)
        : QtBase(std::forward<QtArgs>(qtArgs)...), CSFDialog(sink), m_chrome(this, mainWindow)
    {
        if (m_pEvent)
            m_pEvent->SetUIWnd(static_cast<QWidget*>(this));
        this->setAcceptDrops(true);
        this->setMouseTracking(true);
        this->setFocusPolicy(Qt::StrongFocus);
    }

    // The part of the window inside its frame's left, right and bottom edges (the title bar
    // belongs to it: its buttons are placed there).
    QRect ClientRect() const { return m_chrome.InnerRect(this->width(), this->height()); }

    // Sets the parent and the title, then raises OnInitDialog(1).
    int Create(const wchar_t* title, void* parent) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    // String 57 (the window size) first, resizing in place and centring; then the rest.
    void SetSkin(DialogStyle* style) override;
    void Screen2Client(POINT* pt) override;
    void Screen2Client(RECT* rect) override;
    void GetDlgClientRect(RECT* rect) override;
    void GetDlgWindowRect(RECT* rect) override;
    void SendDlgMessage(unsigned msg, unsigned wParam, long lParam) override;
    void SetDrawBackGround(int) override {}
    int DlgIsWindow() override;
    int SetDlgWindowPos(void* insertAfter, int x, int y, int cx, int cy, unsigned flags) override;
    void SetDlgIcon(unsigned) override {}
    int IsDlgVisible() override;
    void EnableNcLBtnDown(int on) override;
    unsigned SetDlgTimer(unsigned id, unsigned ms) override;
    int KillDlgTimer(unsigned id) override;
    void SetSizeRoundCorner(const wchar_t* radii) override;
    void MacShowFullScreen(bool on) override;
    void MacShowMinimize(bool on) override;

protected:
    // A press or move in the title strip may not drag the window now.
    virtual bool DragBlocked() const = 0;
    // Sets the title label's text and lays it out for the current width.
    virtual void SetTitle(const QString& text) = 0;
    virtual unsigned KeyCode(int qtKey) const = 0;

    void timerEvent(QTimerEvent* e) override;
    void customEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void enterEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void showEvent(QShowEvent* e) override;

    CSFQTChrome m_chrome;
    QLabel* m_pTitle = nullptr;
    CSFQTTimerTable m_timers;
};
