/*
 * Implements the child widget behind a page screen. It passes creation, resizing, left clicks and
 * custom events to its ISFViewEvent sink, and paints its own background (image or colour), an
 * optional one-pixel frame and a rounded-corner mask. It also lines up the widgets of a list cell:
 * each Place call adopts a widget and puts it at m_nRowTop, to the right of the last widget in
 * that kind's list. The list control sets m_nRowTop and m_nFixedLeft before placing.
 */
#include "SFQTView.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>

#include "SFMedia.h"
#include "SFQTChrome.h"
#include "SFQTWindowCommon.h"
#include "SFQtProcess.h"

CSFQTView::CSFQTView(ISFViewEvent* sink) : QWidget(nullptr), CSFView(sink)
{
    // The widget is registered with the sink here and unregistered in the destructor, after
    // OnDestroy.
    if (m_pEvent)
        m_pEvent->SetUIWnd(static_cast<QWidget*>(this));
    setWindowFlags(Qt::FramelessWindowHint);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

CSFQTView::~CSFQTView()
{
    if (m_pEvent) {
        m_pEvent->OnDestroy();
        m_pEvent->SetUIWnd(nullptr);
    }
}

int CSFQTView::Create(const wchar_t*, const wchar_t* windowName, unsigned long style, const RECT& rect,
                      void* parent, unsigned id)
{
    // A null parent leaves the view as a top-level widget.
    setParent(static_cast<QWidget*>(parent));
    setWindowTitle(SFWideToQString(windowName));
    setGeometry(SFWinRectToQRect(rect));
    m_nId = id;
    // Only the SF_WS_VISIBLE bit of style is used.
    setVisible((style & SF_WS_VISIBLE) != 0);
    if (m_pEvent)
        m_pEvent->OnCreate();
    return 1;
}

void CSFQTView::ShowWindow(int show)
{
    setVisible(show != 0);
}

void CSFQTView::SetBackground(const wchar_t* image)
{
    QPixmap picture;
    // A failed load leaves a null pixmap, so paintEvent falls back to m_bgColor.
    if (!picture.load(SFGetSkinPath() + SFWideToQString(image)))
        picture = QPixmap();
    m_bgImage = picture;
}

void CSFQTView::MoveWindow(RECT* rect)
{
    if (!rect)
        return;
    // Right and bottom are inclusive: left 10 and right 19 give width 10.
    MoveWindow(rect->left, rect->top, rect->right - rect->left + 1, rect->bottom - rect->top + 1);
}

void CSFQTView::MoveWindow(int x, int y, int w, int h)
{
    // A visible view is hidden while its geometry changes and then shown again; a hidden view
    // stays hidden.
    if (isVisible()) {
        hide();
        setGeometry(x, y, w, h);
        show();
    } else {
        setGeometry(x, y, w, h);
    }
}

void CSFQTView::GetViewClientRect(RECT* rect)
{
    SFClientRect(this, rect);
}

void CSFQTView::GetViewWindowRect(RECT* rect)
{
    SFWindowRect(this, rect);
}

void CSFQTView::Screen2Client(POINT* pt)
{
    SFScreenToClient(this, pt);
}

void CSFQTView::Screen2Client(RECT* rect)
{
    SFScreenToClient(this, rect);
}

int CSFQTView::isShow()
{
    return isVisible() ? 1 : 0;
}

int CSFQTView::isWindow()
{
    return QWidget::isWindow() ? 1 : 0;
}

int CSFQTView::SubclassWindow()
{
    return 1;
}

void* CSFQTView::UnsubclassWindow()
{
    return nullptr;
}

void CSFQTView::SetRoundCornerRadius(unsigned radius)
{
    m_nRadius = static_cast<int>(radius);
}

void CSFQTView::SetBGClr(int colour)
{
    const unsigned c = static_cast<unsigned>(colour);
    // Example: 0x80FF0000 gives red 0, green 0, blue 255 and alpha 255 - 128 = 127. A zero top
    // byte gives an opaque colour.
    m_bgColor = QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff, 255 - ((c >> 24) & 0xff));
    update();
}

void CSFQTView::SetFrameClr(unsigned colour, int on)
{
    m_nFrameOn = on;
    m_frameColor = SFQColorFromColorRef(colour);
    update();
}

void CSFQTView::InstallLayout(QLayout* layout)
{
    // Only a back-end layout is a Qt layout; null installs none.
    if (layout)
        setLayout(layout);
}

void CSFQTView::SetGridLayout(CSFGridLayout* layout)
{
    // dynamic_cast yields null when the object is not also a QLayout, and then nothing is
    // installed.
    InstallLayout(dynamic_cast<QLayout*>(layout));
}

void CSFQTView::SetHBoxLayout(CSFHBoxLayout* layout)
{
    InstallLayout(dynamic_cast<QLayout*>(layout));
}

