/*
 * Implements the skinned push button and check box as QPushButton subclasses that also carry the
 * framework's CSFButton and CSFCheckBox interfaces. Mouse, enter, leave and focus events move a
 * small state value and repaint. paintEvent then draws the skin picture that state selects (for
 * the check box, together with the checked flag) and the text over it. A click reaches the
 * framework twice: first through the sink, then as a command event sent to the Qt parent. The
 * factory functions at the end create these two classes for the framework.
 */
#include "SFQTButton.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include "SFControlKit.h"
#include "SFFactory.h"
#include "backend/SFQtProcess.h"

namespace {

// Every sink callback below gets this zero point instead of the cursor position.
const POINT kNoPoint = {0, 0};
// The pen for text whenever the control is disabled.
const QColor kDisabledText = QColor::fromRgba(0xFF6B6B6B);

// Loads a non-empty skin name into picture; an empty name keeps what it had.
void LoadIfNamed(const std::wstring& name, QPixmap& picture)
{
    // A skin that leaves a slot blank therefore keeps the picture that slot already had.
    if (!name.empty())
        picture = SFLoadSkinPixmap(name);
}

} // namespace

// ---------------------------------------------------------------------------
// CSFQTButton

CSFQTButton::CSFQTButton(ISFButtonEvent* sink) : QPushButton(nullptr), CSFButton(sink)
{
    connect(this, &QPushButton::clicked, this, &CSFQTButton::OnClicked);
}

CSFQTButton::~CSFQTButton() = default;

int CSFQTButton::Create(const wchar_t* text, unsigned long style, const RECT& rect, void* parent, unsigned id)
{
    // The parent is set first, then geometry in the parent's coordinates. The Create rectangle is
    // exclusive: {10, 10, 90, 40} gives an 80x30 button.
    setParent(static_cast<QWidget*>(parent));
    SFSetGeometryExclusive(this, rect);
    setText(SFWideToQString(text));
    SFApplyVisibleStyle(this, style);
    m_nID = id;
    return 1;
}

int CSFQTButton::SetSkin(ImageButtonStyle* style)
{
    if (!style)
        return 0;
    // Slot 0 is normal, 1 hover, 2 pressed and 3 disabled.
    LoadIfNamed((*style)[0], m_picNormal);
    if (!(*style)[1].empty()) {
        m_picHover = SFLoadSkinPixmap((*style)[1]);
        // The released state has no slot of its own and shares the hover picture.
        m_picReleased = m_picHover;
    }
    LoadIfNamed((*style)[2], m_picPressed);
    LoadIfNamed((*style)[3], m_picDisabled);
    update();
    return 1;
}

void CSFQTButton::ShowWindow(int show)
{
    setVisible(show != 0);
}

void CSFQTButton::MoveWindow(RECT* rect)
{
    SFSetGeometryInclusive(this, rect);
}

void CSFQTButton::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
}

void CSFQTButton::EnableWindow(int enable)
{
    setEnabled(enable != 0);
}

void CSFQTButton::SetTextColor(unsigned long colour)
{
    m_textColour = SFQColorFromColorRef(static_cast<unsigned>(colour));
}

void CSFQTButton::SetTextOffset(int dx, int dy)
{
    m_textOffset = QSize(dx, dy);
}

void CSFQTButton::SetTextAlign(unsigned flags)
{
    // The first matching bit wins: 0x1 is checked before 0x2, and any other value gets the last
    // alignment.
    if (flags & 0x1)
        m_nAlign = 0x184;
    else if (flags & 0x2)
        m_nAlign = 0x182;
    else
        m_nAlign = 0x181;
    // Elision is only ever switched on here; a later call without 0x8000 leaves it on.
    if (flags & 0x8000)
        m_nElideMode = 1;
}

void CSFQTButton::SetTooltipEnable(int on)
{
    m_nTooltipEnable = on;
}

