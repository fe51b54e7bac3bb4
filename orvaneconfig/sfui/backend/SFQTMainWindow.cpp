/*
 * Implements the program's top-level window on top of the shared skinned-window template. The
 * constructor makes the window frameless, routes four state signals through queued connections to
 * Qt's close and show calls, and starts a wake-up timer that calls the sink's SendTimerMessge for
 * the window's whole life. The host's calls mostly pass straight to the sink (OK, cancel, key
 * release, mouse leave) or to Qt. Menus are kept by id in m_menus, and each action carries its id
 * in its data for Ontriggered to report. The enlarge toggle remembers the geometry to return to in
 * m_restoreGeometry.
 */
#include "SFQTMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QTimerEvent>

#include "SFQTWindowCommon.h"
#include "SFQtProcess.h"

CSFQTMainWindow::CSFQTMainWindow(ISFDialogEvent* sink, QWidget* parent)
    : CSFQTSkinnedWindow<QMainWindow>(sink, true, parent)
{
    // No system frame: the skinned chrome paints the window and handles presses in the title
    // strip.
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                            Qt::WindowMaximizeButtonHint;
    if (!parent)
        flags |= Qt::Window; // a parentless main window is a window of its own
    setWindowFlags(flags);
    // Queued, so the close or show runs only after the emitting call has returned; MFCCancel, for
    // example, finishes telling the sink before the close event arrives.
    connect(this, &CSFQTMainWindow::sgnClose, this, &QWidget::close, Qt::QueuedConnection);
    connect(this, &CSFQTMainWindow::sgnMaximized, this, &QWidget::showMaximized, Qt::QueuedConnection);
    connect(this, &CSFQTMainWindow::sgnMinimized, this, &QWidget::showMinimized, Qt::QueuedConnection);
    connect(this, &CSFQTMainWindow::sgnNormal, this, &QWidget::showNormal, Qt::QueuedConnection);
    m_pWakeUp = new QTimer(this);
    m_pWakeUp->setInterval(kWakeUpMs);
    connect(m_pWakeUp, &QTimer::timeout, this, &CSFQTMainWindow::timerUpDateRes);
    m_pWakeUp->start();
    // Gives MacShowMaximize a rectangle to return to even if it is switched off before ever being
    // switched on.
    m_restoreGeometry = geometry();
}

CSFQTMainWindow::~CSFQTMainWindow()
{
    // The screen timers are stopped and the title label is deleted before the sink hears
    // Dlg_Destroy.
    m_timers.StopAll(this);
    delete m_pTitle;
    m_pTitle = nullptr;
    if (m_pEvent) {
        m_pEvent->Dlg_Destroy();
        // Not left pointing at a window that is going away.
        m_pEvent->SetUIWnd(nullptr);
    }
}

// All setup happens in the constructor and in Create, so this only reports success.
int CSFQTMainWindow::CreateDlg(void*)
{
    return 1;
}

// The main window never runs a modal loop; -1 says so to the caller.
int CSFQTMainWindow::DoModalDlg()
{
    return -1;
}

void CSFQTMainWindow::ShowWindow(int show)
{
    // Modality is cleared on every call, so showing the main window never blocks other windows.
    setWindowModality(Qt::NonModal);
    if (show) {
        this->show();
        raise();
        activateWindow();
    } else {
        hide();
    }
}



void CSFQTMainWindow::MFCOK()
{
    if (m_pEvent)
        m_pEvent->Dlg_OnOK();
}

void CSFQTMainWindow::MFCCancel()
{
    // The screen keeps its window until the close is really taken (closeEvent): a close
    // it refuses, or one still queued, must not cut off messages posted to it.
    if (m_pEvent)
        m_pEvent->Dlg_OnCancel();
    // The queued close reaches closeEvent later, where the sink can still refuse it.
    emit sgnClose();
}

void CSFQTMainWindow::closeEvent(QCloseEvent* e)
{
    // The base asks the sink through SFDecideClose, which ignores the event when Dlg_Close returns
    // 1.
    CSFQTSkinnedWindow<QMainWindow>::closeEvent(e);
    // Closed for good: nothing is posted to the window from now on.
    if (e->isAccepted() && m_pEvent)
        m_pEvent->SetUIWnd(nullptr);
}

void CSFQTMainWindow::CenterWindow(void**)
{
    QRect area;
    // With a parent, the area is the parent's rectangle, moved to screen coordinates when this is
    // a top-level window (then move() takes screen positions). Otherwise it is the screen's
    // available area. With neither, the area stays an empty QRect.
    if (QWidget* owner = parentWidget()) {
        area = owner->rect();
        if (isWindow())
            area.moveTopLeft(owner->mapToGlobal(QPoint(0, 0)));
    } else if (const QScreen* holder = screen()) {
        area = holder->availableGeometry();
    }
    m_chrome.m_centerPoint = m_chrome.CenterPoint(area);
    move(m_chrome.m_centerPoint);
}







