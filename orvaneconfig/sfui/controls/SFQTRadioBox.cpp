/*
 * Draws a radio box from up to eight skin pictures and keeps its own checked flag. Every click
 * inside the box flips that flag, and it is copied into QRadioButton's state so the standard
 * painting agrees when no picture fits. Enter, leave, press and release move m_nVisualState
 * between normal, hover and pressed, while paintEvent forces the disabled state whenever the
 * widget is disabled. CurrentImageIndex turns the flag and the state into a picture slot, and
 * paintEvent lays out the picture, an optional band and the text from the stored settings. Clicks
 * go first to the sink, then as a command to the parent.
 */
#include "SFQTRadioBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include "SFControlKit.h"
#include "SFFactory.h"
#include "backend/SFQtProcess.h"

CSFQTRadioBox::CSFQTRadioBox(ISFRadioBoxEvent* sink) : QRadioButton(nullptr), CSFRadioBox(sink), m_textFont(font()) {}

CSFQTRadioBox::~CSFQTRadioBox() = default;

int CSFQTRadioBox::Create(const wchar_t* text, unsigned long style, const RECT& rect, void* parent, unsigned id)
{
    SFSetGeometryExclusive(this, rect);
    setText(SFWideToQString(text));
    m_nID = static_cast<int>(id);
    // Without auto-exclusivity, QRadioButton keeps boxes of one parent independent, so each box
    // holds its own state.
    setAutoExclusive(false);
    setCheckable(true);
    setParent(static_cast<QWidget*>(parent));
    SFApplyVisibleStyle(this, style);
    return 1;
}

int CSFQTRadioBox::SetSkin(ImageRadioBox* skin)
{
    if (!skin)
        return 0;
    // Slots 0 to 2 are checked normal, hover and pressed; 3 to 5 are the same states unchecked; 6
    // and 7 are disabled checked and unchecked. An empty name keeps the picture the slot already
    // had.
    for (int k = 0; k < 8; ++k)
        if (!(*skin)[k].empty())
            m_images[k] = SFLoadSkinPixmap((*skin)[k]);
    return 1;
}

void CSFQTRadioBox::ShowWindow(int show)
{
    setVisible(show != 0);
}

void CSFQTRadioBox::MoveWindow(RECT* rect)
{
    if (rect)
        MoveWindow(rect->left, rect->top, rect->right - rect->left + 1, rect->bottom - rect->top + 1);
}

void CSFQTRadioBox::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
}

void CSFQTRadioBox::SetCheck(int check)
{
    // A programmatic check drops any hover or pressed look.
    m_nVisualState = VS_NORMAL;
    m_bChecked = check != 0;
    setChecked(m_bChecked); // the standard look, used without pictures, shows it too
    repaint();
}

int CSFQTRadioBox::GetCheck() const
{
    return m_bChecked ? 1 : 0;
}

int CSFQTRadioBox::GetWindowTextW(wchar_t* buffer, int max) const
{
    return SFCopyTextBounded(text(), buffer, max);
}

void CSFQTRadioBox::SetWindowTextW(const wchar_t* text)
{
    setText(SFWideToQString(text));
    repaint();
}

void CSFQTRadioBox::SetBoldHeavy(int bold)
{
    QFont f = font();
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    m_textFont = f;
    setFont(f);
    repaint();
}

void CSFQTRadioBox::SetTextColor(unsigned long colour)
{
    m_textColour = SFQColorFromColorRef(static_cast<unsigned>(colour));
    repaint();
}

void CSFQTRadioBox::SetTextOffset(int offset)
{
    m_nTextOffset = offset;
    repaint();
}

void CSFQTRadioBox::SetTextSize(int size)
{
    m_nTextSize = size;
    repaint();
}

void CSFQTRadioBox::SetTextAlign(unsigned long flags)
{
    // Bit 0 picks 0x184 over 0x180, and bit 1 adds 0x2. For example, flags 3 give 0x186 and flags
    // 2 give 0x182. There is no repaint here, so the flags apply on the next paint.
    m_nTextFlags = (flags & 0x1) ? 0x184 : 0x180;
    if (flags & 0x2)
        m_nTextFlags |= 0x2;
}

void CSFQTRadioBox::GetRadioClientRect(RECT* rect)
{
    if (rect)
        *rect = RECT{0, 0, width() - 1, height() - 1};
}

