// Every window of the program laid out as the user sees it, in English and in German: the
// main frame with each page, empty and then filled with rows as a search brings them (the
// home list while the window first comes up, the cloud page after a new search, the upgrade
// page, the template editor), every dialog the frame and its screens make (the template
// result dialog with a result), and the message boxes. Each is shown and checked: every
// visible control inside its parent, no two sibling controls overlapping, no text cut by its
// control nor broken inside a word, every list header showing its titles and select-all box
// on the screen, every edit the user types into showing its box, and in the filled lists no
// cell text cut and no button on a cell's text or icon. The font is the one the platform
// gives (Debian's default without the program's Tahoma), the widest the program meets; the
// style sheet is the program's.
//   ORV_SCREENS_DIR=<folder>: also saves each window as <folder>/<en|de>/<nn>_<name>.png
//   (tools/screens.sh runs this under Xvfb for review).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../cloudupgrade/CloudStoredDevices.h"
#include "CloudUpgradeEventImp.h"
#include "DevInitUILogic.h"
#include "FrameTestKit.h"
#include "InitDevResultEventImp.h"
#include "SFConfigRegistry.h"
#include "SFControl.h"
#include "SFFactory.h"
#include "SFListTestKit.h"
#include "SFListTree.h"
#include "TemplateApplyResultDlg.h"
#include "TemplateEditEventImp.h"
#include "TemplateEventImp.h"
#include "TemplateKindForm.h"
#include "TemplateUsingEventImp.h"
#include "UpgradeEventImp.h"
#include "backend/SFQTDialog.h"
#include "backend/SFQtProcess.h"
#include "common/DeviceInfo.h"
#include "common/MsgBox.h"
#include "common/TextHelper.h"
#include "controls/SFQTRadioBox.h"
#include "controls/SFQTStatic.h"
#include "frame/MainFrameEventImp.h"
#include "home/SearchDevEventImp.h"
#include "lists/SFQTListCtrl.h"
#include "qxnetsdk.h"
#include "search/DeviceListUILogic.h"

namespace {

// Room a text button keeps on each side of its text.
constexpr int kButtonTextMargin = 6;
constexpr int kToggleTextMargin = 4;
// Views take right and bottom as inclusive, so a view may reach one pixel past its parent.
constexpr int kViewSlack = 1;

// The kinds of SF control the check knows; anything else (Qt's own parts of a control)
// is the control's business.
enum class Kind { None, Container, Button, Toggle, Input, Text, List };

Kind KindOf(QWidget* w)
{
    if (dynamic_cast<CSFCheckBox*>(w) || dynamic_cast<CSFRadioBox*>(w))
        return Kind::Toggle;
    if (dynamic_cast<CSFButton*>(w))
        return Kind::Button;
    if (dynamic_cast<CSFEditCtrl*>(w) || dynamic_cast<CSFComboBox*>(w) || dynamic_cast<CSFIPAddressCtrl*>(w)
        || dynamic_cast<CSFDateTimeCtrl*>(w) || dynamic_cast<CSFSliderCtrl*>(w) || dynamic_cast<CSFProgressCtrl*>(w))
        return Kind::Input;
    if (dynamic_cast<CSFStatic*>(w))
        return Kind::Text;
    if (dynamic_cast<CSFListCtrl*>(w) || dynamic_cast<CSFTreeCtrl*>(w))
        return Kind::List;
    if (dynamic_cast<CSFView*>(w) || dynamic_cast<CSFPictureCtrl*>(w) || dynamic_cast<CSFPictureEx*>(w))
        return Kind::Container;
    return Kind::None;
}

// A control the user reads or uses; backgrounds, pictures and empty labels (colour bars,
// frames) may lie under others.
bool Occupies(QWidget* w, Kind kind)
{
    if (kind == Kind::Text)
        return !static_cast<QLabel*>(w)->text().trimmed().isEmpty();
    return kind != Kind::None && kind != Kind::Container;
}

QString Describe(QWidget* w)
{
    QString text;
    if (auto* b = dynamic_cast<QAbstractButton*>(w))
        text = b->text();
    else if (auto* l = dynamic_cast<QLabel*>(w))
        text = l->text();
    const QRect g = w->geometry();
    return QString("%1 \"%2\" at %3,%4 %5x%6")
        .arg(typeid(*w).name())
        .arg(text.trimmed().left(40))
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height());
}

