/*
 * Three painted QWidget scenes created by the factory functions at the end. The focus scene plots
 * values: in mode 0 a centred message, in mode 1 a growing curve, and in mode 2 a window of that
 * curve around its peak with a red line at the current value. The horizontal scene draws a
 * camera's view cone with a marker the user can drag; the widths shown come from the angle and the
 * near and far slant distances. The simulation scene draws one pixmap scaled by a single factor.
 * Each Create sets the parent, title, geometry from an inclusive RECT and visibility.
 */
#include "video/SFQTScenes.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "SFFactory.h"
#include "backend/SFQtProcess.h"
#include "controls/SFControlKit.h"

namespace {

const double kPi = 3.1415926535;
const int kChartColumns = 100;
const int kChartBand = 50; // grey band over the curve in mode 2

double Radians(double degrees)
{
    return degrees * kPi / 180.0;
}

// Common Create: parent, title, inclusive rectangle, shown with the visible bit.
int CreateScene(QWidget* w, const wchar_t* text, unsigned long style, const RECT& rect, void* parent)
{
    w->setParent(static_cast<QWidget*>(parent));
    w->setWindowTitle(SFWideToQString(text));
    // The RECT is inclusive: left 0, right 99 gives a width of 100.
    w->setGeometry(rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1);
    SFApplyVisibleStyle(w, style);
    return 1;
}

QString Fixed(double v, int decimals)
{
    // Any decimals value other than 2 gives one decimal.
    return QString::asprintf(decimals == 2 ? "%0.2f" : "%0.1f", v);
}

} // namespace

// ---------------------------------------------------------------------------
// CSFQTVideoInFocus

CSFQTVideoInFocus::CSFQTVideoInFocus() : QWidget(nullptr) {}

int CSFQTVideoInFocus::Create(const wchar_t* text, unsigned long style, const RECT& rect, void* parent, unsigned)
{
    return CreateScene(this, text, style, rect, parent);
}

int CSFQTVideoInFocus::AddPointY(int value)
{
    // Only mode 1 records points; mode 2 draws the curve recorded earlier and takes new values
    // only as the current value.
    if (m_mode == 1) {
        if (m_points.size() > kMaxPoints)
            return 0;
        // A repeat of the last value is dropped but still counts as success.
        if (!m_points.isEmpty() && m_points.last() == value)
            return 1;
        // The strict comparison keeps the index of the first occurrence of the peak, which centres
        // the mode 2 window.
        if (value > m_maxValue) {
            m_maxValue = value;
            m_maxIndex = m_points.size();
        }
        m_points.append(value);
    } else {
        m_currentValue = value;
    }
    update();
    return 1;
}

void CSFQTVideoInFocus::SetMode(int mode)
{
    // Mode 0 resets the peak so Scale falls to 0; the points themselves are kept.
    if (mode == 0)
        m_maxValue = 0;
    m_mode = mode;
    update();
}

void CSFQTVideoInFocus::ClearPointY()
{
    m_maxValue = 0;
    m_points.clear();
}

void CSFQTVideoInFocus::SetString(const wchar_t* text, int which)
{
    (which == 0 ? m_caption : m_message) = SFWideToQString(text);
    update();
}

double CSFQTVideoInFocus::Scale() const
{
    // No positive value yet: everything lies on the bottom line.
    return m_maxValue > 0 ? static_cast<double>(height() - kChartBand) / m_maxValue : 0.0;
}

