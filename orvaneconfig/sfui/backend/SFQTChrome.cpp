/*
 * Draws and drives the skinned chrome of a frameless Qt window. ApplySkin turns a DialogStyle into
 * owned pixmaps and a table of rectangles. Resize then moves the title strip and button places,
 * rebuilds the window image and sets the corner mask. Paint draws the buttons in their current
 * state into that image, and the image over the owner. Press, Move and Release track dragging and
 * button state and report the window action a release asks for.
 */
#include "SFQTChrome.h"

#include <algorithm>

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QObject>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>

#include "SFQtProcess.h"
#include "SFSkinPictures.h"
#include "SFStreamConvert.h"

using SF_SOFT_BASE::CSFStreamConvert;

// A null pointer gives an empty string without a conversion; other text goes through UTF-8.
QString SFWideToQString(const wchar_t* text)
{
    if (!text)
        return QString();
    CSFStreamConvert convert(text, SF_SOFT_BASE::SF_CP_UTF8);
    return SFUtf8ToQString(convert.GetMultiByte());
}

QString SFWideToQString(const std::wstring& text)
{
    return SFWideToQString(text.c_str());
}

// The result is a new QPixmap the caller deletes; an empty name returns null before any load.
QPixmap* SFLoadSkinPng(const std::wstring& name)
{
    if (name.empty())
        return nullptr;
    // Every dialog of a kind has the same frame and buttons: decoded once, shared.
    const QPixmap picture = SFLoadSkinPixmap(name);
    return picture.isNull() ? nullptr : new QPixmap(picture);
}

namespace {

// Where a system button's pictures are: its first image (normal, hover, pressed
// follow) and its first source rectangle.
struct ButtonParts {
    // Normal image index; hover and pressed follow at +1 and +2, as they do for the source pieces.
    int image;
    int source;
    int destination;
};

// Close uses images 0-2, minimise 3-5, maximise 6-8; any other value, SF_BTN_NONE included, falls
// to button 4 with images 9-11.
ButtonParts PartsOf(int button)
{
    switch (button) {
    case SF_BTN_CLOSE:
        return {0, SF_RC_CLOSE_SRC, SF_RC_CLOSE_DEST};
    case SF_BTN_MIN:
        return {3, SF_RC_MIN_SRC, SF_RC_MIN_DEST};
    case SF_BTN_MAX:
        return {6, SF_RC_MAX_SRC, SF_RC_MAX_DEST};
    default:
        return {9, SF_RC_BTN4_SRC, SF_RC_BTN4_DEST};
    }
}

// HitButton returns the first of these whose place holds the point, so close wins where places
// overlap.
const int kPaintOrder[4] = {SF_BTN_CLOSE, SF_BTN_MAX, SF_BTN_MIN, SF_BTN_4};

// Draws one piece at its own size; an empty piece draws nothing (an empty source
// rectangle would otherwise mean the whole picture to Qt).
void DrawPiece(QPainter& p, const QPixmap& frame, const QRect& src, int x, int y)
{
    if (!src.isEmpty())
        p.drawPixmap(QPoint(x, y), frame, src);
}

// The last copy is drawn whole and may pass limit; the closing piece drawn afterwards covers it.
// E.g. width 10, x 5, limit 28 draws at 5, 15 and 25.
void TileRight(QPainter& p, const QPixmap& frame, const QRect& src, int x, int y, int limit)
{
    if (src.width() <= 0 || src.height() <= 0)
        return; // would never advance
    for (; x < limit; x += src.width())
        DrawPiece(p, frame, src, x, y);
}

void TileDown(QPainter& p, const QPixmap& frame, const QRect& src, int x, int y, int limit)
{
    if (src.width() <= 0 || src.height() <= 0)
        return;
    for (; y < limit; y += src.height())
        DrawPiece(p, frame, src, x, y);
}

} // namespace

CSFQTChrome::CSFQTChrome(QWidget* owner, bool mainWindow)
    : m_windowSize(mainWindow ? QSize(0, 0) : QSize(-1, -1)), m_frameSize(0, 0), m_radii(0, 0),
      m_titleColor(Qt::black), m_owner(owner), m_mainWindow(mainWindow)
{
    if (mainWindow) {
        for (QRect& r : m_rects)
            r = QRect(0, 0, 0, 0);
    }
}