bool HasText(QWidget* w)
{
    if (auto* b = dynamic_cast<QAbstractButton*>(w))
        return !b->text().trimmed().isEmpty();
    return true;
}

// Two sibling controls cover each other. Neighbours sharing one border line (tabs, an edit
// and its button) do not; nor does a label placed on a button or radio box without a
// text of its own, whose face it is.
bool Overlap(QWidget* a, Kind ka, QWidget* b, Kind kb)
{
    const QRect common = a->geometry().intersected(b->geometry());
    if (common.isEmpty() || common.width() <= 1 || common.height() <= 1)
        return false;
    auto face = [](QWidget* label, Kind kl, QWidget* control, Kind kc) {
        return kl == Kind::Text && (kc == Kind::Button || kc == Kind::Toggle) && !HasText(control)
            && control->geometry().contains(label->geometry().center());
    };
    return !face(a, ka, b, kb) && !face(b, kb, a, ka);
}

// A line of a wrapped label that ends inside a word, where the word would have fitted a
// line of its own ("fehlgeschl" / "agen!"); empty when every break is between words or in a
// word wider than the label (a path).
QString BrokenWord(CSFQTStatic* label)
{
    const QStringList lines = label->DrawnLines();
    const QFontMetrics m(label->font());
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QString& a = lines[i];
        const QString& b = lines[i + 1];
        if (a.isEmpty() || b.isEmpty() || !a.back().isLetterOrNumber() || !b.front().isLetterOrNumber())
            continue;
        const QString word = a.section(QLatin1Char(' '), -1) + b.section(QLatin1Char(' '), 0, 0);
        if (m.horizontalAdvance(word) <= label->width())
            return QString("\"%1\" broken inside a word after \"%2\"").arg(word, a.right(12));
    }
    return QString();
}

// Why the control's text does not fit it; empty when it does.
QString TextCut(QWidget* w, Kind kind)
{
    if (kind == Kind::Button) {
        auto* b = static_cast<QAbstractButton*>(w);
        if (b->text().isEmpty())
            return QString();
        const QFontMetrics m = b->fontMetrics();
        const QString text = b->text();
        const int all = m.horizontalAdvance(text);
        if (all + 2 * kButtonTextMargin > b->width())
            return QString("text needs %1 px").arg(all + 2 * kButtonTextMargin);
        // Leading spaces keep the centred text off an icon at the left of the face, as wide
        // as the button is high (the bars' buttons).
        int lead = 0;
        while (lead < text.size() && text[lead] == QLatin1Char(' '))
            ++lead;
        const int start = (b->width() - all) / 2 + m.horizontalAdvance(text.left(lead));
        if (lead > 0 && start < b->height())
            return QString("text starts at %1 px, on the icon").arg(start);
        return QString();
    }
    if (kind == Kind::Toggle) {
        // The indicator is the control's own picture, of a size the check does not know: the
        // text alone must fit.
        auto* r = dynamic_cast<QRadioButton*>(w);
        if (!r || r->text().trimmed().isEmpty())
            return QString();
        auto* sf = dynamic_cast<CSFQTRadioBox*>(w);
        const QFontMetrics m(sf ? sf->TextFont() : r->font());
        const int need = m.horizontalAdvance(r->text().trimmed()) + kToggleTextMargin;
        return need > r->width() ? QString("text needs %1 px").arg(need) : QString();
    }
    if (kind == Kind::Text) {
        auto* l = static_cast<QLabel*>(w);
        const QString text = l->text();
        if (text.trimmed().isEmpty())
            return QString();
        const QFontMetrics m = l->fontMetrics();
        // The label wraps when asked to, by its own flag or by its alignment flags.
        const bool wraps = l->wordWrap() || (dynamic_cast<CSFStatic*>(w)->GetTextAlignFlag() & Qt::TextWordWrap);
        if (wraps) {
            const QRect need = m.boundingRect(QRect(0, 0, l->width(), 10000), Qt::TextWordWrap, text);
            if (need.height() > l->height())
                return QString("wrapped text needs %1 px high").arg(need.height());
            return BrokenWord(static_cast<CSFQTStatic*>(w));
        }
        const int need = m.horizontalAdvance(text);
        return need > l->width() ? QString("text needs %1 px").arg(need) : QString();
    }
    return QString();
}

