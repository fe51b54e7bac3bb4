/*
 * Tests the Qt view that CreateSFView makes for PageScreen, a screen that logs its callbacks as
 * strings. The fixture builds a red, auto-filled parent, creates the view, and lets each test call
 * Make to create the child widget from an inclusive rectangle. Checks cover geometry and the
 * timing of OnCreate, the visible style bit, and the background, transparency and outline paint.
 * They also cover hiding and showing around moves, the coordinates mouse events report, custom
 * command events, the row-placing helpers, rounded-corner masks, and the order of OnDestroy
 * against clearing the window pointer.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include "SFTestKit.h"
#include "backend/SFQTView.h"

namespace {

class PageScreen : public ISFViewEvent {
    SF_DECLARE_MSGMAP()
public:
    int OnCreate() override
    {
        // Reads the widget size at this moment, which shows whether the geometry was set before
        // OnCreate ran.
        QWidget* w = static_cast<QWidget*>(GetUIWnd());
        log.push_back("create " + std::to_string(w->width()) + "x" + std::to_string(w->height()));
        return 0;
    }
    // Records whether the window pointer was still set while OnDestroy ran.
    void OnDestroy() override { log.push_back(GetUIWnd() ? "destroy with window" : "destroy without window"); }
    void OnSize(unsigned, int w, int h) override { log.push_back("size " + std::to_string(w) + "x" + std::to_string(h)); }
    void OnLButtonDown(unsigned, POINT p) override
    {
        log.push_back("down " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void OnLButtonDblClk(unsigned, POINT p) override
    {
        log.push_back("dblclk " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void OnTwo() { log.push_back("command 2"); }
    bool Has(const std::string& e) const { return std::find(log.begin(), log.end(), e) != log.end(); }
    std::vector<std::string> log;
};

SF_BEGIN_MSGMAP(PageScreen)
SF_ON_COMMAND(2, OnTwo)
SF_END_MSGMAP()

// Counts hide and show events of a child.
class Child : public QWidget {
public:
    using QWidget::QWidget;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::Hide)
            ++hides;
        if (e->type() == QEvent::Show)
            ++shows;
        // Counts first, then forwards, so the widget still handles the event as usual.
        return QWidget::event(e);
    }
    int hides = 0;
    int shows = 0;
};

class SFQtViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The red, auto-filled parent shows through wherever the view paints nothing, which is how
        // the transparency checks work.
        SFTestApp();
        parentOwner.reset(new QWidget);
        QWidget& parent = *parentOwner;
        parent.resize(1200, 200);
        parent.setAutoFillBackground(true);
        QPalette pal = parent.palette();
        pal.setColor(QPalette::Window, Qt::red);
        parent.setPalette(pal);
        view = static_cast<CSFQTView*>(CreateSFView(&page));
        widget = static_cast<QWidget*>(page.GetUIWnd());
    }
    void TearDown() override
    {
        // A widget with a parent goes when parentOwner is reset. One without a parent is deleted
        // here.
        if (widget && !widget->parentWidget())
            delete widget;
        parentOwner.reset();
    }
    void Make(const RECT& r, unsigned long style = SF_WS_VISIBLE)
    {
        // Id 77 and the "Page" title are passed along. The default style includes SF_WS_VISIBLE.
        view->Create(L"", L"Page", style, r, parentOwner.get(), 77);
    }

    std::unique_ptr<QWidget> parentOwner;
    PageScreen page;
    CSFQTView* view = nullptr;
    QWidget* widget = nullptr;
};

TEST_F(SFQtViewTest, CreateTakesInclusiveRectanglesAndReportsAfterPlacing)
{
    Make(CSFRect(68, 0, 1000, 62));
    // Right and bottom are inclusive: width 1000-68+1 = 933 and height 62-0+1 = 63. OnCreate
    // already sees 933x63.
    EXPECT_EQ(widget->geometry(), QRect(68, 0, 933, 63));
    EXPECT_EQ(widget->parentWidget(), parentOwner.get());
    EXPECT_EQ(widget->windowTitle(), "Page");
    EXPECT_TRUE(page.Has("create 933x63"));
    RECT client{};
    view->GetViewClientRect(&client);
    // The client rectangle is inclusive too, so its right and bottom edges are 932 and 62.
    EXPECT_TRUE(client.left == 0 && client.top == 0 && client.right == 932 && client.bottom == 62);
    EXPECT_EQ(view->isWindow(), 0);
    parentOwner->show();
    EXPECT_EQ(view->isShow(), 1);
}

TEST_F(SFQtViewTest, HiddenWithoutTheVisibleBit)
{
    // Style 0 lacks the visible bit, so the view stays hidden when its parent is shown.
    Make(CSFRect(0, 0, 10, 10), 0);
    parentOwner->show();
    EXPECT_EQ(view->isShow(), 0);
    view->ShowWindow(1);
    EXPECT_EQ(view->isShow(), 1);
}

TEST_F(SFQtViewTest, BackgroundColourTransparencyAndFrame)
{
    Make(CSFRect(0, 0, 99, 49));
    parentOwner->show();
    QImage shot = parentOwner->grab(QRect(0, 0, 100, 50)).toImage();
    // Before any SetBGClr call, the view fills with (92,101,118).
    EXPECT_EQ(shot.pixelColor(50, 25), QColor(92, 101, 118)); // default colour

    view->SetBGClr(-1); // fully transparent: the parent shows through
    shot = parentOwner->grab(QRect(0, 0, 100, 50)).toImage();
    EXPECT_EQ(shot.pixelColor(50, 25), QColor(Qt::red));

    view->SetBGClr(0xFF0000); // blue in bits 16-23, top byte 0: opaque
    // With 255 in the low byte the outline is drawn red, as the following pixels check.
    view->SetFrameClr(255, 1);
    shot = parentOwner->grab(QRect(0, 0, 100, 50)).toImage();
    EXPECT_EQ(shot.pixelColor(50, 25), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(99, 25), QColor(Qt::red)); // outline on the last column
    EXPECT_EQ(shot.pixelColor(50, 49), QColor(Qt::red)); // and the last row
    EXPECT_EQ(shot.pixelColor(0, 25), QColor(Qt::red));
    // The outline is one pixel wide: column 0 is red and column 98 is already blue.
    EXPECT_EQ(shot.pixelColor(98, 25), QColor(Qt::blue));
}

TEST_F(SFQtViewTest, MovingAVisibleViewHidesAndShowsIt)
{
    Make(CSFRect(0, 0, 99, 49));
    Child* child = new Child(widget);
    parentOwner->show();
    const int hides = child->hides, shows = child->shows;
    // The inclusive 10..59 by 10..29 gives a 50x20 widget.
    RECT r{10, 10, 59, 29};
    view->MoveWindow(&r);
    EXPECT_EQ(widget->geometry(), QRect(10, 10, 50, 20));
    // While visible, a move hides and shows the view once each, as seen by its child.
    EXPECT_EQ(child->hides, hides + 1);
    EXPECT_EQ(child->shows, shows + 1);
    EXPECT_TRUE(page.Has("size 50x20"));

    view->ShowWindow(0);
    const int hidden = child->hides;
    // A hidden view is not hidden again by a move. This overload takes width and height.
    view->MoveWindow(0, 0, 30, 30);
    EXPECT_EQ(child->hides, hidden);
    EXPECT_EQ(widget->size(), QSize(30, 30));
}

TEST_F(SFQtViewTest, ClicksOnTheViewItselfOnly)
{
    Make(CSFRect(20, 30, 119, 129));
    QWidget* child = new QWidget(widget); // ignores presses, so they travel up
    child->setGeometry(0, 0, 10, 10);
    parentOwner->show();
    SFTestClick(child, 5, 5);
    // A press on the child travels up but never reaches OnLButtonDown.
    EXPECT_EQ(std::count_if(page.log.begin(), page.log.end(), [](const std::string& e) { return e.rfind("down", 0) == 0; }), 0);
    SFTestClick(widget, 50, 40);
    // The press is reported in the parent's coordinates: view origin (20,30) plus (50,40) gives
    // (70,70).
    EXPECT_TRUE(page.Has("down 70,70")); // in the parent's coordinates

    page.log.clear();
    const QPoint at(60, 50);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    SFTestClick(widget, 60, 50);
    QApplication::sendEvent(widget, &dbl);
    // The press gives (80,80) in parent coordinates, but the double click stays in the view's own
    // (60,50).
    const std::vector<std::string> want = {"down 80,80", "dblclk 60,50"};
    EXPECT_EQ(page.log, want);
}

TEST_F(SFQtViewTest, CustomEventsHaveNoAcceptOrReject)
{
    Make(CSFRect(0, 0, 99, 49));
    parentOwner->show();
    CSFCustomEvent two(273, 0, nullptr, 2);
    QApplication::sendEvent(widget, &two);
    // Command 2 runs OnTwo, and unlike on a main window the view stays visible.
    EXPECT_TRUE(page.Has("command 2"));
    EXPECT_TRUE(widget->isVisible());
}

TEST_F(SFQtViewTest, PlacingOperations)
{
    Make(CSFRect(0, 0, 499, 99));
    // m_nRowTop sets the y of every placed widget.
    view->m_nRowTop = 7;
    QWidget* a = new QWidget;
    QWidget* b = new QWidget;
    QWidget* c = new QWidget;
    for (QWidget* w : {a, b, c}) {
        w->resize(24, 24);
        view->PlaceWidget(w);
    }
    // PlaceWidget reparents into the view and lines widgets up from x 10, 9 pixels apart: 10, then
    // 10+24+9 = 43, then 43+24+9 = 76.
    EXPECT_EQ(a->pos(), QPoint(10, 7));
    EXPECT_EQ(b->pos(), QPoint(43, 7));
    EXPECT_EQ(c->pos(), QPoint(76, 7));
    EXPECT_EQ(a->parentWidget(), widget);
    EXPECT_EQ(c->size(), QSize(24, 24));

    view->m_nFixedLeft = 200;
    QWidget* fixed = new QWidget;
    fixed->resize(5, 5);
    view->PlaceWidget(fixed);
    // m_nFixedLeft overrides the running x.
    EXPECT_EQ(fixed->pos(), QPoint(200, 7));

    QWidget* editAlone = new QWidget;
    view->PlaceEditCtrl(editAlone);
    EXPECT_EQ(editAlone->x(), 5);

    QWidget* combo = new QWidget;
    combo->resize(100, 20);
    view->PlaceComboBox(combo);
    // The combo box is placed at x 0 and widened by 20, from 100 to 120.
    EXPECT_EQ(combo->geometry(), QRect(0, 7, 120, 20));
    QWidget* combo2 = new QWidget;
    combo2->resize(50, 20);
    view->PlaceComboBox(combo2);
    EXPECT_EQ(combo2->x(), 124); // previous right edge 119, plus 5
    QWidget* edit = new QWidget;
    view->PlaceEditCtrl(edit);
    EXPECT_EQ(edit->x(), 130);

    QWidget* r1 = new QWidget;
    QWidget* r2 = new QWidget;
    r1->resize(30, 10);
    view->PlaceRadioBox(r1);
    view->PlaceRadioBox(r2);
    EXPECT_EQ(r1->x(), 10);
    // The second radio box follows the 30-wide first one with the same 9-pixel gap: 10+30+9 = 49.
    EXPECT_EQ(r2->x(), 49);
}

TEST_F(SFQtViewTest, RoundedCorners)
{
    Make(CSFRect(0, 0, 99, 99));
    parentOwner->show();
    view->SetRoundCornerRadius(10);
    // Setting the radius alone leaves the mask empty. The resize that follows builds it.
    EXPECT_TRUE(widget->mask().isEmpty()); // takes effect at the next resize
    widget->resize(100, 101);
    EXPECT_FALSE(widget->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(widget->mask().contains(QPoint(50, 50)));
}

TEST_F(SFQtViewTest, DestructionTellsTheScreenThenClearsTheWindow)
{
    Make(CSFRect(0, 0, 9, 9));
    DestroySFView(view); // does nothing
    // Deleting the widget runs OnDestroy while the window pointer is still set, then clears that
    // pointer.
    delete widget;
    view = nullptr;
    // Nulling both pointers keeps TearDown from touching the deleted widget.
    widget = nullptr;
    EXPECT_TRUE(page.Has("destroy with window"));
    EXPECT_EQ(page.GetUIWnd(), nullptr);
}

} // namespace