void CSFQTView::SetVBoxLayout(CSFVBoxLayout* layout)
{
    InstallLayout(dynamic_cast<QLayout*>(layout));
}

void CSFQTView::Adopt(QWidget* w, int x)
{
    // Reparenting hides a widget, so one that was showing is shown again. A widget that is already
    // a child here is only moved.
    if (w->parentWidget() != this) {
        const bool shown = !w->isHidden();
        w->setParent(this);
        if (shown)
            w->show();
    }
    w->move(x, m_nRowTop);
}

namespace {

// Right edge (last pixel column) of the list's last widget.
int LastRight(const QList<QWidget*>& list)
{
    // The list must not be empty; every caller checks this first.
    const QWidget* last = list.last();
    return last->x() + last->width() - 1;
}

} // namespace

void CSFQTView::PlaceWidget(QWidget* w)
{
    if (!w)
        return;
    // A nonzero m_nFixedLeft puts every widget at that x. Otherwise the first widget goes at x 10
    // and each later one 10 px past the last: a previous widget at x 10 that is 50 wide ends at
    // 59, so the next goes at 69.
    const int x = m_nFixedLeft != 0 ? m_nFixedLeft : m_placedWidgets.isEmpty() ? 10 : LastRight(m_placedWidgets) + 10;
    Adopt(w, x);
    m_placedWidgets.append(w);
}

void CSFQTView::PlaceRadioBox(QWidget* radio)
{
    if (!radio)
        return;
    Adopt(radio, m_placedRadios.isEmpty() ? 10 : LastRight(m_placedRadios) + 10);
    m_placedRadios.append(radio);
}

void CSFQTView::PlaceProgressCtrl(QWidget* progress)
{
    if (!progress)
        return;
    Adopt(progress, m_placedProgress.isEmpty() ? 10 : LastRight(m_placedProgress) + 10);
    m_placedProgress.append(progress);
}

void CSFQTView::PlaceComboBox(QWidget* combo)
{
    if (!combo)
        return;
    if (m_placedCombos.isEmpty()) {
        // The first combo is widened by 20 px and placed at x 0; later combos follow the last one
        // with a 5 px gap.
        combo->resize(combo->width() + 20, combo->height());
        Adopt(combo, 0);
    } else {
        Adopt(combo, LastRight(m_placedCombos) + 5);
    }
    m_placedCombos.append(combo);
}

void CSFQTView::PlaceEditCtrl(QWidget* edit)
{
    if (!edit)
        return;
    const bool afterCombo = !m_placedCombos.isEmpty();
    // Edits go to x 130 once any combo has been placed, and to x 5 before that; they are kept in
    // separate lists.
    Adopt(edit, afterCombo ? 130 : 5);
    (afterCombo ? m_placedEditsAfterCombo : m_placedEdits).append(edit);
}

void CSFQTView::customEvent(QEvent* e)
{
    if (e->type() != CSFCustomEvent::EventType()) {
        QWidget::customEvent(e);
        return;
    }
    // Views have no accept or reject: ids 1 and 2 are ordinary commands here.
    SFDispatchCustomEvent(m_pEvent, *static_cast<CSFCustomEvent*>(e));
}

void CSFQTView::mousePressEvent(QMouseEvent* e)
{
    // Presses that a child let through arrive here too; only the view's own count.
    if (e->button() == Qt::LeftButton && m_pEvent && !childAt(e->pos())) {
        // The press is reported in the parent's coordinates.
        const QPoint at = mapToParent(e->pos());
        m_pEvent->OnLButtonDown(0, POINT{at.x(), at.y()});
    }
    QWidget::mousePressEvent(e);
}

void CSFQTView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(e);
        return;
    }
    // No ordinary handling: it would report a second press.
    if (m_pEvent && !childAt(e->pos()))
        m_pEvent->OnLButtonDblClk(0, POINT{e->pos().x(), e->pos().y()});
}

void CSFQTView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The image is stretched over the whole view.
    if (!m_bgImage.isNull())
        p.drawPixmap(rect(), m_bgImage);
    else
        p.fillRect(rect(), m_bgColor);
    if (m_nFrameOn) {
        p.setPen(m_frameColor);
        p.setBrush(Qt::NoBrush);
        // The frame is drawn one pixel inside the right and bottom edges, so it stays within the
        // widget.
        p.drawRect(0, 0, width() - 1, height() - 1);
    }
    // Style-sheet backgrounds, as a plain widget would draw them.
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
}

void CSFQTView::resizeEvent(QResizeEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnSize(0, e->size().width(), e->size().height());
    // The mask is rebuilt for each new size, and only when a radius has been set.
    if (m_nRadius != 0)
        setMask(SFBuildCornerMask(e->size().width(), e->size().height(), m_nRadius, m_nRadius));
}