void CSFQTRadioBox::GetRadioWindowRect(RECT* rect)
{
    if (!rect)
        return;
    // Gives the same inclusive rectangle, moved into screen coordinates.
    const QPoint tl = mapToGlobal(QPoint(0, 0));
    *rect = RECT{tl.x(), tl.y(), tl.x() + width() - 1, tl.y() + height() - 1};
}

void CSFQTRadioBox::SetBkColor(unsigned long checked, unsigned long unchecked)
{
    m_checkedBand = SFQColorFromColorRef(static_cast<unsigned>(checked));
    m_uncheckedBand = SFQColorFromColorRef(static_cast<unsigned>(unchecked));
    repaint();
}

void CSFQTRadioBox::SetBkRect(bool full)
{
    // Takes effect on the next paint: true fills the whole box, false only the strip to the right
    // of the picture.
    m_bFullBand = full;
}

void CSFQTRadioBox::SetToolTipText(const wchar_t* text)
{
    setToolTip(SFWideToQString(text));
}

int CSFQTRadioBox::IsWindowVisible()
{
    return isVisible() ? 1 : 0;
}

int CSFQTRadioBox::IsEnabled()
{
    return isEnabled() ? 1 : 0;
}

void CSFQTRadioBox::ApplyEnabled(int enable)
{
    setEnabled(enable != 0);
    // Any colour set earlier through SetTextColor is replaced here by black or grey.
    SetTextColor(enable ? 0 : 0xBCBCBC);
}

void CSFQTRadioBox::SetEnabled(int enable)
{
    ApplyEnabled(enable);
    // Clearing the disabled state lets an enabled box show its normal pictures again, because
    // paintEvent stores that state whenever the box is painted disabled.
    if (enable && m_nVisualState == VS_DISABLED)
        m_nVisualState = VS_NORMAL;
}

void CSFQTRadioBox::EnableWindow(int enable)
{
    ApplyEnabled(enable);
}

void CSFQTRadioBox::EnableAnimation(int enable)
{
    m_nAnimationEnable = enable;
}

void CSFQTRadioBox::SetExpendBGImge(int tile)
{
    m_nTileImage = tile;
}

void CSFQTRadioBox::SetIconAlign(unsigned long align)
{
    m_nIconCentring = static_cast<int>(align);
}

void CSFQTRadioBox::SetPicTransparence(float value)
{
    m_fPicTransparence = value;
    repaint();
}

int CSFQTRadioBox::CurrentImageIndex() const
{
    // A disabled widget always takes the disabled pictures, whatever state is stored.
    const int state = isEnabled() ? m_nVisualState : VS_DISABLED;
    int index = -1;
    switch (state) {
    case VS_NORMAL:
        index = m_bChecked ? 0 : 3;
        break;
    case VS_HOVER:
        index = m_bChecked ? 1 : 4;
        break;
    case VS_PRESSED:
        index = m_bChecked ? 2 : 5;
        break;
    case VS_DISABLED:
        index = m_bChecked ? 6 : 7;
        break;
    default:
        return -1;
    }
    // If the chosen slot has no picture, the result is -1 and paintEvent falls back to the
    // standard look.
    return m_images[index].isNull() ? -1 : index;
}

void CSFQTRadioBox::OnClicked(bool checked, QPoint point)
{
    // The sink learns the new checked state, the id and the release point before the parent gets
    // the command.
    if (m_pEvent)
        m_pEvent->RADIO_OnClicked(checked ? 1 : 0, m_nID, POINT{point.x(), point.y()});
    SFSendCommandToParent(this, m_nID);
}

void CSFQTRadioBox::StartBlink()
{
    // Fades run only after EnableAnimation has turned them on, and a running fade is not restarted
    // while the box is disabled.
    if (!m_nAnimationEnable)
        return;
    if (m_pAnimation && m_pAnimation->state() == QAbstractAnimation::Running && !isEnabled())
        return;
    // SFStartPicFade receives the current animation and returns the one to keep; when that one
    // finishes, OnAnimationPicTransFinished drops it.
    m_pAnimation = SFStartPicFade(this, m_pAnimation);
    connect(m_pAnimation, &QPropertyAnimation::finished, this, &CSFQTRadioBox::OnAnimationPicTransFinished);
}

