// Channel state of the time-line panel: day tables, cursors, lanes, zoom and day
// navigation, checked through the panel's operations with the time zone fixed.
#include <QLabel>
#include <QScrollBar>

#include "PlaybackTestKit.h"
#include "controls/SFQTButton.h"
#include "controls/SFQTSliderCtrl.h"

namespace {

// Adds nothing to PbTest; every test reaches the panel, its state through St(), the painting
// widget and the notification sink through the inherited members.
class PbState : public PbTest {};

// Lists the dates of a channel's day table in the table's own iteration order, so the expected
// lists below check the ordering as well as the contents; at() on an id with no table throws
// instead of adding one.
std::vector<PPP_DATE> DatesOf(const PlayProgressState& st, int id)
{
    std::vector<PPP_DATE> out;
    for (const auto& d : st.channelDays.at(id).days)
        out.push_back(d.first);
    return out;
}

// Day tables by local date, in a zone without and one with daylight saving.
TEST_F(PbState, DayTablesListRecordingsUnderTheirLocalDates)
{
    // Each POSIX TZ string gets a fresh panel; the second is Central European time with summer
    // time from the last Sunday of March to the last Sunday of October, so 28 to 29 March 2026 is
    // the night the clocks go forward.
    for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
        PbSetZone(zone);
        MakePanel();
        const struct {
            std::vector<PPP_RECORD_INFO> records;
            std::vector<PPP_DATE> dates;
            std::vector<size_t> counts;
        } cases[] = {
            // 23:00 to 01:00 under both dates, on the night the clocks go forward too
            {{PbRecord(1, PbLocal(2026, 3, 28, 23), PbLocal(2026, 3, 29, 1))},
             {{2026, 3, 28}, {2026, 3, 29}},
             {1, 1}},
            // 10:00 to 11:00 once
            {{PbRecord(1, PbLocal(2026, 7, 4, 10), PbLocal(2026, 7, 4, 11))}, {{2026, 7, 4}}, {1}},
            // 31 January before 1 February, whatever the owner's order
            {{PbRecord(1, PbLocal(2026, 2, 1, 9), PbLocal(2026, 2, 1, 10)),
              PbRecord(2, PbLocal(2026, 1, 31, 9), PbLocal(2026, 1, 31, 10))},
             {{2026, 1, 31}, {2026, 2, 1}},
             {1, 1}},
            // three dates long: listed under the first and the last only
            {{PbRecord(1, PbLocal(2026, 5, 1, 22), PbLocal(2026, 5, 3, 2))}, {{2026, 5, 1}, {2026, 5, 3}}, {1, 1}},
        };
        // Channel 5 is added again for every case; the single-date case only passes if re-adding
        // an id replaces its earlier day table rather than merging into it.
        for (const auto& c : cases) {
            const PPP_CHANNEL_INFO info = PbChannel(5, L"Lane", c.records);
            panel->AddChannel(&info);
            const std::vector<PPP_DATE> dates = DatesOf(St(), 5);
            ASSERT_EQ(dates.size(), c.dates.size()) << zone;
            for (size_t i = 0; i < dates.size(); ++i) {
                EXPECT_TRUE(dates[i] == c.dates[i]) << zone << " date " << i;
                EXPECT_EQ(St().channelDays.at(5).days.at(dates[i]).size(), c.counts[i]) << zone;
            }
            // Right after adding, the channel shows its first date and its cursor sits at the
            // lower end of its span, the earliest recording start.
            EXPECT_TRUE(St().channelDays.at(5).displayedDate == c.dates.front()) << zone;
            int64_t min = 0, max = 0;
            ASSERT_TRUE(St().Span(5, min, max));
            EXPECT_EQ(panel->GetPosition(5), min) << zone;
        }
    }
}