// The window as the screen shows it (what was painted there, not painted again for the
// picture); the window's own rendering only where the platform gives no picture of it.
QImage OnScreen(QWidget* window)
{
    QScreen* screen = window->screen();
    const QImage shown = screen ? screen->grabWindow(window->winId()).toImage() : QImage();
    if (shown.isNull() || shown.size() != window->size())
        return window->grab().toImage();
    return shown;
}

// Pixels of the area darker than a header's background: its titles' ink.
int Ink(const QImage& picture, const QRect& area, int threshold)
{
    int ink = 0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ink += qGray(picture.pixel(x, y)) < threshold ? 1 : 0;
    return ink;
}

// Every shown list's header on the screen: each titled column shows ink where its title
// belongs, and a select-all box shows its box.
std::vector<std::string> HeaderFindings(QWidget* window, const QImage& picture)
{
    std::vector<std::string> findings;
    for (CSFQTListCtrl* list : window->findChildren<CSFQTListCtrl*>()) {
        QHeaderView* header = list->horizontalHeader();
        if (!list->isVisibleTo(window) || !header->isVisibleTo(window))
            continue;
        const QRect shown(header->viewport()->mapTo(window, QPoint(0, 0)), header->viewport()->size());
        for (int col = 0; col < header->count(); ++col) {
            const QString title = list->model()->headerData(col, Qt::Horizontal).toString().trimmed();
            if (header->isSectionHidden(col) || title.isEmpty() || header->sectionSize(col) < 16)
                continue;
            const QRect section
                = QRect(header->viewport()->mapTo(window, QPoint(header->sectionViewportPosition(col), 0)),
                        QSize(header->sectionSize(col), header->height()))
                      .intersected(shown);
            if (!section.isEmpty() && Ink(picture, section, 170) < 6)
                findings.push_back(QString("blank header: %1 column %2 \"%3\" shows no title")
                                       .arg(list->objectName())
                                       .arg(col)
                                       .arg(title)
                                       .toStdString());
        }
        // The select-all box: the box itself, inside its place in the header.
        QWidget* place = list->CheckAllView();
        QWidget* box = place ? place->findChild<QWidget*>() : nullptr;
        if (box && box->isVisibleTo(window)) {
            const QRect at(box->mapTo(window, QPoint(0, 0)), box->size());
            if (Ink(picture, at, 225) < 4)
                findings.push_back("blank header: no select-all box");
        }
    }
    return findings;
}

// Pixels of the line that differ from the colour beside them by more than a shade.
int Differing(const QImage& picture, const std::vector<QPoint>& line, const std::vector<QPoint>& beside)
{
    int differing = 0;
    for (size_t i = 0; i < line.size() && i < beside.size(); ++i) {
        if (!picture.rect().contains(line[i]) || !picture.rect().contains(beside[i]))
            continue;
        const QRgb a = picture.pixel(line[i]);
        const QRgb b = picture.pixel(beside[i]);
        const int step
            = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        differing += step > 12 ? 1 : 0;
    }
    return differing;
}