void CSFQTRadioBox::OnAnimationPicTransFinished()
{
    if (m_pAnimation) {
        // Uses deleteLater because this slot runs from the animation's own finished signal.
        m_pAnimation->deleteLater();
        m_pAnimation = nullptr;
    }
}

void CSFQTRadioBox::enterEvent(QEvent* e)
{
    m_nVisualState = VS_HOVER;
    StartBlink();
    // Uses repaint rather than update so the hover picture shows at once.
    repaint();
    QRadioButton::enterEvent(e);
}

void CSFQTRadioBox::leaveEvent(QEvent* e)
{
    m_nVisualState = VS_NORMAL;
    repaint();
    QRadioButton::leaveEvent(e);
}

void CSFQTRadioBox::mousePressEvent(QMouseEvent* e)
{
    m_nVisualState = VS_PRESSED;
    repaint();
    QRadioButton::mousePressEvent(e);
}

void CSFQTRadioBox::mouseReleaseEvent(QMouseEvent* e)
{
    m_nVisualState = VS_NORMAL;
    // Only a release inside the box flips the state, so dragging out before releasing cancels the
    // click.
    if (rect().contains(e->pos())) {
        m_bChecked = !m_bChecked;
        OnClicked(m_bChecked, e->pos());
    }
    QRadioButton::mouseReleaseEvent(e);
    // After the base class has handled the release, the own flag is written back so it alone
    // decides the checked state.
    setChecked(m_bChecked);
    repaint();
    StartBlink();
}

// Double clicks are swallowed and never reach QRadioButton's handling.
void CSFQTRadioBox::mouseDoubleClickEvent(QMouseEvent*) {}

QFont CSFQTRadioBox::TextFont() const
{
    QFont textFont = m_textFont;
    // A positive size overrides the stored font's point size, while 0 keeps it.
    if (m_nTextSize > 0)
        textFont.setPointSize(m_nTextSize);
    return textFont;
}

void CSFQTRadioBox::paintEvent(QPaintEvent* e)
{
    if (!isEnabled())
        m_nVisualState = VS_DISABLED;
    const int index = CurrentImageIndex();
    if (index < 0) {
        QRadioButton::paintEvent(e);
        return;
    }
    const QPixmap& image = m_images[index];
    QPainter p(this);
    // The opacity applies to everything painted afterwards: the band, the pictures and the text.
    p.setOpacity(m_fPicTransparence);
    QRect imageRect(0, (height() - image.height()) / 2, image.width(), image.height());
    const QColor& band = m_bChecked ? m_checkedBand : m_uncheckedBand;
    if (band.isValid()) {
        if (m_bFullBand)
            p.fillRect(rect(), band);
        else
            p.fillRect(QRect(imageRect.right() + 1, 2, width() - imageRect.right() - 1, height() - 4), band);
    }
    p.setPen(m_textColour.isValid() ? m_textColour : QColor(Qt::black));
    p.setFont(TextFont());
    // Tiling repeats the picture until a tile reaches the right edge, then steps back to the last
    // tile drawn. For example, width 100 and a 30-pixel picture draw tiles at 0, 30 and 60, and
    // the text follows the tile at 60. A zero-width picture stops after one pass.
    if (m_nTileImage == 1) {
        do {
            p.drawPixmap(imageRect, image);
            imageRect.translate(imageRect.width(), 0);
        } while (imageRect.width() > 0 && imageRect.right() < width() - 1);
        imageRect.translate(-imageRect.width(), 0);
    } else {
        if (m_nIconCentring == 1) {
            const int tw = p.fontMetrics().boundingRect(rect(), m_nTextFlags, text()).width();
            // Centring places the picture, a 2-pixel gap, the offset and the text in the middle.
            // For example, width 200, text 80, picture 20 and offset 0 give a left edge of (200 −
            // 80 − 20 − 2) / 2 = 49.
            imageRect.moveLeft((width() - m_nTextOffset - tw - image.width() - 2) / 2);
        }
        p.drawPixmap(imageRect, image);
    }
    QRect textRect = rect();
    // The text begins the offset plus 2 pixels to the right of the picture.
    textRect.setLeft(imageRect.right() + 1 + m_nTextOffset + 2);
    p.drawText(textRect, m_nTextFlags, text());
}

CSFRadioBox* CreateSFRadioBox(ISFRadioBoxEvent* sink)
{
    return new CSFQTRadioBox(sink);
}