void CSFQTButton::SetToolTipText(const wchar_t* text)
{
    setToolTip(SFWideToQString(text));
}

int CSFQTButton::GetWindowTextW(wchar_t* buf, int max) const
{
    // Answers the length of the whole text, not the number of characters copied.
    return SFCopyTextReportLength(text(), buf, max);
}

void CSFQTButton::SetWindowTextW(const wchar_t* text)
{
    setText(SFWideToQString(text));
}

void CSFQTButton::GetBTNWindowRect(RECT* rect)
{
    if (!rect)
        return;
    // Screen coordinates with inclusive right and bottom: a 50x20 button at screen (100, 200)
    // gives {100, 200, 149, 219}.
    const QPoint tl = mapToGlobal(QPoint(0, 0));
    *rect = RECT{tl.x(), tl.y(), tl.x() + width() - 1, tl.y() + height() - 1};
}

void CSFQTButton::EnableAnimation(int on)
{
    m_nFadeEnabled = on;
}

bool CSFQTButton::IsEnabled()
{
    return isEnabled();
}

void CSFQTButton::SetBtnState(int state)
{
    m_nState = state;
    // repaint rather than update, so the new state is drawn before this returns.
    repaint();
}

void CSFQTButton::SetBoldHeavy(int bold)
{
    QFont f = font();
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    setFont(f);
    repaint();
}

QRect CSFQTButton::TextRect() const
{
    // The text band is the font height plus one, centred vertically and 2 pixels in from each
    // side. A height of 30 and a font height of 13 give fh 14 and v 8, so the band is 14 high.
    const int fh = fontMetrics().height() + 1;
    const int v = (height() - fh) / 2;
    return rect().adjusted(2, v, -2, -v);
}

const QPixmap& CSFQTButton::CurrentPicture() const
{
    // Disabled overrides every state.
    if (!isEnabled())
        return m_picDisabled;
    // ST_NORMAL and any unknown state fall to the default, the normal picture.
    switch (m_nState) {
    case ST_HOVER:
        return m_picHover;
    case ST_PRESSED:
        return m_picPressed;
    case ST_RELEASED:
        return m_picReleased;
    default:
        return m_picNormal;
    }
}

void CSFQTButton::SetPicTransparence(float value)
{
    m_fPicTransparence = value;
    repaint();
}

void CSFQTButton::ChangeState(int state)
{
    // A repeated state costs no repaint, which matters while mouseMoveEvent sets pressed on every
    // move.
    if (m_nState == state)
        return;
    m_nState = state;
    repaint();
}

void CSFQTButton::StartFade()
{
    if (!m_nFadeEnabled)
        return;
    // A running fade is not restarted while the button is disabled; in every other case each call
    // replaces the fade.
    if (m_pFade && m_pFade->state() == QAbstractAnimation::Running && !isEnabled())
        return;
    // SFStartPicFade stops the old fade and schedules its deletion, so only the new one can emit
    // finished.
    m_pFade = SFStartPicFade(this, m_pFade);
    connect(m_pFade, &QPropertyAnimation::finished, this, &CSFQTButton::OnAnimationPicTransFinished);
}

void CSFQTButton::OnAnimationPicTransFinished()
{
    if (m_pFade) {
        // deleteLater, because this slot runs from the animation's own finished signal.
        m_pFade->deleteLater();
        m_pFade = nullptr;
    }
}

void CSFQTButton::OnClicked()
{
    // The sink is called first, then the parent command, both with the same id.
    if (m_pEvent)
        m_pEvent->BTN_OnClicked(static_cast<int>(m_nID));
    SFSendCommandToParent(this, static_cast<int>(m_nID));
}

void CSFQTButton::mousePressEvent(QMouseEvent* e)
{
    // A right-button press skips the sink but still changes the state and starts the fade.
    if (e->button() != Qt::RightButton && m_pEvent)
        m_pEvent->BTN_OnLButtonDown(static_cast<int>(m_nID), 0, kNoPoint);
    ChangeState(ST_PRESSED);
    StartFade();
    // The base handler runs last, so Qt's click tracking still sees the press and later emits
    // clicked.
    QPushButton::mousePressEvent(e);
}