// Every edit the user types into shows its box on the screen: its edge (a frame) or its
// face (a background of its own) stands out from what lies around it. An edit drawn in
// the colour of its surroundings shows the user only empty space until typed into.
std::vector<std::string> EditBoxFindings(QWidget* window, const QImage& picture)
{
    std::vector<std::string> findings;
    for (QWidget* edit : window->findChildren<QWidget*>()) {
        auto* line = qobject_cast<QLineEdit*>(edit);
        const bool typed = (dynamic_cast<CSFEditCtrl*>(edit) && line && !line->isReadOnly())
            || dynamic_cast<CSFIPAddressCtrl*>(edit);
        if (!typed || !edit->isVisibleTo(window) || !edit->isEnabled())
            continue;
        // Only an edit in sight with its surroundings: not one scrolled out of its area.
        const QRect at(edit->mapTo(window, QPoint(0, 0)), edit->size());
        const QRect around = at.adjusted(-3, -3, 3, 3);
        bool inSight = at.width() >= 8 && at.height() >= 8 && picture.rect().contains(around);
        for (QWidget* up = edit->parentWidget(); inSight && up && up != window; up = up->parentWidget())
            inSight = QRect(up->mapTo(window, QPoint(0, 0)), up->size()).contains(around);
        if (!inSight)
            continue;
        // The edge one pixel in, the face halfway in (left of any text), and two pixels
        // outside, side by side along the top and bottom.
        std::vector<QPoint> edge, face, outside;
        for (int x = at.left() + 3; x <= at.right() - 3; ++x) {
            for (const auto& [in, mid, out] : {std::tuple{at.top(), at.top() + 3, at.top() - 2},
                                               std::tuple{at.bottom(), at.bottom() - 3, at.bottom() + 2}}) {
                edge.emplace_back(x, in);
                face.emplace_back(x, mid);
                outside.emplace_back(x, out);
            }
        }
        const int need = int(outside.size()) / 2;
        if (Differing(picture, edge, outside) < need && Differing(picture, face, outside) < need)
            findings.push_back("edit without a visible box: " + Describe(edit).toStdString());
    }
    return findings;
}

// The filled rows in sight of a list: each cell's icon and text fit its column, and no
// widget of the cell lies on them or outside the cell; only the columns named, when named.
std::vector<std::string> CellFindings(CSFListCtrl* control, const char* name, std::vector<int> only = {})
{
    std::vector<std::string> findings;
    auto* list = dynamic_cast<CSFQTListCtrl*>(control);
    if (!list)
        return {"not a list: " + std::string(name)};
    // The item layout the view itself uses: its delegate's width for a cell's icon and text.
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.widget = list;
    option.font = list->font();
    option.fontMetrics = list->fontMetrics();
    const int iconSide = list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list);
    option.decorationSize = list->iconSize().isValid() ? list->iconSize() : QSize(iconSide, iconSide);
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.textElideMode = list->textElideMode();
    auto where = [&](int row, int col) {
        return QString("%1 row %2 column %3 \"%4\"")
            .arg(name)
            .arg(row)
            .arg(col)
            .arg(list->model()->headerData(col, Qt::Horizontal).toString());
    };
    for (int row = 0; row < list->rowCount(); ++row) {
        const int top = list->rowViewportPosition(row);
        if (top < 0 || top + list->rowHeight(row) > list->viewport()->height())
            continue;
        for (int col = 0; col < list->columnCount(); ++col) {
            if (list->isColumnHidden(col) || list->columnWidth(col) <= 0
                || (!only.empty() && std::find(only.begin(), only.end(), col) == only.end()))
                continue;
            const QRect cell(list->columnViewportPosition(col), top, list->columnWidth(col), list->rowHeight(row));
            const QTableWidgetItem* item = list->item(row, col);
            const QString text = item ? item->text() : QString();
            const bool shows = item && (!text.isEmpty() || !item->icon().isNull());
            const int need = shows ? list->itemDelegate()->sizeHint(option, list->model()->index(row, col)).width() : 0;
            if (need > cell.width())
                findings.push_back(
                    QString("text cut in cell, needs %1 px of %2: ").arg(need).arg(cell.width()).toStdString()
                    + where(row, col).toStdString() + " \"" + text.toStdString() + "\"");
            QWidget* container = list->indexWidget(list->model()->index(row, col));
            if (!container || !container->isVisible())
                continue;
            const QRect used(cell.left(), cell.top(), need, cell.height());
            for (QWidget* part : container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (!part->isVisible())
                    continue;
                const QRect at(part->mapTo(list->viewport(), QPoint(0, 0)), part->size());
                if (shows && at.intersects(used))
                    findings.push_back("a control on the cell's text or icon: " + where(row, col).toStdString() + " \""
                                       + text.toStdString() + "\", " + Describe(part).toStdString());
                if (!cell.contains(at))
                    findings.push_back("a control outside its cell: " + where(row, col).toStdString() + ", "
                                       + Describe(part).toStdString());
            }
        }
    }
    return findings;
}

