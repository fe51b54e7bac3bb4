/*
 * A horizontal strip of picture thumbnails with a four-line information box on its right. AddItem
 * stores entries in m_items in insertion order. Layout sizes the thumbnail area, the info column
 * and the scroll bar from the widget size, and UpdateRange derives the scroll range from
 * ContentWidth. ThumbRect places each thumbnail from the scroll bar's value, centring the row when
 * it is narrower than the area. Mouse moves and double clicks go through HitTest to set the hover
 * and selection indexes, and paintEvent draws from those indexes. Thumbnails have zero width until
 * SetSkin supplies their size.
 */
#include "SFQTImagePanel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "backend/SFQTChrome.h"
#include "backend/SFQtProcess.h"

CSFImagePanel* CreateSFImagePanel(ISFImagePanelEvent* sink)
{
    // The caller owns the returned panel; it has no Qt parent until Create gives it one.
    return new CSFQTImagePanel(sink);
}

CSFQTImagePanel::CSFQTImagePanel(ISFImagePanelEvent* sink) : QWidget(nullptr), CSFImagePanel(sink)
{
    m_strInfo[0] = QStringLiteral("Type");
    m_strInfo[1] = QStringLiteral("File Name");
    m_strInfo[2] = QStringLiteral("Start Time");
    m_strInfo[3] = QStringLiteral("End Time");
    // A child of the panel, kept hidden until Create shows it.
    m_pScrollBar = new QScrollBar(Qt::Horizontal, this);
    m_pScrollBar->hide();
    setMouseTracking(true);
}

CSFQTImagePanel::~CSFQTImagePanel() = default;

int CSFQTImagePanel::Create(const wchar_t*, const RECT& rect, void* parent, unsigned)
{
    setParent(static_cast<QWidget*>(parent));
    // Here right and bottom are exclusive: a rect spanning 0 to 99 gives a width of 99, whereas
    // MoveWindow(RECT*) gives 100.
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    Layout();
    m_pScrollBar->setVisible(true);
    // UniqueConnection ensures that calling Create a second time does not connect the slot twice.
    connect(m_pScrollBar, &QScrollBar::valueChanged, this, &CSFQTImagePanel::OnScrollBarChanged,
            Qt::UniqueConnection);
    return 1;
}

int CSFQTImagePanel::SetSkin(UIImagePanelStyle* skin)
{
    if (!skin)
        return 0;
    // The skin entries read are 12 for the background and 15 for the second colour, with 8 to 11
    // for the info texts.
    m_clrBack = SFParseSkinColor((*skin)[12]);
    m_clrSecond = SFParseSkinColor((*skin)[15]);
    // Integers counted from one: 1 height, 2 width, 3 and 4 margin, 5 gap.
    m_rcThumb = QRect(0, 0, skin->nValue[1], skin->nValue[0]);
    m_margin = QSize(skin->nValue[2], skin->nValue[3]);
    m_nGap = skin->nValue[4];
    // These texts are filled in here, but paintEvent clears all four before every paint.
    for (int i = 0; i < 4; ++i)
        m_strInfo[i] = SFWideToQString((*skin)[8 + i]);
    update();
    return 1;
}

void CSFQTImagePanel::ShowWindow(int show)
{
    setVisible(show != 0);
}

// Treats right and bottom as inclusive, adding 1: a rect spanning 10 to 109 gives a width of 100.
void CSFQTImagePanel::MoveWindow(RECT* rect)
{
    if (rect)
        MoveWindow(rect->left, rect->top, rect->right - rect->left + 1, rect->bottom - rect->top + 1);
}

void CSFQTImagePanel::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
}

