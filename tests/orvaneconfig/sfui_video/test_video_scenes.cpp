// The focus chart and the two scenes.
#include <cmath>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include "SFTestKit.h"
#include "video/SFQTScenes.h"

namespace {

// Used only to turn degrees into radians in the expected widths.
const double kPi = 3.1415926535;

// The app object must exist before the widget. Inclusive right and bottom make the default chart
// 400 x 250. It has no parent.
std::unique_ptr<CSFQTVideoInFocus> Chart(int w = 400, int h = 250)
{
    SFTestApp();
    auto chart = std::make_unique<CSFQTVideoInFocus>();
    chart->Create(L"focus", SF_WS_VISIBLE, RECT{0, 0, w - 1, h - 1}, nullptr, 1);
    return chart;
}

// Values rising to a peak and falling after it, no two neighbours equal.
void FillPeak(CSFQTVideoInFocus& chart, int n, int peak)
{
    // The values are 1000 at the peak and fall by 3 per step on each side. Neighbours always
    // differ, so none is skipped as equal to the last, and each add must answer 1.
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(chart.AddPointY(1000 - 3 * std::abs(i - peak)), 1);
}

// Mode 2 shows up to 100 values around the peak, moved inside the curve at its ends.
TEST(FocusChart, ModeTwoShowsTheValuesAroundThePeak)
{
    // The window runs from peak - 50 to peak + 50 and is moved inside indexes 0 to 149. Peak 10
    // gives 0 to 100 (101 values). Peak 140 gives 90 to 190, which is moved to 50 to 149 (100
    // values). Peak 75 gives 25 to 125 (101 values).
    const struct {
        int peak, first, points;
    } cases[] = {{10, 0, 101}, {140, 50, 100}, {75, 25, 101}};
    for (const auto& c : cases) {
        auto chart = Chart();
        // Values are added in mode 1 and shown after switching to mode 2, where MaxIndex names the
        // peak.
        chart->SetMode(1);
        FillPeak(*chart, 150, c.peak);
        chart->SetMode(2);
        ASSERT_EQ(chart->MaxIndex(), c.peak);
        int first = -1;
        const QPolygonF curve = chart->Curve(&first);
        EXPECT_EQ(first, c.first) << c.peak;
        ASSERT_EQ(curve.size(), c.points) << c.peak;
        // The scale k is 200 px per 1000, so the maximum is drawn 200 px above the bottom line at
        // 249. The peak value 1000 lands at y = 249 - 200 = 49.
        const double k = (250.0 - 50) / 1000;
        for (int j = 0; j < curve.size(); ++j) {
            // Mode 2 places points 4 px apart starting at x = 4, so j = 0 is at 4 and j = 100 at
            // 404.
            EXPECT_DOUBLE_EQ(curve[j].x(), (j + 1) * 4.0) << c.peak << " " << j;
            EXPECT_DOUBLE_EQ(curve[j].y(), 249 - (1000 - 3 * std::abs(first + j - c.peak)) * k) << c.peak << " " << j;
        }
    }
}

TEST(FocusChart, ModeOneJoinsTheLastHundredOrAll)
{
    auto chart = Chart();
    chart->SetMode(1);
    chart->AddPointY(5);
    // A single value has nothing to join, so the curve is empty.
    EXPECT_TRUE(chart->Curve().isEmpty());
    chart->AddPointY(9);
    QPolygonF curve = chart->Curve();
    ASSERT_EQ(curve.size(), 2);
    EXPECT_EQ(curve[0].x(), 0);
    // With two values, mode 1 starts at x = 0 and steps 4 px.
    EXPECT_EQ(curve[1].x(), 4);
    for (int i = 0; i < 200; ++i)
        chart->AddPointY(i % 2 ? 10 + i : 500 - i);
    int first = -1;
    curve = chart->Curve(&first);
    // Past 100 values only the last 100 are joined, and x then starts at 4.
    EXPECT_EQ(first, chart->Count() - 100);
    EXPECT_EQ(curve.size(), 100);
    EXPECT_EQ(curve.first().x(), 4);
}

TEST(FocusChart, EqualValuesAreSkippedAndTheCurveEndsAfterThousandAndOne)
{
    auto chart = Chart();
    chart->SetMode(1);
    EXPECT_EQ(chart->AddPointY(7), 1);
    // A value equal to the last one still answers 1 but is not stored.
    EXPECT_EQ(chart->AddPointY(7), 1);
    EXPECT_EQ(chart->Count(), 1);
    // 101 to 1099 are all distinct, which brings the count to exactly 1000.
    for (int i = 1; i < 1000; ++i)
        ASSERT_EQ(chart->AddPointY(i + 100), 1);
    ASSERT_EQ(chart->Count(), 1000);
    EXPECT_EQ(chart->AddPointY(5), 1); // the 1001st
    EXPECT_EQ(chart->Count(), 1001);
    EXPECT_EQ(chart->AddPointY(6), 0); // the 1002nd
    EXPECT_EQ(chart->Count(), 1001);
    // Outside mode 1 a value is the live value.
    chart->SetMode(2);
    // In mode 2 the value becomes CurrentValue and is not added to the stored values.
    EXPECT_EQ(chart->AddPointY(6), 1);
    EXPECT_EQ(chart->CurrentValue(), 6);
    EXPECT_EQ(chart->Count(), 1001);
}

TEST(FocusChart, ClearingMakesTheNextValueTheMaximum)
{
    auto chart = Chart();
    chart->SetMode(1);
    chart->AddPointY(900);
    chart->AddPointY(100);
    chart->ClearPointY();
    EXPECT_EQ(chart->Count(), 0);
    // After clearing, 30 becomes the maximum at index 0, even though 900 was added before.
    chart->AddPointY(30);
    EXPECT_EQ(chart->MaxValue(), 30);
    EXPECT_EQ(chart->MaxIndex(), 0);
    chart->SetMode(0);
    // In mode 0 MaxValue reads 0 even with a stored value.
    EXPECT_EQ(chart->MaxValue(), 0);
}

// Without a positive maximum the scale is 0: every value lies on the bottom line.
TEST(FocusChart, NoPositiveMaximumDrawsOnTheBottomLine)
{
    auto chart = Chart();
    chart->SetMode(1);
    // Both values are negative, so no positive maximum exists. The scale is 0, and each y is 249 -
    // v * 0 = 249.
    chart->AddPointY(-4);
    chart->AddPointY(-8);
    EXPECT_EQ(chart->Scale(), 0.0);
    for (const QPointF& p : chart->Curve())
        EXPECT_EQ(p.y(), 249);
    chart->SetMode(2);
    chart->SetString(L"Focus value", 0);
    // grab renders the unshown widget into a picture.
    const QImage picture = chart->grab().toImage();
    EXPECT_EQ(picture.pixel(200, 249), qRgb(255, 0, 0)); // the live value's line
    EXPECT_EQ(picture.pixel(200, 10), QColor(Qt::darkGray).rgb());
}

struct Scene {
    // The host is 500 x 220. The inclusive rect makes the scene 480 x 200. The scene is reached
    // through a raw pointer and created with the host as its parent.
    Scene()
    {
        SFTestApp();
        host = std::make_unique<QWidget>();
        host->resize(500, 220);
        scene = new CSFQTHorizontalScene;
        scene->Create(L"scene", SF_WS_VISIBLE, RECT{0, 0, 479, 199}, host.get(), 1);
        host->show();
        scene->grab(); // a paint records the middle line and the far end
    }
    std::unique_ptr<QWidget> host;
    CSFQTHorizontalScene* scene;
};

TEST(HorizontalScene, WidthsFollowAngleAndSlants)
{
    Scene s;
    // The default angle is 23.149 degrees. Each width is 2 x slant x tan(angle / 2). 98 = 7² + 7²
    // (height 7, ground 7) and 228.56 = 7² + 13.4² (ground 13.4).
    const double t = std::tan(23.149 * kPi / 180 / 2);
    EXPECT_DOUBLE_EQ(s.scene->NearWidth(), 2 * std::sqrt(98.0) * t);
    EXPECT_DOUBLE_EQ(s.scene->FarWidth(), 2 * std::sqrt(228.56) * t);
    s.scene->ChangeAngle(40);
    // An angle of 40 degrees gives tan(20 degrees) with the same near slant.
    EXPECT_DOUBLE_EQ(s.scene->NearWidth(), 2 * std::sqrt(98.0) * std::tan(20 * kPi / 180));
}

TEST(HorizontalScene, NewHeightKeepsTheGroundDistances)
{
    Scene s;
    // The -1 arguments leave their values, so only the height becomes 8.
    s.scene->ChangeDis(-1, -1, -1, 8, 1);
    EXPECT_EQ(s.scene->Height(), 8);
    EXPECT_DOUBLE_EQ(s.scene->Angle(), 23.149);
    // Ground distances stay 7 and 13.4, so the slants grow. The near slant becomes sqrt(64 + 49) =
    // sqrt(113).
    EXPECT_NEAR(std::sqrt(s.scene->NearSlant() * s.scene->NearSlant() - 64), 7, 1e-9);
    EXPECT_NEAR(std::sqrt(s.scene->FarSlant() * s.scene->FarSlant() - 64), 13.4, 1e-9);
    EXPECT_DOUBLE_EQ(s.scene->NearWidth(), 2 * std::sqrt(113.0) * std::tan(23.149 * kPi / 180 / 2));
    // With the last argument 0, the near value 5 is taken as a ground distance: sqrt(8² + 5²) =
    // sqrt(89). The far ground distance 13.4 is kept.
    s.scene->ChangeDis(30, 5, -1, -1, 0);
    EXPECT_EQ(s.scene->Angle(), 30);
    EXPECT_DOUBLE_EQ(s.scene->NearSlant(), std::sqrt(89.0));
    EXPECT_NEAR(std::sqrt(s.scene->FarSlant() * s.scene->FarSlant() - 64), 13.4, 1e-9);
}

TEST(HorizontalScene, MarkerDragStopsAtTheMiddleLineAndTheFarEnd)
{
    Scene s;
    // MiddleX is half the 480 px width. Both values come from the paint in the fixture.
    ASSERT_EQ(s.scene->MiddleX(), 240);
    ASSERT_EQ(s.scene->FarX(), 440);
    const int y = 200 - 25;
    // A press at (310, 180), 5 px under the line at y = 175, takes the marker. A press at (300,
    // 175) does not.
    QTest::mousePress(s.scene, Qt::LeftButton, Qt::NoModifier, QPoint(310, y + 5));
    ASSERT_TRUE(s.scene->Dragging());
    QMouseEvent left(QEvent::MouseMove, QPointF(100, y), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s.scene, &left);
    // A move far left stops at MiddleX, and a move far right stops at FarX.
    EXPECT_EQ(s.scene->MarkerX(), 240);
    QMouseEvent right(QEvent::MouseMove, QPointF(1000, y), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s.scene, &right);
    EXPECT_EQ(s.scene->MarkerX(), 440);
    QTest::mouseRelease(s.scene, Qt::LeftButton, Qt::NoModifier, QPoint(1000, y));
    EXPECT_FALSE(s.scene->Dragging());
    s.scene->grab();
    // After release and a repaint at the far end, the marker's width is the far width.
    EXPECT_DOUBLE_EQ(s.scene->MarkerWidth(), s.scene->FarWidth());

    // Away from the marker, or with the right button, nothing is taken.
    QTest::mousePress(s.scene, Qt::LeftButton, Qt::NoModifier, QPoint(300, y));
    EXPECT_FALSE(s.scene->Dragging());
    // The right button at x = 440, where the marker now stands, does not take it.
    QTest::mousePress(s.scene, Qt::RightButton, Qt::NoModifier, QPoint(440, y));
    EXPECT_FALSE(s.scene->Dragging());
}

TEST(HorizontalScene, ResizeKeepsTheMarkersSceneWidthUnlessItCannot)
{
    Scene s;
    const double before = s.scene->MarkerWidth();
    // The marker starts with a scene width above the near width, so the resize has a width to
    // keep.
    ASSERT_GT(before, s.scene->NearWidth());
    s.scene->MoveWindow(0, 0, 680, 200);
    s.scene->grab();
    // At 680 px the marker is moved so that its scene width stays within 0.05.
    EXPECT_NEAR(s.scene->MarkerWidth(), before, 0.05);
    EXPECT_NE(s.scene->MarkerX(), 300);

    // Equal widths or no span leave the marker where it is.
    const double x = s.scene->MarkerX();
    // Equal near and far values of 10 make the two widths equal, and then the resize leaves
    // MarkerX.
    s.scene->ChangeDis(-1, 10, 10, -1, 1);
    s.scene->MoveWindow(0, 0, 480, 200);
    EXPECT_EQ(s.scene->MarkerX(), x);
    s.scene->ChangeDis(-1, 7, 13.4, -1, 1);
    s.scene->MoveWindow(0, 0, 80, 200);
    EXPECT_EQ(s.scene->MarkerX(), x);
    s.scene->grab(); // paints without dividing by the empty span
}

TEST(SimulationScene, DrawsItsPictureOnTheBottomEdge)
{
    SFTestApp();
    // The skin path gets a trailing '/' so the file name can be appended.
    QString skin = SFTestMakeSkin();
    if (!skin.endsWith('/'))
        skin += '/';
    // A solid 20 x 40 picture is saved into the skin folder under the name that style entry 1
    // uses.
    QImage person(20, 40, QImage::Format_ARGB32);
    person.fill(qRgb(200, 40, 40));
    ASSERT_TRUE(person.save(skin + "sim_person.png"));
    CSFQTSimulationScene scene;
    // SetSkin answers 0 without a style and 1 with one.
    EXPECT_EQ(scene.SetSkin(nullptr), 0);
    ImageSimulationlStyle style;
    style[1] = L"sim_person.png";
    EXPECT_EQ(scene.SetSkin(&style), 1);
    // Without SF_WS_VISIBLE the scene is created hidden, and the inclusive rect gives 200 x 100.
    EXPECT_EQ(scene.Create(L"", 0, RECT{0, 0, 199, 99}, nullptr, 1), 1);
    EXPECT_FALSE(scene.isVisible());
    EXPECT_EQ(scene.size(), QSize(200, 100));
    scene.ChangeScale(0.7767, 1.0, 0.5, 0.7767);
    const QImage picture = scene.grab().toImage();
    // The picture's colour covers x = 100 from the bottom edge up to at least y = 51. y = 45 and x
    // = 20 on the bottom row show the background.
    EXPECT_EQ(picture.pixel(100, 99), qRgb(200, 40, 40));
    EXPECT_EQ(picture.pixel(100, 51), qRgb(200, 40, 40));
    EXPECT_EQ(picture.pixel(100, 45), qRgb(157, 194, 255));
    EXPECT_EQ(picture.pixel(20, 99), qRgb(157, 194, 255));
}

} // namespace
