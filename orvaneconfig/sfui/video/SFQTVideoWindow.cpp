/*
 * Builds a grid video control out of Qt widgets: CSFQTVideoWindow keeps a layout of slots and
 * makes one sub-window for each cell of its row-by-column capacity, and each sub-window wraps a
 * play surface that draws RGB32 frames. The control paints splitters and the focus frame, moves
 * one shared bar of close, snap, property and record buttons onto the slot under the pointer, and
 * turns mouse and wheel input into focus changes, slot exchanges, drags and zooms, reporting them
 * to the ISFVideoWindowEvent sink. Zoom works in two ways: the play surface can grow past its
 * fitted rect inside the sub-window (ZoomSurface, FrameZoom), or the surface can crop the frame
 * through its source rect (ZoomSource). The bar and the sub-windows exist only after the first
 * Create in video mode.
 */
#include "video/SFQTVideoWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "SFFactory.h"
#include "backend/SFQtProcess.h"
#include "controls/SFControlKit.h"
#include "controls/SFQTButton.h"
#include "controls/SFQTRadioBox.h"

namespace {

// Control ids of the bar buttons; BarButton maps each id back to its widget.
enum { kCloseId = 1000, kSnapId = 1001, kRecordId = 1002, kPropertyId = 1003 };
// kBarHeight is the strip a play surface gives up while the bar sits on its sub-window, kZoomStep
// the pixels per wheel step, and kMinZoomSide the smallest side a zoom rect may have.
const int kBarHeight = 24;
const int kZoomStep = 20;
const int kMinZoomSide = 10;

// The widget's own rect at origin 0,0, used for painting and for fitting children.
QRect AreaOf(const QWidget* w)
{
    return QRect(0, 0, w->width(), w->height());
}

// Rectangle between two points, corners included.
QRect Between(const QPoint& a, const QPoint& b)
{
    // normalized() swaps the corners, so a drag up or to the left still gives a positive size.
    return QRect(a, b).normalized();
}

// A zero or negative side means no aspect is set, and callers then fall back to the frame or
// surface size.
bool HasAspect(const QSize& aspect)
{
    return aspect.width() > 0 && aspect.height() > 0;
}

// Widens or heightens r about its centre to the aspect w:h.
QRect ToAspect(const QRect& r, const QSize& aspect, bool widen)
{
    // The two cross products are taken in 64 bits so large sides times aspect terms cannot
    // overflow int.
    const QPoint c = r.center();
    QSize s = r.size();
    const long long wTimesH = static_cast<long long>(s.width()) * aspect.height();
    const long long hTimesW = static_cast<long long>(s.height()) * aspect.width();
    // With widen true the short side grows; with widen false the long side shrinks. Example:
    // 100x100 to 4:3 with widen true gives 133x100, with widen false 100x75.
    if ((wTimesH < hTimesW) == widen)
        s.setWidth(static_cast<int>(static_cast<long long>(s.height()) * aspect.width() / aspect.height()));
    else
        s.setHeight(static_cast<int>(static_cast<long long>(s.width()) * aspect.height() / aspect.width()));
    // moveCenter keeps the result centred where the input was.
    QRect out(QPoint(0, 0), s);
    out.moveCenter(c);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// CSFQTVideoWindowPlayWnd

CSFQTVideoWindowPlayWnd::CSFQTVideoWindowPlayWnd(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("VideoWindow_PlayWnd"));
    setMouseTracking(true); // moves go on to the control, which places the bar
}

// Letterboxes the aspect into area. Example: 4:3 in 400x200 gives h = 300, which is more than 200,
// so w = 4*200/3 = 266 and the fit is 266x200 set (400-266)/2 = 67 pixels from the left.
void CSFQTVideoWindowPlayWnd::FitInto(const QRect& area)
{
    // The whole area is kept as well, because FrameZoom centres on it.
    m_home = area;
    QRect fit = area;
    if (HasAspect(m_aspect) && area.width() > 0 && area.height() > 0) {
        const int h = static_cast<int>(static_cast<long long>(m_aspect.height()) * area.width() / m_aspect.width());
        if (h > area.height()) {
            const int w =
                static_cast<int>(static_cast<long long>(m_aspect.width()) * area.height() / m_aspect.height());
            fit = QRect(area.x() + (area.width() - w) / 2, area.y(), w, area.height());
        } else {
            fit = QRect(area.x(), area.y() + (area.height() - h) / 2, area.width(), h);
        }
    }
    m_fit = fit;
    QRect g = geometry();
    // A zoomed surface that is still wider than the new fit keeps its geometry; otherwise the zoom
    // flag is dropped and the fit is used, and in both cases CoverFit pulls it over the fit.
    if (!(m_zoomed && g.width() > fit.width())) {
        m_zoomed = false;
        g = fit;
    }
    setGeometry(CoverFit(g));
}

void CSFQTVideoWindowPlayWnd::ResetToFit()
{
    m_zoomed = false;
    setGeometry(m_fit);
}

// Moves g without resizing so that it covers every side of m_fit; when g is smaller than m_fit the
// right and bottom checks run last and win.
QRect CSFQTVideoWindowPlayWnd::CoverFit(QRect g) const
{
    if (g.left() > m_fit.left())
        g.moveLeft(m_fit.left());
    if (g.right() < m_fit.right())
        g.moveRight(m_fit.right());
    if (g.top() > m_fit.top())
        g.moveTop(m_fit.top());
    if (g.bottom() < m_fit.bottom())
        g.moveBottom(m_fit.bottom());
    return g;
}

// Turning video off drops the picture and resets the crop to the widget's own rect, so paintEvent
// falls back to colour and background.
void CSFQTVideoWindowPlayWnd::SetVideo(bool on)
{
    m_video = on;
    if (on) {
        m_renderType = RDT_DRAW;
    } else {
        m_renderType = RDT_NONE;
        m_source = AreaOf(this);
        m_hasPicture = false;
        m_picture = QImage();
    }
    update();
}

// data must hold height rows of width*4 bytes. The crop resets to the whole frame only on the
// first frame or on a size change, so a ZoomSource crop lasts across later frames of the same
// size.
void CSFQTVideoWindowPlayWnd::Render(const unsigned char* data, int type, int width, int height)
{
    if (!m_hasPicture || width != m_picWidth || height != m_picHeight) {
        m_picWidth = width;
        m_picHeight = height;
        m_source = QRect(0, 0, width, height);
    }
    m_renderType = type;
    // The image is only reallocated when the frame size changes.
    if (m_picture.width() != width || m_picture.height() != height)
        m_picture = QImage(width, height, QImage::Format_RGB32);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(m_picture.scanLine(y), data + rowBytes * static_cast<size_t>(y), rowBytes);
    m_hasPicture = true;
    // RDT_STORE keeps the frame without repainting.
    if (type != RDT_STORE) {
        // A frame to draw now brings painting back after a click or zoom turned it off.
        setUpdatesEnabled(true);
        update();
    }
}

// A positive direction grows the source rect (zoom out) and a negative one shrinks it; fx and fy
// (0 to 1) split the step so the point under the pointer moves least. Example: fx 0.25 with dw 20
// moves the left edge 5 and the right edge 15.
void CSFQTVideoWindowPlayWnd::ZoomSource(int direction, double fx, double fy)
{
    if (m_picWidth <= 0 || m_picHeight <= 0)
        return; // no frame yet
    // Stops once either side is below kMinZoomSide.
    if (m_source.width() <= kMinZoomSide - 1 || m_source.height() <= kMinZoomSide - 1)
        return;
    const QSize aspect = HasAspect(m_aspect) ? m_aspect : QSize(m_picWidth, m_picHeight);
    const int dw = kZoomStep;
    // dh follows the aspect: with 4:3, 20*3/4 = 15.
    const int dh = static_cast<int>(static_cast<long long>(kZoomStep) * aspect.height() / aspect.width());
    const int leftPart = static_cast<int>(std::lround(dw * fx));
    const int topPart = static_cast<int>(std::lround(dh * fy));
    const int sign = direction > 0 ? 1 : -1;
    QRect r = m_source;
    r.setLeft(r.left() - sign * leftPart);
    r.setRight(r.right() + sign * (dw - leftPart));
    r.setTop(r.top() - sign * topPart);
    r.setBottom(r.bottom() + sign * (dh - topPart));
    if (r.width() < kMinZoomSide || r.height() < kMinZoomSide)
        return;
    // A rect larger than the frame on either side snaps back to the whole frame.
    if (r.width() > m_picWidth || r.height() > m_picHeight) {
        m_source = QRect(0, 0, m_picWidth, m_picHeight);
    } else {
        // Otherwise the rect is trimmed to the aspect and shifted, not shrunk, into the frame's
        // pixel range.
        r = ToAspect(r, aspect, false);
        if (r.left() < 0)
            r.moveLeft(0);
        if (r.right() > m_picWidth - 1)
            r.moveRight(m_picWidth - 1);
        if (r.top() < 0)
            r.moveTop(0);
        if (r.bottom() > m_picHeight - 1)
            r.moveBottom(m_picHeight - 1);
        m_source = r;
    }
    update();
}

void CSFQTVideoWindowPlayWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Draws the cropped frame only in video mode with a picture and RDT_DRAW; video without a
    // drawable frame is black.
    if (m_video && m_hasPicture && m_renderType == RDT_DRAW) {
        p.drawImage(AreaOf(this), m_picture, m_source);
        return;
    }
    if (m_video) {
        p.fillRect(AreaOf(this), Qt::black);
        return;
    }
    // Outside video mode: the sub-window colour with the shared background image centred.
    p.fillRect(AreaOf(this), m_colour);
    if (m_background && !m_background->isNull())
        p.drawPixmap((width() - m_background->width()) / 2, (height() - m_background->height()) / 2, *m_background);
}

