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
    : QMainWindow(parent), CSFDialog(sink), m_chrome(this, true)
{
    if (m_pEvent)
        m_pEvent->SetUIWnd(static_cast<QWidget*>(this));
    setAcceptDrops(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                            Qt::WindowMaximizeButtonHint;
    if (!parent)
        flags |= Qt::Window; // a parentless main window is a window of its own
    setWindowFlags(flags);
    connect(this, &CSFQTMainWindow::sgnClose, this, &QWidget::close, Qt::QueuedConnection);
    connect(this, &CSFQTMainWindow::sgnMaximized, this, &QWidget::showMaximized, Qt::QueuedConnection);
    connect(this, &CSFQTMainWindow::sgnMinimized, this, &QWidget::showMinimized, Qt::QueuedConnection);
    connect(this, &CSFQTMainWindow::sgnNormal, this, &QWidget::showNormal, Qt::QueuedConnection);
    m_pWakeUp = new QTimer(this);
    m_pWakeUp->setInterval(kWakeUpMs);
    connect(m_pWakeUp, &QTimer::timeout, this, &CSFQTMainWindow::timerUpDateRes);
    m_pWakeUp->start();
    m_restoreGeometry = geometry();
}

CSFQTMainWindow::~CSFQTMainWindow()
{
    m_timers.StopAll(this);
    delete m_pTitle;
    m_pTitle = nullptr;
    if (m_pEvent) {
        m_pEvent->Dlg_Destroy();
        // Not left pointing at a window that is going away.
        m_pEvent->SetUIWnd(nullptr);
    }
}

int CSFQTMainWindow::CreateDlg(void*)
{
    return 1;
}

int CSFQTMainWindow::DoModalDlg()
{
    return -1;
}

int CSFQTMainWindow::Create(const wchar_t* title, void* parent)
{
    if (parent)
        setParent(static_cast<QWidget*>(parent), windowFlags());
    SetTitle(SFWideToQString(title));
    if (m_pEvent)
        m_pEvent->OnInitDialog(1);
    return 1;
}

void CSFQTMainWindow::ShowWindow(int show)
{
    setWindowModality(Qt::NonModal);
    if (show) {
        this->show();
        raise();
        activateWindow();
    } else {
        hide();
    }
}

void CSFQTMainWindow::MoveWindow(RECT* rect)
{
    const QRect r = SFWinRectToQRect(*rect);
    MoveWindow(r.x(), r.y(), r.width(), r.height());
}

void CSFQTMainWindow::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
    m_chrome.m_windowSize = QSize(w, h);
}

void CSFQTMainWindow::MFCOK()
{
    if (m_pEvent)
        m_pEvent->Dlg_OnOK();
}

void CSFQTMainWindow::MFCCancel()
{
    if (m_pEvent) {
        m_pEvent->SetUIWnd(nullptr);
        m_pEvent->Dlg_OnCancel();
    }
    emit sgnClose();
}

