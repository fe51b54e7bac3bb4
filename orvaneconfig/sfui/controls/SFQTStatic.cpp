/*
 * Implements a static text control on top of QLabel that paints its own text. The Windows-style
 * calls (create, move, set text, alignment, colours, wrapping) store state in members and usually
 * request a repaint, and paintEvent draws from that state. Alignment arrives as Windows draw-text
 * flags and is turned once into Qt alignment and text flags in m_nTextFlags, which painting,
 * sizing and DrawnLines all read. When word wrap and wrap-anywhere are both set, text goes through
 * one QTextLayout routine instead of drawText, so sizing, painting and DrawnLines break lines
 * alike. Create and SetStaticText grow the widget to fit the measured text, never below the area
 * asked for.
 */
#include "SFQTStatic.h"

#include <algorithm>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

#include "SFControlKit.h"
#include "SFFactory.h"
#include "backend/SFQtProcess.h"

namespace {
// Qt text flags.
const unsigned kAlignLeft = 0x1, kAlignRight = 0x2, kAlignHCenter = 0x4, kAlignVCenter = 0x80;
const unsigned kSingleLine = 0x100, kDontClip = 0x200, kWordWrap = 0x1000, kWrapAnywhere = 0x2000;
// Windows text-drawing flags.
const unsigned kDtCenter = 0x1, kDtRight = 0x2, kDtVCenter = 0x4, kDtWordBreak = 0x10, kDtSingleLine = 0x20;

// Word wrap together with wrap-anywhere: lines break between words, and inside a word only
// where the word alone is wider than the line (a path); never elsewhere in the middle of a
// word, as Qt's wrap-anywhere alone does.
bool BreaksBetweenWords(unsigned flags)
{
    // Both bits must be set. Either bit alone falls through to Qt's own handling in WrapModeOf and
    // in drawText.
    return (flags & kWordWrap) && (flags & kWrapAnywhere);
}

// The combined case is tested first, so wrap-anywhere on its own does not take over when word wrap
// is also set.
QTextOption::WrapMode WrapModeOf(unsigned flags)
{
    if (BreaksBetweenWords(flags))
        return QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (flags & kWrapAnywhere)
        return QTextOption::WrapAnywhere;
    return (flags & kWordWrap) ? QTextOption::WordWrap : QTextOption::NoWrap;
}

// Lays the text out in lines of the width; the height they take.
qreal LayOutLines(QTextLayout& layout, qreal width, unsigned flags)
{
    // Only the horizontal alignment bits go into the option. The layout has no box height to
    // centre in, so paintEvent does vertical centring by moving the layout's origin.
    QTextOption option(Qt::Alignment(int(flags & (kAlignLeft | kAlignRight | kAlignHCenter))));
    option.setWrapMode(WrapModeOf(flags));
    layout.setTextOption(option);
    // Leading is added before every line, the first included. So the height is the line count
    // times leading plus the line heights: two 15-pixel lines with leading 1 give 32.
    const qreal leading = QFontMetricsF(layout.font()).leading();
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Every line gets the whole width, and Qt decides how much text fits by the wrap mode set
        // above.
        line.setLineWidth(width);
        height += leading;
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

} // namespace

// The QLabel starts with no parent, and Create attaches it to the parent widget it is given.
CSFQTStatic::CSFQTStatic(ISFStaticEvent* sink) : QLabel(nullptr), CSFStatic(sink)
{
    // With mouse tracking on, mouseMoveEvent fires without a pressed button, so the sink hears
    // every hover movement.
    setMouseTracking(true);
}

CSFQTStatic::~CSFQTStatic() = default;

QFont CSFQTStatic::StyledFont() const
{
    // Starts from the widget's current font so family and other settings carry over. Only weight
    // and pixel size come from the members.
    QFont f = font();
    f.setWeight(m_nBold ? QFont::Bold : QFont::Normal);
    f.setPixelSize(m_nPixelSize);
    return f;
}

void CSFQTStatic::FitText(const QRect& area, const QFont& f)
{
    // For the combined wrap mode the height comes from the same LayOutLines call paintEvent uses,
    // so measured and drawn line breaks agree. Width stays the area's, and only the height may
    // grow.
    if (BreaksBetweenWords(m_nTextFlags)) {
        QTextLayout layout(text(), f);
        // Rounded up so a fractional last line is not cut off; a layout height of 31.2 becomes 32.
        const int height = qCeil(LayOutLines(layout, area.width(), m_nTextFlags));
        setGeometry(area.left(), area.top(), area.width(), std::max(height, area.height()));
        return;
    }
    // The same Qt text flags go to drawText in paintEvent, so this measurement wraps and aligns as
    // the text will be drawn.
    const QRect measured = QFontMetrics(f).boundingRect(area, static_cast<int>(m_nTextFlags), text());
    // Each dimension only grows: a 100×20 area whose text measures 140×18 becomes 140×20.
    setGeometry(area.left(), area.top(), std::max(measured.width(), area.width()),
                std::max(measured.height(), area.height()));
}

int CSFQTStatic::Create(const wchar_t* text, unsigned long style, const RECT& rect, void* parent, unsigned id)
{
    setParent(static_cast<QWidget*>(parent));
    setText(SFWideToQString(text));
    // The RECT's edges become a QRect's width and height. The styled font is used so the measured
    // size reflects bold and pixel size as painted.
    FitText(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top), StyledFont());
    SFApplyVisibleStyle(this, style);
    m_nID = static_cast<int>(id);
    return 1;
}