CSFQTChrome::~CSFQTChrome()
{
    FreeImages();
}

void CSFQTChrome::FreeImages()
{
    delete m_pFrame;
    m_pFrame = nullptr;
    delete m_pBackground;
    m_pBackground = nullptr;
    for (QPixmap*& image : m_buttonImages) {
        delete image;
        image = nullptr;
    }
}

// Each image slot is deleted before its reload; a name that is empty or fails to load leaves it
// null.
void CSFQTChrome::ApplySkin(const DialogStyle& style)
{
    using S = DialogStyle;
    m_radii = SFParseSkinSize(style[S::CORNER_RADII]);
    m_bgColor = SFParseSkinColor(style[S::BG_COLOUR]);
    delete m_pBackground;
    m_pBackground = SFLoadSkinPng(style[S::BG_IMAGE]);
    delete m_pFrame;
    m_pFrame = SFLoadSkinPng(style[S::FRAME_IMAGE]);
    // Decided by the name, not the loaded image: a frame image that fails to load still records
    // the window size as the frame size.
    if (!style[S::FRAME_IMAGE].empty())
        m_frameSize = m_windowSize;

    // In the order of SF_RC_TOPLEFT to SF_RC_BOTTOMRIGHT.
    static const int kPieces[12] = {S::PIECE_TOP_LEFT,     S::PIECE_TOP,          S::PIECE_TOP_RIGHT,
                                    S::PIECE_LEFT_TOP,     S::PIECE_LEFT_MID,     S::PIECE_LEFT_BOTTOM,
                                    S::PIECE_RIGHT_TOP,    S::PIECE_RIGHT_MID,    S::PIECE_RIGHT_BOTTOM,
                                    S::PIECE_BOTTOM_LEFT,  S::PIECE_BOTTOM,       S::PIECE_BOTTOM_RIGHT};
    for (int i = 0; i < 12; ++i) {
        // Example: a piece (0, 90, 20, 20) on a frame 100 rows high keeps (0, 90, 20, 10).
        m_rects[i] = SFParseSkinRect(style[kPieces[i]]);
        // A piece that reaches past the image keeps only the rows and columns it has: placed
        // at its full size, its empty part would leave the drawn edge inside the window and
        // the controls near that edge outside the frame.
        if (m_pFrame && !m_rects[i].isEmpty())
            m_rects[i] = m_rects[i].intersected(m_pFrame->rect());
    }
    // Button 4, minimise, maximise and close pieces follow each other in both.
    for (int i = 0; i < 12; ++i)
        m_rects[SF_RC_BTN4_SRC + i] = SFParseSkinRect(style[S::BTN4_PIECES + i]);
    // Button source pieces are not clipped like the edge pieces; the four places follow in the
    // same order.
    for (int i = 0; i < 4; ++i)
        m_rects[SF_RC_BTN4_DEST + i] = SFParseSkinRect(style[S::BTN4_PLACE + i]);
    m_rects[SF_RC_TITLE] = SFParseSkinRect(style[S::TITLE_STRIP]);

    // A main window stops here: its buttons are painted only from frame pieces, and its title
    // alignment and colour keep their defaults.
    if (m_mainWindow)
        return;
    // Close, minimise, maximise and button 4 images follow each other in both.
    for (int i = 0; i < 12; ++i) {
        delete m_buttonImages[i];
        m_buttonImages[i] = SFLoadSkinPng(style[S::CLOSE_IMAGES + i]);
    }
    const std::wstring& align = style[S::TITLE_ALIGN];
    // Anything but center or right, an empty entry included, is 0; SetTitle reads 1 as centred, 2
    // as flush right.
    m_titleAlign = align == L"center" ? 1 : align == L"right" ? 2 : 0;
    m_titleColor = SFParseSkinColor(style[S::TITLE_COLOUR]);
}