// Presses, releases and the wheel go on to the sub-window and the control.
void CSFQTVideoWindowPlayWnd::mousePressEvent(QMouseEvent* e)
{
    // Painting stops on any press or release; the next Render that is not RDT_STORE turns it back
    // on.
    setUpdatesEnabled(false);
    if (e->button() == Qt::LeftButton && width() > 0 && height() > 0) {
        // The press is turned into frame pixels. Example: x 100 on a 200-wide surface with a
        // 640-wide frame gives 320.
        m_pressPicture = QPoint(static_cast<int>(static_cast<long long>(e->pos().x()) * m_picWidth / width()),
                                static_cast<int>(static_cast<long long>(e->pos().y()) * m_picHeight / height()));
    } else if (e->button() == Qt::RightButton) {
        // A right press resets the crop to the whole frame; with updates off it shows once
        // painting resumes.
        m_source = QRect(0, 0, m_picWidth, m_picHeight);
    }
    m_pressed = true;
    // ignore() lets Qt pass the press on to the parent widgets.
    e->ignore();
}

void CSFQTVideoWindowPlayWnd::mouseReleaseEvent(QMouseEvent* e)
{
    setUpdatesEnabled(false);
    m_pressed = false;
    e->ignore();
}

void CSFQTVideoWindowPlayWnd::wheelEvent(QWheelEvent* e)
{
    const int delta = e->angleDelta().y();
    // A backward wheel turn (negative delta) grows the source rect, which zooms out.
    if (delta != 0 && width() > 0 && height() > 0) {
        const QPointF at = e->position();
        ZoomSource(delta < 0 ? 1 : -1, std::clamp(at.x() / width(), 0.0, 1.0),
                   std::clamp(at.y() / height(), 0.0, 1.0));
    }
    e->ignore();
}