void CSFQTStatic::ShowWindow(int show)
{
    setVisible(show != 0);
}

void CSFQTStatic::MoveWindow(RECT* rect)
{
    // A null rect leaves the geometry unchanged.
    if (rect)
        setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
}

void CSFQTStatic::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
}

int CSFQTStatic::GetStaticText(wchar_t* buffer, int length) const
{
    SFCopyTextBounded(text(), buffer, length);
    return 0;
}

void CSFQTStatic::SetStaticText(const wchar_t* text)
{
    setText(SFWideToQString(text));
    // Refits from the current geometry, so the label only grows as its text changes and never
    // shrinks back. It measures with font(), which paintEvent sets to the styled font each time it
    // paints.
    FitText(geometry(), font());
}

void CSFQTStatic::SetTextAlignFlag(unsigned flags)
{
    // Right beats centre and centre beats left when several are given. The Windows centre and
    // vertical-centre flags together (0x5) become AlignHCenter|AlignVCenter (0x84).
    unsigned out = (flags & kDtRight) ? kAlignRight : (flags & kDtCenter) ? kAlignHCenter : kAlignLeft;
    if (flags & kDtVCenter)
        out |= kAlignVCenter;
    // Word break also sets no-clip, so lines laid out past the widget's bottom still draw.
    if (flags & kDtWordBreak)
        out = (out & ~kSingleLine) | kWordWrap | kDontClip;
    // Single line is applied last, so when word break and single line are both given, single line
    // wins and word wrap is removed.
    if (flags & kDtSingleLine)
        out = (out & ~kWordWrap) | kSingleLine;
    // Replaces every flag, including a wrap-anywhere bit set earlier by SetWrapAnywhere. Calling
    // SetWrapAnywhere after this keeps that bit.
    m_nTextFlags = out;
    repaint();
}

unsigned CSFQTStatic::GetTextAlignFlag()
{
    return m_nTextFlags;
}

void CSFQTStatic::SetTextColor(unsigned colour)
{
    m_textColour = SFQColorFromColorRef(colour);
    repaint();
}

void CSFQTStatic::SetTextBold(int bold)
{
    m_nBold = bold;
    repaint();
}

void CSFQTStatic::GetTextSize(int& width, int& height)
{
    // Reports the label's current size, which FitText has grown to hold the text, not the text's
    // own extent.
    width = this->width();
    height = this->height();
}

void CSFQTStatic::SetBgColor(unsigned colour, int fill)
{
    // Only a fill of exactly 1 makes paintEvent paint the background. Any other value paints none.
    m_nBgFill = fill;
    m_bgColour = SFQColorFromColorRef(colour);
    repaint();
}

void CSFQTStatic::SetTextSize(int size)
{
    // Only a positive size changes the pixel size that StyledFont, and so painting and fitting,
    // use.
    if (size > 0)
        m_nPixelSize = size;
    setStyleSheet(QStringLiteral("QLabel {font-size:%1px;}").arg(size));
}

void CSFQTStatic::GetStaticCtrolPos(RECT& rect)
{
    rect = SFGeometryRect(this);
}