// A negative oldWidth means no earlier width. A main window no larger than its frame image shows
// the frame's top-left part; otherwise the image is composed.
void CSFQTChrome::Resize(int width, int height, int oldWidth)
{
    QRect& title = m_rects[SF_RC_TITLE];
    title = QRect(0, 0, width, title.height());
    for (int i = SF_RC_BTN4_DEST; i <= SF_RC_CLOSE_DEST; ++i) {
        QRect& dest = m_rects[i];
        if (dest.isEmpty())
            continue;
        // E.g. x -30 at width 400 becomes 370; resizing to 500 then shifts it by 100 to 470, still
        // 30 from the right edge.
        if (dest.x() < 0)
            dest.moveLeft(dest.x() + width); // counted from the right edge
        else if (oldWidth >= 0)
            dest.translate(width - oldWidth, 0); // keeps its distance from the right edge
    }
    // Without a frame image there is no window image: the plain widget painting shows.
    if (!m_pFrame)
        m_windowImage = QPixmap();
    else if (m_mainWindow && width <= m_pFrame->width() && height <= m_pFrame->height())
        m_windowImage = m_pFrame->copy(0, 0, width, height);
    else
        ComposeFrame(width, height);

    // The mask is a bitmap of exactly this size, so it is rebuilt on every resize.
    if (m_radii.width() == 0 && m_radii.height() == 0)
        m_owner->clearMask();
    else
        m_owner->setMask(SFBuildCornerMask(width, height, m_radii.width(), m_radii.height()));
}

// Needs m_pFrame, as Resize ensures. Background first, then corners at their own size with each
// edge's middle piece tiled between its end pieces.
void CSFQTChrome::ComposeFrame(int width, int height)
{
    QPixmap image(width, height);
    image.fill(Qt::transparent);
    QPainter p(&image);
    if (m_pBackground)
        p.drawPixmap(QRect(0, 0, width, height), *m_pBackground);
    else
        p.fillRect(QRect(0, 0, width, height), m_bgColor);

    const QPixmap& f = *m_pFrame;
    const QRect* r = m_rects;
    const QRect& tl = r[SF_RC_TOPLEFT];
    const QRect& tr = r[SF_RC_TOPRIGHT];
    const QRect& bl = r[SF_RC_BOTTOMLEFT];
    const QRect& br = r[SF_RC_BOTTOMRIGHT];

    DrawPiece(p, f, tl, 0, 0);
    TileRight(p, f, r[SF_RC_TOP], tl.width(), 0, width - tr.width());
    DrawPiece(p, f, tr, width - tr.width(), 0);

    const QRect& lt = r[SF_RC_LEFT_TOP];
    const QRect& lb = r[SF_RC_LEFT_BOTTOM];
    DrawPiece(p, f, lt, 0, tl.height());
    // E.g. height 300, top-left 30 high, left pieces 10 high, bottom-left 30 high: left-top at 30,
    // middle tiled from 40 up to 260, left-bottom at 260.
    TileDown(p, f, r[SF_RC_LEFT_MID], 0, tl.height() + lt.height(), height - bl.height() - lb.height());
    DrawPiece(p, f, lb, 0, height - bl.height() - lb.height());

    const QRect& rt = r[SF_RC_RIGHT_TOP];
    const QRect& rm = r[SF_RC_RIGHT_MID];
    const QRect& rb = r[SF_RC_RIGHT_BOTTOM];
    DrawPiece(p, f, rt, width - rt.width(), tl.height());
    TileDown(p, f, rm, width - rm.width(), tl.height() + rt.height(), height - bl.height() - rb.height());
    DrawPiece(p, f, rb, width - rb.width(), height - bl.height() - rb.height());

    const QRect& b = r[SF_RC_BOTTOM];
    DrawPiece(p, f, bl, 0, height - bl.height());
    TileRight(p, f, b, bl.width(), height - b.height(), width - br.width());
    DrawPiece(p, f, br, width - br.width(), height - br.height());
    p.end();
    m_windowImage = image;
}