// ---------------------------------------------------------------------------
// CSFQTVideoWindowSubWnd

CSFQTVideoWindowSubWnd::CSFQTVideoWindowSubWnd(QWidget* parent, int id)
    : QWidget(parent), m_id(id), m_play(new CSFQTVideoWindowPlayWnd(this))
{
    // Tracking lets moves without a pressed button reach the control.
    setMouseTracking(true);
}

void CSFQTVideoWindowSubWnd::PlaceOn(const QRect& slot)
{
    m_slot = slot;
    // Inset by 2 pixels on each side and clamped at 0, so an empty slot gives a zero-size window;
    // the play surface is then refitted.
    setGeometry(slot.left() + 2, slot.top() + 2, std::max(0, slot.width() - 4), std::max(0, slot.height() - 4));
    m_play->FitInto(AreaOf(this));
}

void CSFQTVideoWindowSubWnd::SetColour(const QColor& c)
{
    m_colour = c;
    m_play->SetColour(c);
    update();
}

void CSFQTVideoWindowSubWnd::SetVideo(bool on)
{
    m_video = on;
    m_play->SetVideo(on);
    update();
}

void CSFQTVideoWindowSubWnd::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(AreaOf(this), m_video ? QColor(Qt::black) : m_colour);
}

// ---------------------------------------------------------------------------
// CSFQTVideoWindow

CSFQTVideoWindow::CSFQTVideoWindow(int mode, ISFVideoWindowEvent* sink, int rows, int columns)
    : QWidget(nullptr),
      CSFVideoWindow(sink),
      m_mode(static_cast<VIDEOWINDOWMODE>(mode)),
      m_layout(1, 1, QSize(400, 300)),
      m_capacityRows(std::max(0, rows)),
      m_capacityColumns(std::max(0, columns)),
      m_colours{QColor(54, 62, 77),  QColor(53, 59, 72),  QColor(250, 0, 0),
                QColor(88, 111, 27), QColor(0, 250, 0), QColor(70, 152, 237)}
{
    setMouseTracking(true);
    // Queued, so the OnLayoutChanged sent after a resize reaches the sink on a later pass of the
    // event loop.
    connect(this, &CSFQTVideoWindow::LayoutChanged, this, &CSFQTVideoWindow::CastLayoutChangedEvent,
            Qt::QueuedConnection);
}

CSFQTVideoWindow::~CSFQTVideoWindow()
{
    delete m_close;
    delete m_snap;
    delete m_property;
    delete m_record;
    for (auto& s : m_subWindows)
        delete s.second;
}

// The RECT is taken as inclusive: the layout gets right-left by bottom-top, and the widget one
// pixel more each way.
int CSFQTVideoWindow::Create(const wchar_t* text, const RECT& rect, void* parent, unsigned id)
{
    setParent(static_cast<QWidget*>(parent));
    const int spaceW = rect.right - rect.left;
    const int spaceH = rect.bottom - rect.top;
    if (m_layout.GetSize() != QSize(spaceW, spaceH))
        m_layout.SetSize(spaceW, spaceH);
    setWindowTitle(SFWideToQString(text));
    setGeometry(rect.left, rect.top, spaceW + 1, spaceH + 1);
    m_id = static_cast<int>(id);
    m_recordStates.clear();
    // Outside video mode, or once m_close exists, it stops here; m_close serves as the made-once
    // flag.
    if (!VideoMode() || m_close)
        return 1; // the bar and the sub-windows are made once

    const RECT buttonRect = {0, 0, m_buttonSize.width(), m_buttonSize.height()};
    // The bar stays hidden until the pointer brings it to a sub-window.
    auto makeButton = [&](unsigned buttonId, void (CSFQTVideoWindow::*slot)()) {
        auto* b = new CSFQTButton(nullptr);
        b->Create(L"", 0, buttonRect, this, buttonId);
        connect(b, &QPushButton::clicked, this, slot);
        b->installEventFilter(this);
        return b;
    };
    m_close = makeButton(kCloseId, &CSFQTVideoWindow::OnBnClickedVideoClose);
    m_snap = makeButton(kSnapId, &CSFQTVideoWindow::OnBnClickedVideoSnap);
    m_property = makeButton(kPropertyId, &CSFQTVideoWindow::OnBnClickedVideoProperty);
    m_record = new CSFQTRadioBox(this);
    m_record->Create(L"", 0, buttonRect, this, kRecordId);
    m_record->installEventFilter(this);

    // One sub-window per capacity cell, at positions 0 to total-1; those without a layout slot get
    // an empty slot and stay hidden.
    const int total = m_capacityRows * m_capacityColumns;
    const auto& windows = m_layout.Windows();
    for (int i = 0; i < total; ++i) {
        auto* sub = new CSFQTVideoWindowSubWnd(this, i);
        sub->SetColour(m_colours[0]);
        sub->Play()->SetAspect(4, 3);
        // Each surface holds a pointer to m_background, so an image loaded later by SetSkin shows
        // on every surface at its next paint.
        sub->Play()->SetBackground(&m_background);
        m_subWindows[i] = sub;
        auto it = windows.find(i);
        if (it != windows.end()) {
            sub->PlaceOn(it->second);
            sub->show();
        } else {
            sub->PlaceOn(QRect());
            sub->hide();
        }
    }
    return 1;
}

