/*
 * Picture controls behind the CSFPictureCtrl interface. CSFQTPictureLabel handles creation,
 * placement and the centred text for both kinds. The plain control stretches one pixmap over its
 * whole rectangle. The viewer keeps the original pixmap and a zoomed copy, and paints the window
 * given by the view offset minus any live drag offset. Presses, drags, releases and wheel turns
 * update that state and report it through the PICTRL_ callbacks; setScaleValue, setMovedXY,
 * setShowXY and the point setters apply the same state from outside without reporting. Marked
 * points are stored in image coordinates and converted by ImageToWidget when painted.
 */
#include "SFQTPictureCtrl.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

#include "backend/SFQTChrome.h"
#include "backend/SFQtProcess.h"
#include "controls/SFControlKit.h"

namespace {

// Wheel zoom steps through whole factors from 1 to 20.
constexpr int kMaxZoom = 20;
constexpr Qt::Alignment kCentred = Qt::AlignHCenter | Qt::AlignVCenter;

// The 1x1 fallback keeps the full-screen coordinate maps from dividing by zero when no screen is
// available.
QSize PrimaryScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize(1, 1);
}

// Returns a null pixmap on failure, which callers detect through isNull or a width of 0.
QPixmap LoadPicture(const QString& path)
{
    QPixmap picture;
    if (!picture.load(path))
        return QPixmap();
    return picture;
}

} // namespace

CSFPictureCtrl* CreateSFPictureCtrl(ISFPictureCtrlEvent* sink)
{
    return new CSFQTPictureCtrl(sink);
}

CSFPictureCtrl* CreateSFPictureCtrlEx(ISFPictureCtrlEvent* sink)
{
    return new CSFQTPictureCtrlEx(sink);
}

// ---------------------------------------------------------------------------
// Shared

CSFQTPictureLabel::CSFQTPictureLabel(ISFPictureCtrlEvent* sink) : QLabel(nullptr), CSFPictureCtrl(sink) {}

CSFQTPictureLabel::~CSFQTPictureLabel() = default;

// Right and bottom are exclusive here, unlike in MoveWindow(RECT*). The control is shown only if
// the style carries SF_WS_VISIBLE.
int CSFQTPictureLabel::Create(const wchar_t* text, unsigned long style, const RECT& rect, void* parent, unsigned id)
{
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    setText(SFWideToQString(text));
    setAlignment(kCentred);
    setParent(static_cast<QWidget*>(parent));
    setVisible((style & SF_WS_VISIBLE) != 0);
    // Stored as an int and turned back to unsigned by the viewer's Id() for the callbacks.
    m_nCtrlId = static_cast<int>(id);
    return 1;
}

void CSFQTPictureLabel::ShowWindow(int show)
{
    setVisible(show != 0);
}

void CSFQTPictureLabel::MoveWindow(RECT* rect)
{
    if (rect)
        setGeometry(rect->left, rect->top, rect->right - rect->left + 1, rect->bottom - rect->top + 1);
}

void CSFQTPictureLabel::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
}

void CSFQTPictureLabel::SetWindowTextW(const wchar_t* text)
{
    setText(SFWideToQString(text));
    update();
}

// ---------------------------------------------------------------------------
// Plain picture

CSFQTPictureCtrl::CSFQTPictureCtrl(ISFPictureCtrlEvent* sink) : CSFQTPictureLabel(sink) {}

CSFQTPictureCtrl::~CSFQTPictureCtrl() = default;

void CSFQTPictureCtrl::SetImage(const wchar_t* name, bool fullPath)
{
    // A skin picture is decoded once and shared; a file of the user's is read each time.
    m_image = fullPath ? LoadPicture(SFWideToQString(name)) : SFLoadSkinPixmap(name ? name : L"");
    update();
}

void CSFQTPictureCtrl::SetImageWithPath(const wchar_t* path)
{
    m_image = LoadPicture(SFWideToQString(path));
    update();
}

// The picture fills the whole widget without keeping its aspect ratio; the text is drawn on top.
void CSFQTPictureCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_image.isNull())
        p.drawPixmap(rect(), m_image);
    p.drawText(rect(), kCentred, text());
}

// ---------------------------------------------------------------------------
// Viewer

CSFQTPictureCtrlEx::CSFQTPictureCtrlEx(ISFPictureCtrlEvent* sink) : CSFQTPictureLabel(sink)
{
    setMouseTracking(true);
}

CSFQTPictureCtrlEx::~CSFQTPictureCtrlEx() = default;