// A recording whose start equals its end gives the channel no span, so no cursor entry is made;
// SetPosition then does not create one and GetPosition answers 0, as for a channel with no
// recordings at all.
TEST_F(PbState, ChannelWithoutSpanGetsNoCursor)
{
    const int t = PbLocal(2026, 6, 1, 12);
    const PPP_CHANNEL_INFO still = PbChannel(1, L"Still", {PbRecord(1, t, t)});
    panel->AddChannel(&still);
    EXPECT_EQ(St().positions.count(1), 0u);
    panel->SetPosition(1, t);
    EXPECT_EQ(St().positions.count(1), 0u);
    EXPECT_EQ(panel->GetPosition(1), 0);
    const PPP_CHANNEL_INFO empty = PbChannel(2, L"Empty", {});
    panel->AddChannel(&empty);
    panel->SetPosition(2, 0);
    EXPECT_EQ(St().positions.count(2), 0u);
}

// Accepted times run from 10 s before the first start to 10 s after the last end, both ends
// inclusive: s - 10 is taken, s - 11 refused. Each case first puts the cursor back at s + 1 by
// hand, so a refused set leaves exactly that value.
TEST_F(PbState, SetPositionAcceptsTenSecondsAroundTheRecordings)
{
    const int s = PbLocal(2026, 6, 1, 8), e = PbLocal(2026, 6, 1, 9);
    const PPP_CHANNEL_INFO info = PbChannel(3, L"Gate", {PbRecord(1, s, e)});
    panel->AddChannel(&info);
    const struct {
        int time;
        bool accepted;
    } cases[] = {{s - 10, true}, {s - 11, false}, {e + 10, true}, {e + 11, false}, {s + 600, true}};
    for (const auto& c : cases) {
        St().positions[3] = s + 1;
        panel->SetPosition(3, c.time);
        EXPECT_EQ(panel->GetPosition(3), c.accepted ? c.time : s + 1) << c.time - s;
    }
    // Channel -1 addresses the common cursor; an id that was never added reads 0.
    panel->SetPosition(-1, s + 5);
    EXPECT_EQ(panel->GetPosition(-1), s + 5);
    EXPECT_EQ(panel->GetPosition(42), 0);
}

// The recording runs 00:30 to 23:00, so the press at 12:00 lands inside it and holds the mouse
// down; while held, SetPosition is ignored and SetPositionOffset answers -1 without moving the
// cursor.
TEST_F(PbState, SetPositionIsRefusedWhileTheMouseIsDown)
{
    const int s = PbLocal(2026, 6, 1, 0, 30), e = PbLocal(2026, 6, 1, 23);
    const PPP_CHANNEL_INFO info = PbChannel(3, L"Gate", {PbRecord(1, s, e)});
    panel->AddChannel(&info);
    PbPress(Painter(), QPoint(XOf(12), LaneY(0)));
    ASSERT_TRUE(panel->IsMousePressed());
    const int held = panel->GetPosition(3);
    panel->SetPosition(3, s + 60);
    EXPECT_EQ(panel->GetPosition(3), held);
    EXPECT_EQ(panel->SetPositionOffset(3, 60), -1);
    EXPECT_EQ(panel->GetPosition(3), held);
    PbRelease(Painter(), QPoint(XOf(13), LaneY(0)));
    EXPECT_FALSE(panel->IsMousePressed());
    // After release, offsets count seconds from the recording's start s: 120 gives s + 120.
    // Offsets from 0 to e - s inclusive answer 0, while -1 and e - s + 1 answer -1.
    panel->SetPosition(3, s + 60);
    EXPECT_EQ(panel->GetPosition(3), s + 60);
    EXPECT_EQ(panel->SetPositionOffset(3, 120), 0);
    EXPECT_EQ(panel->GetPosition(3), s + 120);
    EXPECT_EQ(panel->SetPositionOffset(3, -1), -1);
    EXPECT_EQ(panel->SetPositionOffset(3, e - s + 1), -1);
    EXPECT_EQ(panel->SetPositionOffset(3, e - s), 0);
}

