// The time line under the mouse: presses, drags and releases per mode, the cut
// range, the day arrows, hovering and the wheel, with the panel's notifications
// and the painting widget's seen in the order they come.
#include <QApplication>

#include "PlaybackLayout.h"
#include "PlaybackTestKit.h"

namespace {

class PbMouse : public PbTest {
protected:
    void SetUp() override
    {
        PbTest::SetUp();
        day = PbLocal(2026, 4, 20, 0);
        for (int id : {4, 7, 9}) {
            const PPP_CHANNEL_INFO info = PbChannel(id, L"Lane", {PbRecord(id * 10, day + 3600, day + 82800)});
            panel->AddChannel(&info);
        }
        sink.log.clear();
    }
    // Logs the painting widget's seen as "prop", "hl <ch>", "press <ch>", "release <ch>".
    std::vector<std::string> seen;
    void WatchSignals()
    {
        auto* p = Painter();
        QObject::connect(p, &SFQtPlayProgressPanel::PropertyChanged, [this] { seen.push_back("prop"); });
        QObject::connect(p, &SFQtPlayProgressPanel::HighlightChannelChanged,
                         [this](int ch) { seen.push_back("hl " + std::to_string(ch)); });
        QObject::connect(p, &SFQtPlayProgressPanel::MousePress,
                         [this](int ch) { seen.push_back("press " + std::to_string(ch)); });
        QObject::connect(p, &SFQtPlayProgressPanel::MouseRelease,
                         [this](int ch) { seen.push_back("release " + std::to_string(ch)); });
    }
    int day = 0;
};

TEST_F(PbMouse, PressInALaneMovesItsCursorAndHighlightsIt)
{
    WatchSignals();
    PbPress(Painter(), QPoint(XOf(12), LaneY(1)));
    EXPECT_EQ(panel->GetPosition(7), day + 12 * 3600);
    EXPECT_EQ(panel->GetPosition(-1), day + 12 * 3600);
    EXPECT_EQ(St().highlightChannel, 7);
    EXPECT_EQ(seen, (std::vector<std::string>{"prop", "hl 7", "press 7"}));
    EXPECT_EQ(sink.log, (std::vector<std::string>{"hl 7"}));
    EXPECT_EQ(sink.lastId, 77u);
    PbMove(Painter(), QPoint(XOf(13), LaneY(1)));
    EXPECT_EQ(panel->GetPosition(7), day + 13 * 3600);
    PbRelease(Painter(), QPoint(XOf(14), LaneY(2)));
    EXPECT_EQ(panel->GetPosition(7), day + 14 * 3600);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"hl 7", "pos 7 -1 " + std::to_string(day + 14 * 3600) + " 1 0"}));
    EXPECT_EQ(seen.back(), "release 7");
    EXPECT_FALSE(panel->IsMousePressed());
}

// Dragging past the left edge takes the edge's time; a time of exactly 0 moves nothing.
TEST_F(PbMouse, DragLeftOfTheTimeAreaStopsAtItsEdge)
{
    const struct {
        int zoom;
        int expected; // seconds of day after the drag
    } cases[] = {{2, 6 * 3600}, {1, 12 * 3600}};
    for (const auto& c : cases) {
        panel->SetZoom(1);
        St().dayScroll = 0;
        panel->SetHighlightChannel(4);
        St().positions[4] = day + 12 * 3600;
        panel->SetZoom(c.zoom); // zooms about the cursor: scroll 240 at zoom 2
        const int x = 100 + static_cast<int>(int64_t(12 * 3600) * St().dayWidth / 86400 - St().dayScroll);
        PbPress(Painter(), QPoint(x, LaneY(0)));
        ASSERT_EQ(panel->GetPosition(4), day + 12 * 3600) << c.zoom;
        PbMove(Painter(), QPoint(20, LaneY(0)));
        EXPECT_EQ(panel->GetPosition(4), day + c.expected) << c.zoom;
        PbRelease(Painter(), QPoint(20, 150));
        EXPECT_FALSE(panel->IsMousePressed());
    }
}

TEST_F(PbMouse, CutPressHalfWayMovesTheSecondMark)
{
    panel->EnableCut(true);
    panel->SetCutPosition(0, day + 6 * 3600);
    panel->SetCutPosition(1, day + 18 * 3600);
    PbPress(Painter(), QPoint(XOf(12), LaneY(2)));
    EXPECT_EQ(St().cutMarks[0], day + 6 * 3600);
    EXPECT_EQ(St().cutMarks[1], day + 12 * 3600);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"pos 4 40 " + std::to_string(day + 12 * 3600) + " 1 0"}));
    // Nearer the first mark: it moves, reported with cut 0 while dragging.
    PbMove(Painter(), QPoint(XOf(5), LaneY(2)));
    EXPECT_EQ(St().cutMarks[0], day + 5 * 3600);
    EXPECT_EQ(sink.log.back(), "pos 4 40 " + std::to_string(day + 5 * 3600) + " 0 1");
    // Marks are not set from outside while dragging.
    panel->SetCutPosition(0, day);
    EXPECT_EQ(St().cutMarks[0], day + 5 * 3600);
    PbRelease(Painter(), QPoint(XOf(4), LaneY(2)));
    EXPECT_EQ(St().cutMarks[0], day + 4 * 3600);
    EXPECT_FALSE(panel->IsMousePressed());
    panel->SetCutPosition(2, day);
    panel->SetCutPosition(1, 1e300);
    EXPECT_EQ(St().cutMarks[1], day + 12 * 3600);
}