void CSFQTPictureCtrlEx::SetImage(const wchar_t* name, bool fullPath)
{
    if (fullPath) {
        SetImageWithPath(name);
        return;
    }
    // The skin route neither sets m_bHasImage nor builds m_zoomed. Zoom, drag and point marking
    // therefore stay off unless a full-path picture was loaded earlier.
    m_image = LoadPicture(SFGetSkinPath() + SFWideToQString(name));
    m_nImageW = m_image.width();
    m_nImageH = m_image.height();
    update();
}

// On the first load the zoomed copy is the original. Later loads rescale to the current zoom: a
// 400x300 picture at zoom 3 becomes 1200x900.
void CSFQTPictureCtrlEx::SetImageWithPath(const wchar_t* path)
{
    const QString file = SFWideToQString(path);
    m_image = LoadPicture(file);
    m_zoomed = m_image;
    m_strImagePath = file;
    m_nImageW = m_image.width();
    m_nImageH = m_image.height();
    if (m_bHasImage)
        m_zoomed = m_image.scaled(static_cast<int>(m_dZoom * m_nImageW), static_cast<int>(m_dZoom * m_nImageH),
                                  Qt::KeepAspectRatio, Qt::FastTransformation);
    m_bHasImage = true;
    update();
}

// Ignored until a picture has been loaded through SetImageWithPath.
void CSFQTPictureCtrlEx::SetDragEnable(int enable)
{
    if (!m_bHasImage)
        return;
    m_bDrag = enable != 0;
    setCursor(m_bDrag ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void CSFQTPictureCtrlEx::ShowFullScreen(bool on)
{
    // Does nothing unless m_bFullScreen allows full screen, so double click, Escape and right
    // click are all gated by it.
    if (!m_bFullScreen)
        return;
    if (on) {
        m_bIsFullScreen = true;
        // The windowed geometry is saved before the widget becomes a top-level window, so that
        // leaving full screen can restore it.
        m_normalGeometry = geometry();
        setWindowFlags(Qt::Window);
        showFullScreen();
    } else {
        m_bIsFullScreen = false;
        setWindowFlags(Qt::SubWindow);
        showNormal();
        setGeometry(m_normalGeometry);
    }
}

// Full screen maps the screen onto the image proportionally: x = 960 on a 1920-wide screen with a
// 1000-wide image gives 500. In a window the width cancels, giving (view + p - drag) / zoom; at
// zoom 2 with view 100, x = 50 gives 75.
QPointF CSFQTPictureCtrlEx::WidgetToImage(const QPointF& p) const
{
    if (m_bIsFullScreen) {
        const QSize screen = PrimaryScreenSize();
        return QPointF(m_nImageW * p.x() / screen.width(), m_nImageH * p.y() / screen.height());
    }
    const double w = width(), h = height();
    return QPointF((m_nViewX + p.x() - m_nDragX) * w / (m_dZoom * w),
                   (m_nViewY + p.y() - m_nDragY) * h / (m_dZoom * h));
}

// The inverse of WidgetToImage, with the offset capped at the largest scroll zoom*w - w. At zoom 2
// with w 400 and view 100, the point 75 maps back to 150 - 100 = 50.
QPointF CSFQTPictureCtrlEx::ImageToWidget(const QPointF& p) const
{
    if (m_bIsFullScreen) {
        const QSize screen = PrimaryScreenSize();
        return QPointF(m_nImageW ? p.x() * screen.width() / m_nImageW : 0,
                       m_nImageH ? p.y() * screen.height() / m_nImageH : 0);
    }
    const double w = width(), h = height();
    const double gx = std::max(0, m_nViewX - m_nDragX);
    const double gy = std::max(0, m_nViewY - m_nDragY);
    return QPointF(m_dZoom * p.x() - std::min(gx, m_dZoom * w - w), m_dZoom * p.y() - std::min(gy, m_dZoom * h - h));
}

void CSFQTPictureCtrlEx::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && !m_bIsFullScreen)
        ShowFullScreen(true);
}

void CSFQTPictureCtrlEx::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && m_bIsFullScreen)
        ShowFullScreen(false);
}

// In full screen a right click only leaves full screen; otherwise only the left button is handled.
void CSFQTPictureCtrlEx::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton && m_bIsFullScreen) {
        ShowFullScreen(false);
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    m_bPressing = true;
    m_ptPress = m_ptDrag = e->localPos();
    // In drag mode a press only marks the start of the pan. Otherwise it picks an image point,
    // which is sent at once when drawing is on.
    if (m_bDrag)
        return;
    m_ptCurrent = WidgetToImage(e->localPos());
    if (m_bDraw) {
        m_ptSent = m_ptCurrent;
        if (m_pEvent)
            m_pEvent->PICTRL_SendPos(Id(), 0, m_ptSent);
        update();
    }
}

