/*
 * These tests check the picture viewer and the thumbnail panel. Each fixture builds a Qt window
 * and creates its control through the factory function, passing a recording sink. Tests then drive
 * the control with synthetic wheel, mouse and key events. The sinks turn each callback into a log
 * entry, and assertions compare that log with what the control exposes: zoom, pan offset, marked
 * points, hot path and scroll range. Viewer tests call Load before anything that needs an image,
 * and the panel gets its skin before Create.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "SFListTestKit.h"
#include "pictures/SFQTImagePanel.h"
#include "pictures/SFQTPictureCtrl.h"

namespace {

// Each callback becomes one text line, so a test can check both the order and the values of
// notifications; the two unsigned arguments are ignored.
class PictureSink : public ISFPictureCtrlEvent {
public:
    void PICTRL_SendPos(unsigned, unsigned, QPointF p) override { log.push_back("pos " + Xy(p.x(), p.y())); }
    void PICTRL_WheelEvent(unsigned, unsigned, int zoom, QPointF) override
    {
        log.push_back("zoom " + std::to_string(zoom));
    }
    void PICTRL_DragEvent(unsigned, unsigned, int dx, int dy) override { log.push_back("drag " + Xy(dx, dy)); }
    void PICTRL_SetShowXY(unsigned, unsigned, int x, int y) override { log.push_back("show " + Xy(x, y)); }
    // static_cast truncates toward zero, so 49.7 logs as "49" and -0.5 as "0".
    static std::string Xy(double x, double y)
    {
        return std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y));
    }
    std::vector<std::string> log;
};

// Sends one vertical wheel step at local point (50,40); 120 is one notch, positive away from the
// user.
void Wheel(QWidget* w, int delta)
{
    const QPointF at(50, 40);
    QWheelEvent e(at, w->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    // sendEvent delivers synchronously, so the zoom can be read right after the call.
    QCoreApplication::sendEvent(w, &e);
}

class PictureTest : public SFListAppFirst, public ::testing::Test {
protected:
    void SetUp() override
    {
        // The 200x160 picture is larger than the 100x80 viewer created below.
        image = SFListTestPicture("photo.png", 200, 160, QColor(10, 120, 200));
        window.resize(300, 300);
        // The cast relies on the factory returning the Qt extended control.
        viewer = static_cast<CSFQTPictureCtrlEx*>(CreateSFPictureCtrlEx(&sink));
        viewer->Create(L"", SF_WS_VISIBLE, RECT{0, 0, 100, 80}, &window, 9);
        window.show();
    }
    void Load()
    {
        // Wheel zoom is switched on only here, so tests that skip Load see a control without an
        // image and without wheel zoom.
        viewer->SetImageWithPath(image.toStdWString().c_str());
        viewer->SetWheelEnable(1);
    }

    QWidget window;
    PictureSink sink;
    QString image;
    CSFQTPictureCtrlEx* viewer = nullptr;
};

TEST_F(PictureTest, PlainPictureShowsTextWithoutAnImageAndKeepsNoPath)
{
    CSFPictureCtrl* plain = CreateSFPictureCtrl(nullptr);
    plain->Create(L"caption", SF_WS_VISIBLE, RECT{0, 0, 40, 20}, &window, 1);
    // A missing file leaves the image null and the caption in place.
    plain->SetImage(L"missing.png", false);
    auto* label = static_cast<CSFQTPictureCtrl*>(plain);
    EXPECT_TRUE(label->Image().isNull());
    EXPECT_EQ(label->text(), QString("caption"));
    plain->SetImage(L"photo.png", false);
    EXPECT_FALSE(label->Image().isNull());
    // Even with an image shown, the plain control records no path and reports no image.
    EXPECT_FALSE(plain->isHaveImg());
    EXPECT_TRUE(plain->getImgPath().isEmpty());
}

TEST_F(PictureTest, WheelZoomsOnlyWithAnImageAndWithinOneToTwenty)
{
    Wheel(viewer, 120);
    EXPECT_EQ(viewer->Zoom(), 1) << "no image yet";
    Load();
    Wheel(viewer, -120);
    EXPECT_EQ(viewer->Zoom(), 1);
    EXPECT_TRUE(sink.log.empty()) << "a step towards the user at zoom 1 reports nothing";
    // 25 notches from zoom 1: 19 steps reach 20 and each sends a report, so the log holds 19
    // entries; the last 6 notches are clamped and log nothing.
    for (int i = 0; i < 25; ++i)
        Wheel(viewer, 120);
    EXPECT_EQ(viewer->Zoom(), 20);
    EXPECT_EQ(sink.log.size(), 19u);
    EXPECT_EQ(sink.log.back(), "zoom 20");
    EXPECT_TRUE(viewer->isHaveImg());
    EXPECT_EQ(viewer->getImgPath(), image);
}

TEST_F(PictureTest, DraggingPansOnlyWhenZoomedAndClampsOnRelease)
{
    Load();
    viewer->SetDragEnable(1);
    ASSERT_TRUE(viewer->IsDragEnabled());
    QTest::mousePress(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
    QTest::mouseMove(viewer, QPoint(30, 30));
    QTest::mouseRelease(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    EXPECT_EQ(sink.log, std::vector<std::string>{}) << "zoom 1: nothing moves";

    // At zoom 2 the pan range is 0..100 horizontally and 0..80 vertically.
    Wheel(viewer, 120); // zoom 2
    sink.log.clear();
    QTest::mousePress(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
    // The move is built by hand so that it carries LeftButton as held.
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 10), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer, &move);
    QTest::mouseRelease(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    ASSERT_EQ(sink.log.size(), 2u);
    // Press at (50,40) and move to (20,10) give dx = 20-50 = -30 and dy = 10-40 = -30.
    EXPECT_EQ(sink.log[0], "drag -30,-30");
    // The pan offset stays within 0..(zoom - 1) x the control's size.
    EXPECT_GE(viewer->ViewX(), 0);
    EXPECT_LE(viewer->ViewX(), 100);
    EXPECT_LE(viewer->ViewY(), 80);
    // The release reports the offset after clamping.
    EXPECT_EQ(sink.log[1], "show " + PictureSink::Xy(viewer->ViewX(), viewer->ViewY()));

    sink.log.clear();
    // With no movement between press and release, neither a drag nor a show entry is logged.
    SFListClick(viewer, QPoint(10, 10)); // press and release in one place
    EXPECT_TRUE(sink.log.empty());
}

TEST_F(PictureTest, PressesReportImagePositionsUnlessDragging)
{
    Load();
    viewer->SetDrawEnable(1);
    SFListClick(viewer, QPoint(50, 40));
    ASSERT_EQ(sink.log.size(), 1u);
    // At zoom 1 the reported image position equals the widget point.
    EXPECT_EQ(sink.log[0], "pos 50,40");
    EXPECT_EQ(viewer->SentPos(), QPointF(50, 40));
    viewer->SetDragEnable(1);
    // With dragging on, a press reports no position, so the log stays at one entry.
    SFListClick(viewer, QPoint(20, 20));
    EXPECT_EQ(sink.log.size(), 1u);
}

TEST_F(PictureTest, MarkedPointsAreAddedAndRemovedOneAtATime)
{
    Load();
    viewer->addPos(QPointF(1, 2));
    viewer->addPos(QPointF(3, 4));
    // Duplicates are kept; deletePos then removes only the first (1,2), leaving (3,4),(1,2).
    viewer->addPos(QPointF(1, 2));
    viewer->deletePos(QPointF(1, 2));
    EXPECT_EQ(viewer->Points(), (QVector<QPointF>{QPointF(3, 4), QPointF(1, 2)}));
    // Deleting an absent point changes nothing.
    viewer->deletePos(QPointF(9, 9));
    EXPECT_EQ(viewer->Points().size(), 2);
    viewer->clearPos();
    EXPECT_TRUE(viewer->Points().isEmpty());
    // Clearing also resets the current position to (-1,-1).
    EXPECT_EQ(viewer->CurrentPos(), QPointF(-1, -1));
}

TEST_F(PictureTest, FullScreenNeedsItsSwitchAndEscapeReturns)
{
    Load();
    // Without the full-screen switch, a double click is ignored.
    QTest::mouseDClick(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(viewer->IsFullScreen());
    viewer->SetFullScreenEnable(1);
    QTest::mouseDClick(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(viewer->IsFullScreen());
    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_FALSE(viewer->IsFullScreen());
    // Escape restores the geometry given to Create.
    EXPECT_EQ(viewer->geometry(), QRect(0, 0, 100, 80));
}

// ---------------------------------------------------------------------------

class PanelSink : public ISFImagePanelEvent {
public:
    void IMGPNL_OnPlayImage(const wchar_t* path) override { played.push_back(path); }
    std::vector<std::wstring> played;
};

class PanelTest : public SFListAppFirst, public ::testing::Test {
protected:
    void SetUp() override
    {
        a = SFListTestPicture("a.png", 8, 8, Qt::red).toStdWString();
        b = SFListTestPicture("b.png", 8, 8, Qt::green).toStdWString();
        window.resize(700, 200);
        panel = static_cast<CSFQTImagePanel*>(CreateSFImagePanel(&sink));
        // The skin must be applied before Create.
        UIImagePanelStyle style;
        style[12] = L"FFFFFF";
        style.nValue[0] = 60; // height
        style.nValue[1] = 80; // width
        style.nValue[2] = 3;
        style.nValue[3] = 3;
        style.nValue[4] = 3;
        panel->SetSkin(&style);
        panel->Create(L"", RECT{0, 0, 600, 100}, &window, 1);
        window.show();
    }
    std::wstring a, b;
    QWidget window;
    PanelSink sink;
    CSFQTImagePanel* panel = nullptr;
};

TEST_F(PanelTest, SamePathAndNameIsRefusedOnce)
{
    // AddItem returns 1 when it adds and 0 when it refuses; only a repeated path and name pair is
    // refused, so the same path with a new name is accepted.
    EXPECT_EQ(panel->AddItem(a.c_str(), L"one", L"snap", L"s", L"e"), 1);
    EXPECT_EQ(panel->AddItem(a.c_str(), L"one", L"snap", L"s", L"e"), 0);
    EXPECT_EQ(panel->AddItem(a.c_str(), L"two", L"snap", L"s", L"e"), 1);
    EXPECT_EQ(panel->GetCount(), 2);
}

TEST_F(PanelTest, FewThumbnailsAreCentredAndManyScroll)
{
    panel->AddItem(a.c_str(), L"one", L"", L"", L"");
    // One thumbnail fits in the area, so there is no scroll range.
    EXPECT_EQ(panel->ScrollBar()->maximum(), 0);
    // Area 400 wide, content 86: the first thumbnail starts at (400 - 86) / 2 + 3.
    EXPECT_EQ(panel->ThumbRect(0).left(), (400 - 86) / 2 + 3);
    for (int i = 0; i < 9; ++i)
        panel->AddItem(b.c_str(), (L"n" + std::to_wstring(i)).c_str(), L"", L"", L"");
    // 10 thumbnails: 27 + 800 + 6 = 833 wide, giving a maximum of 833 - 400 = 433.
    const int content = 9 * 3 + 10 * 80 + 6;
    EXPECT_EQ(panel->ScrollBar()->maximum(), content - 400);
    // Widening the panel by 10 widens the thumbnail area to 410.
    panel->resize(610, 100);
    EXPECT_EQ(panel->ScrollBar()->maximum(), 0) << "a resize resets the range";
    panel->DelByItemName(L"n0");
    EXPECT_EQ(panel->GetCount(), 9);
    // Nine thumbnails: 24 + 720 + 6 = 750, so the maximum is 750 - 410 = 340.
    EXPECT_EQ(panel->ScrollBar()->maximum(), 8 * 3 + 9 * 80 + 6 - 410);
}

TEST_F(PanelTest, DoubleClickPlaysAndRemembersTheHotPicture)
{
    panel->AddItem(a.c_str(), L"one", L"", L"", L"");
    panel->AddItem(b.c_str(), L"two", L"", L"", L"");
    EXPECT_EQ(panel->GetHotImagePath(), nullptr);
    // Double-clicking the centre of the second thumbnail plays b and makes it the hot picture.
    QTest::mouseDClick(panel, Qt::LeftButton, Qt::NoModifier, panel->ThumbRect(1).center());
    ASSERT_EQ(sink.played.size(), 1u);
    EXPECT_EQ(sink.played[0], b);
    EXPECT_EQ(std::wstring(panel->GetHotImagePath()), b);
    // A point outside every thumbnail clears the hot picture and plays nothing.
    QTest::mouseDClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(2, 90));
    EXPECT_EQ(panel->GetHotImagePath(), nullptr);
    EXPECT_EQ(sink.played.size(), 1u);
}

} // namespace