QRect CSFQTChrome::InnerRect(int width, int height) const
{
    if (!m_pFrame)
        return QRect(0, 0, width, height);
    const QRect* r = m_rects;
    const int left = std::max({r[SF_RC_LEFT_TOP].width(), r[SF_RC_LEFT_MID].width(), r[SF_RC_LEFT_BOTTOM].width()});
    const int right = std::max({r[SF_RC_RIGHT_TOP].width(), r[SF_RC_RIGHT_MID].width(), r[SF_RC_RIGHT_BOTTOM].width()});
    // The bottom edge is as thick as the bottom piece is from its first drawn row down
    // (rows past the image draw nothing).
    const QRect piece = r[SF_RC_BOTTOM];
    const QImage image = m_pFrame->toImage();
    // Finds the first row of the bottom piece with a nonzero-alpha pixel; the inset runs from
    // there to the piece's end. E.g. a piece 20 high, first opaque in row 6, gives 14; a fully
    // transparent piece gives 0.
    int bottom = 0;
    for (int row = 0; row < piece.height() && bottom == 0; ++row) {
        const int y = piece.y() + row;
        for (int x = piece.x(); x < piece.x() + piece.width() && bottom == 0; ++x)
            if (image.valid(x, y) && qAlpha(image.pixel(x, y)) != 0)
                bottom = piece.height() - row;
    }
    return QRect(left, 0, width - left - right, height - bottom);
}

// Buttons are painted into m_windowImage itself, each over its earlier state there.
bool CSFQTChrome::Paint(QPainter& painter)
{
    if (m_windowImage.isNull())
        return false;
    {
        QPainter p(&m_windowImage);
        for (int button : kPaintOrder) {
            if (m_mainWindow)
                PaintMainButton(p, button);
            else
                PaintDialogButton(p, button);
        }
    }
    painter.drawPixmap(m_owner->rect(), m_windowImage);
    return true;
}

// Skipped only with neither a place nor a normal image. Only the button in m_buttonIndex takes
// m_buttonState; hover (1) and pressed (2) are the offset, any other state 0.
void CSFQTChrome::PaintDialogButton(QPainter& p, int button)
{
    const ButtonParts parts = PartsOf(button);
    const QRect& dest = m_rects[parts.destination];
    QPixmap* normal = m_buttonImages[parts.image];
    if (dest.isEmpty() && !normal)
        return;
    const int state = m_buttonIndex == button ? m_buttonState : SF_BS_NORMAL;
    const int offset = (state == SF_BS_HOVER || state == SF_BS_PRESSED) ? state : 0;
    // The close button decides by its hover image, the others by their normal one.
    QPixmap* deciding = button == SF_BTN_CLOSE ? m_buttonImages[parts.image + 1] : normal;
    // With a deciding image only images are used, and a missing state image draws nothing.
    if (deciding) {
        if (QPixmap* chosen = m_buttonImages[parts.image + offset])
            p.drawPixmap(dest, *chosen);
        return;
    }
    const QRect& src = m_rects[parts.source + offset];
    if (m_pFrame && !src.isEmpty())
        p.drawPixmap(dest, *m_pFrame, src);
}

void CSFQTChrome::PaintMainButton(QPainter& p, int button)
{
    const ButtonParts parts = PartsOf(button);
    const QRect& dest = m_rects[parts.destination];
    if (dest.isEmpty())
        return;
    const int state = m_buttonIndex == button ? m_buttonState : SF_BS_NORMAL;
    const int offset = (state == SF_BS_HOVER || state == SF_BS_PRESSED) ? state : 0;
    const QRect& src = m_rects[parts.source + offset];
    if (m_pFrame && !src.isEmpty())
        p.drawPixmap(dest, *m_pFrame, src);
}

int CSFQTChrome::HitButton(const QPoint& pt) const
{
    for (int button : kPaintOrder) {
        if (Destination(button).contains(pt))
            return button;
    }
    return SF_BTN_NONE;
}

QRect CSFQTChrome::Destination(int button) const
{
    return m_rects[PartsOf(button).destination];
}

void CSFQTChrome::RepaintButton(int button)
{
    m_owner->update(Destination(button));
}

// A press in the title strip starts a drag unless blocked, storing the pointer's offset from the
// window. A press that also hits a button cancels the drag and marks that button pressed.
void CSFQTChrome::Press(const QMouseEvent& e, bool blocked)
{
    if (e.button() != Qt::LeftButton)
        return;
    if (m_rects[SF_RC_TITLE].contains(e.pos()) && !blocked) {
        m_dragging = true;
        m_dragOffset = e.globalPos() - m_owner->pos();
    }
    const int hit = HitButton(e.pos());
    if (hit != SF_BTN_NONE) {
        m_dragging = false;
        m_buttonIndex = hit;
        m_buttonState = SF_BS_PRESSED;
        RepaintButton(hit);
    } else {
        m_buttonIndex = SF_BTN_NONE;
        m_buttonState = SF_BS_NORMAL;
    }
}

