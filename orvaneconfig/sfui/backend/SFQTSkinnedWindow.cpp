/*
 * Implements what both skinned window kinds share. Qt events pass through m_chrome first
 * (painting, press, move, resize) and then go to the sink m_pEvent, which may be null; every call
 * to it checks. Screen timers go through m_timers, which maps Qt timer ids back to the screen's
 * own ids. Custom events are handed to the sink, and command ids 1 and 2 also close the window as
 * OK or Cancel. The subclasses supply DragBlocked, SetTitle and KeyCode. Both instantiations are
 * made at the end of the file, so these definitions can live outside the header.
 */
#include "SFQTSkinnedWindow.h"

#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimerEvent>

#include "SFQTWindowCommon.h"
#include "SFQtProcess.h"

template <class QtBase> int CSFQTSkinnedWindow<QtBase>::Create(const wchar_t* title, void* parent)
{
    // The current flags are passed along because QWidget::setParent with only a parent resets the
    // window flags.
    if (parent)
        this->setParent(static_cast<QWidget*>(parent), this->windowFlags());
    SetTitle(SFWideToQString(title));
    // The sink is initialised only after the title has been set.
    if (m_pEvent)
        m_pEvent->OnInitDialog(1);
    return 1;
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::MoveWindow(RECT* rect)
{
    const QRect r = SFWinRectToQRect(*rect);
    // This goes through the four-int overload so that the chrome's recorded size stays in step.
    MoveWindow(r.x(), r.y(), r.width(), r.height());
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::MoveWindow(int x, int y, int w, int h)
{
    this->setGeometry(x, y, w, h);
    m_chrome.m_windowSize = QSize(w, h);
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::SetSkin(DialogStyle* style)
{
    if (!style)
        return;
    // An empty size entry leaves the geometry alone. Otherwise the window is resized in place
    // (SF_SWP_NOMOVE) and then centred using its new size.
    if (!(*style)[DialogStyle::WINDOW_SIZE].empty()) {
        m_chrome.m_windowSize = SFParseSkinSize((*style)[DialogStyle::WINDOW_SIZE]);
        SetDlgWindowPos(nullptr, 0, 0, m_chrome.m_windowSize.width(), m_chrome.m_windowSize.height(),
                        SF_SWP_NOMOVE);
        CenterWindow(nullptr);
    }
    // The rest of the skin is applied after the resize and centring.
    m_chrome.ApplySkin(*style);
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::Screen2Client(POINT* pt)
{
    SFScreenToClient(this, pt);
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::Screen2Client(RECT* rect)
{
    SFScreenToClient(this, rect);
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::GetDlgClientRect(RECT* rect)
{
    SFClientRect(this, rect);
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::GetDlgWindowRect(RECT* rect)
{
    SFWindowRect(this, rect);
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::SendDlgMessage(unsigned msg, unsigned, long)
{
    // Only a close message is handled, and it takes the same path as Cancel; any other message is
    // dropped.
    if (msg == SF_WM_CLOSE)
        MFCCancel();
}

template <class QtBase> int CSFQTSkinnedWindow<QtBase>::DlgIsWindow()
{
    return this->isWindow() ? 1 : 0;
}

template <class QtBase>
int CSFQTSkinnedWindow<QtBase>::SetDlgWindowPos(void*, int x, int y, int cx, int cy, unsigned flags)
{
    return SFSetWindowPos(this, x, y, cx, cy, flags);
}

template <class QtBase> int CSFQTSkinnedWindow<QtBase>::IsDlgVisible()
{
    return this->isVisible() ? 1 : 0;
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::EnableNcLBtnDown(int on)
{
    // Any nonzero value turns clicks on the non-client area on.
    m_chrome.m_ncClick = on != 0;
}

template <class QtBase> unsigned CSFQTSkinnedWindow<QtBase>::SetDlgTimer(unsigned id, unsigned ms)
{
    return m_timers.Set(this, id, ms);
}

template <class QtBase> int CSFQTSkinnedWindow<QtBase>::KillDlgTimer(unsigned id)
{
    // The entry goes too, so the same id can be started again.
    return m_timers.Kill(this, id);
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::SetSizeRoundCorner(const wchar_t* radii)
{
    // A null string is parsed as an empty one.
    m_chrome.m_radii = SFParseSkinSize(std::wstring(radii ? radii : L""));
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::MacShowFullScreen(bool on)
{
    on ? this->showFullScreen() : this->showNormal();
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::MacShowMinimize(bool on)
{
    on ? this->showMinimized() : this->showNormal();
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::timerEvent(QTimerEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnDlgTimer(m_timers.ScreenId(e->timerId()));
    QtBase::timerEvent(e);
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::customEvent(QEvent* e)
{
    // Custom events of any other type go to the Qt base unchanged.
    if (e->type() != CSFCustomEvent::EventType()) {
        QtBase::customEvent(e);
        return;
    }
    if (!m_pEvent)
        return;
    const CSFCustomEvent& ev = *static_cast<CSFCustomEvent*>(e);
    SFDispatchCustomEvent(m_pEvent, ev);
    // After normal dispatch, a command with code 0 and value 1 closes as OK, and value 2 as
    // Cancel. A command with value 3 is only dispatched.
    if (ev.Message() == static_cast<int>(SF_MSG_COMMAND) && ev.Code() == 0) {
        if (ev.Value() == 1)
            MFCOK();
        else if (ev.Value() == 2)
            MFCCancel();
    }
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::mousePressEvent(QMouseEvent* e)
{
    // The subclass decides whether a drag may start; a maximized dialog or an enlarged main window
    // says no.
    m_chrome.Press(*e, DragBlocked());
    QtBase::mousePressEvent(e);
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::mouseMoveEvent(QMouseEvent* e)
{
    m_chrome.Move(*e, DragBlocked());
    if (m_pEvent)
        m_pEvent->OnDlgMouseHover();
    QtBase::mouseMoveEvent(e);
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::keyPressEvent(QKeyEvent* e)
{
    // Qt's own dialog keys stay off: screens handle Enter and Escape themselves.
    if (m_pEvent)
        m_pEvent->OnDlgKeyDown(SFKeyModifiers(e->modifiers()), KeyCode(e->key()));
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::focusInEvent(QFocusEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnDlgNcActivate(1);
    QtBase::focusInEvent(e);
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::focusOutEvent(QFocusEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnDlgNcActivate(0);
    QtBase::focusOutEvent(e);
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::enterEvent(QEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnDlgMouseHover();
    QtBase::enterEvent(e);
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::paintEvent(QPaintEvent* e)
{
    QPainter painter(this);
    // When the chrome has nothing to paint, this painter is ended before the base paints, so the
    // base can open its own painter on the same widget.
    if (!m_chrome.Paint(painter)) {
        painter.end();
        QtBase::paintEvent(e);
    }
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::resizeEvent(QResizeEvent* e)
{
    QtBase::resizeEvent(e); // keeps a main window's menu bar laid out
    const int w = e->size().width();
    int h = e->size().height();
    // Without a frame image there is no frame to draw, but the screen still lays out.
    m_chrome.Resize(w, h, e->oldSize().width());
    // The title is laid out again for the new size.
    if (m_pTitle)
        SetTitle(m_pTitle->text());
    if (m_pEvent) {
        int width = w;
        m_pEvent->OnDlgSize(0, width, h);
    }
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::closeEvent(QCloseEvent* e)
{
    // The sink decides: Dlg_Close returning 1 keeps the window open.
    SFDecideClose(e, m_pEvent);
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::dragEnterEvent(QDragEnterEvent* e)
{
    // Only drags that carry URLs are accepted, so dropEvent sees only URL drops.
    SFAcceptUrlDrag(e);
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::dropEvent(QDropEvent* e)
{
    SFDeliverFileDrop(e, m_pEvent);
    QtBase::dropEvent(e);
}

template <class QtBase> void CSFQTSkinnedWindow<QtBase>::showEvent(QShowEvent* e)
{
    // The base runs first, so the widget is already shown when the sink is told.
    QtBase::showEvent(e);
    if (m_pEvent)
        m_pEvent->OnDlgShowWindow(1, 0);
}

// The member definitions live in this file, so only these two bases can be linked against.
template class CSFQTSkinnedWindow<QDialog>;
template class CSFQTSkinnedWindow<QMainWindow>;