// Style slots: 0 background, 1 to 9 three images each for close, snap and property, 10 and 11 the
// record images, 12 the button size, 13 to 18 the six colours, 19 and 20 the bar and dash
// thickness; nValue[0] and nValue[1] give the zoom limit.
int CSFQTVideoWindow::SetSkin(ImageVideoWindowStyle* style)
{
    if (!style)
        return 0;
    const ImageVideoWindowStyle& s = *style;
    m_background = s[0].empty() ? QPixmap() : SFLoadSkinPixmap(s[0]);
    for (int i = 0; i < 6; ++i)
        m_colours[i] = SFParseSkinColor(s[13 + i]);
    m_barThickness = QString::fromStdWString(s[19]).toInt();
    m_dashThickness = QString::fromStdWString(s[20]).toInt();
    m_zoomLimit = QSize(s.nValue[0], s.nValue[1]);
    for (auto& sub : m_subWindows)
        sub.second->SetColour(m_colours[0]);
    // The buttons are null until Create has run in video mode, hence the checks.
    if (VideoMode()) {
        m_buttonSize = SFParseSkinSize(s[12]);
        CSFQTButton* buttons[3] = {m_close, m_snap, m_property};
        for (int b = 0; b < 3; ++b) {
            ImageButtonStyle images;
            for (int k = 0; k < 3; ++k)
                images[k] = s[1 + 3 * b + k];
            images[3] = images[0]; // disabled looks normal
            if (buttons[b]) {
                buttons[b]->SetSkin(&images);
                buttons[b]->resize(m_buttonSize);
            }
        }
        if (m_record) {
            ImageRadioBox images;
            for (int k : {0, 1, 2, 6})
                images[k] = s[10];
            for (int k : {3, 4, 5, 7})
                images[k] = s[11];
            m_record->SetSkin(&images);
            m_record->resize(m_buttonSize);
        }
    }
    update();
    return 0;
}

void CSFQTVideoWindow::ShowWindow(int show)
{
    setVisible(show != 0);
}

void CSFQTVideoWindow::MoveWindow(RECT* rect)
{
    if (rect)
        setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
}

void CSFQTVideoWindow::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
}

int CSFQTVideoWindow::SetRows(int rows)
{
    // The sink hears of a change only when the layout accepts the new row count.
    if (!m_layout.SetRows(rows))
        return 0;
    if (m_pEvent)
        m_pEvent->OnLayoutChanged();
    update();
    return 1;
}

int CSFQTVideoWindow::SetColumns(int columns)
{
    if (!m_layout.SetColumns(columns))
        return 0;
    if (m_pEvent)
        m_pEvent->OnLayoutChanged();
    update();
    return 1;
}

void CSFQTVideoWindow::SetSubWinProportion(int w, int h)
{
    for (auto& s : m_subWindows) {
        s.second->Play()->SetAspect(w, h);
        s.second->Play()->FitInto(AreaOf(s.second));
    }
}

// Walks the sub-windows in position order; at the first one without a slot it hides that one and
// stops, and SetLayout hides the higher positions itself.
void CSFQTVideoWindow::PlaceSubWindows()
{
    const auto& windows = m_layout.Windows();
    for (auto& s : m_subWindows) {
        auto it = windows.find(s.first);
        if (it == windows.end()) {
            s.second->hide();
            break;
        }
        s.second->PlaceOn(it->second);
        s.second->show();
    }
}

int CSFQTVideoWindow::SetLayout(const char* text)
{
    for (auto& s : m_subWindows) {
        // Only the first maximised sub-window found is cleared.
        if (s.second->IsMaximised()) {
            s.second->ClearMaximised();
            break;
        }
    }
    const int oldCount = m_layout.GetCount();
    // The space is saved before the new text is read and set again after, so a new layout keeps
    // the control's current size.
    const QSize space = m_layout.GetSize();
    if (text)
        m_layout.FromString(QString::fromUtf8(text)); // a refused text keeps the layout
    if (!m_layout.SetSize(space.width(), space.height()))
        m_layout.RebuildWindows();
    if (VideoMode()) {
        PlaceSubWindows();
        const int newCount = m_layout.GetCount();
        for (int p = oldCount - 1; p >= newCount; --p) {
            if (CSFQTVideoWindowSubWnd* sub = SubWindowAt(p))
                sub->hide();
        }
        // When the focused position no longer exists, focus goes to the sub-window at position 0.
        if (m_focused >= newCount && SubWindowAt(0))
            SetFocusSubWin(SubWindowAt(0)->Id());
    }
    if (m_pEvent)
        m_pEvent->OnLayoutChanged();
    update();
    return 1;
}

int CSFQTVideoWindow::GetLayout(char* buffer, int size)
{
    QString text;
    m_layout.ToString(text);
    const QByteArray bytes = text.toUtf8();
    // The buffer must hold the text and a terminator, so a 10-byte text needs a size of 11; a
    // short buffer gets nothing and 0 is returned.
    if (!buffer || size < bytes.size() + 1)
        return 0;
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(bytes.size()));
    buffer[bytes.size()] = '\0';
    return 1;
}

int CSFQTVideoWindow::SetDefaultLayout(DEFAULT_LAYOUT preset)
{
    const char* text = GetDefaultLayout(preset);
    return text ? SetLayout(text) : 0;
}

CSFQTVideoWindowSubWnd* CSFQTVideoWindow::SubWindowAt(int position) const
{
    auto it = m_subWindows.find(position);
    return it != m_subWindows.end() ? it->second : nullptr;
}

QWidget* CSFQTVideoWindow::BarButton(int controlId) const
{
    switch (controlId) {
    case kCloseId:
        return m_close;
    case kSnapId:
        return m_snap;
    case kRecordId:
        return m_record;
    case kPropertyId:
        return m_property;
    default:
        return nullptr;
    }
}

HWND__* CSFQTVideoWindow::GetSubWinHandle(int index)
{
    // Only positions inside the current layout count; winId gives the play surface a native window
    // if it has none.
    CSFQTVideoWindowSubWnd* sub = index < m_layout.GetCount() ? SubWindowAt(index) : nullptr;
    return sub ? reinterpret_cast<HWND__*>(sub->Play()->winId()) : nullptr;
}

int CSFQTVideoWindow::GetCurrentSubWinIndex()
{
    // -1 when the focused position lies outside the current layout.
    return m_focused < m_layout.GetCount() ? m_focused : -1;
}