QPolygonF CSFQTVideoInFocus::Curve(int* first) const
{
    const int n = m_points.size();
    // u is the integer column width, so a widget narrower than 100 px puts every point at column
    // 0.
    const int u = width() / kChartColumns;
    const double k = Scale();
    const double bottom = rect().bottom();
    QPolygonF out;
    int start = 0;
    int xOffset = 0; // column of the first value
    // Once there are 100 or more values, the view shows a window and starts one column in; last
    // allows up to 101 points.
    if (n >= kChartColumns) {
        xOffset = 1;
        start = n - kChartColumns;
        if (m_mode == 2) {
            // Mode 2 centres the window on the peak unless the peak is within 50 of the end.
            // Example: n 300, peak 120 gives start 70; peak 280 gives start 200.
            start = std::max(0, m_maxIndex - kChartColumns / 2);
            if (m_maxIndex + kChartColumns / 2 > n - 1)
                start = n - kChartColumns;
        }
    }
    // Fewer than two values give an empty polygon.
    if (n >= 2) {
        const int last = std::min(n - 1, start + kChartColumns);
        for (int i = start; i <= last; ++i)
            out << QPointF(rect().left() + (i - start + xOffset) * u, bottom - m_points[i] * k);
    }
    if (first)
        *first = start;
    return out;
}

void CSFQTVideoInFocus::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setPen(Qt::green);
    if (m_mode == 0) {
        const QFontMetrics fm(font());
        p.drawText((width() - fm.horizontalAdvance(m_message)) / 2, (height() - fm.height()) / 2, m_message);
        return;
    }
    if (m_mode == 2) {
        p.fillRect(QRect(0, 0, width(), kChartBand), Qt::darkGray);
        p.drawText(rect().right() - 100, rect().top() + 30, m_caption);
    }
    p.drawPolyline(Curve());
    if (m_mode == 2) {
        // The red line uses the same scale as the curve, so it meets the curve where the values
        // are equal.
        const double y = rect().bottom() - m_currentValue * Scale();
        p.setPen(Qt::red);
        p.drawLine(QPointF(rect().left(), y), QPointF(rect().right(), y));
    }
}

// ---------------------------------------------------------------------------
// CSFQTHorizontalScene

CSFQTHorizontalScene::CSFQTHorizontalScene()
    : QWidget(nullptr), m_nearSlant(std::sqrt(98.0)), m_farSlant(std::sqrt(228.56))
{
    UpdateWidths();
}

int CSFQTHorizontalScene::Create(const wchar_t* text, unsigned long style, const RECT& rect, void* parent, unsigned)
{
    return CreateScene(this, text, style, rect, parent);
}

int CSFQTHorizontalScene::SetSkin(ImageHorizontalStyle* style)
{
    if (!style)
        return 0;
    m_camera = SFLoadSkinPixmap((*style)[0]);
    m_marker = SFLoadSkinPixmap((*style)[1]);
    m_markerDragged = SFLoadSkinPixmap((*style)[2]);
    update();
    return 1;
}

void CSFQTHorizontalScene::UpdateWidths()
{
    // Each width is the chord 2 * slant * tan(angle / 2); at 90 degrees it is twice the slant.
    const double t = std::tan(Radians(m_angle) / 2);
    m_nearWidth = 2 * m_nearSlant * t;
    m_farWidth = 2 * m_farSlant * t;
}

void CSFQTHorizontalScene::MoveWindow(RECT* rect)
{
    if (rect)
        MoveWindow(rect->left, rect->top, rect->right - rect->left + 1, rect->bottom - rect->top + 1);
}

void CSFQTHorizontalScene::MoveWindow(int x, int y, int w, int h)
{
    // The marker keeps its scene width; without a span or a width range it stays.
    if (m_markerWidth != 0 && w > 80 && m_farWidth != m_nearWidth) {
        m_halfSpan = (w - 80) / 2;
        // This inverts the linear mapping in paintEvent: near width sits at the middle line and
        // far width at the far end. Example: near 10, far 30, markerWidth 20, w 480 gives halfSpan
        // 200 and markerX 340, halfway between 240 and 440.
        m_markerX = (m_markerWidth - m_nearWidth) * m_halfSpan / (m_farWidth - m_nearWidth) + m_halfSpan + 40;
    }
    setGeometry(x, y, w, h);
}

void CSFQTHorizontalScene::ChangeAngle(double angle)
{
    m_angle = angle;
    UpdateWidths();
    update();
}