// The findings in one shown window.
std::vector<std::string> Check(QWidget* window)
{
    std::vector<std::string> findings;
    auto report = [&](const QString& s) { findings.push_back(s.toStdString()); };
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (!w->isVisibleTo(window) || w->isWindow())
            continue;
        const Kind kind = KindOf(w);
        if (kind == Kind::None)
            continue;
        QWidget* parent = w->parentWidget();
        const int slack = kind == Kind::Container ? kViewSlack : 0;
        // A dialog's controls stay inside its frame's edges.
        auto* dialog = dynamic_cast<CSFQTDialog*>(parent);
        const QRect area = dialog ? dialog->ClientRect() : parent->rect();
        // A list's cells scroll under its viewport, which cuts the rows partly in sight.
        auto* scroller = parent->parentWidget() ? qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
        const bool scrolled = scroller && scroller->viewport() == parent;
        if (!scrolled && !area.adjusted(0, 0, slack, slack).contains(w->geometry()))
            report(QString("outside its %1 (%2,%3 %4x%5): ")
                       .arg(dialog ? "frame" : "parent")
                       .arg(area.x())
                       .arg(area.y())
                       .arg(area.width())
                       .arg(area.height())
                   + Describe(w));
        const QString cut = TextCut(w, kind);
        if (!cut.isEmpty())
            report("text cut, " + cut + ": " + Describe(w));
        if (!Occupies(w, kind))
            continue;
        // Each pair once: only siblings made after this one.
        const QList<QWidget*> siblings = parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        for (int i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
            QWidget* o = siblings[i];
            const Kind other = KindOf(o);
            if (o->isWindow() || !o->isVisibleTo(window) || !Occupies(o, other))
                continue;
            if (Overlap(w, kind, o, other))
                report("overlap: " + Describe(w) + " and " + Describe(o));
        }
    }
    return findings;
}