int CSFQTVideoWindow::GetSubWinID(int index)
{
    CSFQTVideoWindowSubWnd* sub = VideoMode() ? SubWindowAt(index) : nullptr;
    return sub ? sub->Id() : -1;
}

int CSFQTVideoWindow::PositionOfId(int id) const
{
    for (const auto& s : m_subWindows) {
        // Positions beyond the layout count are skipped, so the id of a sub-window not in the
        // layout gives -1.
        if (s.first < m_layout.GetCount() && s.second->Id() == id)
            return s.first;
    }
    return -1;
}

int CSFQTVideoWindow::GetSubWinIndexFromID(int id)
{
    return VideoMode() ? PositionOfId(id) : -1;
}

void CSFQTVideoWindow::SetSubWinVideo(int index, int on)
{
    CSFQTVideoWindowSubWnd* sub = VideoMode() ? SubWindowAt(index) : nullptr;
    if (sub)
        sub->SetVideo(on != 0);
}

void CSFQTVideoWindow::SetSubWinVideoByID(int id, int on)
{
    if (VideoMode())
        SetSubWinVideo(PositionOfId(id), on);
}

void CSFQTVideoWindow::GetFrameOSDRect(RECT& rect)
{
    rect = SFQRectToRect(m_drawn);
}

void CSFQTVideoWindow::SetSubWinRecordState(int id, int state)
{
    // A nonzero state is stored per id and zero removes it; MoveBar reads this map to set the
    // record button.
    if (state == 0)
        m_recordStates.erase(id);
    else
        m_recordStates[id] = state;
    if (m_record)
        m_record->SetCheck(state);
}

void CSFQTVideoWindow::ResetSubWinSizeToMin(int index)
{
    CSFQTVideoWindowSubWnd* sub = index >= 0 ? SubWindowAt(index) : nullptr;
    if (sub)
        sub->Play()->ResetToFit();
}

void CSFQTVideoWindow::ResetSubWinSizeToMinByID(int id)
{
    if (VideoMode())
        ResetSubWinSizeToMin(PositionOfId(id));
}

int CSFQTVideoWindow::SetFocusSubWin(int id)
{
    const int position = PositionOfId(id);
    // Returns 0 for an unknown id, a position outside the layout, or the already focused one.
    if (position < 0 || position >= m_layout.GetCount() || position == m_focused)
        return 0;
    FocusPosition(position);
    return 1;
}

void CSFQTVideoWindow::FocusPosition(int position)
{
    const auto& windows = m_layout.Windows();
    // Both the old and the new slot are repainted one pixel wider, matching the focus frame
    // paintEvent draws.
    for (int p : {m_focused, position}) {
        auto it = windows.find(p);
        if (it != windows.end())
            update(it->second.adjusted(-1, -1, 1, 1));
    }
    CSFQTVideoWindowSubWnd* old = SubWindowAt(m_focused);
    m_focused = position;
    if (m_pEvent)
        m_pEvent->OnFocusWndChanged(SubWindowAt(position)->Id(), old ? old->Id() : -1);
}

void CSFQTVideoWindow::SetActiveCheckMode(int on)
{
    m_activeCheck = on;
    if (on == 0)
        m_drawn = QRect(QPoint(0, 0), QPoint(0, 0));
}

void CSFQTVideoWindow::SetUpdatesEnabled(int index, bool on)
{
    CSFQTVideoWindowSubWnd* sub = VideoMode() ? SubWindowAt(index) : nullptr;
    if (sub)
        sub->Play()->setUpdatesEnabled(on);
}

void CSFQTVideoWindow::SetFocus(int index)
{
    setFocus();
    CSFQTVideoWindowSubWnd* sub = VideoMode() ? SubWindowAt(index) : nullptr;
    if (!sub)
        return;
    sub->setFocus();
    sub->Play()->setFocus();
    // Painting on the surface stays off until its next drawing frame.
    sub->Play()->setUpdatesEnabled(false);
}

int CSFQTVideoWindow::RenderSubWin(int id, unsigned char* data, RENDER_DATA_TYPE type, int width, int height)
{
    CSFQTVideoWindowSubWnd* sub = nullptr;
    // Searches every sub-window by id, hidden ones included; the last match wins.
    for (const auto& s : m_subWindows) {
        if (s.second->Id() == id)
            sub = s.second;
    }
    if (!sub || width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide)
        return 0;
    // Null data with a valid size still returns 1 without drawing.
    if (data)
        sub->Play()->Render(data, type, width, height);
    return 1;
}