// Channels are added as 30, 10, 20, yet the four lanes show them by ascending id, with -1 for an
// empty lane.
TEST_F(PbState, LanesFollowTheChannelOrderAndClampTheFirstRow)
{
    const int s = PbLocal(2026, 6, 1, 8);
    for (int id : {30, 10, 20}) {
        const PPP_CHANNEL_INFO info = PbChannel(id, L"Lane", {PbRecord(id, s, s + 3600)});
        panel->AddChannel(&info);
    }
    EXPECT_EQ(std::vector<int>(St().rows, St().rows + 4), (std::vector<int>{10, 20, 30, -1}));
    // With three channels and four lanes there is nothing further down, so firstRow stays 0.
    panel->ScrollChannelsDown();
    EXPECT_EQ(St().firstRow, 0);
    for (int id : {40, 50}) {
        const PPP_CHANNEL_INFO info = PbChannel(id, L"Lane", {PbRecord(id, s, s + 3600)});
        panel->AddChannel(&info);
    }
    // With five channels and four lanes the highest first row is 5 - 4 = 1, so a firstRow of 3
    // written directly is pulled back to 1 by RecomputeRows.
    St().firstRow = 3;
    St().RecomputeRows();
    EXPECT_EQ(St().firstRow, 1);
    EXPECT_EQ(std::vector<int>(St().rows, St().rows + 4), (std::vector<int>{20, 30, 40, 50}));
    // Two steps up from 1 stop at 0 rather than going negative.
    panel->ScrollChannelsUp();
    panel->ScrollChannelsUp();
    EXPECT_EQ(St().firstRow, 0);
    // Highlighting a channel off screen brings it into the lanes.
    panel->SetHighlightChannel(50);
    // Channel 50 is fifth by id, so showing it needs firstRow 1; an unknown id clears the
    // highlight to -1.
    EXPECT_EQ(St().firstRow, 1);
    EXPECT_EQ(St().highlightChannel, 50);
    panel->SetHighlightChannel(99);
    EXPECT_EQ(St().highlightChannel, -1);
    // With no channels firstRow becomes -1 rather than 0, and every lane is emptied.
    panel->RemoveAllChannels();
    EXPECT_EQ(St().firstRow, -1);
    EXPECT_EQ(std::vector<int>(St().rows, St().rows + 4), (std::vector<int>{-1, -1, -1, -1}));
}

// Wheel steps of 1 up to 50 and 2 above, within 1..100; the slider follows.
TEST_F(PbState, WheelZoomStepsAndClamps)
{
    // Each case starts from SetZoom(from) and sends one wheel notch of plus or minus 120. Going
    // up, 49 steps to 50 and 50 to 52; going down, 52 and 51 both land on 50 and 2 lands on 1; 99
    // and 100 stop at 100. After every step the day is 480 px per zoom unit and the scroll stays
    // within 0 to dayWidth - viewWidth.
    const struct {
        int from;
        int delta;
        int to;
    } cases[] = {{49, 120, 50}, {50, 120, 52}, {99, 120, 100}, {100, 120, 100}, {1, -120, 1},
                 {2, -120, 1},  {52, -120, 50}, {51, -120, 50}, {10, 120, 11}};
    for (const auto& c : cases) {
        panel->SetZoom(c.from);
        ASSERT_EQ(St().dayZoom, c.from);
        PbWheel(Painter(), QPoint(XOf(6), LaneY(1)), c.delta);
        EXPECT_EQ(St().dayZoom, c.to) << c.from << " " << c.delta;
        EXPECT_EQ(St().dayWidth, 480 * c.to);
        EXPECT_EQ(panel->ZoomSlider()->GetPos(), c.to);
        EXPECT_GE(St().dayScroll, 0);
        EXPECT_LE(St().dayScroll, St().dayWidth - St().viewWidth);
    }
    // SetZoom clamps out-of-range values to 1..100 as well.
    panel->SetZoom(500);
    EXPECT_EQ(St().dayZoom, 100);
    panel->SetZoom(-3);
    EXPECT_EQ(St().dayZoom, 1);
}

