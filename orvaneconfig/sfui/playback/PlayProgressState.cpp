/*
 * Timeline state for playback. Free helpers convert between epoch seconds and local calendar
 * dates. PlayProgressState keeps channels with their records, a per-channel index of dates that
 * have records, a cursor time per channel, four visible lane rows, and a scroll and zoom for both
 * the day view and the single-record view. AddChannelDays has to run after a channel's records are
 * set, since it builds the date index, the cursor and the previous/next-day flags;
 * RemoveChannelState undoes this, and RecomputeRows refreshes the lanes. The x-to-time and
 * time-to-x methods read whichever view singleRecordMode selects.
 */
#include "PlayProgressState.h"

#include <algorithm>
#include <ctime>

namespace {

const int64_t kDay = 86400;

std::tm LocalTm(int64_t t)
{
    const time_t tt = static_cast<time_t>(t);
    std::tm tm{};
    // localtime_r fills a caller-owned tm, so no static buffer is shared between callers.
    localtime_r(&tt, &tm);
    return tm;
}

} // namespace

PPP_DATE PppLocalDate(int64_t t)
{
    const std::tm tm = LocalTm(t);
    return PPP_DATE{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

int64_t PppMidnight(const PPP_DATE& date)
{
    std::tm tm{};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    // An isdst of -1 lets mktime decide whether summer time applies. The time fields are zero, so
    // the result is local midnight.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
}

// Measured from the clock fields, so on a summer-time change day it differs from t minus the
// midnight value.
int PppSecondsOfDay(int64_t t)
{
    const std::tm tm = LocalTm(t);
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

// If lo exceeds hi, the result is lo.
int64_t PppClamp(int64_t v, int64_t lo, int64_t hi)
{
    return std::max(lo, std::min(v, hi));
}

const PPP_CHANNEL_INFO* PlayProgressState::Channel(int id) const
{
    auto it = channels.find(id);
    return it == channels.end() ? nullptr : it->second.get();
}

// For an unknown or empty channel this returns false and leaves min and max untouched, which is
// why callers start them at 0.
bool PlayProgressState::Span(int id, int64_t& min, int64_t& max) const
{
    const PPP_CHANNEL_INFO* ch = Channel(id);
    if (!ch || ch->records.empty())
        return false;
    min = ch->records.front().startTime;
    max = ch->records.front().endTime;
    for (const PPP_RECORD_INFO& r : ch->records) {
        min = std::min<int64_t>(min, r.startTime);
        max = std::max<int64_t>(max, r.endTime);
    }
    return true;
}

// Each record is a closed interval; when records overlap, the first one listed wins.
const PPP_RECORD_INFO* PlayProgressState::RecordAtCursor(int id) const
{
    const PPP_CHANNEL_INFO* ch = Channel(id);
    auto pos = positions.find(id);
    if (!ch || pos == positions.end())
        return nullptr;
    for (const PPP_RECORD_INFO& r : ch->records) {
        if (r.startTime <= pos->second && pos->second <= r.endTime)
            return &r;
    }
    return nullptr;
}

// The channel's position in the channels map's iteration order, or -1 if it is absent.
int PlayProgressState::IndexOf(int id) const
{
    auto it = channels.find(id);
    return it == channels.end() ? -1 : static_cast<int>(std::distance(channels.begin(), it));
}

bool PlayProgressState::InLanes(int id) const
{
    return std::find(std::begin(rows), std::end(rows), id) != std::end(rows);
}

// rows holds four channel ids, with -1 for an empty lane.
void PlayProgressState::RecomputeRows()
{
    std::fill(std::begin(rows), std::end(rows), -1);
    const int count = static_cast<int>(channels.size());
    if (count == 0) {
        firstRow = -1;
        return;
    }
    // firstRow is clamped so that four channels are always shown once there are four. With 6
    // channels a firstRow of 5 becomes 2; with 3 channels it becomes 0 and rows[3] stays -1.
    if (firstRow < 0 || count < 4)
        firstRow = 0;
    else if (firstRow > count - 4)
        firstRow = count - 4;
    auto it = std::next(channels.begin(), firstRow);
    for (int i = 0; i < 4 && it != channels.end(); ++i, ++it)
        rows[i] = it->first;
}

void PlayProgressState::AddChannelDays(int id)
{
    const PPP_CHANNEL_INFO* ch = Channel(id);
    if (!ch)
        return;
    ChannelDays cd;
    // A record is listed under its start date and, if different, its end date, but not under any
    // day in between. The index holds pointers into the channel's records, so it must be rebuilt
    // whenever those records change.
    for (const PPP_RECORD_INFO& r : ch->records) {
        const PPP_DATE first = PppLocalDate(r.startTime);
        const PPP_DATE last = PppLocalDate(r.endTime);
        cd.days[first].push_back(&r);
        if (last != first)
            cd.days[last].push_back(&r);
    }
    // The displayed date starts at the day of the earliest start.
    int64_t min = 0, max = 0;
    Span(id, min, max);
    cd.displayedDate = PppLocalDate(min);
    channelDays[id] = cd;
    // The flags are only raised here, so they end up as an OR over every added channel.
    if (!hasPrevDay)
        hasPrevDay = HasEarlierDate(id);
    if (!hasNextDay)
        hasNextDay = HasLaterDate(id);
    // A channel whose span has no length gets no cursor.
    if (max - min > 0)
        positions[id] = static_cast<int>(min);
    else
        positions.erase(id); // a replaced channel without a span keeps no cursor
    dayCounters[id] = 0;
}

void PlayProgressState::RemoveChannelState(int id)
{
    channels.erase(id);
    channelDays.erase(id);
    dayCounters.erase(id);
    positions.erase(id);
    if (channels.empty())
        commonPosition = 0;
    // The day flags are recomputed from the channels that remain. rows is not rebuilt here, so
    // RecomputeRows must follow.
    hasPrevDay = hasNextDay = false;
    for (const auto& c : channelDays) {
        hasPrevDay = hasPrevDay || HasEarlierDate(c.first);
        hasNextDay = hasNextDay || HasLaterDate(c.first);
    }
    if (highlightChannel == id)
        highlightChannel = -1;
    dayIndex = 0;
}

bool PlayProgressState::HasEarlierDate(int id) const
{
    auto it = channelDays.find(id);
    return it != channelDays.end() && !it->second.days.empty() &&
           it->second.days.begin()->first < it->second.displayedDate;
}

bool PlayProgressState::HasLaterDate(int id) const
{
    auto it = channelDays.find(id);
    return it != channelDays.end() && !it->second.days.empty() &&
           it->second.displayedDate < it->second.days.rbegin()->first;
}

// With dates {1, 3, 7} and 3 displayed, forward goes to 7 and backward to 1. A displayed 5 that
// has no records moves to 7 or 3, because upper_bound and lower_bound do not need an exact key.
bool PlayProgressState::StepChannel(int id, bool forward)
{
    auto it = channelDays.find(id);
    if (it == channelDays.end() || it->second.days.size() < 2)
        return false;
    ChannelDays& cd = it->second;
    if (forward) {
        auto next = cd.days.upper_bound(cd.displayedDate);
        if (next == cd.days.end())
            return false;
        cd.displayedDate = next->first;
        return true;
    }
    auto at = cd.days.lower_bound(cd.displayedDate);
    if (at == cd.days.begin())
        return false;
    cd.displayedDate = std::prev(at)->first;
    return true;
}

// Each channel steps on its own, and dayCounters counts the steps each one actually took.
void PlayProgressState::StepView(bool forward)
{
    for (auto& c : channelDays) {
        if (StepChannel(c.first, forward))
            dayCounters[c.first] += forward ? 1 : -1;
    }
    bool earlier = false, later = false;
    for (const auto& c : channelDays) {
        earlier = earlier || HasEarlierDate(c.first);
        later = later || HasLaterDate(c.first);
    }
    // After a step forward an earlier day exists by construction; after a step backward a later
    // one does.
    if (forward) {
        hasNextDay = later;
        hasPrevDay = true;
    } else {
        hasPrevDay = earlier;
        hasNextDay = true;
    }
}

void PlayProgressState::Navigate(int id)
{
    auto pos = positions.find(id);
    auto cd = channelDays.find(id);
    if (singleRecordMode || pos == positions.end() || cd == channelDays.end())
        return;
    const PPP_DATE date = PppLocalDate(pos->second);
    // k is the position of the cursor's date in this channel's date list.
    const int k = static_cast<int>(std::distance(cd->second.days.begin(), cd->second.days.lower_bound(date)));
    const int diff = dayIndex - k;
    // A negative diff steps forward; a diff of 0 does not step.
    for (int i = 0; i < std::abs(diff); ++i)
        StepView(diff <= 0);
    dayIndex = k;
    // Centres the cursor, clamped to 0 through dayWidth - viewWidth. With dayWidth 2000, viewWidth
    // 500 and a cursor at noon, the scroll is 1000 - 250 = 750.
    const int64_t d = pos->second - PppMidnight(cd->second.displayedDate);
    dayScroll = static_cast<int>(
        PppClamp(d * dayWidth / kDay - viewWidth / 2, 0, static_cast<int64_t>(dayWidth) - viewWidth));
}

bool PlayProgressState::DateAtDayIndex(int id, PPP_DATE& date) const
{
    auto cd = channelDays.find(id);
    if (cd == channelDays.end() || cd->second.days.empty())
        return false;
    // An out-of-range dayIndex falls back to the last date that has records.
    if (dayIndex < 0 || dayIndex >= static_cast<int>(cd->second.days.size()))
        date = cd->second.days.rbegin()->first;
    else
        date = std::next(cd->second.days.begin(), dayIndex)->first;
    return true;
}

int64_t PlayProgressState::TimeAtX(int x) const
{
    if (!singleRecordMode) {
        if (dayWidth <= 0)
            return -1;
        // Day mode returns seconds since midnight, not an absolute time. With dayWidth 2000 and
        // scroll 750, x = 250 gives 43200.
        return (static_cast<int64_t>(x) + dayScroll) * kDay / dayWidth;
    }
    if (!HasChannel(singleChannel) || singleWidth <= 0)
        return -1;
    const PPP_RECORD_INFO* r = RecordAtCursor(singleChannel);
    if (!r)
        return 0;
    // Single mode returns a point inside the record under the cursor, at the fraction (x +
    // singleScroll) / singleWidth. It returns 0 when no record lies at the cursor.
    const double f = (static_cast<double>(x) + singleScroll) / singleWidth;
    return r->startTime + static_cast<int64_t>(f * (static_cast<int64_t>(r->endTime) - r->startTime));
}

// Returns -1 when the view has no width and 0 when the single channel's span is empty.
double PlayProgressState::PercentAtX(int x) const
{
    if (!singleRecordMode)
        return dayWidth <= 0 ? -1 : (static_cast<double>(x) + dayScroll) / dayWidth * 100;
    int64_t min = 0, max = 0;
    if (!HasChannel(singleChannel) || singleWidth <= 0)
        return -1;
    if (!Span(singleChannel, min, max) || max - min <= 0)
        return 0;
    return (static_cast<double>(x) + singleScroll) / singleWidth * 100;
}

int64_t PlayProgressState::XOfTime(int64_t t) const
{
    if (!singleRecordMode)
        return static_cast<int64_t>(PppSecondsOfDay(t)) * dayWidth / kDay;
    int64_t min = 0, max = 0;
    if (!Span(singleChannel, min, max) || max - min <= 0)
        return -1;
    // Measured against the channel's whole span: a width of 1000 over a span of 3600 places min +
    // 900 at x = 250.
    return (t - min) * singleWidth / (max - min);
}

// In single mode p is a percentage of total recorded time, with gaps between records excluded.
int PlayProgressState::RecordAt(int id, double p) const
{
    const PPP_CHANNEL_INFO* ch = Channel(id);
    int64_t min = 0, max = 0;
    if (!ch || !Span(id, min, max) || max - min <= 0)
        return -1;
    if (singleRecordMode && id == singleChannel) {
        int64_t total = 0;
        for (const PPP_RECORD_INFO& r : ch->records)
            total += static_cast<int64_t>(r.endTime) - r.startTime;
        const double d = static_cast<double>(total) * p / 100;
        int64_t cumulative = 0;
        for (const PPP_RECORD_INFO& r : ch->records) {
            const int64_t duration = static_cast<int64_t>(r.endTime) - r.startTime;
            cumulative += duration;
            // With durations 60, 0 and 40, p = 70 picks the third record. p = 100 never exceeds
            // the total, so it yields -1.
            if (duration > 0 && cumulative > d)
                return r.recordId;
        }
        return -1;
    }
    PPP_DATE date;
    if (!DateAtDayIndex(id, date))
        return -1;
    // In day mode p is a percentage of the selected day, measured from that day's midnight.
    const int64_t t = PppMidnight(date) + static_cast<int64_t>(p * kDay / 100);
    for (const PPP_RECORD_INFO& r : ch->records) {
        // A recording of no length has no place for a percentage.
        if (r.startTime < r.endTime && r.startTime <= t && t <= r.endTime)
            return r.recordId;
    }
    return -1;
}

void PlayProgressState::Resize(int dx)
{
    timeArea.setWidth(timeArea.width() + dx);
    nextDayArea.translate(dx, 0);
    viewWidth = timeArea.width();
    // Keeps the scroll proportional to the new day width: growing the view from 500 to 600 at zoom
    // 2 turns a scroll of 300 into 300*1200/1000 = 360. singleScroll is left unchanged.
    if (dayWidth > 0)
        dayScroll = static_cast<int>(static_cast<int64_t>(dayScroll) * (static_cast<int64_t>(viewWidth) * dayZoom) /
                                     dayWidth);
    dayWidth = viewWidth * dayZoom;
    singleWidth = viewWidth * singleZoom;
}

void PlayProgressState::ZoomDayTo(int zoom, int anchor)
{
    dayZoom = static_cast<int>(PppClamp(zoom, 1, 100));
    if (dayWidth > 0) {
        // The time under the anchor keeps its x. Going from zoom 1 to 2 with a view of 500, scroll
        // 0 and anchor 250, the scroll becomes 250*1000/500 - 250 = 250. The result is clamped to
        // the largest scroll, (zoom - 1) * viewWidth.
        const int64_t scroll =
            (static_cast<int64_t>(anchor) + dayScroll) * dayZoom * viewWidth / dayWidth - anchor;
        dayScroll = static_cast<int>(PppClamp(scroll, 0, static_cast<int64_t>(dayZoom - 1) * viewWidth));
    }
    dayWidth = viewWidth * dayZoom;
}