void CSFQTHorizontalScene::ChangeDis(double angle, double nearDistance, double farDistance, double height, int repaint)
{
    // Any argument equal to -1 keeps its current value.
    if (angle != -1)
        m_angle = angle;
    if (height != -1) {
        const double old2 = m_height * m_height;
        const double new2 = height * height;
        // A new height keeps each ground distance, because slant² - old h² + new h² replaces only
        // the height part.
        m_nearSlant = std::sqrt(std::max(0.0, m_nearSlant * m_nearSlant - old2 + new2));
        m_farSlant = std::sqrt(std::max(0.0, m_farSlant * m_farSlant - old2 + new2));
        m_height = height;
    }
    // Distances apply after the height, so they combine with the new height.
    if (nearDistance != -1)
        m_nearSlant = std::sqrt(m_height * m_height + nearDistance * nearDistance);
    if (farDistance != -1)
        m_farSlant = std::sqrt(m_height * m_height + farDistance * farDistance);
    UpdateWidths();
    if (repaint)
        update();
}

void CSFQTHorizontalScene::paintEvent(QPaintEvent*)
{
    const int W = width();
    const int H = height();
    const int cx = 40;
    const int cy = H / 2;
    const int span = W - 80;
    // These geometry members are stored here and shared with MoveWindow and the width math below.
    m_farX = cx + span;
    m_middleX = cx + span / 2;
    m_halfSpan = span / 2;
    // The cone is drawn with a fixed 12.5 degree half-angle; m_angle only appears as text.
    const double t = std::tan(Radians(12.5));
    const double farHalf = t * span;
    const double midHalf = t * span / 2;

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(141, 149, 160));
    p.drawPixmap(cx - 35, cy - 12, m_camera);

    QPainterPath nearPart;
    nearPart.moveTo(cx, cy);
    nearPart.lineTo(m_middleX, cy + midHalf);
    nearPart.lineTo(m_middleX, cy - midHalf);
    nearPart.closeSubpath();
    p.fillPath(nearPart, QColor(127, 133, 143));
    QPainterPath farPart;
    farPart.moveTo(m_middleX, cy + midHalf);
    farPart.lineTo(m_farX, cy + farHalf);
    farPart.lineTo(m_farX, cy - farHalf);
    farPart.lineTo(m_middleX, cy - midHalf);
    farPart.closeSubpath();
    p.fillPath(farPart, QColor(75, 79, 87));
    p.setPen(Qt::black);
    p.drawPolygon(QPolygonF({QPointF(cx, cy), QPointF(m_farX, cy + farHalf), QPointF(m_farX, cy - farHalf)}));
    p.drawLine(QPointF(m_middleX, cy + midHalf), QPointF(m_middleX, cy - midHalf));

    p.drawText(cx + 40, cy, Fixed(m_angle, 2));
    p.drawText(m_middleX - 25, cy, Fixed(m_nearWidth, 2));
    p.drawText(m_farX + 10, cy, Fixed(m_farWidth, 2));

    const QColor markerPen = m_dragging ? QColor(Qt::red) : QColor(Qt::white);
    p.setPen(markerPen);
    p.drawPixmap(QPointF(m_markerX - 22.5, H - 25), m_dragging ? m_markerDragged : m_marker);
    p.drawLine(QPointF(m_markerX, 20), QPointF(m_markerX, H - 20));
    // Widths and distances along the scene; with no span the last ones stay.
    if (m_halfSpan > 0) {
        // Width and slant are interpolated linearly from the middle line (near values) to the far
        // end (far values). The stored width lets MoveWindow restore the marker after a resize.
        m_markerWidth = (m_markerX - m_middleX) * (m_farWidth - m_nearWidth) / m_halfSpan + m_nearWidth;
        m_markerSlant = (m_markerX - m_middleX) / m_halfSpan * (m_farSlant - m_nearSlant) + m_nearSlant;
    }
    p.drawText(QPointF(m_markerX + 10, H / 2), Fixed(m_markerWidth, 1));

    p.setPen(Qt::white);
    p.drawLine(QPointF(cx, cy), QPointF(cx, H - 20));
    p.drawLine(QPointF(cx, H - 20), QPointF(m_markerX, H - 20));
    // The ground distance is the slant's horizontal leg for the camera height, floored at 0.
    const double ground = std::sqrt(std::max(0.0, m_markerSlant * m_markerSlant - m_height * m_height));
    p.drawText(QPointF((m_markerX - cx) / 2, H - 25), Fixed(ground, 1));
}