void CSFQTButton::mouseReleaseEvent(QMouseEvent* e)
{
    ChangeState(ST_RELEASED);
    if (m_pEvent)
        m_pEvent->BTN_OnLButtonUp(static_cast<int>(m_nID), 0, kNoPoint);
    QPushButton::mouseReleaseEvent(e);
}

void CSFQTButton::mouseMoveEvent(QMouseEvent* e)
{
    // With the left button held the button stays pressed. Without it, only normal or released
    // become hover, so a right-button press stays pressed.
    if (e->buttons() & Qt::LeftButton) {
        if (m_pEvent)
            m_pEvent->BTN_OnMouseMove(static_cast<int>(m_nID), 0, kNoPoint);
        ChangeState(ST_PRESSED);
    } else if (m_nState != ST_HOVER && m_nState != ST_PRESSED) {
        m_nState = ST_HOVER;
        repaint();
    }
    QPushButton::mouseMoveEvent(e);
}

void CSFQTButton::focusOutEvent(QFocusEvent*)
{
    // Focus loss resets to normal without calling the base handler.
    m_nState = ST_NORMAL;
    repaint();
}

void CSFQTButton::enterEvent(QEvent* e)
{
    if (m_pEvent)
        m_pEvent->BTN_OnMouseMove(static_cast<int>(m_nID), 0, kNoPoint);
    // With m_bHoldReleased set, a released button stays released when the cursor comes back.
    // Otherwise entering shows hover and starts a fade.
    if (!(m_nState == ST_RELEASED && m_bHoldReleased)) {
        ChangeState(ST_HOVER);
        StartFade();
    }
    QPushButton::enterEvent(e);
}

void CSFQTButton::leaveEvent(QEvent* e)
{
    if (m_pEvent)
        m_pEvent->BTN_OnMouseLeave(static_cast<int>(m_nID), 0, 0);
    // With m_bKeepHighlight set, leaving shows the released picture instead of the normal one.
    ChangeState(m_bKeepHighlight ? ST_RELEASED : ST_NORMAL);
    QPushButton::leaveEvent(e);
}

void CSFQTButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The fade drives picTransparence, which becomes the painter's opacity, so the picture and the
    // text dim together.
    p.setOpacity(m_fPicTransparence);
    const QPixmap& picture = CurrentPicture();
    // The picture is stretched over the whole button.
    if (!picture.isNull())
        p.drawPixmap(rect(), picture);
    if (text().isEmpty())
        return;
    p.setPen(isEnabled() ? m_textColour : kDisabledText);
    const QRect r = TextRect();
    // Elided only in mode 1, to the width of the text band.
    const QString shown = m_nElideMode == 1 ? fontMetrics().elidedText(text(), Qt::ElideRight, r.width()) : text();
    p.drawText(r, m_nAlign, shown);
}

// Left empty so QPushButton's handler does not run; paintEvent stretches the picture to rect() on
// every paint anyway.
void CSFQTButton::resizeEvent(QResizeEvent*) {}

// ---------------------------------------------------------------------------
// CSFQTCheckBox

CSFQTCheckBox::CSFQTCheckBox(ISFCheckBoxEvent* sink) : QPushButton(nullptr), CSFCheckBox(sink)
{
    setEnabled(true);
    connect(this, &QPushButton::clicked, this, &CSFQTCheckBox::OnCheckStateChanged);
}

CSFQTCheckBox::~CSFQTCheckBox() = default;

// Unlike the button, the text is UTF-8, the style is ignored, and geometry is set before the
// parent.
int CSFQTCheckBox::Create(const char* text, unsigned long, const RECT& rect, void* parent, unsigned id)
{
    SFSetGeometryExclusive(this, rect);
    setText(SFUtf8ToQString(text ? text : ""));
    setParent(static_cast<QWidget*>(parent));
    m_nID = id;
    return 1;
}

