/*
 * Paints a slider entirely from pieces of one skin sprite sheet through its own QCommonStyle
 * subclass, and turns left presses and drags into values itself instead of using QSlider's press
 * handling. SetSkin cuts six pieces, two grooves and four handle states, into m_images. Create
 * rescales both grooves to the widget width and builds a hidden value label beside the slider.
 * drawComplexControl asks the slider for those images and for HandleAnchor, the inverse of
 * ValueAt, so the painted handle sits where a press lands. Report sends values to the sink either
 * on each change or only on release, depending on Create's response mode.
 */
#include "SFQTSliderCtrl.h"

#include <cmath>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

#include "SFControlKit.h"
#include "SFFactory.h"
#include "backend/SFQtProcess.h"

// ---------------------------------------------------------------------------
// QSliderExStyle

void QSliderExStyle::polish(QWidget* widget)
{
    // Hover tracking lets State_MouseOver reach drawComplexControl and repaints on enter and
    // leave, which the hover handle image depends on.
    widget->setAttribute(Qt::WA_Hover, true);
    QCommonStyle::polish(widget);
}

void QSliderExStyle::unpolish(QWidget* widget)
{
    // Undoes the attribute that polish set once the style leaves the widget.
    widget->setAttribute(Qt::WA_Hover, false);
    QCommonStyle::unpolish(widget);
}

void QSliderExStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const
{
    // Only the slider is drawn here; any other complex control this style is asked for paints
    // nothing.
    if (control != CC_Slider)
        return;
    painter->save();
    const QRect groove = subControlRect(control, option, SC_SliderGroove, widget);
    const QRect handle = subControlRect(control, option, SC_SliderHandle, widget);
    // The images come from the slider itself, so widgets of any other type get nothing drawn.
    const auto* slider = qobject_cast<const CSFQTSliderCtrl*>(widget);
    const auto* opt = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (!slider || !opt) {
        painter->restore();
        return;
    }
    const QPixmap* filled = slider->Image(CSFQTSliderCtrl::IMG_FILLED);
    const QPixmap* empty = slider->Image(CSFQTSliderCtrl::IMG_EMPTY);
    const QPixmap* normal = slider->Image(CSFQTSliderCtrl::IMG_HANDLE);
    // For a horizontal slider with a handle image, the anchor marks the handle centre for the
    // current value. Otherwise it stays at the origin and the filled part has no width.
    const QPoint anchor =
        opt->orientation == Qt::Horizontal && normal ? slider->HandleAnchor(opt->sliderValue) : QPoint(0, 0);
    if ((opt->subControls & SC_SliderGroove) && groove.isValid() && handle.isValid() && filled && empty) {
        // A disabled slider shows no filled part: a read-only value must not look adjustable.
        const int x = (opt->state & State_Enabled) ? anchor.x() : 0;
        // The filled groove covers 0 to x and the empty groove covers x to its own width, both cut
        // from images Create already scaled to the widget width. For example, anchor x 55 on a
        // 110-pixel groove shows 55 filled and 55 empty pixels.
        painter->drawPixmap(QPoint(0, 0), *filled, QRect(0, 0, x, filled->height()));
        painter->drawPixmap(QPoint(x, 0), *empty, QRect(x, 0, empty->width() - x, empty->height()));
    }
    // The handle is drawn only when all four handle states exist, so a skin lacking one of them
    // shows no handle.
    bool allHandles = true;
    for (int k = CSFQTSliderCtrl::IMG_HANDLE; k <= CSFQTSliderCtrl::IMG_HANDLE_DISABLED; ++k)
        allHandles = allHandles && slider->Image(k);
    if ((opt->subControls & SC_SliderHandle) && allHandles) {
        const bool over = opt->state & State_MouseOver;
        const bool enabled = opt->state & State_Enabled;
        int k = CSFQTSliderCtrl::IMG_HANDLE;
        // Pressed wins over hover, and both need the pointer over the widget. A disabled slider
        // that is not being dragged gets the disabled image.
        if (over && slider->IsDragging())
            k = CSFQTSliderCtrl::IMG_HANDLE_PRESSED;
        else if (over && enabled)
            k = CSFQTSliderCtrl::IMG_HANDLE_HOVER;
        else if (!enabled)
            k = CSFQTSliderCtrl::IMG_HANDLE_DISABLED;
        const QPixmap& image = *slider->Image(k);
        // Horizontally the image is centred on the anchor. Vertically it is centred across the
        // groove width and placed at the handle top that QCommonStyle computed.
        if (opt->orientation == Qt::Horizontal)
            painter->drawPixmap(QPoint(anchor.x() - image.width() / 2, anchor.y()), image);
        else
            painter->drawPixmap(QPoint((groove.width() - normal->width()) / 2, handle.top()), image);
    }
    painter->restore();
}

int QSliderExStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    const auto* slider = qobject_cast<const CSFQTSliderCtrl*>(widget);
    // Sizes come from the skin: the empty groove gives the slider length and thickness, and the
    // normal handle gives the control thickness. Without the image, QCommonStyle's value is used.
    if (slider) {
        const bool vertical = slider->orientation() == Qt::Vertical;
        const QPixmap* empty = slider->Image(CSFQTSliderCtrl::IMG_EMPTY);
        const QPixmap* handle = slider->Image(CSFQTSliderCtrl::IMG_HANDLE);
        switch (metric) {
        case PM_ScrollBarSliderMin:
        case PM_SliderLength:
            if (empty)
                return vertical ? empty->height() : empty->width();
            break;
        case PM_SliderThickness:
            if (empty)
                return vertical ? empty->width() : empty->height();
            break;
        case PM_SliderControlThickness:
            if (handle)
                return vertical ? handle->height() : handle->width();
            break;
        default:
            break;
        }
    }
    return QCommonStyle::pixelMetric(metric, option, widget);
}

int QSliderExStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const
{
    // A left press sets the value at the pointer rather than stepping by a page.
    if (hint == SH_Slider_AbsoluteSetButtons)
        return Qt::LeftButton;
    return QCommonStyle::styleHint(hint, option, widget, returnData);
}

// ---------------------------------------------------------------------------
// CSFQTSliderCtrl

CSFQTSliderCtrl::CSFQTSliderCtrl(ISFSliderCtrlEvent* sink) : QSlider(Qt::Horizontal, nullptr), CSFSliderCtrl(sink)
{
    // The range is 0 to 100 until SetRange changes it. The style is a member, so it lives exactly
    // as long as the widget.
    setRange(0, 100);
    setStyle(&m_style);
    // Each value change refreshes the label text, whether it comes from the pointer, the wheel or
    // SetPos.
    connect(this, &QSlider::valueChanged, this, &CSFQTSliderCtrl::OnValueChanged);
}

CSFQTSliderCtrl::~CSFQTSliderCtrl()
{
    // The label is a child of the parent widget, not of the slider, so it is deleted here. The
    // QPointer makes this a no-op if the parent has already destroyed it.
    delete m_pLabel.data();
    // The embedded style goes before the widget does.
    setStyle(nullptr);
}

int CSFQTSliderCtrl::Create(unsigned long style, const RECT& rect, void* parent, unsigned id,
                            SLIDER_RESPONSE_MODE mode)
{
    setParent(static_cast<QWidget*>(parent));
    m_nID = static_cast<int>(id);
    SFSetGeometryExclusive(this, rect);
    // Width is exclusive: left 10 and right 110 give 100 pixels, the width the grooves are scaled
    // to.
    const int width = rect.right - rect.left;
    if (m_images[IMG_FILLED] && m_images[IMG_EMPTY] && width > 0) {
        // Sliders of one skin and width share their grooves.
        for (int k : {IMG_FILLED, IMG_EMPTY}) {
            // The piece is copied before the image is overwritten, because the scaling lambda
            // reads the copy.
            const QPixmap piece = *m_images[k];
            // The key gains the width so the scaled picture is cached apart from the unscaled
            // piece it came from.
            m_imageKeys[k] += QStringLiteral(" w%1").arg(width);
            *m_images[k] = SFSharedSkinPicture(
                m_imageKeys[k], [&piece, width] { return piece.scaledToWidth(width, Qt::FastTransformation); });
        }
    }
    m_nResponseMode = mode;
    SFApplyVisibleStyle(this, style);
    // A repeated Create replaces the previous label. The new label is a child of the slider's
    // parent so it can sit outside the slider's own rectangle.
    delete m_pLabel.data();
    m_pLabel = new QLabel(parentWidget());
    m_pLabel->hide();
    // The label stays hidden until ShowWindow or SetTooltipEnable shows it.
    m_pLabel->resize(24, 24);
    SFSetGeometryExclusive(this, rect);
    PlaceLabel();
    return 1;
}

