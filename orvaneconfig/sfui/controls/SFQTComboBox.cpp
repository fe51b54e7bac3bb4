#include "SFQTComboBox.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QCommonStyle>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QScreen>

#include "SFControlKit.h"
#include "SFFactory.h"
#include "backend/SFQtProcess.h"

// Takes the currentIndexChanged connection down for a programmatic change.
class CSFQTComboBox::SignalPause {
public:
    explicit SignalPause(CSFQTComboBox* box) : m_box(box) { QObject::disconnect(box->m_selectConnection); }
    ~SignalPause()
    {
        m_box->m_selectConnection = QObject::connect(m_box, QOverload<int>::of(&QComboBox::currentIndexChanged),
                                                     m_box, &CSFQTComboBox::OnSelectChanged);
    }

private:
    CSFQTComboBox* m_box;
};

CSFQTComboBox::CSFQTComboBox(ISFComboBoxEvent* sink) : QComboBox(nullptr), CSFComboBox(sink)
{
    m_pStyle = new QCommonStyle;
    m_pStyle->setParent(this);
    setStyle(m_pStyle);
    setFrame(false);
    m_selectConnection = connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                                 &CSFQTComboBox::OnSelectChanged);
}

CSFQTComboBox::~CSFQTComboBox()
{
    disconnect(m_selectConnection);
    // The closed list can keep the focus where no window manager hands it back; losing it
    // while the children go would reach the style, which is deleted first.
    QAbstractItemView* list = MadeList();
    if (QWidget* focus = QApplication::focusWidget(); list && focus && (focus == list || list->isAncestorOf(focus)))
        focus->clearFocus();
}

int CSFQTComboBox::Create(unsigned long style, const RECT& rect, void* parent, unsigned id)
{
    setParent(static_cast<QWidget*>(parent));
    SFSetGeometryExclusive(this, rect);
    m_nID = id;
    SFApplyVisibleStyle(this, style);
    return 1;
}

int CSFQTComboBox::SetSkin(ImageComboBoxStyle* style)
{
    if (!style || m_nOriginStyle == 1)
        return 0;
    m_skin = SFLoadSkinPixmap((*style)[0]);
    for (int k = 1; k <= 7; ++k)
        if (!(*style)[k].empty())
            m_parts[k - 1] = SFParseWinRect((*style)[k]);
    setStyleSheet(QStringLiteral("QComboBox {subcontrol-position: bottom;}"
                                 "QComboBox QAbstractItemView {border: 1px solid gray;border-top-width: 0px;"
                                 "outline:0px;border-radius:3px;"
                                 "background-color: rgb(237,239,245);"
                                 "selection-background-color: rgb(111,201,97);"
                                 "subcontrol-origin: content;"
                                 "background-clip:content;"
                                 "position: absolute;}"
                                 "QComboBox QAbstractItemView::item:selected {Background: rgba(255,0,0,50%);}"));
    return 1;
}

void CSFQTComboBox::ShowWindow(int show)
{
    setVisible(show != 0);
}

void CSFQTComboBox::MoveWindow(RECT* rect)
{
    if (rect)
        MoveWindow(rect->left, rect->top, rect->right - rect->left + 1, rect->bottom - rect->top + 1);
}

void CSFQTComboBox::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
}

int CSFQTComboBox::AddString(const wchar_t* text)
{
    SignalPause pause(this);
    QPixmap spacer(kRowIconSize);
    spacer.fill(Qt::transparent);
    addItem(QIcon(spacer), SFWideToQString(text), QVariant());
    if (m_listTaken || MadeList())
        setIconSize(kRowIconSize);
    else
        m_rowIconHeld = true;
    return count() - 1;
}

int CSFQTComboBox::DeleteString(unsigned index)
{
    if (index >= static_cast<unsigned>(count()))
        return -1;
    SignalPause pause(this);
    removeItem(static_cast<int>(index));
    return count();
}

int CSFQTComboBox::GetLBText(int index, wchar_t* buf) const
{
    if (index < 0 || index >= count())
        return -1;
    return SFCopyTextBounded(itemText(index), buf, SF_LBTEXT_MAX);
}

int CSFQTComboBox::GetCurSel() const
{
    return currentIndex();
}

int CSFQTComboBox::SetCurSel(int index)
{
    if (index < 0 || index >= count())
        return -1;
    SignalPause pause(this);
    setCurrentIndex(index);
    return currentIndex();
}

int CSFQTComboBox::GetCount() const
{
    return count();
}

void CSFQTComboBox::EnableWindow(int enable)
{
    setEnabled(enable != 0);
}

void CSFQTComboBox::SetOriginStyle(int style)
{
    m_nOriginStyle = style;
}

void CSFQTComboBox::Clear()
{
    SignalPause pause(this);
    clear();
}

void CSFQTComboBox::ResetContent()
{
    for (int i = count() - 1; i >= 0; --i)
        DeleteString(static_cast<unsigned>(i));
}

void CSFQTComboBox::SetItemData(int index, unsigned data)
{
    if (index >= 0 && index < count())
        setItemData(index, QVariant(data), Qt::UserRole);
}

unsigned CSFQTComboBox::GetItemData(int index)
{
    if (index < 0 || index >= count())
        return 0;
    return itemData(index, Qt::UserRole).toUInt();
}

