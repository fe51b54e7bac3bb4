// What the time line draws, read back from grab(): the scale levels and their
// labels, recording bars across midnight and the type mask.
#include <QImage>

#include "PlaybackTestKit.h"

namespace {

class PbPaint : public PbTest {
protected:
    QImage Grab() { return Painter()->grab().toImage(); }
    std::vector<QString> LabelTexts()
    {
        std::vector<QString> out;
        for (const auto& l : Painter()->ScaleLabels())
            out.push_back(l.text);
        return out;
    }
    static bool IsBar(QColor c) { return c.green() > 120 && c.red() < 110; }
    static bool IsRed(QColor c) { return c.red() > 120 && c.green() < 60; }
    static bool IsBackground(QColor c) { return c == QColor(50, 50, 50); }
};

// Above 3600 px per hour a label every minute with seconds; at 3600 every two minutes.
TEST_F(PbPaint, ScaleLevelAtThirtySixHundredPixelsPerHour)
{
    const struct {
        int dayWidth;
        const char* first;
        const char* second;
        bool dotEvery12;
    } cases[] = {{86424, "00:00:00", "00:01:00", true}, {86400, "00:00:00", "00:02:00", false}};
    for (const auto& c : cases) {
        St().dayWidth = c.dayWidth;
        St().dayScroll = 0;
        const QImage img = Grab();
        const std::vector<QString> labels = LabelTexts();
        ASSERT_GE(labels.size(), 2u) << c.dayWidth;
        EXPECT_EQ(labels[0].toStdString(), c.first) << c.dayWidth;
        EXPECT_EQ(labels[1].toStdString(), c.second) << c.dayWidth;
        // Dots every 12 s (12 px) on the finer level, every 60 s on the other
        // (probed between the labels).
        EXPECT_EQ(img.pixelColor(100 + 36, 9) == QColor(Qt::black), c.dotEvery12) << c.dayWidth;
        if (!c.dotEvery12) {
            EXPECT_EQ(img.pixelColor(100 + 60, 9), QColor(Qt::black)) << c.dayWidth;
        }
    }
}

// Zoom 1 over 480 px: P = 20, hours every 20 px, space padded, no dots.
TEST_F(PbPaint, HourScaleAtZoomOne)
{
    const QImage img = Grab();
    const auto& labels = Painter()->ScaleLabels();
    // The walk ends on the first unit beyond the view, drawn outside it.
    ASSERT_GE(labels.size(), 25u);
    for (size_t i = 25; i < labels.size(); ++i)
        EXPECT_GE(labels[i].box.left(), 580) << i;
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(labels[i].text, QString("%1").arg(i, 2, 10, QChar(' '))) << i;
    for (int i = 1; i < 24; ++i)
        EXPECT_EQ(labels[i].box.left(), 100 + 20 * i - labels[i].box.width() / 2) << i;
    EXPECT_EQ(labels[0].box.left(), 100 - labels[0].box.width() / 2 + 5);
    EXPECT_EQ(labels[24].box.left(), 580 - labels[24].box.width() / 2 - 5);
    for (int x = 100; x < 580; ++x)
        ASSERT_NE(img.pixelColor(x, 9), QColor(Qt::black)) << x;
    // Hour lines run down through the lanes.
    EXPECT_EQ(img.pixelColor(100 + 20 * 5, 60), QColor(Qt::darkGray));
}

TEST_F(PbPaint, RecordingOverMidnightIsDrawnOnBothDays)
{
    const PPP_CHANNEL_INFO info =
        PbChannel(1, L"Night", {PbRecord(1, PbLocal(2026, 3, 10, 22), PbLocal(2026, 3, 11, 2))});
    panel->AddChannel(&info);
    panel->SetRecordTypeMask(2);
    panel->ShowCommonPosition(true); // no cursor over the bars
    const int y = LaneY(0);
    QImage img = Grab();
    EXPECT_TRUE(IsBar(img.pixelColor(XOf(23.5), y)));
    EXPECT_TRUE(IsBar(img.pixelColor(XOf(22.5), y)));
    EXPECT_TRUE(IsBackground(img.pixelColor(XOf(21.5), y)));
    EXPECT_TRUE(IsBackground(img.pixelColor(XOf(1.5), y)));
    ASSERT_TRUE(St().hasNextDay);
    PbPress(Painter(), QPoint(594, 10));
    PbRelease(Painter(), QPoint(594, 10));
    ASSERT_TRUE(St().channelDays.at(1).displayedDate == (PPP_DATE{2026, 3, 11}));
    img = Grab();
    EXPECT_TRUE(IsBar(img.pixelColor(XOf(0.5), y)));
    EXPECT_TRUE(IsBar(img.pixelColor(XOf(1.5), y)));
    EXPECT_TRUE(IsBackground(img.pixelColor(XOf(2.5), y)));
    EXPECT_TRUE(IsBackground(img.pixelColor(XOf(23.5), y)));
}

TEST_F(PbPaint, RecordingIsDrawnOnlyWhenItsTypeLiesInTheMask)
{
    const struct {
        int type;
        int mask;
        bool drawn;
    } cases[] = {{2, 2, true}, {4, 2, false}, {6, 2, false}, {6, 6, true}, {4, 14, true}, {2, 0, false}};
    for (const auto& c : cases) {
        const PPP_CHANNEL_INFO info =
            PbChannel(1, L"Typed", {PbRecord(1, PbLocal(2026, 3, 10, 8), PbLocal(2026, 3, 10, 10), c.type)});
        panel->AddChannel(&info);
        panel->SetRecordTypeMask(c.mask);
        panel->ShowCommonPosition(true);
        const QColor px = Grab().pixelColor(XOf(9.5), LaneY(0));
        EXPECT_EQ(!IsBackground(px), c.drawn) << c.type << " " << c.mask;
        if (c.drawn) {
            EXPECT_TRUE(c.type == 4 ? IsRed(px) : IsBar(px)) << c.type;
        }
    }
}

// The cursor: a white line over its lane, its "hh:mm:ss" label box ending on it.
TEST_F(PbPaint, CursorLineSitsAtItsTime)
{
    const PPP_CHANNEL_INFO info =
        PbChannel(1, L"Lane", {PbRecord(1, PbLocal(2026, 3, 10, 6), PbLocal(2026, 3, 10, 18))});
    panel->AddChannel(&info);
    panel->SetPosition(1, PbLocal(2026, 3, 10, 12));
    const QImage img = Grab();
    EXPECT_GT(img.pixelColor(XOf(12), LaneY(0) + 8).red(), 200);
    EXPECT_GT(img.pixelColor(XOf(12), LaneY(0) + 8).blue(), 150);
    EXPECT_TRUE(IsBackground(img.pixelColor(XOf(12) + 2, LaneY(0) + 8)));
    const QColor box = img.pixelColor(XOf(12) - 30, 22);
    EXPECT_TRUE(box.red() > 90 && box.red() < 130 && box.blue() < 60) << box.name().toStdString();
    EXPECT_TRUE(IsBackground(img.pixelColor(XOf(12) - 150, 22))) << img.pixelColor(XOf(12) - 150, 22).name().toStdString();
}

} // namespace