void CSFQTPictureCtrlEx::mouseMoveEvent(QMouseEvent* e)
{
    // Pans only while the left button is held, in a window, zoomed past 1, with a picture loaded
    // and drag on.
    if (!m_bPressing || m_bIsFullScreen || m_dZoom <= 1 || !m_bHasImage || !m_bDrag)
        return;
    const QPointF at = e->localPos();
    // Positions outside the widget are ignored, so the drag offset keeps its last inside value.
    if (at.x() < 0 || at.y() < 0 || at.x() > width() || at.y() > height())
        return;
    m_ptDrag = at;
    // The offset is measured from the press point; paint subtracts it from the view offset, so the
    // picture follows the cursor.
    m_nDragX = static_cast<int>(m_ptDrag.x() - m_ptPress.x());
    m_nDragY = static_cast<int>(m_ptDrag.y() - m_ptPress.y());
    if (m_pEvent)
        m_pEvent->PICTRL_DragEvent(Id(), 0, m_nDragX, m_nDragY);
    update();
}

void CSFQTPictureCtrlEx::mouseReleaseEvent(QMouseEvent* e)
{
    // m_ptDrag moves only during a pan, so a plain click leaves it equal to the press point and
    // commits nothing.
    if (m_bPressing && !m_bIsFullScreen && m_ptDrag != m_ptPress) {
        m_bViewMoved = true;
        // Moving the cursor right lowers the offset; the result is then clamped to 0 through
        // zoom*w - w. At w 400 and zoom 2, a view of 350 dragged 100 to the left becomes 450,
        // which clamps to 400.
        m_nViewX -= static_cast<int>(m_ptDrag.x() - m_ptPress.x());
        m_nViewY -= static_cast<int>(m_ptDrag.y() - m_ptPress.y());
        const double w = width(), h = height();
        m_nViewX = std::max(0, m_nViewX);
        m_nViewY = std::max(0, m_nViewY);
        if (w + m_nViewX > m_dZoom * w)
            m_nViewX = static_cast<int>(m_dZoom * w - w);
        if (h + m_nViewY > m_dZoom * h)
            m_nViewY = static_cast<int>(m_dZoom * h - h);
        // The live offset is folded into the view offset, so it must be reset or paint would apply
        // it twice.
        m_nDragX = m_nDragY = 0;
        if (m_pEvent)
            m_pEvent->PICTRL_SetShowXY(Id(), 0, m_nViewX, m_nViewY);
        m_ptPress = m_ptDrag = e->localPos();
    }
    m_bPressing = false;
}

void CSFQTPictureCtrlEx::wheelEvent(QWheelEvent* e)
{
    if (m_bIsFullScreen || !m_bHasImage)
        return;
    const QPointF at = e->position();
    // At zoom 1 the raw widget position is used as the zoom point. After a pan the point is
    // recomputed through WidgetToImage; otherwise the previous point is kept.
    if (m_dZoom == 1)
        m_ptZoom = at;
    if (m_bViewMoved) {
        m_bViewMoved = false;
        m_ptZoom = WidgetToImage(at);
    }
    // Each wheel event moves exactly one step whatever its size, and a zero vertical delta counts
    // as a step out.
    const int zoom = static_cast<int>(m_dZoom) + (e->angleDelta().y() > 0 ? 1 : -1);
    // A step outside 1 to 20 is dropped without a callback.
    if (zoom < 1 || zoom > kMaxZoom)
        return;
    m_dZoom = zoom;
    if (m_pEvent)
        m_pEvent->PICTRL_WheelEvent(Id(), 0, zoom, m_ptZoom);
    // The zoomed copy is rebuilt on the next paint, not here.
    m_bRescale = true;
    update();
}

// setCurrentPos, addPos, deletePos, clearPos, setPos, drawPoint and the set* view methods apply
// outside changes without calling back into m_pEvent.
void CSFQTPictureCtrlEx::setCurrentPos(QPointF p)
{
    m_ptCurrent = m_ptSent = p;
    update();
}

void CSFQTPictureCtrlEx::addPos(QPointF p)
{
    m_points.append(p);
    update();
}

// Removes only the first point that matches within floating-point tolerance.
void CSFQTPictureCtrlEx::deletePos(QPointF p)
{
    for (int i = 0; i < m_points.size(); ++i) {
        if (qFuzzyCompare(m_points[i].x(), p.x()) && qFuzzyCompare(m_points[i].y(), p.y())) {
            m_points.removeAt(i);
            update();
            return;
        }
    }
}