int CSFQTSliderCtrl::SetSkin(ImageSliderStyle* skin)
{
    if (!skin)
        return 0;
    for (auto& image : m_images)
        image.reset();
    const QString sheetFile = SFSkinFile((*skin)[0]);
    // "x,y,w,h" read as a Windows rectangle whose right and bottom lie inside: the
    // piece is (w + 1) x (h + 1) pixels. Sliders of one skin share their pieces.
    for (int k = 0; k < IMG_COUNT; ++k) {
        const QRect piece = SFWinRectToQRect(SFParseWinRect((*skin)[k + 1]));
        // The key names the sheet file and the piece rectangle, so any slider cutting the same
        // piece from the same sheet reuses one picture.
        m_imageKeys[k] = QStringLiteral("%1 %2,%3 %4x%5")
                             .arg(sheetFile)
                             .arg(piece.x())
                             .arg(piece.y())
                             .arg(piece.width())
                             .arg(piece.height());
        m_images[k] = std::make_unique<QPixmap>(SFSharedSkinPicture(
            m_imageKeys[k], [skin, piece] { return SFLoadSkinPixmap((*skin)[0]).copy(piece); }));
    }
    update();
    return 1;
}

void CSFQTSliderCtrl::ShowWindow(int show)
{
    setVisible(show != 0);
    // The value label follows the slider's visibility.
    if (m_pLabel)
        m_pLabel->setVisible(show != 0);
}

void CSFQTSliderCtrl::MoveWindow(RECT* rect)
{
    SFSetGeometryInclusive(this, rect);
    // The label moves with the slider and stays 10 pixels past its right edge.
    PlaceLabel();
}

void CSFQTSliderCtrl::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
    PlaceLabel();
}

int CSFQTSliderCtrl::GetPos() const
{
    return sliderPosition();
}

void CSFQTSliderCtrl::GetRange(int& min, int& max) const
{
    min = minimum();
    max = maximum();
}

void CSFQTSliderCtrl::SetPos(int pos)
{
    // With QSlider's default tracking, this also sets the value and emits valueChanged; the label
    // is refreshed here in any case.
    setSliderPosition(pos);
    RefreshLabel();
}

void CSFQTSliderCtrl::SetRange(int min, int max, int)
{
    setRange(min, max);
}

void CSFQTSliderCtrl::SetTooltipEnable(int follow, int mode)
{
    // The mode picks the label text in LabelText and also decides whether the label is shown:
    // non-zero shows it, zero hides it.
    m_bLabelFollows = follow != 0;
    m_nValueTextMode = mode;
    if (m_pLabel)
        m_pLabel->setVisible(mode != 0);
}

void CSFQTSliderCtrl::EnableWindow(int enable)
{
    setEnabled(enable != 0);
}

int CSFQTSliderCtrl::ValueAt(int mouseX) const
{
    // The pointer is clamped so the handle centre stays inside the widget, then mapped linearly
    // from the half-handle margin onto the range and rounded. For example, with handle 10, width
    // 110 and range 0 to 100: x 60 gives (55 × 100) / 100 = 55; x 2 clamps to 5 and gives 0; x 108
    // clamps to 105 and gives 100.
    const int hw = m_images[IMG_HANDLE] ? m_images[IMG_HANDLE]->width() : 0;
    const int W = width();
    const int half = hw / 2;
    const int x = mouseX < half ? half : (mouseX > W - half ? W - half : mouseX);
    int min = 0, max = 0;
    GetRange(min, max);
    float v;
    // An empty or inverted range always yields max.
    if (min >= max)
        v = static_cast<float>(max);
    else if (W - hw <= 0)
        return value(); // no room for the handle to travel: the value stays
    else
        v = static_cast<float>(min + static_cast<double>((x - half) * (max - min)) / (W - hw));
    // Adding 0.5 before truncating rounds a non-negative value to the nearest integer, and the
    // result is capped at max.
    const int result = static_cast<int>(v + 0.5f);
    return result > max ? max : result;
}

