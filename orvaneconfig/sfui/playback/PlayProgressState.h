// What the time-line panel and its painting widget share: channels by lane and day,
// cursors, zoom and scroll, cut range, and the mappings between times and pixels.
// Times are seconds since 1970 in local time; a day is 86400 s wide.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <QRect>

#include "SFMedia.h"

struct PPP_DATE {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    bool operator<(const PPP_DATE& o) const
    {
        if (year != o.year)
            return year < o.year;
        if (month != o.month)
            return month < o.month;
        return day < o.day;
    }
    bool operator==(const PPP_DATE& o) const { return year == o.year && month == o.month && day == o.day; }
    bool operator!=(const PPP_DATE& o) const { return !(*this == o); }
};

// The local date of t, its local midnight and its seconds since that midnight.
PPP_DATE PppLocalDate(int64_t t);
int64_t PppMidnight(const PPP_DATE& date);
int PppSecondsOfDay(int64_t t);

struct ChannelDays {
    PPP_DATE displayedDate;
    // Date -> the recordings that start or end on it (into the stored channel).
    std::map<PPP_DATE, std::vector<const PPP_RECORD_INFO*>> days;
};

struct PlayProgressState {
    explicit PlayProgressState(PPP_CHANNEL_MAP& map) : channels(map) {}

    PPP_CHANNEL_MAP& channels;
    int firstRow = -1;
    std::map<int, int> positions;
    std::map<int, ChannelDays> channelDays;
    std::map<int, int> dayCounters;
    int dayIndex = 0;
    int rows[4] = {0, 0, 0, 0};
    int highlightChannel = -1;
    bool commonPositionMode = false;
    // Nothing is drawn until the owner sets a mask.
    int32_t recordTypeMask = 0;
    bool cutMode = false;
    int32_t cutMarks[2] = {0, 0};
    int32_t commonPosition = 0;
    bool singleRecordMode = false;
    int singleChannel = -1;
    int singleZoom = 1;
    int singleZoomMax = 1;
    int singleScroll = 0;
    int singleWidth = 0;
    int dayZoom = 1;
    int dayScroll = 0;
    int dayWidth = 0;
    int viewWidth = 0;
    bool hasPrevDay = false;
    bool hasNextDay = false;
    QRect rowArea;
    QRect timeArea;
    QRect prevDayArea;
    QRect nextDayArea;

    bool HasChannel(int id) const { return channels.count(id) != 0; }
    const PPP_CHANNEL_INFO* Channel(int id) const;
    // Earliest start and latest end; false without recordings.
    bool Span(int id, int64_t& min, int64_t& max) const;
    // The recording of the channel that holds its cursor, ends included (a cursor
    // starts on the first start).
    const PPP_RECORD_INFO* RecordAtCursor(int id) const;

    void RecomputeRows();
    // Index in the channel map, -1 when absent.
    int IndexOf(int id) const;
    bool InLanes(int id) const;

    // Builds the channel's day table and cursor from its stored copy.
    void AddChannelDays(int id);
    void RemoveChannelState(int id);
    bool HasEarlierDate(int id) const;
    bool HasLaterDate(int id) const;
    bool StepChannel(int id, bool forward);
    // Steps every channel, counts the changes and sets the arrows.
    void StepView(bool forward);
    // Brings the view to the day of the channel's cursor and centres it.
    void Navigate(int id);
    // The date of the channel's table at day step dayIndex (its last date beyond
    // the table); false for an empty table.
    bool DateAtDayIndex(int id, PPP_DATE& date) const;

    // Mappings, x from the left of the time area (left of it, day times run
    // negative). An unknown channel, or no width to divide by yet, gives -1.
    int64_t TimeAtX(int x) const;
    double PercentAtX(int x) const;
    int64_t XOfTime(int64_t t) const;
    // The record under percentage p of the channel: its id, -1 when none.
    int RecordAt(int id, double p) const;

    // The view widened by dx.
    void Resize(int dx);
    // Zoom anchored at a px from the left of the view, clamped scroll.
    void ZoomDayTo(int zoom, int anchor);
};

// v clamped to lo..hi, lo when hi < lo.
int64_t PppClamp(int64_t v, int64_t lo, int64_t hi);