void CSFQTImagePanel::Layout()
{
    const int w = width(), h = height();
    // The scroll bar is a 15-pixel strip along the bottom, as wide as the panel minus the info
    // column. Its range is reset to 0 and stays there until the next AddItem, ClearItems or
    // DelByItemName calls UpdateRange.
    m_pScrollBar->setGeometry(0, h - 15, w - m_nInfoWidth, 15);
    m_pScrollBar->setRange(0, 0);
    // A page step covers one panel width and a single step covers a tenth of it.
    m_pScrollBar->setPageStep(w);
    m_pScrollBar->setSingleStep(w / 10);
    // The thumbnail area stops 14 pixels above the bottom. The info column starts one pixel to the
    // left of where that area ends.
    m_rcThumbArea = QRect(0, 0, w - m_nInfoWidth, h - 14);
    m_rcInfoArea = QRect(w - m_nInfoWidth - 1, 0, m_nInfoWidth + 1, h);
    for (int i = 0; i < 4; ++i) {
        // Four 20-pixel rows starting at y = 5, measured from the right edge: the label occupies
        // w-200 to w-130 and the value occupies w-126 to w-6.
        m_rcLabel[i] = QRect(w - 200, 5 + 20 * i, 70, 20);
        m_rcValue[i] = QRect(w - 126, 5 + 20 * i, 120, 20);
    }
}

void CSFQTImagePanel::resizeEvent(QResizeEvent*)
{
    Layout();
}

// Thumbnails plus the gaps between them plus a margin at each end. For example, 3 thumbnails 100
// wide with gap 3 and margin 3 give 2*3 + 3*100 + 2*3 = 312.
int CSFQTImagePanel::ContentWidth() const
{
    const int n = m_items.size();
    if (n == 0)
        return 2 * m_margin.width();
    return (n - 1) * m_nGap + n * m_rcThumb.width() + 2 * m_margin.width();
}

// The scroll bar can move only by the overflow. Content of 312 in an area of 250 gives a range of
// 0 to 62; content that fits gives 0 to 0.
void CSFQTImagePanel::UpdateRange()
{
    const int content = ContentWidth();
    const int area = m_rcThumbArea.width();
    m_pScrollBar->setRange(0, content > area ? content - area : 0);
}

int CSFQTImagePanel::GetCount() const
{
    return m_items.size();
}

int CSFQTImagePanel::AddItem(const wchar_t* path, const wchar_t* name, const wchar_t* type, const wchar_t* start,
                             const wchar_t* end)
{
    Item item{SFWideToQString(path), SFWideToQString(name), SFWideToQString(type),
              SFWideToQString(start), SFWideToQString(end), QPixmap()};
    // Two entries with the same path and name are duplicates; the second one is refused and 0 is
    // returned.
    for (const Item& existing : m_items) {
        if (existing.path == item.path && existing.name == item.name)
            return 0;
    }
    // An unreadable file still adds an entry, with a null pixmap, so the slot stays in the strip
    // and draws nothing.
    if (!item.image.load(item.path))
        item.image = QPixmap();
    m_items.append(item);
    UpdateRange();
    update();
    return 1;
}

void CSFQTImagePanel::ClearItems()
{
    m_items.clear();
    UpdateRange();
    update();
}

// Removes only the first entry with that name. No update() is issued, so the strip repaints only
// on the next paint request.
void CSFQTImagePanel::DelByItemName(const wchar_t* name)
{
    const QString wanted = SFWideToQString(name);
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i].name == wanted) {
            m_items.removeAt(i);
            break;
        }
    }
    UpdateRange();
}

const wchar_t* CSFQTImagePanel::GetHotImagePath()
{
    // One static buffer is shared by every panel, so the returned pointer changes on the next call
    // made on any panel.
    static std::wstring s_path;
    if (m_items.isEmpty() || m_nSelected < 0 || m_nSelected >= m_items.size())
        return nullptr;
    s_path = m_items[m_nSelected].path.toStdWString();
    return s_path.c_str();
}