void CSFQTMainWindow::CenterWindow(void**)
{
    QRect area;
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

void CSFQTMainWindow::SetSkin(DialogStyle* style)
{
    if (!style)
        return;
    if (!(*style)[57].empty()) {
        m_chrome.m_windowSize = SFParseSkinSize((*style)[57]);
        SetDlgWindowPos(nullptr, 0, 0, m_chrome.m_windowSize.width(), m_chrome.m_windowSize.height(),
                        SF_SWP_NOMOVE);
        CenterWindow(nullptr);
    }
    m_chrome.ApplySkin(*style);
}

void CSFQTMainWindow::Screen2Client(POINT* pt)
{
    SFScreenToClient(this, pt);
}

void CSFQTMainWindow::Screen2Client(RECT* rect)
{
    SFScreenToClient(this, rect);
}

void CSFQTMainWindow::GetDlgClientRect(RECT* rect)
{
    SFClientRect(this, rect);
}

void CSFQTMainWindow::GetDlgWindowRect(RECT* rect)
{
    SFWindowRect(this, rect);
}

void CSFQTMainWindow::SendDlgMessage(unsigned msg, unsigned, long)
{
    if (msg == SF_WM_CLOSE)
        MFCCancel();
}

int CSFQTMainWindow::IsDlgZoomed()
{
    return m_nEnlarged ? 1 : 0;
}

int CSFQTMainWindow::DlgIsWindow()
{
    return isWindow() ? 1 : 0;
}

int CSFQTMainWindow::SetDlgWindowPos(void*, int x, int y, int cx, int cy, unsigned flags)
{
    return SFSetWindowPos(this, x, y, cx, cy, flags);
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
    const QIcon icon(SFGetSkinPath() + SFWideToQString(path));
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
}

int CSFQTMainWindow::IsDlgVisible()
{
    return isVisible() ? 1 : 0;
}

void CSFQTMainWindow::EnableNcLBtnDown(int on)
{
    m_chrome.m_ncClick = on != 0;
}

unsigned CSFQTMainWindow::SetDlgTimer(unsigned id, unsigned ms)
{
    return m_timers.Set(this, id, ms);
}

int CSFQTMainWindow::KillDlgTimer(unsigned id)
{
    // The entry goes too, so the same id can be started again.
    return m_timers.Kill(this, id);
}

void CSFQTMainWindow::SetSizeRoundCorner(const wchar_t* radii)
{
    m_chrome.m_radii = SFParseSkinSize(std::wstring(radii ? radii : L""));
}

void CSFQTMainWindow::MacShowFullScreen(bool on)
{
    on ? showFullScreen() : showNormal();
}

void CSFQTMainWindow::MacShowMinimize(bool on)
{
    on ? showMinimized() : showNormal();
}

void CSFQTMainWindow::MacShowMaximize(bool on)
{
    if (on && !m_nEnlarged) {
        m_restoreGeometry = geometry();
        RECT area = SFQRectToRect(QGuiApplication::primaryScreen()->availableGeometry());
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
    m_menus[menuId] = menu;
    connect(menu, &QMenu::triggered, this, &CSFQTMainWindow::Ontriggered);
}

void CSFQTMainWindow::AddMenuAction(const wchar_t* text, int menuId, int actionId)
{
    QMenu* menu = m_menus.value(menuId, nullptr);
    if (!menu)
        return; // no such menu: the action is dropped
    QAction* action = menu->addAction(SFWideToQString(text));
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
    const QRect place(15, 8, metrics.horizontalAdvance(text) + 2, metrics.height() + 2);
    if (m_pTitle) {
        m_pTitle->setText(text);
        m_pTitle->setGeometry(place);
    } else {
        m_pTitle = SFMakeTitleLabel(this, text, place, QColor(Qt::black));
    }
    setWindowTitle(text);
}

bool CSFQTMainWindow::event(QEvent* e)
{
    return QMainWindow::event(e);
}

void CSFQTMainWindow::timerEvent(QTimerEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnDlgTimer(m_timers.ScreenId(e->timerId()));
    QMainWindow::timerEvent(e);
}

void CSFQTMainWindow::customEvent(QEvent* e)
{
    if (e->type() != CSFCustomEvent::EventType()) {
        QMainWindow::customEvent(e);
        return;
    }
    if (!m_pEvent)
        return;
    const CSFCustomEvent& ev = *static_cast<CSFCustomEvent*>(e);
    SFDispatchCustomEvent(m_pEvent, ev);
    if (ev.Message() == static_cast<int>(SF_MSG_COMMAND) && ev.Code() == 0) {
        if (ev.Value() == 1)
            MFCOK();
        else if (ev.Value() == 2)
            MFCCancel();
    }
}

void CSFQTMainWindow::mousePressEvent(QMouseEvent* e)
{
    m_chrome.Press(*e, m_nEnlarged != 0);
    QMainWindow::mousePressEvent(e);
}

void CSFQTMainWindow::mouseMoveEvent(QMouseEvent* e)
{
    m_chrome.Move(*e, m_nEnlarged != 0);
    if (m_pEvent)
        m_pEvent->OnDlgMouseHover();
    QMainWindow::mouseMoveEvent(e);
}

void CSFQTMainWindow::mouseReleaseEvent(QMouseEvent* e)
{
    SFEmitReleaseAction(this, m_chrome.Release(*e));
    QMainWindow::mouseReleaseEvent(e);
}

void CSFQTMainWindow::keyPressEvent(QKeyEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnDlgKeyDown(SFKeyModifiers(e->modifiers()), SFMainWindowKeyCode(e->key()));
}

void CSFQTMainWindow::keyReleaseEvent(QKeyEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnDlgKeyUp(SFKeyModifiers(e->modifiers()), SFMainWindowKeyCode(e->key()));
}

void CSFQTMainWindow::focusInEvent(QFocusEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnDlgNcActivate(1);
    QMainWindow::focusInEvent(e);
}

void CSFQTMainWindow::focusOutEvent(QFocusEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnDlgNcActivate(0);
    QMainWindow::focusOutEvent(e);
}

void CSFQTMainWindow::enterEvent(QEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnDlgMouseHover();
    QMainWindow::enterEvent(e);
}

void CSFQTMainWindow::leaveEvent(QEvent* e)
{
    // Unlike the dialog, the system buttons keep their state.
    if (m_pEvent)
        m_pEvent->OnDlgMouseLeave();
    QMainWindow::leaveEvent(e);
}

void CSFQTMainWindow::paintEvent(QPaintEvent* e)
{
    QPainter painter(this);
    if (!m_chrome.Paint(painter)) {
        painter.end();
        QMainWindow::paintEvent(e);
    }
}

void CSFQTMainWindow::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e); // keeps the menu bar laid out
    int w = e->size().width();
    int h = e->size().height();
    if (!m_chrome.Resize(w, h, e->oldSize().width()))
        return;
    if (m_pTitle)
        SetTitle(m_pTitle->text());
    if (m_pEvent)
        m_pEvent->OnDlgSize(0, w, h);
}

void CSFQTMainWindow::closeEvent(QCloseEvent* e)
{
    SFDecideClose(e, m_pEvent);
}

void CSFQTMainWindow::dragEnterEvent(QDragEnterEvent* e)
{
    SFAcceptUrlDrag(e);
}

void CSFQTMainWindow::dropEvent(QDropEvent* e)
{
    SFDeliverFileDrop(e, m_pEvent);
    QMainWindow::dropEvent(e);
}

void CSFQTMainWindow::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (m_pEvent)
        m_pEvent->OnDlgShowWindow(1, 0);
}