bool CSFQTChrome::HoverAt(const QPoint& pt)
{
    const int hit = HitButton(pt);
    if (hit == SF_BTN_NONE)
        return false;
    m_buttonIndex = hit;
    m_buttonState = SF_BS_HOVER;
    RepaintButton(hit);
    return true;
}

// Acts only with exactly the left button or no button held. With no button held, only a dialog
// tracks hover, repainting the button the pointer left.
void CSFQTChrome::Move(const QMouseEvent& e, bool blocked)
{
    if (e.buttons() == Qt::LeftButton) {
        if (m_dragging && !blocked) {
            QPoint to = e.globalPos() - m_dragOffset;
            const int top = QGuiApplication::primaryScreen()->availableGeometry().top();
            if (to.y() < top)
                to.setY(top);
            m_owner->move(to);
        }
        if (!HoverAt(e.pos())) {
            m_buttonIndex = SF_BTN_NONE;
            m_buttonState = SF_BS_NORMAL;
        }
    } else if (e.buttons() == Qt::NoButton && !m_mainWindow && !HoverAt(e.pos())) {
        const int previous = m_buttonIndex;
        m_buttonIndex = SF_BTN_NONE;
        m_buttonState = SF_BS_NORMAL;
        if (previous != SF_BTN_NONE)
            RepaintButton(previous);
    }
}

// The drop point is pulled back at the bottom, left or right only where the available area stops
// short of the screen there, keeping a margin m, the available top, in view. E.g. available top
// 25, bottom 1040 on a 1080-row screen: a drop at y 1030 becomes 1015.
CSFQTChrome::ReleaseAction CSFQTChrome::Release(const QMouseEvent& e)
{
    if (e.button() != Qt::LeftButton)
        return RA_NONE;
    if (m_dragging) {
        QPoint p = e.globalPos() - m_dragOffset;
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect s = screen->geometry();
        const QRect a = screen->availableGeometry();
        const int m = a.top();
        const int width = m_owner->width();
        bool adjusted = false;
        p.setY(std::max(p.y(), a.top()));
        if (a.bottom() < s.bottom() && a.bottom() < p.y() + m) {
            p.setY(a.bottom() - m);
            adjusted = true;
        }
        if (a.left() > s.left() && p.x() + width - m < a.left()) {
            p.setX(a.left() + m - width);
            adjusted = true;
        }
        if (a.right() < s.right() && a.right() < p.x() + m) {
            p.setX(a.right() - m);
            m_owner->move(p);
        } else if (adjusted) {
            m_owner->move(p);
        }
        m_dragging = false;
    }

    const int hit = HitButton(e.pos());
    if (hit == SF_BTN_NONE) {
        m_buttonIndex = SF_BTN_NONE;
        m_buttonState = SF_BS_NORMAL;
        return RA_NONE;
    }
    m_buttonIndex = hit;
    m_buttonState = SF_BS_HOVER;
    RepaintButton(hit);
    // Close is always reported; maximise and minimise only from the plain state, and from a
    // maximised window either reports RA_NORMAL. Button 4 reports nothing.
    const bool plainState = m_owner->windowState() == Qt::WindowNoState;
    switch (hit) {
    case SF_BTN_CLOSE:
        return RA_CLOSE;
    case SF_BTN_MAX:
        if (plainState)
            return RA_MAXIMIZE;
        break;
    case SF_BTN_MIN:
        if (plainState)
            return RA_MINIMIZE;
        break;
    default:
        return RA_NONE;
    }
    return m_owner->windowState() == Qt::WindowMaximized ? RA_NORMAL : RA_NONE;
}

void CSFQTChrome::ResetButtons()
{
    m_buttonState = SF_BS_NORMAL;
    m_buttonIndex = SF_BTN_NONE;
    for (int button : kPaintOrder)
        RepaintButton(button);
}