void CSFQTHorizontalScene::mousePressEvent(QMouseEvent* e)
{
    m_dragging = false;
    // The hit box is ±22.5 px around the marker line and ±9 px around the top of its image; the
    // right button never starts a drag.
    if (e->button() != Qt::RightButton && std::abs(e->pos().x() - m_markerX) <= 22.5 &&
        std::abs(e->pos().y() - (height() - 25)) <= 9)
        m_dragging = true;
    update();
}

void CSFQTHorizontalScene::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_dragging)
        return;
    // The marker runs between the middle line and the far end and stops there.
    const int middle = 40 + (width() - 80) / 2;
    const int far = 40 + (width() - 80);
    // std::max keeps the upper bound at or above the lower one when the widget is under 80 px
    // wide, as std::clamp requires.
    m_markerX = std::clamp(e->pos().x(), middle, std::max(middle, far));
    update();
}

void CSFQTHorizontalScene::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
    update();
}

// ---------------------------------------------------------------------------
// CSFQTSimulationScene

CSFQTSimulationScene::CSFQTSimulationScene() : QWidget(nullptr) {}

int CSFQTSimulationScene::Create(const wchar_t* text, unsigned long style, const RECT& rect, void* parent, unsigned)
{
    return CreateScene(this, text, style, rect, parent);
}

int CSFQTSimulationScene::SetSkin(ImageSimulationlStyle* style)
{
    if (!style)
        return 0;
    // An empty path leaves the current pixmap in place.
    if (!(*style)[0].empty())
        m_first = SFLoadSkinPixmap((*style)[0]);
    if (!(*style)[1].empty())
        m_second = SFLoadSkinPixmap((*style)[1]);
    update();
    return 1;
}

void CSFQTSimulationScene::MoveWindow(RECT* rect)
{
    if (rect)
        setGeometry(rect->left, rect->top, rect->right - rect->left + 1, rect->bottom - rect->top + 1);
}

void CSFQTSimulationScene::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
}

void CSFQTSimulationScene::ChangeScale(double a, double b, double c, double d)
{
    m_scale[0] = a;
    m_scale[1] = b;
    m_scale[2] = c;
    m_scale[3] = d;
    update();
}

void CSFQTSimulationScene::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), height() + 1), QColor(157, 194, 255));
    // Only the third scale value is used: it sets the image height as a share of the widget's
    // height.
    const double share = m_scale[2];
    if (m_second.isNull() || !std::isfinite(share) || share <= 0 || share > 4)
        return; // nothing sensible to draw
    // Example: share 0.5 and height 200 give a 100 px image, centred horizontally and resting on
    // the bottom edge.
    const int h = static_cast<int>(share * height());
    if (h <= 0)
        return;
    const QPixmap scaled = m_second.scaledToHeight(h, Qt::SmoothTransformation);
    p.drawPixmap((width() - scaled.width()) / 2, height() - scaled.height(), scaled);
}

// ---------------------------------------------------------------------------

CSFVideoInFocus* CreateSFVideoInFocus()
{
    // The scene has no parent until Create gives it one.
    return new CSFQTVideoInFocus;
}

CSFHorizontalScene* CreateSFHorizontalScene()
{
    return new CSFQTHorizontalScene;
}

CSFSimulationScene* CreateSFSimulationScene()
{
    return new CSFQTSimulationScene;
}