void CSFQTCheckBox::ShowWindow(int show)
{
    setVisible(show != 0);
}

void CSFQTCheckBox::MoveWindow(RECT* rect)
{
    SFSetGeometryInclusive(this, rect);
}

void CSFQTCheckBox::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
}

void CSFQTCheckBox::SetCheck(int check)
{
    const bool checked = check != 0;
    // The stored value is compared as 0 or 1, so SetCheck(5) on a checked box repaints.
    if (check != (m_bChecked ? 1 : 0)) {
        m_bChecked = checked;
        repaint();
    }
}

int CSFQTCheckBox::GetCheck(int* out) const
{
    if (out)
        *out = m_bChecked ? 1 : 0;
    // out receives 0 or 1, and the return value is 0 in every case.
    return 0;
}

int CSFQTCheckBox::GetWindowTextW(wchar_t* buf, int max) const
{
    return SFCopyTextReportLength(text(), buf, max);
}

void CSFQTCheckBox::SetWindowTextW(const wchar_t* text)
{
    setText(SFWideToQString(text));
}

int CSFQTCheckBox::SetSkin(ImageCheckBox* style)
{
    if (!style)
        return 0;
    // Eight slots, which CurrentPictureIndex chooses from by the enabled flag, the state and the
    // checked flag.
    for (int k = 0; k < 8; ++k)
        LoadIfNamed((*style)[k], m_pics[k]);
    return 1;
}

void CSFQTCheckBox::EnableWindow(int enable)
{
    setEnabled(enable != 0);
}

int CSFQTCheckBox::CurrentPictureIndex() const
{
    // Disabled gives 6 (checked) or 7 (unchecked). State 1 gives 2 or 5, states 0 and 4 give 1 or
    // 4, and any other state gives 0 or 3.
    if (!isEnabled())
        return m_bChecked ? 6 : 7;
    switch (m_nState) {
    case 1:
        return m_bChecked ? 2 : 5;
    case 0:
    case 4:
        return m_bChecked ? 1 : 4;
    default:
        return m_bChecked ? 0 : 3;
    }
}

void CSFQTCheckBox::ChangeState(int state)
{
    if (m_nState == state)
        return;
    m_nState = state;
    repaint();
}

void CSFQTCheckBox::OnCheckStateChanged()
{
    // Toggled from Qt's clicked signal, not through SetCheck, so the sink receives the value after
    // the toggle.
    m_bChecked = !m_bChecked;
    repaint();
    if (m_pEvent)
        m_pEvent->Check_OnCheckStateChanged(m_bChecked ? 1 : 0, static_cast<int>(m_nID), kNoPoint);
    SFSendCommandToParent(this, static_cast<int>(m_nID));
}

void CSFQTCheckBox::mousePressEvent(QMouseEvent* e)
{
    if (m_pEvent)
        m_pEvent->BTN_OnLButtonDown();
    // State 1 on press; release and enter set 0, leave sets 2.
    ChangeState(1);
    QPushButton::mousePressEvent(e);
}

void CSFQTCheckBox::mouseReleaseEvent(QMouseEvent* e)
{
    ChangeState(0);
    if (m_pEvent)
        m_pEvent->BTN_OnLButtonUp();
    QPushButton::mouseReleaseEvent(e);
}

void CSFQTCheckBox::mouseMoveEvent(QMouseEvent* e)
{
    if ((e->buttons() & Qt::LeftButton) && m_pEvent)
        m_pEvent->BTN_OnMouseMove();
    QPushButton::mouseMoveEvent(e);
}

void CSFQTCheckBox::enterEvent(QEvent* e)
{
    ChangeState(0);
    QPushButton::enterEvent(e);
}