// Per axis, the size is the stored window size when the area holds it, else the larger of frame
// size and area. The result is centred when the area holds that size, else the area's top-left.
// E.g. area 1920 by 1040 at the origin, window 800 by 600: (560, 220).
QPoint CSFQTChrome::CenterPoint(const QRect& area) const
{
    const int w = area.width() >= m_windowSize.width() ? m_windowSize.width()
                                                        : std::max(m_frameSize.width(), area.width());
    const int h = area.height() >= m_windowSize.height() ? m_windowSize.height()
                                                          : std::max(m_frameSize.height(), area.height());
    if (area.width() >= w && area.height() >= h)
        return QPoint(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2);
    return area.topLeft();
}

// Quarter ellipses of 2rx by 2ry in the corners, joined by straight edges, are filled with color1
// on a bitmap cleared to color0, hiding the cut corners.
QBitmap SFBuildCornerMask(int width, int height, int rx, int ry)
{
    QBitmap mask(width, height);
    mask.fill(Qt::color0);
    QPainterPath path;
    path.moveTo(rx, 0);
    path.arcTo(QRectF(0, 0, 2 * rx, 2 * ry), 90, 90);
    path.lineTo(0, height - ry);
    path.arcTo(QRectF(0, height - 2 * ry, 2 * rx, 2 * ry), 180, 90);
    path.lineTo(width - rx, height);
    path.arcTo(QRectF(width - 2 * rx, height - 2 * ry, 2 * rx, 2 * ry), 270, 90);
    path.lineTo(width, ry);
    path.arcTo(QRectF(width - 2 * rx, 0, 2 * rx, 2 * ry), 0, 90);
    path.lineTo(rx, 0);
    QPainter p(&mask);
    p.setPen(Qt::color1);
    p.setBrush(Qt::color1);
    p.drawPath(path);
    return mask;
}

unsigned SFKeyModifiers(Qt::KeyboardModifiers modifiers)
{
    unsigned m = 0;
    if (modifiers & Qt::ShiftModifier)
        m = 16;
    if (modifiers & Qt::ControlModifier)
        m |= 17;
    if (modifiers & Qt::AltModifier)
        m |= 18;
    return m;
}

namespace {

// Keys both windows translate to Windows virtual-key codes; -1 for the others.
int CommonKeyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_F1:
        return 112;
    default:
        return -1;
    }
}

} // namespace

unsigned SFDialogKeyCode(int qtKey)
{
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter)
        return 13;
    const int code = CommonKeyCode(qtKey);
    return code < 0 ? 0u : static_cast<unsigned>(code);
}

// F4 gives 115; keys outside the common table pass through as their Qt key value, not 0.
unsigned SFMainWindowKeyCode(int qtKey)
{
    if (qtKey == Qt::Key_F4)
        return 115;
    const int code = CommonKeyCode(qtKey);
    return static_cast<unsigned>(code < 0 ? qtKey : code);
}

// A known id keeps its timer, even for another interval. startTimer returns 0 when it cannot start
// one, and that 0 is stored and returned like an id.
unsigned CSFQTTimerTable::Set(QObject* owner, unsigned id, unsigned ms)
{
    auto it = m_timers.constFind(id);
    if (it != m_timers.constEnd())
        return static_cast<unsigned>(it.value());
    const int qtId = owner->startTimer(static_cast<int>(ms), Qt::CoarseTimer);
    m_timers.insert(id, qtId);
    return static_cast<unsigned>(qtId);
}

int CSFQTTimerTable::Kill(QObject* owner, unsigned id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return 0;
    // A stored 0 never started, so there is nothing to kill; the entry is still dropped.
    if (it.value() != 0)
        owner->killTimer(it.value());
    m_timers.erase(it);
    return 1;
}

unsigned CSFQTTimerTable::ScreenId(int qtTimerId) const
{
    for (auto it = m_timers.constBegin(); it != m_timers.constEnd(); ++it) {
        if (it.value() == qtTimerId)
            return it.key();
    }
    return 0;
}

void CSFQTTimerTable::StopAll(QObject* owner)
{
    for (int qtId : m_timers) {
        if (qtId != 0)
            owner->killTimer(qtId);
    }
    m_timers.clear();
}
