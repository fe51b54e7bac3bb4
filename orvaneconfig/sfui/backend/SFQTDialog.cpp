#include "SFQTDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTimerEvent>
#include <QUrl>

#include "SFQTWindowCommon.h"
#include "SFQtProcess.h"

CSFQTDialog::CSFQTDialog(ISFDialogEvent* sink, QWidget* parent, int windowFlags)
    : QDialog(parent, Qt::WindowFlags(windowFlags)), CSFDialog(sink), m_chrome(this, false)
{
    if (m_pEvent)
        m_pEvent->SetUIWnd(static_cast<QWidget*>(this));
    setAcceptDrops(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    connect(this, &CSFQTDialog::sgnClose, this, &QWidget::close, Qt::QueuedConnection);
    connect(this, &CSFQTDialog::sgnMaximized, this, &QWidget::showMaximized, Qt::QueuedConnection);
    connect(this, &CSFQTDialog::sgnMinimized, this, &QWidget::showMinimized, Qt::QueuedConnection);
    connect(this, &CSFQTDialog::sgnNormal, this, &QWidget::showNormal, Qt::QueuedConnection);
}

CSFQTDialog::~CSFQTDialog()
{
    m_timers.StopAll(this);
    delete m_pTitle;
    m_pTitle = nullptr;
    if (m_pEvent) {
        m_pEvent->SetUIWnd(nullptr);
        m_pEvent->Dlg_Destroy();
    }
}

int CSFQTDialog::CreateDlg(void*)
{
    return 1;
}

int CSFQTDialog::DoModalDlg()
{
    setWindowModality(Qt::ApplicationModal);
    setModal(true);
    if (m_pEvent)
        m_pEvent->OnInitDialog(0);
    QWidget::setFocus(Qt::OtherFocusReason);
    const int result = exec();
    return result == 0 ? 2 : result;
}

int CSFQTDialog::Create(const wchar_t* title, void* parent)
{
    if (parent)
        setParent(static_cast<QWidget*>(parent), windowFlags());
    SetTitle(SFWideToQString(title));
    if (m_pEvent)
        m_pEvent->OnInitDialog(1);
    return 1;
}

void CSFQTDialog::ShowWindow(int show)
{
    setWindowModality(Qt::NonModal);
    setVisible(show != 0);
}

void CSFQTDialog::MoveWindow(RECT* rect)
{
    const QRect r = SFWinRectToQRect(*rect);
    MoveWindow(r.x(), r.y(), r.width(), r.height());
}

void CSFQTDialog::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
    m_chrome.m_windowSize = QSize(w, h);
}

void CSFQTDialog::MFCOK()
{
    accept();
}

void CSFQTDialog::MFCCancel()
{
    reject();
}

void CSFQTDialog::accept()
{
    if (m_pEvent)
        m_pEvent->Dlg_OnOK();
    QDialog::accept();
}

void CSFQTDialog::reject()
{
    if (m_pEvent)
        m_pEvent->Dlg_OnCancel();
    QDialog::reject();
}

void CSFQTDialog::CenterWindow(void**)
{
    const QScreen* holder = screen();
    const QRect area = holder ? holder->availableGeometry() : QRect();
    m_chrome.m_centerPoint = m_chrome.CenterPoint(area);
    move(m_chrome.m_centerPoint);
}

void CSFQTDialog::SetSkin(DialogStyle* style)
{
    if (!style)
        return;
    if (!(*style)[57].empty()) {
        m_chrome.m_windowSize = SFParseSkinSize((*style)[57]);
        SetDlgWindowPos(nullptr, 0, 0, m_chrome.m_windowSize.width(), m_chrome.m_windowSize.height(), 0x2);
        CenterWindow(nullptr);
    }
    m_chrome.ApplySkin(*style);
}

void CSFQTDialog::Screen2Client(POINT* pt)
{
    SFScreenToClient(this, pt);
}

void CSFQTDialog::Screen2Client(RECT* rect)
{
    SFScreenToClient(this, rect);
}

void CSFQTDialog::GetDlgClientRect(RECT* rect)
{
    SFClientRect(this, rect);
}

void CSFQTDialog::GetDlgWindowRect(RECT* rect)
{
    SFWindowRect(this, rect);
}

void CSFQTDialog::SendDlgMessage(unsigned msg, unsigned, long)
{
    if (msg == SF_WM_CLOSE)
        MFCCancel();
}

int CSFQTDialog::IsDlgZoomed()
{
    return 1;
}

int CSFQTDialog::DlgIsWindow()
{
    return isWindow() ? 1 : 0;
}

int CSFQTDialog::SetDlgWindowPos(void*, int x, int y, int cx, int cy, unsigned flags)
{
    return SFSetWindowPos(this, x, y, cx, cy, flags);
}

int CSFQTDialog::ModifyDlgStyleEx(unsigned long remove, unsigned long add, unsigned)
{
    Qt::WindowFlags flags = windowFlags();
    if (remove)
        flags &= ~Qt::WindowFlags(static_cast<int>(remove));
    flags |= Qt::WindowFlags(static_cast<int>(add));
    const bool wasVisible = isVisible();
    setWindowFlags(flags);
    if (wasVisible)
        show(); // changing the flags hid the window
    return 1;
}

void CSFQTDialog::SetWindowTextW(const wchar_t* text)
{
    SetTitle(SFWideToQString(text));
}

void CSFQTDialog::SetDlgIcon(const wchar_t* path)
{
    const QIcon icon(SFWideToQString(path));
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
}

int CSFQTDialog::IsDlgVisible()
{
    return isVisible() ? 1 : 0;
}

void CSFQTDialog::EnableNcLBtnDown(int on)
{
    m_chrome.m_ncClick = on != 0;
}