TEST_F(PbMouse, ReleaseOverADisabledArrowDoesNothing)
{
    ASSERT_FALSE(St().hasPrevDay);
    const PPP_CHANNEL_INFO two = PbChannel(4, L"Lane", {PbRecord(1, day + 3600, day + 90000)});
    panel->AddChannel(&two);
    ASSERT_TRUE(St().hasNextDay);
    St().dayScroll = 0;
    const auto before = St().positions;
    PbPress(Painter(), QPoint(86, 10));
    PbRelease(Painter(), QPoint(86, 10));
    EXPECT_EQ(St().positions, before);
    EXPECT_EQ(St().dayIndex, 0);
    EXPECT_TRUE(sink.log.empty());
    // The enabled arrow steps the day.
    PbPress(Painter(), QPoint(594, 10));
    PbRelease(Painter(), QPoint(594, 10));
    EXPECT_EQ(St().dayIndex, 1);
    EXPECT_TRUE(St().hasPrevDay);
    EXPECT_FALSE(St().hasNextDay);
    EXPECT_EQ(St().dayCounters.at(4), 1);
}

TEST_F(PbMouse, HoverReportsOnlyLanesWithAChannel)
{
    PbMove(Painter(), QPoint(XOf(3), LaneY(3)));
    EXPECT_TRUE(sink.log.empty());
    PbMove(Painter(), QPoint(XOf(3), LaneY(1)));
    EXPECT_EQ(sink.log, (std::vector<std::string>{"over 7 10800"}));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(panel, &leave);
    EXPECT_EQ(sink.log.back(), "leave");
}

TEST_F(PbMouse, NameClickHighlightsWithoutMovingTheCursor)
{
    const int before = panel->GetPosition(9);
    PbPress(Painter(), QPoint(40, LaneY(2)));
    PbRelease(Painter(), QPoint(40, LaneY(2)));
    EXPECT_EQ(St().highlightChannel, 9);
    EXPECT_EQ(panel->GetPosition(9), before);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"hl 9"}));
    EXPECT_FALSE(panel->IsMousePressed());
}

TEST_F(PbMouse, SingleRecordModeReportsPercentages)
{
    panel->SetSingleRecordMode(7, true);
    PbPress(Painter(), QPoint(XOf(6), LaneY(0)));
    // The recording 01:00-23:00 spans the line: a quarter of it is 06:30.
    EXPECT_EQ(panel->GetPosition(7), day + 3600 + 22 * 3600 / 4);
    PbRelease(Painter(), QPoint(XOf(12), LaneY(0)));
    EXPECT_EQ(sink.log, (std::vector<std::string>{"pos 7 70 50 1 0"}));
    EXPECT_EQ(panel->GetPosition(7), day + 3600 + 11 * 3600);
}

// Without a layout (or with a time area of no width) there is nothing to divide
// by: the mouse and the wheel change nothing and report nothing.
TEST_F(PbMouse, MouseAndWheelBeforeLayoutDoNothing)
{
    for (const wchar_t* timeArea : {static_cast<const wchar_t*>(nullptr), L"100,0,0,120"}) {
        MakePanel(false);
        if (timeArea) {
            const PlayProgressLayoutStyle l = PlaybackLayout(timeArea);
            panel->SetLayout(&l, 0);
        }
        for (int id : {4, 7}) {
            const PPP_CHANNEL_INFO info = PbChannel(id, L"Lane", {PbRecord(id, day + 3600, day + 7200)});
            panel->AddChannel(&info);
        }
        sink.log.clear();
        const auto before = St().positions;
        for (bool cut : {false, true}) {
            panel->EnableCut(cut);
            for (bool single : {false, true}) {
                panel->SetSingleRecordMode(4, single);
                for (QPoint pt : {QPoint(100, LaneY(0)), QPoint(200, LaneY(1)), QPoint(40, LaneY(0))}) {
                    PbMove(Painter(), pt);
                    PbPress(Painter(), pt);
                    PbMove(Painter(), pt + QPoint(30, 0));
                    PbRelease(Painter(), pt + QPoint(30, 0));
                    PbWheel(Painter(), pt, 120);
                    PbWheel(Painter(), pt, -120);
                }
            }
        }
        EXPECT_EQ(St().positions, before);
        EXPECT_EQ(St().dayZoom, 1);
        for (const std::string& e : sink.log)
            EXPECT_EQ(e.rfind("hl", 0), 0u) << e; // a name click may highlight, nothing more
        EXPECT_FALSE(panel->IsMousePressed());
    }
}

} // namespace