// The dialog's title as its title label shows it.
QString TitleOf(QWidget* dialog)
{
    for (QLabel* l : dialog->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (!dynamic_cast<CSFStatic*>(l) && !l->text().isEmpty())
            return l->text();
    return QStringLiteral("untitled");
}

class DialogGeometryTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        static ShellTestApp* app = new ShellTestApp;
        (void)app;
        // The language table is loaded once per process: one language per run (ctest runs
        // each test alone).
        static const int language = GetParam();
        if (language != GetParam())
            GTEST_SKIP() << "this process already shows the other language";
        PrepareShell();
        g_nLangIndex = GetParam();
        // Debian's default font as a real display gives it (offscreen would give 12 pt).
        QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
        // The program's style sheet, as start-up loads it: the edits' frames are its.
        SFLoadStyleSheet(SFGetAppPath() + L"/Style.css");
        const char* dir = std::getenv("ORV_SCREENS_DIR");
        if (dir && *dir) {
            m_shots = QString::fromLocal8Bit(dir) + (GetParam() == 0 ? "/en" : "/de");
            QDir().mkpath(m_shots);
        }
    }
    void TearDown() override
    {
        if (m_frame)
            QXNet_Cleanup();
        m_frame.reset();
        g_nLangIndex = 0;
    }

    // Shows the window, checks it, saves its picture, and hides it again if it was hidden.
    void Look(QWidget* window, const QString& name)
    {
        const bool wasVisible = window->isVisible();
        window->show();
        window->raise();
        PumpUntil([window] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 5000);
        PumpFor(30);
        // Painting settles the labels' fonts.
        window->grab();
        PumpFor(10);
        // The picture is what the screen shows: a part that was never painted there (a
        // list's header) shows as it is, not painted again for the picture.
        const QImage picture = OnScreen(window);
        ++m_count;
        if (!m_shots.isEmpty()) {
            QString file = name;
            file.replace(QRegularExpression("[^A-Za-z0-9äöüÄÖÜß]+"), "_");
            picture.save(m_shots + QString("/%1_%2.png").arg(m_count, 2, 10, QChar('0')).arg(file.left(40)));
        }
        for (const std::string& f : Check(window))
            ADD_FAILURE() << name.toStdString() << ": " << f;
        for (const std::string& f : HeaderFindings(window, picture))
            ADD_FAILURE() << name.toStdString() << ": " << f;
        for (const std::string& f : EditBoxFindings(window, picture))
            ADD_FAILURE() << name.toStdString() << ": " << f;
        if (!wasVisible)
            window->hide();
    }

    // Devices as a search brings them to the list logic, one per turn of the event loop; the
    // first one at once, in the turn of the caller (with the window that has just come up).
    void Feed(int first, int count)
    {
        std::shared_ptr<CDeviceListUILogic> list = m_frame->GetDeviceListUILogic();
        int fed = 0;
        auto next = [&] {
            // Every fifth not initialised (home list only).
            DEVICE_INFO_PTR d = MakeFoundDevice(first + fed++);
            d->bySearchNo = list->GetSearchNo();
            list->Task_InsertDevice(d);
        };
        next();
        QTimer feeder;
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            if (fed < count)
                next();
        });
        feeder.start(0);
        PumpUntil([&] { return fed >= count; }, 20000);
        feeder.stop();
        PumpFor(100);
    }

    // A click on a row's check box, as the user ticks a device.
    static void Tick(CSFListCtrl* list, int row)
    {
        CSFQTRadioBox* box = SFListRowCheck(list, row);
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
        PumpFor(20);
    }

    std::shared_ptr<CMainFrameEventImp> m_frame;
    QString m_shots;
    int m_count = 0;
};