QPoint CSFQTSliderCtrl::HandleAnchor(int v) const
{
    if (orientation() != Qt::Horizontal)
        return QPoint(0, 0);
    const int hw = m_images[IMG_HANDLE] ? m_images[IMG_HANDLE]->width() : 0;
    const int hh = m_images[IMG_HANDLE] ? m_images[IMG_HANDLE]->height() : 0;
    const int W = width(), H = height();
    int min = 0, max = 0;
    GetRange(min, max);
    // The handle is centred vertically.
    const int y = (H - hh) / 2;
    // With no span, the handle sits at the far right.
    if (max <= min)
        return QPoint(W - hw, y);
    // This maps min to x = hw/2 and max to W − hw/2, matching ValueAt. For example, range 0 to
    // 100, width 110, handle 10 and v 50 give 50 × 100 / 100 + 5 = 55.
    const double x = static_cast<double>((v - min) * (W - hw)) / (max - min) + hw / 2;
    return QPoint(static_cast<int>(x), y);
}

QString CSFQTSliderCtrl::LabelText(int v) const
{
    // A non-zero text mode shows the plain value.
    if (m_nValueTextMode != 0)
        return QString::number(v);
    const int span = maximum() - minimum();
    // An empty range has no meaningful percentage.
    const double percent = span == 0 ? 0.0 : std::trunc(v * 1000.0 / span) / 10.0;
    // The percentage is truncated to one decimal. For example, span 200 and v 33 give trunc(165) /
    // 10 = 16.5, shown as 16.5%.
    return QString::number(percent, 'g', 6) + QLatin1Char('%');
}

void CSFQTSliderCtrl::RefreshLabel()
{
    // The label text follows value(), not the handle position.
    if (m_pLabel)
        m_pLabel->setText(LabelText(value()));
}

void CSFQTSliderCtrl::PlaceLabel()
{
    if (!m_pLabel)
        return;
    const QRect g = geometry();
    // The label's left edge is 10 pixels past the slider's last column, so geometry x 20 and width
    // 100 put it at x 129.
    m_pLabel->move(g.left() + g.width() - 1 + 10, g.top());
}

void CSFQTSliderCtrl::Report()
{
    // Sends the current value with the control id; nothing is sent without a sink.
    if (m_pEvent)
        m_pEvent->SF_OnSliderPos(m_nID, value());
}

void CSFQTSliderCtrl::TrackPointer(int x)
{
    const int v = ValueAt(x);
    // Only changes are applied and reported, so moving within one value step sends nothing.
    if (v == value())
        return;
    setValue(v);
    // Mode 0 reports live on each change, while mode 1 waits for mouseReleaseEvent.
    if (m_nResponseMode == 0)
        Report();
}

void CSFQTSliderCtrl::OnValueChanged(int)
{
    RefreshLabel();
}

void CSFQTSliderCtrl::mousePressEvent(QMouseEvent* e)
{
    // Non-left presses are swallowed. QSlider's own press handling never runs, so the value comes
    // only from ValueAt.
    if (e->button() != Qt::LeftButton)
        return;
    TrackPointer(e->pos().x());
    RefreshLabel();
    // The drag flag enables tracking in mouseMoveEvent and selects the pressed handle image.
    m_nDragging = 1;
}

void CSFQTSliderCtrl::mouseMoveEvent(QMouseEvent* e)
{
    if ((e->buttons() & Qt::LeftButton) && m_nDragging == 1)
        TrackPointer(e->pos().x());
    QSlider::mouseMoveEvent(e);
}

void CSFQTSliderCtrl::mouseReleaseEvent(QMouseEvent*)
{
    // In mode 1 the value is reported once on every release, even when it did not change.
    if (m_nResponseMode == 1)
        Report();
    RefreshLabel();
    m_nDragging = 0;
}

void CSFQTSliderCtrl::wheelEvent(QWheelEvent* e)
{
    // The wheel changes the value only in live mode; in release mode it is dropped before QSlider
    // sees it.
    if (m_nResponseMode != 0)
        return;
    QSlider::wheelEvent(e);
    // The report follows the base class's step, even when the value was already at a limit.
    Report();
}

void CSFQTSliderCtrl::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        // Arrow keys are ignored so they pass to the parent instead of moving the slider.
        e->ignore();
        return;
    default:
        QSlider::keyPressEvent(e);
    }
}

void CSFQTSliderCtrl::enterEvent(QEvent* e)
{
    // The pointer becomes the skin's hand picture while over the slider; without that picture the
    // cursor stays as it was.
    const QPixmap hand = SFLoadSkinPixmap(L"hand_pointing.png");
    if (!hand.isNull())
        QSlider::setCursor(QCursor(hand, 13, 7));
    QSlider::enterEvent(e);
}

CSFSliderCtrl* CreateSFSliderCtrl(ISFSliderCtrlEvent* sink)
{
    return new CSFQTSliderCtrl(sink);
}