void CSFQTCheckBox::leaveEvent(QEvent* e)
{
    ChangeState(2);
    QPushButton::leaveEvent(e);
}

void CSFQTCheckBox::paintEvent(QPaintEvent* e)
{
    const QPixmap& picture = m_pics[CurrentPictureIndex()];
    // With no picture for the current index, the stock push button is drawn instead.
    if (picture.isNull()) {
        QPushButton::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.drawPixmap(rect(), picture);
    if (text().isEmpty())
        return;
    // The text is centred by its measured size: with width 100 and a text advance of 39, tw is 40
    // and the text starts at x 30.
    const int tw = fontMetrics().horizontalAdvance(text()) + 1;
    const int th = fontMetrics().height() + 1;
    // When enabled, the text uses the painter's default pen.
    if (!isEnabled())
        p.setPen(kDisabledText);
    p.drawText(QRect((width() - tw) / 2, (height() - th) / 2, tw, th), Qt::AlignCenter, text());
}

void CSFQTCheckBox::resizeEvent(QResizeEvent*)
{
    // Slot 1's picture decides for all of them. When it covers the box, each picture is cropped
    // from its top-left corner; otherwise every picture is stretched with its corners kept.
    const QSize box = size();
    const QPixmap& probe = m_pics[1];
    if (probe.width() >= box.width() && probe.height() >= box.height()) {
        if (probe.size() == box)
            return;
        for (QPixmap& pic : m_pics)
            if (!pic.isNull())
                pic = pic.copy(0, 0, box.width(), box.height());
        return;
    }
    for (QPixmap& pic : m_pics)
        pic = StretchKeepingCorners(pic, box);
}

QPixmap CSFQTCheckBox::StretchKeepingCorners(const QPixmap& picture, const QSize& size)
{
    if (picture.isNull() || size.isEmpty())
        return picture;
    const QImage src = picture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = src.width(), h = src.height();
    const int hw = w / 2, hh = h / 2;
    // The four quarters keep their size, and R and B are where the right and bottom halves start.
    // A 20x20 picture stretched to 50x30 gives hw 10, hh 10, R 40 and B 20.
    const int R = size.width() - (w - hw);
    const int B = size.height() - (h - hh);
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Source mode copies pixels, alpha included, over the transparent fill without blending.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(0, 0), src, QRect(0, 0, hw, hh));
    p.drawImage(QPoint(R, 0), src, QRect(hw, 0, w - hw, hh));
    p.drawImage(QPoint(0, B), src, QRect(0, hh, hw, h - hh));
    p.drawImage(QPoint(R, B), src, QRect(hw, hh, w - hw, h - hh));
    // The column at hw is repeated across the gap for the top and bottom strips, and the row at hh
    // down the gap for the left and right strips.
    for (int x = hw; x < R; ++x) {
        p.drawImage(QPoint(x, 0), src, QRect(hw, 0, 1, hh));
        p.drawImage(QPoint(x, B), src, QRect(hw, hh, 1, h - hh));
    }
    for (int y = hh; y < B; ++y) {
        p.drawImage(QPoint(0, y), src, QRect(0, hh, hw, 1));
        p.drawImage(QPoint(R, y), src, QRect(hw, hh, w - hw, 1));
    }
    // The centre is filled with the single colour of the pixel at (hw, hh).
    if (R > hw && B > hh)
        p.fillRect(QRect(hw, hh, R - hw, B - hh), QBrush(QColor::fromRgba(src.pixel(hw, hh))));
    p.end();
    return QPixmap::fromImage(out);
}

// ---------------------------------------------------------------------------
// Factories

CSFButton* CreateSFButton(ISFButtonEvent* sink)
{
    // The caller owns the new button, which has no Qt parent until Create.
    return new CSFQTButton(sink);
}

CSFCheckBox* CreateSFCheckBox(ISFCheckBoxEvent* sink)
{
    return new CSFQTCheckBox(sink);
}