TEST_P(DialogGeometryTest, EveryWindowHoldsItsControls)
{
    m_frame = CMainFrameEventImp::Create();
    auto* main = static_cast<QWidget*>(m_frame->GetUIWnd());
    ASSERT_TRUE(main);
    PumpFor(100);

    for (int page = 0; page <= CMainFrameEventImp::PAGE_CLOUDUPGRADE; ++page) {
        m_frame->SwitchPage(page);
        Look(main, QString("page %1").arg(page));
    }

    // The pages filled as a search fills them. The home list while the window first comes up
    // (as at start-up and after the language restart), then the upgrade page's rows.
    std::shared_ptr<CDeviceListUILogic> list = m_frame->GetDeviceListUILogic();
    ASSERT_TRUE(PumpUntil([&] { return !list->IsSearching(); }, 15000));
    CConfigRegistry::Instance().CloudEnable = true;
    m_frame->SwitchPage(0);
    main->hide();
    PumpFor(30);
    main->show();
    Feed(1, 20);
    // One row ticked: the count of one and its noun.
    Tick(m_frame->GetSearchDevEventImp()->GetListCtrl(), 0);
    Look(main, "page 0 with devices");
    // The state's name, the longer one of a device not initialised included.
    for (const std::string& f : CellFindings(m_frame->GetSearchDevEventImp()->GetListCtrl(), "home list",
                                             {CSearchDevEventImp::COL_STATE}))
        ADD_FAILURE() << f;
    m_frame->SwitchPage(CMainFrameEventImp::PAGE_UPGRADE);
    Tick(m_frame->GetUpgradeEventImp()->GetListCtrl(), 0);
    Look(main, "page 5 with devices");
    for (const std::string& f : CellFindings(m_frame->GetUpgradeEventImp()->GetListCtrl(), "upgrade list"))
        ADD_FAILURE() << f;

    // The cloud page after a new search (its list hidden until the first device comes), then
    // rows of every stored check and download state and a recorder's remote devices.
    m_frame->SwitchPage(CMainFrameEventImp::PAGE_CLOUDUPGRADE);
    std::shared_ptr<CCloudUpgradeEventImp> cloud = m_frame->GetCloudUpgradeEventImp();
    cloud->ResetDeviceList();
    cloud->ShowEmptyTip(true);
    PumpFor(30);
    Feed(31, 4);
    const std::vector<DEVICE_INFO> states = clouddemo::EveryStoredState();
    for (const DEVICE_INFO& d : states) {
        cloud->AddDeviceInfo(&d);
        cloud->InsertStoredDevice(&d, false);
    }
    // The recorder's cameras under it: check failed and no new version.
    const int recorderRow = 4 + clouddemo::kStoredRecorder;
    for (int k = 0; k < 2; ++k) {
        const strudevice remote = clouddemo::Remote(states[clouddemo::kStoredRecorder], k, k, 0);
        cloud->InsertRemoteDevice(&remote, recorderRow + 1);
    }
    PumpFor(50);
    Look(main, "page 8 with devices");
    for (const std::string& f : CellFindings(cloud->GetListCtrl(), "cloud list"))
        ADD_FAILURE() << f;

    // The template editor with a DVR template whose picture profile goes by time (its time
    // fields shown), and the result dialog of a device whose encode settings failed, its
    // headline over template paths of every length up to a few lines.
    std::shared_ptr<CTemplateEventImp> templates = m_frame->GetTemplateEventImp();
    std::shared_ptr<CTemplateEditEventImp> editor = templates->GetTemplateEdit();
    m_frame->SwitchPage(CMainFrameEventImp::PAGE_TEMPLATE);
    tagTEMPLATEINFO byTime = editor->GetForm(CTemplateEditEventImp::KIND_DVR)->DefaultRecord();
    byTime.stuFileManage.nFileManage = 2;
    editor->SetTemplateInfo(4, &byTime);
    editor->FinishExport();
    // The form scrolled to its time fields.
    for (QDateTimeEdit* time : main->findChildren<QDateTimeEdit*>()) {
        QWidget* up = time->parentWidget();
        while (up && !qobject_cast<QScrollArea*>(up))
            up = up->parentWidget();
        if (up && time->isVisibleTo(main)) {
            static_cast<QScrollArea*>(up)->ensureWidgetVisible(time, 0, 120);
            break;
        }
    }
    Look(main, "page 6 with a template");
    const std::string file = QDir::tempPath().toStdString() + "/geometry_" + std::to_string(getpid())
        + "_template_of_the_entrance_cameras_and_recorders.xml";
    ASSERT_EQ(editor->GetForm(CTemplateEditEventImp::KIND_DVR)->SaveTemplateFile(file), 1);
    std::shared_ptr<CTemplateApplyResultDlg> result = templates->GetTemplateUsing()->GetResultDlg();
    TemplateResultFlags failed{};
    SetBitFlagOn(failed.data(), TEMPLATE_APPLY_ENCODE_FAILED);
    const int markingMode = CTemplateApplyResultDlg::kMarkingApplyMode;
    auto* headline = dynamic_cast<CSFQTStatic*>(result->GetSummary());
    ASSERT_NE(headline, nullptr);
    for (int extra = 0; extra <= 90; extra += 3) {
        result->SetTemplateFile("/tmp/" + std::string(size_t(extra), 'v') + "/walk.xml");
        result->ShowResult(&markingMode, failed);
        const QString broken = BrokenWord(headline);
        EXPECT_TRUE(broken.isEmpty()) << "result headline: " << broken.toStdString();
    }
    result->SetTemplateFile(file);
    result->ShowResult(&markingMode, failed);
    m_frame->SwitchPage(0);

    // The device initialisation's dialogs are made when the user first activates.
    std::shared_ptr<CDevInitUILogic> devInit = m_frame->GetDevInitUILogic();
    ASSERT_TRUE(devInit);
    devInit->PrepareDevInit(main);
    // An activation of one device not initialised (the fifth found), done.
    const DEVICE_INFO_PTR fresh = list->GetDeviceList().at(4);
    ASSERT_EQ(fresh->stuSearchInfo.byInitStatus, 1);
    devInit->AddUninitDevice(&fresh->stuSearchInfo);
    devInit->PrepareInitPage(1, 4);
    devInit->GetResultPage()->SetTotal(1);
    devInit->GetResultPage()->AddRow(&fresh->stuSearchInfo);
    devInit->GetResultPage()->Task_DevInit_Ret(0, 1, 1, 0);

    // Every dialog the frame and its screens have made, hidden until used.
    std::vector<QDialog*> dialogs;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<QDialog*>(w))
            dialogs.push_back(d);
    std::sort(dialogs.begin(), dialogs.end(),
              [](QDialog* a, QDialog* b) { return TitleOf(a) < TitleOf(b) || (TitleOf(a) == TitleOf(b) && a < b); });
    EXPECT_GE(dialogs.size(), 10u) << "the frame makes its screens' dialogs at start";
    for (QDialog* d : dialogs)
        Look(d, TitleOf(d));

    // The message box, made for each showing: both button rows, a short and a long text.
    const struct {
        const wchar_t* text;
        int style;
    } boxes[] = {
        {L"Please select device!", MSGBOX_OK},
        {L"*After you have set new password, please set password again in Search Setup.", MSGBOX_OKCANCEL},
        // The question before the password change of a device on its factory password.
        {L"The initial password is used for the first-time starting device only.Please change password immediately to "
         L"avoid any unauthorized party's operation of the device.",
         MSGBOX_OKCANCEL},
        // The language button's word when the settings cannot be saved.
        {L"The language could not be saved; the program goes on in its current language.", MSGBOX_OK},
    };
    for (const auto& b : boxes) {
        CMsgDlgEventImp box(GetLangText(b.text), GetLangText(L"Attention"), b.style, 0);
        DialogStyle skin;
        CMsgDlgEventImp::InitDialogStyle(&skin);
        CSFDialog* dialog = CreateSFDialog(&box, nullptr, 0);
        ASSERT_TRUE(dialog);
        box.SetDialog(dialog);
        dialog->SetSkin(&skin);
        dialog->SetDrawBackGround(1);
        dialog->Create(L"", nullptr);
        if (auto* w = dynamic_cast<QWidget*>(dialog))
            Look(w, "message box");
        DestroySFDialog(dialog);
    }
    // The export's wait box, made for its first text and then told the longest count.
    {
        std::unique_ptr<CMsgDlgEventImp> box;
        CSFDialog* dialog = nullptr;
        CreateWaitBox(L"Now operating,please wait...", nullptr, box, dialog);
        ASSERT_TRUE(dialog);
        const QString text = QString::fromWCharArray(GetLangText(L"Exporting %1 of %2 devices,please wait..."))
                                 .arg(100000)
                                 .arg(100000);
        box->SetMsgText(text.toStdWString().c_str());
        dialog->ShowWindow(1);
        if (auto* w = dynamic_cast<QWidget*>(dialog))
            Look(w, "export wait box");
        DestroySFDialog(dialog);
    }
    QFile::remove(QString::fromStdString(file));
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogGeometryTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "English" : "German");
                         });

} // namespace