int CSFQTVideoWindow::PositionAt(const QPoint& p) const
{
    for (const auto& s : m_subWindows) {
        // Matches the layout slot, not the 2-pixel-inset sub-window, so border pixels count too.
        if (s.second->isVisible() && s.second->Slot().contains(p))
            return s.first;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Bar buttons

void CSFQTVideoWindow::ButtonEvent(QWidget* button, void (ISFVideoWindowEvent::*event)(int, int))
{
    if (!m_pEvent || !button)
        return;
    // The slot is found from the button's position, that is, the slot the bar currently sits on.
    const int position = PositionAt(button->pos());
    if (position >= 0)
        (m_pEvent->*event)(position, SubWindowAt(position)->Id());
}

void CSFQTVideoWindow::OnBnClickedVideoClose()
{
    ButtonEvent(m_close, &ISFVideoWindowEvent::OnBnClickedVideoClose);
}

void CSFQTVideoWindow::OnBnClickedVideoSnap()
{
    ButtonEvent(m_snap, &ISFVideoWindowEvent::OnBnClickedVideoSnap);
}

void CSFQTVideoWindow::OnBnClickedVideoProperty()
{
    ButtonEvent(m_property, &ISFVideoWindowEvent::OnBnClickedVideoProperty);
}

void CSFQTVideoWindow::RADIO_OnClicked(int checked, int, POINT)
{
    if (!m_pEvent || !m_record)
        return;
    // Like the other bar buttons, the slot comes from where the record button sits.
    const int position = PositionAt(m_record->pos());
    if (position < 0)
        return;
    const int id = SubWindowAt(position)->Id();
    if (checked)
        m_recordStates[id] = 1;
    else
        m_recordStates.erase(id);
    m_pEvent->OnBnClickedVideoRecord(position, id, checked ? 1 : 0);
}

void CSFQTVideoWindow::CastLayoutChangedEvent()
{
    if (m_pEvent)
        m_pEvent->OnLayoutChanged();
}

bool CSFQTVideoWindow::eventFilter(QObject* watched, QEvent* e)
{
    // Returning true stops double-clicks on the bar buttons there.
    if (e->type() == QEvent::MouseButtonDblClick &&
        (watched == m_close || watched == m_snap || watched == m_property || watched == m_record))
        return true;
    return QWidget::eventFilter(watched, e);
}

void CSFQTVideoWindow::MoveBar(const QPoint& p)
{
    const int position = PositionAt(p);
    if (position < 0 || m_pressed || !m_close)
        return;
    CSFQTVideoWindowSubWnd* sub = SubWindowAt(position);
    const QRect slot = sub->Slot();
    // Buttons are laid out from the right. Example: slot right 399 with 20-pixel buttons puts
    // close at x 374, snap at 352 and property at 330, all 3 pixels below the slot top.
    const QPoint closeAt(slot.right() - m_buttonSize.width() - 5, slot.top() + 3);
    // No work when the bar is already shown at this slot.
    if (m_close->pos() == closeAt && m_close->isVisible())
        return;
    m_close->move(closeAt);
    m_snap->move(closeAt.x() - 2 - m_buttonSize.width(), closeAt.y());
    m_property->move(m_snap->x() - 2 - m_buttonSize.width(), closeAt.y());
    // With m_controlsVisible false the buttons are moved but not shown.
    if (!m_controlsVisible)
        return;
    m_record->SetCheck(m_recordStates.count(sub->Id()) ? 1 : 0);
    for (QWidget* b : {static_cast<QWidget*>(m_close), static_cast<QWidget*>(m_snap),
                       static_cast<QWidget*>(m_property)})
        b->show();
    for (QWidget* b : {static_cast<QWidget*>(m_close), static_cast<QWidget*>(m_snap),
                       static_cast<QWidget*>(m_property), static_cast<QWidget*>(m_record)})
        b->raise();
    // A surface with video is refitted below the 24-pixel bar strip, and the previous owner gets
    // its full area back; the sink hears of each change of bounds.
    if (sub->HasVideo()) {
        sub->Play()->FitInto(QRect(0, kBarHeight, sub->width(), std::max(0, sub->height() - kBarHeight)));
        if (m_pEvent)
            m_pEvent->OnSubWinBoundChanged(sub->Id());
    }
    if (m_barOwner && m_barOwner != sub) {
        m_barOwner->Play()->FitInto(AreaOf(m_barOwner));
        if (m_pEvent)
            m_pEvent->OnSubWinBoundChanged(m_barOwner->Id());
    }
    m_barOwner = sub;
}

void CSFQTVideoWindow::GiveBackBar()
{
    // The previous owner's surface is refitted to its whole sub-window, since the bar no longer
    // covers its top.
    for (QWidget* b : {static_cast<QWidget*>(m_close), static_cast<QWidget*>(m_snap),
                       static_cast<QWidget*>(m_property), static_cast<QWidget*>(m_record)}) {
        if (b)
            b->hide();
    }
    if (!m_barOwner)
        return;
    m_barOwner->Play()->FitInto(AreaOf(m_barOwner));
    if (m_pEvent)
        m_pEvent->OnSubWinBoundChanged(m_barOwner->Id());
    m_barOwner = nullptr;
}

// ---------------------------------------------------------------------------
// Painting, resizing and the mouse

void CSFQTVideoWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(AreaOf(this), m_colours[0]);
    const auto& selection = m_layout.Selection();
    for (const auto& s : m_layout.Splitters()) {
        const QRect& r = s.second.rect;
        if (r.isEmpty())
            continue;
        // Bit 0x10000 of the splitter key marks a vertical splitter; the selection uses the same
        // keys.
        const bool vertical = (s.first & 0x10000) != 0;
        const bool selected = selection.count(s.first) != 0;
        // Visible splitters are solid bars; hidden ones are drawn only outside video mode, as
        // 6-pixel dashes every 10 pixels. Example: length 25 gives dashes at 0, 10 and 20 of 6, 6
        // and 5 pixels.
        if (s.second.visible != 0) {
            const int t = m_barThickness;
            const QRect bar = vertical ? QRect(r.center().x() - t / 2, r.top(), t, r.height())
                                       : QRect(r.left(), r.center().y() - t / 2, r.width(), t);
            p.fillRect(bar, m_colours[selected ? 2 : 1]);
        } else if (!VideoMode()) {
            const int t = m_dashThickness;
            const QColor colour = m_colours[selected ? 4 : 3];
            const int length = vertical ? r.height() : r.width();
            for (int at = 0; at < length; at += 10) {
                const int dash = std::min(6, length - at);
                p.fillRect(vertical ? QRect(r.center().x() - t / 2, r.top() + at, t, dash)
                                    : QRect(r.left() + at, r.center().y() - t / 2, dash, t),
                           colour);
            }
        }
    }
    if (VideoMode()) {
        const auto it = m_layout.Windows().find(m_focused);
        CSFQTVideoWindowSubWnd* sub = SubWindowAt(m_focused);
        if (it != m_layout.Windows().end() && sub && m_focused < m_layout.GetCount()) {
            p.setBrush(m_colours[5]);
            // The rect is filled with colour 5, and the sub-window, inset 2 pixels, covers its
            // middle, so only a border shows.
            p.drawRect(sub->Slot().adjusted(-1, -1, 0, 0));
        }
    }
}

void CSFQTVideoWindow::resizeEvent(QResizeEvent*)
{
    // Nothing is done when SetSize returns false.
    if (!m_layout.SetSize(width(), height()))
        return;
    if (VideoMode())
        PlaceSubWindows();
    update();
    emit LayoutChanged();
}

// The rubber band runs from the press point to the current point in sub-window coordinates, is
// clipped to the play surface shrunk by cut pixels on each side, and is returned in play
// coordinates.
QRect CSFQTVideoWindow::DrawnRect(CSFQTVideoWindowPlayWnd* play, const QPoint& controlPoint, int cut) const
{
    const QWidget* sub = play->parentWidget();
    const QRect r = Between(m_zoomStart, sub->mapFrom(this, controlPoint));
    return r.intersected(play->geometry().adjusted(cut, cut, -cut, -cut)).translated(-play->pos());
}

void CSFQTVideoWindow::mousePressEvent(QMouseEvent* e)
{
    if (!VideoMode() || e->button() != Qt::LeftButton)
        return;
    if (m_dragMode)
        setCursor(Qt::ClosedHandCursor);
    m_pressedIndex = PositionAt(e->pos());
    m_pressed = true;
    CSFQTVideoWindowSubWnd* sub = SubWindowAt(m_pressedIndex);
    // The sink gets the press point in play coordinates only for a drag, frame zoom or active
    // check on a surface with video; otherwise 0,0.
    POINT stored = {0, 0};
    if (sub && sub->HasVideo()) {
        CSFQTVideoWindowPlayWnd* play = sub->Play();
        if (m_dragMode) {
            m_pressPoint = play->mapFrom(this, e->pos());
            stored = {m_pressPoint.x(), m_pressPoint.y()};
        }
        if (m_frameZoom || m_activeCheck) {
            m_zoomStart = sub->mapFrom(this, e->pos());
            m_pressPoint = play->mapFrom(this, e->pos());
            stored = {m_pressPoint.x(), m_pressPoint.y()};
        }
    }
    if (m_pEvent)
        m_pEvent->VideoWidow_OnLButtonDown(m_pressedIndex, sub ? sub->Id() : -1, stored);
}

// Repaints the union of the old and new selections only when the selection changed.
void CSFQTVideoWindow::EditMove(const QPoint& p)
{
    m_layout.SelectSplitterAt(p);
    QRegion region;
    for (const auto& s : m_layout.Selection())
        region += s.second;
    if (region != m_highlighted) {
        update(region + m_highlighted);
        m_highlighted = region;
    }
}

void CSFQTVideoWindow::mouseMoveEvent(QMouseEvent* e)
{
    if (!VideoMode()) {
        if (m_mode == VWM_EDIT_LAYOUT)
            EditMove(e->pos());
        return;
    }
    setCursor(!m_dragMode ? Qt::ArrowCursor : m_pressed ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    CSFQTVideoWindowSubWnd* focused = SubWindowAt(m_focused);
    // Drags and the rubber band only act when the press began on the focused sub-window.
    if (m_pressed && m_pressedIndex == m_focused && focused && focused->HasVideo()) {
        CSFQTVideoWindowPlayWnd* play = focused->Play();
        if (m_dragMode) {
            const QPoint offset = play->mapFrom(this, e->pos()) - m_pressPoint;
            // The surface moves with each move event, so mapFrom gives the offset since the last
            // move, and CoverFit keeps the fit covered.
            play->setGeometry(play->CoverFit(play->geometry().translated(offset)));
        }
        if (m_frameZoom || m_activeCheck)
            m_drawn = DrawnRect(play, e->pos(), 1);
    }
    MoveBar(e->pos());
}

void CSFQTVideoWindow::mouseReleaseEvent(QMouseEvent* e)
{
    if (!VideoMode()) {
        // In layout editing a left release toggles the splitter selection and reports a change
        // only when ToggleSelection accepts it.
        if (e->button() == Qt::LeftButton && m_mode == VWM_EDIT_LAYOUT && m_layout.ToggleSelection()) {
            if (m_pEvent)
                m_pEvent->OnLayoutChanged();
            update();
        }
        return;
    }
    // A right release resets the surface zoom of the sub-window under the pointer.
    if (e->button() == Qt::RightButton) {
        if (CSFQTVideoWindowSubWnd* sub = SubWindowAt(PositionAt(e->pos())))
            sub->Play()->ResetToFit();
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    if (m_dragMode)
        setCursor(Qt::OpenHandCursor);
    CSFQTVideoWindowSubWnd* focused = SubWindowAt(m_focused);
    // Frame zoom clears the band after zooming, while an active check without frame zoom keeps
    // m_drawn for GetFrameOSDRect.
    if ((m_frameZoom || m_activeCheck) && m_pressedIndex == m_focused && focused && focused->HasVideo()) {
        const QRect r = DrawnRect(focused->Play(), e->pos(), 0);
        if (m_frameZoom) {
            FrameZoom(focused->Play(), r);
            m_drawn = QRect(QPoint(0, 0), QPoint(0, 0));
        }
    }
    const int position = PositionAt(e->pos());
    CSFQTVideoWindowSubWnd* target = SubWindowAt(position);
    POINT at = {0, 0};
    if (target) {
        const QPoint p = target->Play()->mapFrom(this, e->pos());
        at = {p.x(), p.y()};
    }
    if (m_pEvent)
        m_pEvent->VideoWidow_OnLButtonUp(position, target ? target->Id() : -1, at);

    CSFQTVideoWindowSubWnd* dragged = SubWindowAt(m_pressedIndex);
    // Exchange swaps slots and map entries, so ids travel with their sub-windows while focus stays
    // with the position; a focus event names the new occupant.
    if (!m_frameZoom && m_exchange && !m_dragMode && dragged && target && position != m_pressedIndex) {
        const QRect draggedSlot = dragged->Slot();
        dragged->PlaceOn(target->Slot());
        target->PlaceOn(draggedSlot);
        m_subWindows[m_pressedIndex] = target;
        m_subWindows[position] = dragged;
        dragged->update();
        target->update();
        if (m_pEvent) {
            m_pEvent->OnSubWndExchanged(dragged->Id(), target->Id());
            if (position == m_focused)
                m_pEvent->OnFocusWndChanged(dragged->Id(), target->Id());
            if (m_pressedIndex == m_focused)
                m_pEvent->OnFocusWndChanged(target->Id(), dragged->Id());
        }
        update();
    } else if (position >= 0 && position == m_pressedIndex && position != m_focused &&
               position < m_layout.GetCount()) {
        FocusPosition(position);
    }
    // Press state is reset after every left release.
    m_pressedIndex = -1;
    m_pressPoint = QPoint();
    m_zoomStart = QPoint();
    m_pressed = false;
}

void CSFQTVideoWindow::wheelEvent(QWheelEvent* e)
{
    CSFQTVideoWindowSubWnd* sub = SubWindowAt(m_focused);
    const int delta = e->angleDelta().y();
    if (!VideoMode() || !m_pEvent || !sub || !sub->HasVideo() || delta == 0)
        return;
    CSFQTVideoWindowPlayWnd* play = sub->Play();
    ZoomSurface(play, delta > 0 ? 1 : -1, play->mapFrom(this, e->position().toPoint()));
}

// The step is larger along the longer side of the aspect. Example: 16:9 gives dh 20 and dw 20*16/9
// = 35.
void CSFQTVideoWindow::ZoomSurface(CSFQTVideoWindowPlayWnd* play, int direction, const QPoint& atPlay)
{
    // Painting stays off until the surface's next drawing frame, even when it returns at once.
    play->setUpdatesEnabled(false);
    const QRect g = play->geometry();
    if (g.width() <= 0 || g.height() <= 0)
        return;
    const QSize aspect = HasAspect(play->Aspect()) ? play->Aspect() : g.size();
    int dw = kZoomStep;
    int dh = kZoomStep;
    if (aspect.width() < aspect.height())
        dh = static_cast<int>(static_cast<long long>(kZoomStep) * aspect.height() / aspect.width());
    else
        dw = static_cast<int>(static_cast<long long>(kZoomStep) * aspect.width() / aspect.height());
    const int w = g.width() + direction * dw;
    const int h = g.height() + direction * dh;
    // Growth beyond m_zoomLimit is refused, and shrinking to the fit or below resets to the fit.
    if (direction > 0 && (w > m_zoomLimit.width() || h > m_zoomLimit.height()))
        return;
    const QRect fit = play->FitRect();
    if (direction < 0 && (w <= fit.width() || h <= fit.height())) {
        play->ResetToFit();
        return;
    }
    const double fx = std::clamp(static_cast<double>(atPlay.x()) / g.width(), 0.0, 1.0);
    const double fy = std::clamp(static_cast<double>(atPlay.y()) / g.height(), 0.0, 1.0);
    const QPoint pointer = g.topLeft() + atPlay;
    // Keeps the point under the pointer at the same fraction of the surface, then offsets by 15
    // and 20 pixels.
    const QRect next(static_cast<int>(std::lround(pointer.x() - fx * w)) + 15,
                     static_cast<int>(std::lround(pointer.y() - fy * h)) + 20, w, h);
    play->SetZoomed(true);
    play->setGeometry(play->CoverFit(next));
}

void CSFQTVideoWindow::FrameZoom(CSFQTVideoWindowPlayWnd* play, QRect r)
{
    // An invalid or empty zoom limit turns frame zoom off.
    if (r.width() < kMinZoomSide || r.height() < kMinZoomSide || !m_zoomLimit.isValid() || m_zoomLimit.isEmpty())
        return;
    const QSize surface = play->size();
    const QSize aspect = HasAspect(play->Aspect()) ? play->Aspect() : surface;
    r = ToAspect(r, aspect, true);
    const QSize fit = play->FitRect().size();
    // Scales so that r fills the fit. Example: fit and surface 400x300 with r 100x75 give
    // 1600x1200, and a limit of 800x600 gives s 0.5 and 800x600.
    double w = std::round(static_cast<double>(fit.width()) * surface.width() / r.width());
    double h = std::round(static_cast<double>(fit.height()) * surface.height() / r.height());
    if (w > m_zoomLimit.width() || h > m_zoomLimit.height()) {
        const double s = std::min(m_zoomLimit.width() / w, m_zoomLimit.height() / h);
        w = std::floor(w * s);
        h = std::floor(h * s);
    }
    const QPointF centre(r.center().x() * w / surface.width(), r.center().y() * h / surface.height());
    const QPoint home = play->HomeRect().center();
    // Places the surface so the scaled centre of r lands on the centre of m_home.
    const QRect next(static_cast<int>(std::lround(home.x() - centre.x())),
                     static_cast<int>(std::lround(home.y() - centre.y())), static_cast<int>(w),
                     static_cast<int>(h));
    play->SetZoomed(true);
    play->setGeometry(play->CoverFit(next));
}

void CSFQTVideoWindow::leaveEvent(QEvent*)
{
    // Leaving the control hides the bar and gives its owner the full area back.
    if (VideoMode())
        GiveBackBar();
}

// ---------------------------------------------------------------------------

CSFVideoWindow* CreateSFVideoWindow(int mode, ISFVideoWindowEvent* sink, int rows, int columns)
{
    // The caller takes ownership of the returned control.
    return new CSFQTVideoWindow(mode, sink, rows, columns);
}