unsigned CSFQTDialog::SetDlgTimer(unsigned id, unsigned ms)
{
    return m_timers.Set(this, id, ms);
}

int CSFQTDialog::KillDlgTimer(unsigned id)
{
    return m_timers.Kill(this, id);
}

void CSFQTDialog::SetSizeRoundCorner(const wchar_t* radii)
{
    m_chrome.m_radii = SFParseSkinSize(std::wstring(radii ? radii : L""));
}

void CSFQTDialog::MacShowFullScreen(bool on)
{
    on ? showFullScreen() : showNormal();
}

void CSFQTDialog::MacShowMinimize(bool on)
{
    on ? showMinimized() : showNormal();
}

void CSFQTDialog::MacShowMaximize(bool on)
{
    on ? showMaximized() : showNormal();
}

int CSFQTDialog::HasFocus()
{
    return hasFocus() ? 1 : 0;
}

void CSFQTDialog::SetFocus()
{
    activateWindow();
}

int CSFQTDialog::IsActiveWindow()
{
    return isActiveWindow() ? 1 : 0;
}

void CSFQTDialog::ActiveWindow()
{
    raise();
    activateWindow();
}

void CSFQTDialog::OnSwitchSize() {}

void CSFQTDialog::SetTitle(const QString& text)
{
    m_title = text;
    const QFontMetrics metrics(font());
    const int tw = metrics.horizontalAdvance(text) + 1;
    const int th = metrics.height() + 1;
    int x = 15;
    if (m_chrome.m_titleAlign == 1)
        x = (width() - tw) / 2;
    else if (m_chrome.m_titleAlign == 2)
        x = width() - tw;
    const QRect place(x, 5, tw + 1, th + 1);
    if (m_pTitle) {
        m_pTitle->setText(text);
        m_pTitle->setGeometry(place);
        return;
    }
    m_pTitle = SFMakeTitleLabel(this, text, place, m_chrome.m_titleColor);
}

bool CSFQTDialog::event(QEvent* e)
{
    return QDialog::event(e);
}

bool CSFQTDialog::eventFilter(QObject*, QEvent*)
{
    return true;
}

void CSFQTDialog::timerEvent(QTimerEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnDlgTimer(m_timers.ScreenId(e->timerId()));
    QDialog::timerEvent(e);
}

void CSFQTDialog::customEvent(QEvent* e)
{
    if (e->type() != CSFCustomEvent::EventType()) {
        QDialog::customEvent(e);
        return;
    }
    if (!m_pEvent)
        return;
    const CSFCustomEvent& ev = *static_cast<CSFCustomEvent*>(e);
    SFDispatchCustomEvent(m_pEvent, ev);
    if (ev.Message() == static_cast<int>(SF_MSG_COMMAND) && ev.Code() == 0) {
        if (ev.Value() == 1)
            accept();
        else if (ev.Value() == 2)
            reject();
    }
}

void CSFQTDialog::mousePressEvent(QMouseEvent* e)
{
    m_chrome.Press(*e, isMaximized());
    QDialog::mousePressEvent(e);
}

void CSFQTDialog::mouseMoveEvent(QMouseEvent* e)
{
    m_chrome.Move(*e, isMaximized());
    if (m_pEvent)
        m_pEvent->OnDlgMouseHover();
    QDialog::mouseMoveEvent(e);
}

void CSFQTDialog::mouseReleaseEvent(QMouseEvent* e)
{
    SFEmitReleaseAction(this, m_chrome.Release(*e));
    QDialog::mouseReleaseEvent(e);
}

void CSFQTDialog::keyPressEvent(QKeyEvent* e)
{
    // Qt's own dialog keys stay off: screens handle Enter and Escape themselves.
    if (m_pEvent)
        m_pEvent->OnDlgKeyDown(SFKeyModifiers(e->modifiers()), SFDialogKeyCode(e->key()));
}

void CSFQTDialog::focusInEvent(QFocusEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnDlgNcActivate(1);
    QDialog::focusInEvent(e);
}

void CSFQTDialog::focusOutEvent(QFocusEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnDlgNcActivate(0);
    QDialog::focusOutEvent(e);
}

void CSFQTDialog::enterEvent(QEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnDlgMouseHover();
    QDialog::enterEvent(e);
}

void CSFQTDialog::leaveEvent(QEvent* e)
{
    m_chrome.ResetButtons();
    if (m_pEvent)
        m_pEvent->OnDlgMouseLeave();
    QDialog::leaveEvent(e);
}

void CSFQTDialog::paintEvent(QPaintEvent* e)
{
    QPainter painter(this);
    if (!m_chrome.Paint(painter)) {
        painter.end();
        QDialog::paintEvent(e);
    }
}

void CSFQTDialog::resizeEvent(QResizeEvent* e)
{
    const int w = e->size().width();
    int h = e->size().height();
    if (!m_chrome.Resize(w, h, e->oldSize().width()))
        return;
    if (m_pTitle)
        SetTitle(m_pTitle->text());
    if (m_pEvent) {
        int width = w;
        m_pEvent->OnDlgSize(0, width, h);
    }
}

void CSFQTDialog::closeEvent(QCloseEvent* e)
{
    SFDecideClose(e, m_pEvent);
}

void CSFQTDialog::dragEnterEvent(QDragEnterEvent* e)
{
    SFAcceptUrlDrag(e);
}

void CSFQTDialog::dropEvent(QDropEvent* e)
{
    SFDeliverFileDrop(e, m_pEvent);
    QDialog::dropEvent(e);
}

void CSFQTDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (m_pEvent)
        m_pEvent->OnDlgShowWindow(1, 0);
}