void CSFQTStatic::SetTextOffset(int offset)
{
    m_nTextOffset = offset;
    repaint();
}

void CSFQTStatic::SetWordWrap(int wrap)
{
    // Keeps the stored value, the Qt word-wrap flag and QLabel's own wordWrap property in step.
    // paintEvent reads only the flag.
    m_nWordWrap = wrap;
    if (wrap)
        m_nTextFlags |= kWordWrap;
    else
        m_nTextFlags &= ~kWordWrap;
    setWordWrap(wrap != 0);
}

int CSFQTStatic::GetWordWrap()
{
    return m_nWordWrap;
}

void CSFQTStatic::SetWrapAnywhere(int wrap)
{
    m_nWrapAnywhere = wrap;
    // Unlike SetWordWrap, this leaves QLabel's property alone and requests no repaint, so the
    // change shows at the next paint.
    if (wrap)
        m_nTextFlags |= kWrapAnywhere;
    else
        m_nTextFlags &= ~kWrapAnywhere;
}

int CSFQTStatic::GetWrapAnywher()
{
    return m_nWrapAnywhere;
}

void CSFQTStatic::SetToolTipText(const wchar_t* text)
{
    setToolTip(SFWideToQString(text));
}

void CSFQTStatic::SetTooltipEnable(int enable)
{
    m_nTooltipEnable = enable;
}

RECT CSFQTStatic::GetGeometry()
{
    return SFGeometryRect(this);
}

void CSFQTStatic::EnableWindow(int enable)
{
    setEnabled(enable != 0);
    // Also recolours the text, because paintEvent draws with m_textColour rather than the palette.
    // Disabling alone would not change how the text looks.
    SetTextColor(enable ? 0 : 0xBCBCBC);
}

void CSFQTStatic::mouseMoveEvent(QMouseEvent* e)
{
    if (m_pEvent) {
        // With a parent, the point is given in the parent's coordinates, the same space as the
        // RECTs passed to Create and MoveWindow. The flags argument is always 0.
        const QPoint p = parentWidget() ? mapToParent(e->pos()) : e->pos();
        m_pEvent->STATIC_OnMouseMove(static_cast<unsigned>(m_nID), 0, POINT{p.x(), p.y()});
    }
    // Passed on so QLabel's own move handling still runs.
    QLabel::mouseMoveEvent(e);
}

void CSFQTStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Filled first so the text draws over the background.
    if (m_nBgFill == 1)
        p.fillRect(rect(), m_bgColour);
    const QFont f = StyledFont();
    // Keeps font() equal to the styled font, which SetStaticText's refit measures with.
    setFont(f);
    p.setFont(f);
    // A colour never set (invalid) draws black.
    p.setPen(m_textColour.isValid() ? m_textColour : QColor(Qt::black));
    QRect textRect = rect();
    // Only the left edge moves, so the offset narrows the text area: a 100-pixel label with offset
    // 8 lays out in 92 pixels.
    textRect.setLeft(m_nTextOffset);
    if (BreaksBetweenWords(m_nTextFlags)) {
        QTextLayout layout(text(), f);
        const qreal height = LayOutLines(layout, textRect.width(), m_nTextFlags);
        qreal top = textRect.top();
        // Centred in the space left over. The amount is clamped at 0, so text taller than the
        // widget starts at the top, not above it.
        if (m_nTextFlags & kAlignVCenter)
            top += std::max<qreal>(0, (textRect.height() - height) / 2);
        layout.draw(&p, QPointF(textRect.left(), top));
        return;
    }
    // For every other flag set, drawText does the wrapping and alignment, vertical centring
    // included.
    p.drawText(textRect, static_cast<int>(m_nTextFlags), text());
}

QStringList CSFQTStatic::DrawnLines() const
{
    // Uses the same styled font, the same width (label width less offset, clamped at 0) and the
    // same layout routine as paint's combined-wrap path. In that mode the strings are exactly the
    // lines painted.
    QTextLayout layout(text(), StyledFont());
    LayOutLines(layout, std::max(0, width() - m_nTextOffset), m_nTextFlags);
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i)
        lines << text().mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength());
    return lines;
}

CSFStatic* CreateSFStatic(ISFStaticEvent* sink)
{
    // The new control has no parent until Create gives it one.
    return new CSFQTStatic(sink);
}