int CSFQTMainWindow::IsDlgZoomed()
{
    return m_nEnlarged ? 1 : 0;
}



int CSFQTMainWindow::ModifyDlgStyleEx(unsigned long, unsigned long, unsigned)
{
    return 1;
}

void CSFQTMainWindow::SetWindowTextW(const wchar_t* text)
{
    SetTitle(SFWideToQString(text));
    update();
}

void CSFQTMainWindow::SetDlgIcon(const wchar_t* path)
{
    // The icon path is relative to the skin folder, and the application gets the same icon.
    const QIcon icon(SFGetSkinPath() + SFWideToQString(path));
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
}








void CSFQTMainWindow::MacShowMaximize(bool on)
{
    // Only a switch-on from the normal state saves the geometry and fills the screen. Anything
    // else restores: a second MacShowMaximize(true) while enlarged goes back to m_restoreGeometry
    // instead of keeping the enlarged size.
    if (on && !m_nEnlarged) {
        m_restoreGeometry = geometry();
        RECT area = SFQRectToRect(QGuiApplication::primaryScreen()->availableGeometry());
        // MoveWindow also records the new size in m_chrome.m_windowSize.
        MoveWindow(&area);
        m_nEnlarged = 1;
    } else {
        RECT back = SFQRectToRect(m_restoreGeometry);
        MoveWindow(&back);
        m_nEnlarged = 0;
    }
}

void CSFQTMainWindow::AddMenuMac(const wchar_t* title, int menuId)
{
    QMenu* menu = menuBar()->addMenu(SFWideToQString(title));
    // A repeated menuId replaces the map entry, and the earlier menu stays in the bar without
    // being reachable by id.
    m_menus[menuId] = menu;
    connect(menu, &QMenu::triggered, this, &CSFQTMainWindow::Ontriggered);
}

void CSFQTMainWindow::AddMenuAction(const wchar_t* text, int menuId, int actionId)
{
    QMenu* menu = m_menus.value(menuId, nullptr);
    if (!menu)
        return; // no such menu: the action is dropped
    QAction* action = menu->addAction(SFWideToQString(text));
    // The id travels in the action's data and is read back in Ontriggered.
    action->setData(actionId);
}

void CSFQTMainWindow::OnSwitchSize() {}

void CSFQTMainWindow::Ontriggered(QAction* action)
{
    if (m_pEvent && action)
        m_pEvent->OnMacMenu(static_cast<unsigned>(action->data().toInt()));
}

void CSFQTMainWindow::timerUpDateRes()
{
    if (m_pEvent)
        m_pEvent->SendTimerMessge();
}

void CSFQTMainWindow::SetTitle(const QString& text)
{
    const QFontMetrics metrics(font());
    // The label sits at (15, 8) and is 2 px larger than the text. Text 100 px wide and 16 px high
    // gives a 102 x 18 rectangle.
    const QRect place(15, 8, metrics.horizontalAdvance(text) + 2, metrics.height() + 2);
    if (m_pTitle) {
        m_pTitle->setText(text);
        m_pTitle->setGeometry(place);
    } else {
        // The label is created on the first call with black text; later calls only update it.
        m_pTitle = SFMakeTitleLabel(this, text, place, QColor(Qt::black));
    }
    setWindowTitle(text);
}

bool CSFQTMainWindow::event(QEvent* e)
{
    return QMainWindow::event(e);
}





void CSFQTMainWindow::mouseReleaseEvent(QMouseEvent* e)
{
    // The chrome turns the release into an action first; the base handler still runs afterwards.
    SFEmitReleaseAction(this, m_chrome.Release(*e));
    QMainWindow::mouseReleaseEvent(e);
}


void CSFQTMainWindow::keyReleaseEvent(QKeyEvent* e)
{
    // The base handler is not called, so the release never reaches Qt's default key handling.
    if (m_pEvent)
        m_pEvent->OnDlgKeyUp(SFKeyModifiers(e->modifiers()), SFMainWindowKeyCode(e->key()));
}




void CSFQTMainWindow::leaveEvent(QEvent* e)
{
    // Unlike the dialog, the system buttons keep their state.
    if (m_pEvent)
        m_pEvent->OnDlgMouseLeave();
    QMainWindow::leaveEvent(e);
}