// The slider zooms about the highlighted channel's cursor; the buttons move the slider.
TEST_F(PbState, SliderZoomKeepsTheCursorInPlace)
{
    const PPP_CHANNEL_INFO info =
        PbChannel(1, L"Lane", {PbRecord(1, PbLocal(2026, 6, 1, 12), PbLocal(2026, 6, 1, 13))});
    panel->AddChannel(&info);
    // The only recording starts at 12:00, so the highlighted cursor sits there, 240 px into the
    // 480 px view at zoom 1. At zoom 2 the day is 960 px and 12:00 is at 480, so a scroll of 240
    // keeps it at 240; the scroll bar's maximum is 960 - 480.
    panel->ZoomSlider()->setValue(2);
    EXPECT_EQ(St().dayZoom, 2);
    EXPECT_EQ(St().dayScroll, 240); // 12:00 stays 240 px from the left
    EXPECT_EQ(panel->ScrollBar()->maximum(), 480);
    EXPECT_EQ(panel->ScrollBar()->value(), 240);
    // ZoomOutButton raises dayZoom by one and ZoomInButton lowers it, so two clicks down from 3
    // reach 1.
    panel->ZoomOutButton()->click();
    EXPECT_EQ(St().dayZoom, 3);
    panel->ZoomInButton()->click();
    panel->ZoomInButton()->click();
    EXPECT_EQ(St().dayZoom, 1);
    EXPECT_EQ(panel->ZoomValue(), 1);
}

// At 86400 px per day and zoom 100 the products leave 32 bits behind.
TEST_F(PbState, HighZoomMappingsDoNotOverflow)
{
    // At zoom 100 the day is 480 x 100 = 48000 px. For 23:59:59 the product 86399 x 48000 =
    // 4147152000 exceeds the 32-bit signed range, so both mappings must work in 64 bits; the
    // expected x is 47999.
    const int late = PbLocal(2026, 6, 1, 23, 59, 59);
    const PPP_CHANNEL_INFO info = PbChannel(1, L"Lane", {PbRecord(1, late - 60, late)});
    panel->AddChannel(&info);
    panel->SetZoom(100);
    EXPECT_EQ(St().XOfTime(late), int64_t(86399) * 48000 / 86400);
    EXPECT_EQ(St().TimeAtX(47999), int64_t(47999 + St().dayScroll) * 86400 / 48000);
    // Scrolling to the last second of the day stops at the end of the day: 48000 - 480 = 47520.
    panel->ScrollToTime(late);
    EXPECT_EQ(St().dayScroll, 48000 - 480);
}