// (-1, -1) is the value paint treats as no sent point.
void CSFQTPictureCtrlEx::clearPos()
{
    m_ptCurrent = m_ptSent = QPointF(-1, -1);
    m_points.clear();
    update();
}

// Replaces the list without calling update(), so the change appears at the next repaint, for
// example after refresh().
void CSFQTPictureCtrlEx::setPos(QVector<QPointF> points)
{
    m_points = points;
}

void CSFQTPictureCtrlEx::drawPoint(QPointF p)
{
    m_ptSent = p;
    update();
}

void CSFQTPictureCtrlEx::setScaleValue(int zoom, QPointF point)
{
    if (!m_bHasImage)
        return;
    m_bRescale = true;
    m_ptZoom = point;
    m_dZoom = zoom;
    update();
}

void CSFQTPictureCtrlEx::setMovedXY(int dx, int dy)
{
    if (!m_bHasImage)
        return;
    m_nDragX = dx;
    m_nDragY = dy;
    update();
}

// Marks the view as moved, so the next wheel event takes its zoom point from the cursor.
void CSFQTPictureCtrlEx::setShowXY(int x, int y)
{
    if (!m_bHasImage)
        return;
    m_nViewX = x;
    m_nViewY = y;
    m_bViewMoved = true;
    m_nDragX = m_nDragY = 0;
    update();
}

void CSFQTPictureCtrlEx::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_image.isNull()) {
        // With m_bWheel off, or in full screen, the original picture is stretched over the widget
        // and zoom state is ignored.
        if (!m_bWheel || m_bIsFullScreen) {
            p.drawPixmap(rect(), m_image);
        } else {
            if (m_bRescale && m_nImageW > 0 && m_nImageH > 0) {
                m_bRescale = false;
                const int z = static_cast<int>(m_dZoom);
                m_zoomed = m_image.scaled(z * m_nImageW, z * m_nImageH, Qt::KeepAspectRatio, Qt::FastTransformation);
                // The zoom point keeps its place on the screen.
                m_nViewX = std::max(0, static_cast<int>(m_zoomed.width() * m_ptZoom.x() / m_nImageW - m_ptZoom.x()));
                // View offset = zoomed position of the zoom point minus its widget position. For a
                // 400-wide picture at zoom 3 with zoom point x = 100, that is 1200*100/400 - 100 =
                // 200.
                m_nViewY =
                    std::max(0, static_cast<int>(m_zoomed.height() * m_ptZoom.y() / m_nImageH - m_ptZoom.y()));
            }
            // The source window has the original picture's size and sits at the view offset minus
            // the drag. It is pulled back inside the zoomed copy: a left of 900 in a 1200-wide
            // copy of a 400 picture moves to 800.
            QRect source(std::max(0, m_nViewX - m_nDragX), std::max(0, m_nViewY - m_nDragY), m_nImageW, m_nImageH);
            if (source.right() >= m_zoomed.width())
                source.moveRight(m_zoomed.width() - 1);
            if (source.bottom() >= m_zoomed.height())
                source.moveBottom(m_zoomed.height() - 1);
            source.moveLeft(std::max(0, source.left()));
            source.moveTop(std::max(0, source.top()));
            p.drawPixmap(rect(), m_zoomed, source);
        }
        // Each mark is a 10x10 outline square centred on the point's widget position.
        auto marker = [&](const QPointF& at) {
            const QPointF w = ImageToWidget(at);
            p.drawRect(static_cast<int>(w.x() - 5), static_cast<int>(w.y() - 5), 10, 10);
        };
        if (m_bHasImage) {
            p.setBrush(Qt::NoBrush);
            for (int i = 0; i < m_points.size(); ++i) {
                // When not drawing, the last marked point is red and the rest are blue. While
                // drawing they are all blue, and the current point gets a thin red square.
                const bool lastRed = !m_bDraw && i == m_points.size() - 1;
                p.setPen(lastRed ? QColor(255, 0, 0) : QColor(0, 0, 255));
                marker(m_points[i]);
            }
            if (m_bDraw) {
                p.setPen(QColor(255, 0, 0));
                marker(m_ptCurrent);
            }
            // The last sent point is drawn with a 3-pixel red pen.
            if (m_ptSent != QPointF(-1, -1)) {
                p.setPen(QPen(QColor(255, 0, 0), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
                marker(m_ptSent);
            }
        }
    }
    // The label text is drawn last, over the picture and the marks.
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), kCentred, text());
}
