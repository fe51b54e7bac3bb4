/*
 * Implements the menu and the scroll area behind CSFMenu and CSFScrollArea with Qt widgets; each
 * is created without a parent and attached to one in Create. The menu reports a left-button
 * release over one of its own plain items to the sink, along with the integer that AddAction
 * stored in that item's data. The scroll area owns one content page, on which callers place their
 * controls through GetUIWnd. Create sizes the page, hands it to the area, and then parents and
 * shows the area.
 */
#include "SFQTMenu.h"

#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QScrollBar>

#include "SFControlKit.h"
#include "SFFactory.h"

// ---------------------------------------------------------------------------
// CSFQTMenu

CSFQTMenu::CSFQTMenu(ISFMenuEvent* sink) : QMenu(nullptr), CSFMenu(sink) {}

CSFQTMenu::~CSFQTMenu() = default;

int CSFQTMenu::Create(unsigned long, const RECT&, void* parent, unsigned)
{
    // Passing the current window flags keeps the menu a popup; setParent with only a parent would
    // drop the popup window type.
    setParent(static_cast<QWidget*>(parent), windowFlags());
    return 1;
}

int CSFQTMenu::SetSkin(const wchar_t* path)
{
    // A fresh default palette is used, so only its Base brush differs from the defaults.
    QPalette pal;
    pal.setBrush(QPalette::All, QPalette::Base, QBrush(QPixmap(SFWideToQString(path))));
    setPalette(pal);
    return 1;
}

void* CSFQTMenu::AddMenu(const wchar_t* title)
{
    // The submenu is a plain QMenu, so releases over its items do not pass through
    // mouseReleaseEvent below.
    return addMenu(SFWideToQString(title));
}

void CSFQTMenu::Popup(int x, int y)
{
    popup(QPoint(x, y));
}

void* CSFQTMenu::AddAction(const wchar_t* text, int id)
{
    QAction* action = addAction(SFWideToQString(text));
    action->setData(id);
    return action;
}

void CSFQTMenu::AddSeparator()
{
    addSeparator();
}

void CSFQTMenu::mouseReleaseEvent(QMouseEvent* e)
{
    // The sink is called before the base handler triggers the action and closes the menu.
    // Separators and submenu entries are skipped, and an action without data reports 0.
    if (e->button() == Qt::LeftButton && m_pEvent) {
        QAction* action = actionAt(e->pos());
        if (action && !action->isSeparator() && !action->menu())
            m_pEvent->Menu_OnAction(action->data().toInt());
    }
    QMenu::mouseReleaseEvent(e);
}

// ---------------------------------------------------------------------------
// CSFQTScrollArea

CSFQTScrollArea::CSFQTScrollArea(ISFScrollAreaEvent* sink)
    : QScrollArea(nullptr), CSFScrollArea(sink), m_pContent(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    // With a resizable widget the page stretches to fill the viewport. The minimum size set in
    // ResizeScrollArea keeps it at least the requested size, so scroll bars appear only when the
    // area is smaller than that.
    setWidgetResizable(true);
}

CSFQTScrollArea::~CSFQTScrollArea()
{
    // The content page was never handed to the area when Create did not run.
    if (!widget())
        delete m_pContent;
}

int CSFQTScrollArea::Create(unsigned long style, const RECT& rect, unsigned width, unsigned height, void* parent,
                            unsigned id)
{
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    // The page gets its size before it is handed to the area.
    ResizeScrollArea(width, height);
    setWidget(m_pContent);
    m_nID = id;
    setParent(static_cast<QWidget*>(parent));
    SFApplyVisibleStyle(this, style);
    return 1;
}

void CSFQTScrollArea::ShowWindow(int show)
{
    setVisible(show != 0);
}

void CSFQTScrollArea::MoveWindow(RECT* rect)
{
    if (rect)
        MoveWindow(rect->left, rect->top, rect->right - rect->left + 1, rect->bottom - rect->top + 1);
}

void CSFQTScrollArea::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
}

void CSFQTScrollArea::SetToolTipText(const wchar_t* text)
{
    setToolTip(SFWideToQString(text));
}

int CSFQTScrollArea::IsWindowVisible()
{
    return isVisible() ? 1 : 0;
}

void CSFQTScrollArea::SetEnabled(int enable)
{
    setEnabled(enable != 0);
}

void* CSFQTScrollArea::GetUIWnd()
{
    return m_pContent;
}

void CSFQTScrollArea::SetSkin(ScrollAreaStyle* style)
{
    if (!style)
        return;
    // Only the first entry of the style is used. An empty path leaves the background and the
    // stored path as they were.
    m_strBackground = SFSkinFile((*style)[0]);
    if (m_strBackground.isEmpty())
        return;
    QPalette pal = palette();
    // The brush goes on the content page, which is the area's visible surface, under the area's
    // background role.
    pal.setBrush(QPalette::All, backgroundRole(), QBrush(QPixmap(m_strBackground)));
    m_pContent->setPalette(pal);
    m_pContent->setAutoFillBackground(true);
}

void CSFQTScrollArea::SetEnableScrollBar(int on)
{
    // Only the vertical bar is forced on or off; the horizontal bar keeps its policy.
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void CSFQTScrollArea::ResizeScrollArea(unsigned width, unsigned height)
{
    m_pContent->setGeometry(0, 0, static_cast<int>(width), static_cast<int>(height));
    m_pContent->setMinimumSize(static_cast<int>(width), static_cast<int>(height));
}

CSFMenu* CreateSFMenu(ISFMenuEvent* sink)
{
    return new CSFQTMenu(sink);
}

CSFScrollArea* CreateSFScrollArea(ISFScrollAreaEvent* sink)
{
    return new CSFQTScrollArea(sink);
}