void CSFQTComboBox::OnSelectChanged(int index)
{
    if (!m_pEvent)
        return;
    m_pEvent->SelectChanged(static_cast<int>(m_nID), index);
    m_pEvent->SelectChanged(static_cast<int>(m_nID), index, this);
}

void CSFQTComboBox::ChangeState(int state)
{
    if (m_nVisualState == state)
        return;
    m_nVisualState = state;
    repaint();
}

bool CSFQTComboBox::PopupIsActive() const
{
    const QAbstractItemView* list = MadeList();
    const QWidget* active = QApplication::activeWindow();
    return list && active && active == list->window() && list->window() != window();
}

QAbstractItemView* CSFQTComboBox::MadeList() const
{
    return findChild<QAbstractItemView*>();
}

// QComboBox makes its whole drop-down list (a frame, a list view, scroll bars) on every
// style change (to choose the list's item painter) and on the first icon size; a skinned
// page has hundreds of lists whose drop-down most users never open. Until the list is
// needed a style change only repaints and the rows' icon size waits; the list chooses
// its painter itself when it is made. (A font change still makes it: the list takes
// the font then, and its style sheet is worked out with it.) Whatever reads QComboBox's own cached sizes (a size
// hint, the plain face's paint, the drop-down) takes the held changes first.
void CSFQTComboBox::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::StyleChange && !m_listTaken && !lineEdit() && !MadeList()) {
        m_styleHeld = true;
        QWidget::changeEvent(e);
        return;
    }
    QComboBox::changeEvent(e);
}

void CSFQTComboBox::TakeHeldChanges()
{
    m_listTaken = true;
    if (m_styleHeld) {
        m_styleHeld = false;
        QEvent change(QEvent::StyleChange);
        QComboBox::changeEvent(&change);
    }
    if (m_rowIconHeld) {
        m_rowIconHeld = false;
        setIconSize(kRowIconSize);
    }
}

QSize CSFQTComboBox::sizeHint() const
{
    const_cast<CSFQTComboBox*>(this)->TakeHeldChanges();
    return QComboBox::sizeHint();
}

QSize CSFQTComboBox::minimumSizeHint() const
{
    const_cast<CSFQTComboBox*>(this)->TakeHeldChanges();
    return QComboBox::minimumSizeHint();
}

void CSFQTComboBox::mousePressEvent(QMouseEvent* e)
{
    m_nVisualState = VS_OPEN;
    repaint();
    QComboBox::mousePressEvent(e);
}

void CSFQTComboBox::mouseReleaseEvent(QMouseEvent* e)
{
    m_nVisualState = VS_NORMAL;
    repaint();
    QComboBox::mouseReleaseEvent(e);
}

// The wheel never changes the selection.
void CSFQTComboBox::wheelEvent(QWheelEvent*) {}

void CSFQTComboBox::focusInEvent(QFocusEvent* e)
{
    ChangeState(VS_NORMAL);
    m_nListOpen = 0;
    QComboBox::focusInEvent(e);
}

void CSFQTComboBox::enterEvent(QEvent* e)
{
    if (!PopupIsActive())
        ChangeState(VS_HOVER);
    QComboBox::enterEvent(e);
}

void CSFQTComboBox::leaveEvent(QEvent* e)
{
    if (!PopupIsActive())
        ChangeState(VS_NORMAL);
    QComboBox::leaveEvent(e);
}

void CSFQTComboBox::showPopup()
{
    ChangeState(VS_OPEN);
    m_nListOpen = 1;
    TakeHeldChanges();
    view()->viewport()->setFocusPolicy(Qt::NoFocus);
    QComboBox::showPopup();
}

void CSFQTComboBox::hidePopup()
{
    ChangeState(VS_NORMAL);
    m_nListOpen = 0;
    QComboBox::hidePopup();
}

int CSFQTComboBox::CurrentPart() const
{
    if (m_nOriginStyle == 1)
        return 0;
    if (!isEnabled())
        return 5;
    if (!m_nListOpen)
        return 1;
    // The list opens upwards when it would run past the bottom of the screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenBottom = screen ? screen->geometry().bottom() : 0;
    const int listHeight = 25 * std::min(count(), maxVisibleItems());
    return mapToGlobal(QPoint(0, 0)).y() + height() + listHeight > screenBottom ? 4 : 3;
}

void CSFQTComboBox::paintEvent(QPaintEvent* e)
{
    const int part = CurrentPart();
    if (part == 0) {
        TakeHeldChanges();
        QComboBox::paintEvent(e);
        return;
    }
    m_nVisualState = part == 5 ? VS_DISABLED : (m_nListOpen ? VS_OPEN : VS_NORMAL);
    QPainter p(this);
    const RECT& r = m_parts[part - 1];
    if (!m_skin.isNull())
        p.drawPixmap(rect(), m_skin, QRect(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1));
    QRect textRect = rect();
    textRect.setRight(textRect.right() - height());
    p.drawText(textRect, Qt::AlignCenter, currentText());
}

CSFComboBox* CreateSFComboBox(ISFComboBoxEvent* sink)
{
    return new CSFQTComboBox(sink);
}