// Unused width is split evenly so that a short row sits in the middle. With an area of 400 and
// content of 312, x0 is 44, and thumbnail 1 (width 100, gap 3, margin 3, scroll 0) lands at 44 + 3
// + 103 = 150.
QRect CSFQTImagePanel::ThumbRect(int k) const
{
    const int content = ContentWidth();
    const int free = m_rcThumbArea.width() - content;
    const int x0 = free > 0 ? free / 2 : 0;
    return m_rcThumb.translated(x0 + m_margin.width() - m_pScrollBar->value() + k * (m_rcThumb.width() + m_nGap),
                                m_margin.height());
}

int CSFQTImagePanel::HitTest(const QPoint& at)
{
    // Clears the hover index first, so a miss leaves no hovered thumbnail.
    m_nHover = -1;
    for (int k = 0; k < m_items.size(); ++k) {
        const QRect r = ThumbRect(k);
        // Thumbnails run left to right, so once one starts at or past the area's right edge, none
        // of the later ones can be visible.
        if (r.left() >= m_rcThumbArea.right())
            break;
        if (r.contains(at))
            return k;
    }
    return -1;
}

void CSFQTImagePanel::mouseMoveEvent(QMouseEvent* e)
{
    // Every move recomputes the hover and repaints, which keeps the enlarged thumbnail and the
    // info box following the cursor.
    m_nHover = HitTest(e->pos());
    update();
}

void CSFQTImagePanel::mouseDoubleClickEvent(QMouseEvent* e)
{
    // A double click on empty space also clears the selection, because HitTest returns -1.
    m_nSelected = HitTest(e->pos());
    if (m_nSelected >= 0 && m_pEvent) {
        const std::wstring path = m_items[m_nSelected].path.toStdWString();
        m_pEvent->IMGPNL_OnPlayImage(path.c_str());
    }
    QWidget::mouseDoubleClickEvent(e);
    update();
}

void CSFQTImagePanel::wheelEvent(QWheelEvent* e)
{
    // Qt's postEvent takes ownership of the heap copy. The scroll bar handles it later, and the
    // resulting valueChanged triggers the repaint.
    auto* copy = new QWheelEvent(e->position(), e->globalPosition(), e->pixelDelta(), e->angleDelta(),
                                 e->buttons(), e->modifiers(), e->phase(), e->inverted());
    QApplication::postEvent(m_pScrollBar, copy);
    e->accept();
}

void CSFQTImagePanel::OnScrollBarChanged(int)
{
    update();
}

void CSFQTImagePanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(m_rcThumbArea, m_clrBack);
    // The info box shows only the hovered item's fields; when nothing is hovered, all four values
    // paint empty.
    for (QString& info : m_strInfo)
        info.clear();
    for (int k = 0; k < m_items.size(); ++k) {
        QRect r = ThumbRect(k);
        if (r.left() >= m_rcThumbArea.right())
            break;
        const Item& item = m_items[k];
        // The hovered thumbnail grows by the gap on every side and fills the info box.
        if (k == m_nHover) {
            r.adjust(-m_nGap, -m_nGap, m_nGap, m_nGap);
            m_strInfo[0] = item.type;
            m_strInfo[1] = item.name;
            m_strInfo[2] = item.start;
            m_strInfo[3] = item.end;
        }
        p.drawPixmap(r, item.image);
        // The blue fill under an inset redraw leaves a one-pixel border around the selected
        // thumbnail.
        if (k == m_nSelected) {
            // A one-pixel blue frame around the chosen picture.
            p.fillRect(r, QColor(69, 136, 255));
            p.drawPixmap(r.adjusted(1, 1, -1, -1), item.image);
        }
    }
    p.fillRect(m_rcInfoArea, QColor(92, 101, 118));
    // The labels are fixed here, independent of the skin texts. They are drawn right-aligned
    // against the centred values.
    static const char* const kLabels[4] = {"Type", "Name", "Start Time", "End Time"};
    for (int i = 0; i < 4; ++i) {
        p.drawText(m_rcLabel[i], Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(kLabels[i]));
        p.drawText(m_rcValue[i], Qt::AlignCenter, m_strInfo[i]);
    }
}