TEST_F(PbState, NavigateStepsEveryChannelToTheCursorsDay)
{
    // Channel A has dates 30 Jan, 31 Jan and 1 Feb, and B has 31 Jan and 1 Feb. The first channel
    // added is highlighted, and at step 0 A shows 30 Jan, so there is no previous day.
    const PPP_CHANNEL_INFO a = PbChannel(1, L"A",
                                         {PbRecord(1, PbLocal(2026, 1, 30, 8), PbLocal(2026, 1, 30, 9)),
                                          PbRecord(2, PbLocal(2026, 1, 31, 8), PbLocal(2026, 1, 31, 9)),
                                          PbRecord(3, PbLocal(2026, 2, 1, 8), PbLocal(2026, 2, 1, 9))});
    const PPP_CHANNEL_INFO b = PbChannel(2, L"B",
                                         {PbRecord(4, PbLocal(2026, 1, 31, 6), PbLocal(2026, 1, 31, 7)),
                                          PbRecord(5, PbLocal(2026, 2, 1, 18), PbLocal(2026, 2, 1, 19))});
    panel->AddChannel(&a);
    panel->AddChannel(&b);
    EXPECT_EQ(St().highlightChannel, 1);
    EXPECT_FALSE(St().hasPrevDay);
    EXPECT_TRUE(St().hasNextDay);
    // B's cursor (its first start) on 31 January, its table's date 0.
    panel->SetPosition(2, PbLocal(2026, 2, 1, 18, 30));
    // Highlighting B navigates to its cursor's date, 1 Feb, which is index 1 in B's table. Every
    // channel steps by that same count, so dayIndex and both counters become 1 and A moves to its
    // index 1, 31 Jan.
    panel->SetHighlightChannel(2);
    EXPECT_EQ(St().dayIndex, 1);
    EXPECT_TRUE(St().channelDays.at(1).displayedDate == (PPP_DATE{2026, 1, 31}));
    EXPECT_TRUE(St().channelDays.at(2).displayedDate == (PPP_DATE{2026, 2, 1}));
    EXPECT_EQ(St().dayCounters.at(1), 1);
    EXPECT_EQ(St().dayCounters.at(2), 1);
    EXPECT_TRUE(St().hasPrevDay);
    EXPECT_TRUE(St().hasNextDay);
    // The cursor is centred: 18:30 is 370 px into the day at zoom 1, 240 into the view.
    EXPECT_EQ(St().dayScroll, 0);
    // A's cursor is on its first date: one step back for every channel.
    panel->SetHighlightChannel(1);
    EXPECT_EQ(St().dayIndex, 0);
    EXPECT_TRUE(St().channelDays.at(1).displayedDate == (PPP_DATE{2026, 1, 30}));
    EXPECT_TRUE(St().channelDays.at(2).displayedDate == (PPP_DATE{2026, 1, 31}));
    EXPECT_EQ(St().dayCounters.at(1), 0);
    EXPECT_EQ(St().dayCounters.at(2), 0);
    EXPECT_FALSE(St().hasPrevDay);
    EXPECT_TRUE(St().hasNextDay);
}

// A recording of no length is never the record under a position (its share of
// the time would divide by zero).
TEST_F(PbState, RecordLookupSkipsRecordingsOfNoLength)
{
    // Record 11 lasts 0 s at 10:00 and record 12 runs 08:00 to 09:00. Percentages here are of the
    // whole day: 10/24 is 10:00 and finds nothing, 8.5/24 is 08:30 inside record 12, and 1/24 is
    // 01:00, outside both.
    const int day = PbLocal(2026, 6, 1, 0);
    const PPP_CHANNEL_INFO info =
        PbChannel(1, L"Lane", {PbRecord(11, day + 36000, day + 36000), PbRecord(12, day + 28800, day + 32400)});
    panel->AddChannel(&info);
    const struct {
        double percent;
        int record;
    } cases[] = {{10.0 / 24 * 100, -1}, {8.5 / 24 * 100, 12}, {1.0 / 24 * 100, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(St().RecordAt(1, c.percent), c.record) << c.percent;
    // In single-record mode the zero-length record is still skipped, so both ends of the range
    // find record 12.
    panel->SetSingleRecordMode(1, true);
    EXPECT_EQ(St().RecordAt(1, 0), 12);
    EXPECT_EQ(St().RecordAt(1, 99.9), 12);
}

// Calls go through the CSFPlayProgressPanel base: the five valued slots answer 0 whatever their
// arguments, and ReservedSlotE sends nothing to the sink.
TEST_F(PbState, UnprovidedOperationsAnswerZero)
{
    CSFPlayProgressPanel* face = panel;
    EXPECT_EQ(face->ReservedSlotA(1, 2, 3, 4, 5), 0);
    EXPECT_EQ(face->ReservedSlotB(1, 2, 3, 4, 5), 0);
    EXPECT_EQ(face->ReservedSlotC(), 0);
    EXPECT_EQ(face->ReservedSlotD(1, 2), 0);
    EXPECT_EQ(face->ReservedSlotF(1), 0);
    face->ReservedSlotE(7);
    EXPECT_TRUE(sink.log.empty());
}

} // namespace
