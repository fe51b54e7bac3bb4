/*
 * Draws a playback time-line from a shared PlayProgressState and turns mouse and wheel input back
 * into changes of that state plus signals. paintEvent fills the background, clears the scale
 * labels and then draws one of two views. The single-record view has a percent ruler, one cursor
 * and a cut range. The day view has four lanes with a scale, record bars coloured by type,
 * per-lane or common cursors, a cut range and day arrows. Press, move and release map an x
 * position to a time through the state's TimeAtX; in the day view that time is added to the
 * displayed date's midnight and written back to the state. The state is held by pointer and
 * changed in place, so callers see every edit at once.
 */
#include "SFQtPlayProgressPainter.h"

#include <climits>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {

// Seconds per day. Day-view times are seconds from the displayed date's midnight and become pixels
// as seconds * dayWidth / kDay.
const int64_t kDay = 86400;
const QColor kBackground(50, 50, 50);
const QColor kSingleArea(171, 173, 178, 1);
const QColor kHighlight(56, 182, 255);
const QColor kDayLabel(255, 165, 59, 76);
const QColor kSingleLabel(171, 173, 178, 50);
const QColor kCut(255, 165, 59, 76);

// Only the exact values 4 and 8 get their own colour; every other type, including combinations of
// bits, gets the default.
QColor TypeColour(int type)
{
    switch (type) {
    case 4:
        return QColor(213, 17, 17, 176);
    case 8:
        return QColor(196, 175, 0, 176);
    default:
        return QColor(66, 208, 23, 176);
    }
}

QString TwoDigits(int64_t v)
{
    return QString("%1").arg(v, 2, 10, QChar('0'));
}

QString Clock(int64_t seconds)
{
    // Hours do not wrap: 90061 gives "25:01:01" (90061 / 3600 = 25, 61 / 60 = 1, 61 % 60 = 1).
    return QString("%1:%2:%3").arg(TwoDigits(seconds / 3600), TwoDigits(seconds % 3600 / 60), TwoDigits(seconds % 60));
}

// One level of the day scale: unit in seconds, dot and label steps in units (dot 0:
// no dots), the text of a label and the unit after which labels shift left.
struct ScaleLevel {
    // A level is chosen when the pixels per hour are above this value.
    int64_t minPixelsPerHour; // exclusive
    int unit;
    int dotStep;
    int labelStep;
    // Index of the last unit in a day (86400 / unit - 1, e.g. 95 for 900 s); labels after it are
    // shifted left in PaintScale.
    int lastUnit;
};

// Levels run from finest to coarsest. The last threshold is INT64_MIN, so the search in PaintScale
// always stops. Example: dayWidth 24000 gives 1000 px per hour, which selects level 2 (1000 >
// 800): 10 s units, dots every 60 s and labels every 300 s.
const ScaleLevel kLevels[] = {
    {3600, 1, 12, 60, 86399}, {2400, 1, 60, 120, 86399}, {800, 10, 6, 30, 8639}, {400, 30, 6, 30, 2879},
    {160, 60, 5, 30, 1439},   {60, 60, 10, 60, 1439},   {INT64_MIN, 900, 0, 4, 95},
};

// Level 0 shows full clock time, level 5 only a two-digit hour, level 6 the hour padded with a
// space, and the rest hh:mm:00. Example: level 2, unitIndex 30 gives s = 300 and "00:05:00".
QString ScaleText(int level, int64_t unitIndex)
{
    const int64_t s = unitIndex * kLevels[level].unit;
    switch (level) {
    case 0:
        return Clock(s);
    case 5:
        return TwoDigits(s / 3600);
    case 6:
        return QString("%1").arg(s / 3600, 2, 10, QChar(' '));
    default:
        return QString("%1:%2:00").arg(TwoDigits(s / 3600), TwoDigits(s % 3600 / 60));
    }
}

} // namespace

SFQtPlayProgressPanel::SFQtPlayProgressPanel(PlayProgressState* state, QWidget* panel)
    : QWidget(panel), m_state(state), m_panel(panel)
{
    // Move events then arrive without a pressed button, which is what feeds MouseOver while
    // hovering.
    setMouseTracking(true);
}

void SFQtPlayProgressPanel::SetImage(int index, const QPixmap& image)
{
    // Indices outside 0..5 are ignored.
    if (index >= 0 && index < 6)
        m_images[index] = image;
}

void SFQtPlayProgressPanel::SetNameLeft(int left)
{
    m_nameLeft = left;
}

// ---------------------------------------------------------------------------
// Painting

void SFQtPlayProgressPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect& ta = m_state->timeArea;
    // The fill spans the time area's width from the top of the row area down to the bottom of the
    // time area, so it covers the scale and the lanes.
    p.fillRect(QRect(QPoint(ta.left(), m_state->rowArea.top()), QPoint(ta.right(), ta.bottom())), kBackground);
    // ScaleLabels reports only the latest paint; the single view never calls PaintScale, so the
    // list stays empty there.
    m_scaleLabels.clear();
    if (m_state->singleRecordMode)
        PaintSingle(p);
    else
        PaintDay(p);
}

// x is relative to the time area's left edge; only the band's top and height are used.
void SFQtPlayProgressPanel::PaintCursorLabel(QPainter& p, int x, const QRect& band, int64_t seconds,
                                             const QColor& fill)
{
    const QString text = Clock(seconds);
    const QFontMetrics fm(p.font());
    const int tw = fm.horizontalAdvance(text);
    const int L = m_state->timeArea.left();
    QRect box(0, band.top(), tw, band.height());
    // Near the left edge the box starts at the cursor so it stays inside; otherwise it ends at the
    // cursor. Example: with tw 50, x 30 puts the box at L+30..L+79, while x 200 makes it end at
    // L+200.
    if (x < tw)
        box.moveLeft(L + x);
    else
        box.moveRight(L + x);
    p.fillRect(box, fill);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, text);
}

void SFQtPlayProgressPanel::PaintSingle(QPainter& p)
{
    const PlayProgressState& st = *m_state;
    const QRect& ta = st.timeArea;
    const int L = ta.left();
    const PPP_CHANNEL_INFO* ch = st.Channel(st.singleChannel);
    int64_t total = 0, s = 0, e = 0;
    bool hasCursor = false;
    if (ch) {
        QRect nameRect = st.rowArea;
        nameRect.setLeft(m_nameLeft);
        p.setPen(Qt::white); // as the day lanes' names: the column is dark
        p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdWString(ch->name));
        // total is the summed length of all the channel's records and scales the cut range below.
        for (const PPP_RECORD_INFO& r : ch->records)
            total += static_cast<int64_t>(r.endTime) - r.startTime;
        hasCursor = st.positions.count(st.singleChannel) != 0;
        if (hasCursor) {
            const PPP_RECORD_INFO* r = st.RecordAtCursor(st.singleChannel);
            // With no record under the cursor, s > e, so the cursor is not drawn.
            s = r ? r->startTime : INT_MAX;
            e = r ? r->endTime : 0;
        }
    }
    p.save();
    // Clipping keeps the ruler labels and the cut range out of the name column.
    p.setClipRect(ta);
    p.fillRect(ta, kSingleArea);
    const QFont saved = p.font();
    QFont small = saved;
    small.setPixelSize(12);
    p.setFont(small);
    const int W = st.viewWidth;
    const int top = st.rowArea.top();
    const QFontMetrics fm(small);
    auto label = [&](int x, int percent, int shift) {
        // arg fills the %2 marker and leaves the trailing percent sign, giving e.g. "50%".
        const QString text = QString("%2%").arg(percent);
        const int tw = fm.horizontalAdvance(text);
        const QRect box(x - tw / 2 - shift, top + 14, tw, 15);
        p.drawText(box, Qt::AlignCenter, text);
    };
    p.setPen(Qt::darkGray);
    for (int i = 0; i < 100; ++i) {
        // The product is taken in 64 bits before dividing by 100. Ticks land at i * W / 100; with
        // W 500, tick 99 sits at L+495.
        const int x = L + static_cast<int>(static_cast<int64_t>(i) * W / 100);
        const bool major = i % 10 == 0;
        p.fillRect(QRect(x, top, 1, major ? 14 : 6), Qt::darkGray);
        if (major) {
            // The 0% label starts at L+2 rather than being centred, so it is not clipped at the
            // left edge.
            if (i == 0) {
                const QString text = QStringLiteral("0%");
                p.drawText(QRect(L + 2, top + 14, fm.horizontalAdvance(text), 15), Qt::AlignCenter, text);
            } else {
                label(x, i, 0);
            }
        }
        // There is no tick at 100, so the 100% label hangs on tick 99, moved 8 px left to stay
        // inside.
        if (i == 99)
            label(x, 100, 8);
    }
    p.setFont(saved);
    if (hasCursor && e > s) {
        // The cursor is clamped to the record's start, and t is its offset into the record.
        // Example: for a record 1000..1600 with the cursor at 1300, t = 300 and x = W / 2,
        // labelled "00:05:00".
        const int64_t t = std::max<int64_t>(st.positions.at(st.singleChannel), s) - s;
        const int x = static_cast<int>(static_cast<double>(t) / (e - s) * W);
        p.fillRect(QRect(L + x, top, 2, ta.height()), Qt::darkGray);
        const QFontMetrics cm(p.font());
        const int th = cm.height();
        PaintCursorLabel(p, x, QRect(0, st.rowArea.center().y() - th / 2, 0, th), t, kSingleLabel);
    }
    // Cut marks map to pixels at singleWidth / total per second from base s, minus singleScroll.
    // They are swapped into order and clamped to ±1e6 before the int conversion.
    if (st.cutMode && total > 0) {
        const double base = static_cast<double>(s);
        double x1 = (st.cutMarks[0] - base) * st.singleWidth / total - st.singleScroll;
        double x2 = (st.cutMarks[1] - base) * st.singleWidth / total - st.singleScroll;
        if (x1 > x2)
            std::swap(x1, x2);
        x1 = std::max(-1.0e6, std::min(x1, 1.0e6));
        x2 = std::max(-1.0e6, std::min(x2, 1.0e6));
        const QRect cut(QPoint(L + static_cast<int>(x1), st.rowArea.top()),
                        QPoint(L + static_cast<int>(x2), st.rowArea.bottom()));
        if (cut.intersects(ta)) {
            p.fillRect(cut, kCut);
            p.fillRect(QRect(cut.left(), cut.top(), 2, cut.height()), Qt::darkGray);
            p.fillRect(QRect(cut.right() - 1, cut.top(), 2, cut.height()), Qt::darkGray);
        }
    }
    p.restore();
}

void SFQtPlayProgressPanel::PaintDay(QPainter& p)
{
    const PlayProgressState& st = *m_state;
    const QRect& ta = st.timeArea;
    const int L = ta.left();
    // bandH splits only the row area; the separators and name boxes use it, while the bars below
    // use laneH.
    const int bandH = st.rowArea.height() / 4;
    for (int i = 0; i < 4; ++i)
        p.fillRect(QRect(L, st.rowArea.top() + i * bandH, ta.width(), 1), Qt::darkGray);
    for (int i = 0; i < 4; ++i) {
        const PPP_CHANNEL_INFO* ch = st.Channel(st.rows[i]);
        if (!ch)
            continue;
        const int bandTop = st.rowArea.top() + i * bandH;
        if (st.rows[i] == st.highlightChannel) {
            p.setPen(kHighlight);
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(QPoint(L + 1, bandTop), QPoint(ta.right() - 1, bandTop + bandH - 1)));
        }
        p.setPen(Qt::white);
        const QString name = QString::fromUtf8(QString::fromStdWString(ch->name).toUtf8());
        // The name column runs from m_nameLeft to the time area's left edge, with its width
        // floored at 0.
        p.drawText(QRect(m_nameLeft, bandTop, std::max(0, L - m_nameLeft), bandH), Qt::AlignLeft | Qt::AlignVCenter,
                   name);
    }
    // Arrows are drawn only when at least one direction is open; images 3 and 5 show an open
    // direction, 2 and 4 a closed one.
    if (st.hasPrevDay || st.hasNextDay) {
        p.drawPixmap(st.prevDayArea, m_images[st.hasPrevDay ? 3 : 2]);
        p.drawPixmap(st.nextDayArea, m_images[st.hasNextDay ? 5 : 4]);
    }

    p.save();
    p.setClipRect(ta);
    const QFont saved = p.font();
    QFont small = saved;
    // The 9 px font is used for the scale only and is restored before the cursor labels.
    small.setPixelSize(9);
    p.setFont(small);
    PaintScale(p);
    p.setFont(saved);

    // Lanes run from the row area's top to the time area's bottom; LaneAt uses the same height, so
    // the hit test matches the bars.
    const int laneH = (ta.bottom() - st.rowArea.top() + 1) / 4;
    for (int i = 0; i < 4; ++i) {
        const int id = st.rows[i];
        auto cd = st.channelDays.find(id);
        auto counter = st.dayCounters.find(id);
        // A lane is skipped when its channel is missing, has no day data, or has a day counter
        // below dayIndex. ReleaseOnArrow leaves a channel that could not step forward in that
        // state.
        if (!st.HasChannel(id) || cd == st.channelDays.end() || counter == st.dayCounters.end() ||
            counter->second < st.dayIndex)
            continue;
        const QRect lane(L, st.rowArea.top() + i * laneH, ta.width(), laneH);
        const PPP_DATE date = cd->second.displayedDate;
        auto listed = cd->second.days.find(date);
        if (listed != cd->second.days.end()) {
            for (const PPP_RECORD_INFO* r : listed->second) {
                // A record that starts on an earlier date begins at 0, and one that ends on a
                // later date stops at kDay. Example: 23:00 the day before until 01:00 gives a bar
                // from 0 to 3600.
                const int64_t s1 = PppLocalDate(r->startTime) == date ? PppSecondsOfDay(r->startTime) : 0;
                const int64_t s2 = PppLocalDate(r->endTime) == date ? PppSecondsOfDay(r->endTime) : kDay;
                // Example: with dayWidth 2400, s1 = 43200 maps to 1200 - dayScroll.
                const int x1 = L + static_cast<int>(s1 * st.dayWidth / kDay - st.dayScroll);
                const int x2 = L + static_cast<int>(s2 * st.dayWidth / kDay - st.dayScroll);
                QRect bar(QPoint(x1, lane.top()), QPoint(x2, lane.bottom()));
                if (!bar.intersects(ta))
                    continue;
                // The bar is lowered by 1 px so the lane's separator line stays visible.
                bar.setTop(bar.top() + 1);
                // A bar is drawn only when every bit of its type is in recordTypeMask.
                if ((r->type & ~st.recordTypeMask) == 0)
                    p.fillRect(bar, TypeColour(r->type));
            }
        }
        auto pos = st.positions.find(id);
        // Per-lane cursors are drawn only outside common mode.
        if (st.commonPositionMode || pos == st.positions.end())
            continue;
        const int64_t d = pos->second - PppMidnight(date);
        // The cursor is drawn only when it falls within the displayed day, from 0 to kDay seconds.
        if (d < 0 || d > kDay)
            continue;
        const int x = static_cast<int>(d * st.dayWidth / kDay - st.dayScroll);
        p.fillRect(QRect(L + x, lane.top(), 1, lane.height()), Qt::white);
        PaintCursorLabel(p, x, lane, d, kDayLabel);
    }

    // The common cursor and the cut range are measured from the displayed date of the channel in
    // rows[0].
    auto top = st.channelDays.find(st.rows[0]);
    const bool hasTop = st.HasChannel(st.rows[0]) && top != st.channelDays.end();
    const int64_t topMidnight = hasTop ? PppMidnight(top->second.displayedDate) : 0;
    if (st.commonPositionMode && st.commonPosition > 0 && hasTop) {
        const int64_t d = st.commonPosition - topMidnight;
        // The pixel offset is clamped before the int conversion so far-off times cannot overflow.
        const int x = static_cast<int>(PppClamp(d * st.dayWidth / kDay - st.dayScroll, -1000000, 1000000));
        p.fillRect(QRect(L + x, st.rowArea.top(), 1, st.rowArea.height()), Qt::white);
        const int th = QFontMetrics(p.font()).height();
        PaintCursorLabel(p, x, QRect(0, st.rowArea.center().y() - th / 2, 0, th), d, kDayLabel);
    }
    if (st.cutMode && hasTop) {
        // Cut marks are absolute times; subtracting the top lane's midnight puts them on the same
        // axis as the bars.
        int64_t x1 = (st.cutMarks[0] - topMidnight) * st.dayWidth / kDay - st.dayScroll;
        int64_t x2 = (st.cutMarks[1] - topMidnight) * st.dayWidth / kDay - st.dayScroll;
        if (x1 > x2)
            std::swap(x1, x2);
        const QRect cut(QPoint(L + static_cast<int>(PppClamp(x1, -1000000, 1000000)), st.rowArea.top()),
                        QPoint(L + static_cast<int>(PppClamp(x2, -1000000, 1000000)), st.rowArea.bottom()));
        if (cut.intersects(ta)) {
            p.fillRect(cut, kCut);
            p.fillRect(QRect(cut.left(), cut.top(), 2, cut.height()), Qt::white);
            p.fillRect(QRect(cut.right() - 1, cut.top(), 2, cut.height()), Qt::white);
        }
    }
    p.restore();
}

void SFQtPlayProgressPanel::PaintScale(QPainter& p)
{
    const PlayProgressState& st = *m_state;
    if (st.dayWidth <= 0)
        return;
    // P is pixels per hour, which selects the level.
    const int64_t P = st.dayWidth / 24;
    int level = 0;
    while (P <= kLevels[level].minPixelsPerHour)
        ++level;
    const ScaleLevel& lv = kLevels[level];
    const double unitPx = static_cast<double>(lv.unit) * st.dayWidth / kDay;
    const int L = st.timeArea.left();
    const int top = st.timeArea.top();
    const int walkStep = lv.dotStep > 0 ? lv.dotStep : lv.labelStep;
    const QFontMetrics fm(p.font());
    // Starts at the unit at the scroll position, then moves up to a multiple of walkStep so the
    // ticks keep a fixed grid while scrolling. Example: unitPx 2.5, dayScroll 1003 gives
    // floor(401.2) = 401, raised to 402 for walkStep 6.
    int64_t n = static_cast<int64_t>(std::floor(st.dayScroll / unitPx));
    while (n % walkStep != 0)
        ++n;
    // The exit test runs after drawing, so one tick past the right edge is drawn; the clip hides
    // it.
    const double end = static_cast<double>(st.dayScroll) + st.viewWidth;
    for (;; n += walkStep) {
        const double ux = n * unitPx;
        const int x = L + static_cast<int>(ux - st.dayScroll);
        if (lv.dotStep > 0)
            p.fillRect(QRect(x, top + 9, 1, 1), Qt::black);
        if (n % lv.labelStep == 0) {
            // Label ticks extend down through the lanes as grid lines.
            p.fillRect(QRect(x, top + 8, 1, st.rowArea.height() + 2), Qt::darkGray);
            const QString text = ScaleText(level, n);
            const int tw = fm.horizontalAdvance(text);
            QRect box(x - tw / 2, top - 1, tw, 20);
            // The label at midnight (n < 1) shifts 5 px right and a label past the day's last unit
            // shifts 5 px left, so neither is half cut off at a day edge.
            if (n < 1)
                box.translate(5, 0);
            else if (n > lv.lastUnit)
                box.translate(-5, 0);
            p.setPen(Qt::white);
            p.drawText(box, Qt::AlignCenter, text);
            m_scaleLabels.push_back({text, box});
        }
        if (ux > end)
            break;
    }
}

// ---------------------------------------------------------------------------
// Mouse

int SFQtPlayProgressPanel::LaneAt(int y) const
{
    const int top = m_state->rowArea.top();
    const int h = (m_state->timeArea.bottom() - top + 1) / 4;
    // A time area too short to split into four gives no lane.
    if (h <= 0)
        return -1;
    for (int i = 0; i < 4; ++i) {
        // The bounds are strict, so a y on a lane boundary gives -1. Example: top 100, h 30: y 130
        // gives -1, y 131 gives lane 1.
        if (y > top + i * h && y < top + (i + 1) * h)
            return i;
    }
    return -1;
}

int SFQtPlayProgressPanel::LaneChannel(int lane) const
{
    if (lane < 0 || lane > 3 || !m_state->HasChannel(m_state->rows[lane]))
        return -1;
    return m_state->rows[lane];
}

int SFQtPlayProgressPanel::ClampedX(int x) const
{
    const QRect& ta = m_state->timeArea;
    // The offset is pinned to 0..width-1, so a drag beyond either edge stops at the ends.
    return static_cast<int>(PppClamp(x - ta.left(), 0, ta.width() - 1));
}

bool SFQtPlayProgressPanel::DayStart(int channel, int64_t& midnight) const
{
    PPP_DATE date;
    if (!m_state->DateAtDayIndex(channel, date))
        return false;
    midnight = PppMidnight(date);
    return true;
}

void SFQtPlayProgressPanel::CutUpdate(int x, bool move)
{
    PlayProgressState& st = *m_state;
    if ((st.singleRecordMode ? st.singleWidth : st.dayWidth) <= 0)
        return; // no width to map the mouse to a time yet
    const int rel = x - st.timeArea.left();
    // Left of the time area the time runs before midnight: the mark follows.
    int64_t d = st.TimeAtX(rel);
    const int top = st.rows[0];
    auto cd = st.channelDays.find(top);
    if (!st.singleRecordMode && cd != st.channelDays.end())
        d += PppMidnight(cd->second.displayedDate);
    // Absolute times are clamped to the 32-bit range used for the marks.
    const int32_t value = static_cast<int32_t>(PppClamp(d, INT32_MIN, INT32_MAX));
    // The nearer mark moves, and a tie moves mark 1. Example: marks 100 and 500 with value 200:
    // |200-500| > |200-100|, so mark 0 becomes 200.
    const bool first = std::fabs(static_cast<double>(value) - st.cutMarks[1]) >
                       std::fabs(static_cast<double>(value) - st.cutMarks[0]);
    // The mark is stored even when the return below skips the signal.
    st.cutMarks[first ? 0 : 1] = value;
    int channel = st.singleChannel;
    if (!st.singleRecordMode) {
        if (!st.HasChannel(top))
            return;
        channel = top;
    }
    if (channel < 0)
        return;
    // The record is looked up by the percent at that x, not by the time.
    const int record = st.RecordAt(channel, st.PercentAtX(rel));
    emit PositionChanged(channel, record, value, first, move);
}

void SFQtPlayProgressPanel::mousePressEvent(QMouseEvent* e)
{
    PlayProgressState& st = *m_state;
    // Every press starts a drag, even outside the time area, so the release always finds
    // m_dragging set.
    m_dragging = true;
    // Cleared so a day drag only follows a lane hit by this press.
    m_pressedLane = -1;
    const QPoint pt = e->pos();
    if (st.timeArea.contains(pt)) {
        const int rel = pt.x() - st.timeArea.left();
        if (st.singleRecordMode) {
            if (st.cutMode) {
                CutUpdate(pt.x(), false);
            } else if (st.HasChannel(st.singleChannel)) {
                const int64_t t = st.TimeAtX(rel);
                if (t >= 0)
                    st.positions[st.singleChannel] = static_cast<int>(t);
            }
            update();
            emit MousePress(-1);
        } else if (st.cutMode) {
            CutUpdate(pt.x(), false);
            const int channel = LaneChannel(LaneAt(pt.y()));
            if (channel >= 0)
                emit MousePress(channel);
            update();
        } else {
            // The pressed lane is kept so later moves and the release follow this lane even if the
            // pointer leaves it vertically.
            m_pressedLane = LaneAt(pt.y());
            const int channel = LaneChannel(m_pressedLane);
            const int64_t u = st.TimeAtX(rel);
            int64_t midnight = 0;
            if (channel >= 0 && u >= 0 && DayStart(channel, midnight)) {
                // The time of day plus the lane's midnight gives the absolute position, which is
                // also stored as the common position.
                const int t = static_cast<int>(midnight + u);
                st.positions[channel] = t;
                st.highlightChannel = channel;
                st.commonPosition = t;
                emit PropertyChanged();
                emit HighlightChannelChanged(channel);
                emit MousePress(channel);
                update();
            }
        }
    }
    QWidget::mousePressEvent(e);
}

void SFQtPlayProgressPanel::mouseMoveEvent(QMouseEvent* e)
{
    PlayProgressState& st = *m_state;
    const QPoint pt = e->pos();
    if (m_dragging) {
        // Clamped so a drag past the edges pins to the first or last pixel; CutUpdate still gets
        // the raw x.
        const int x = ClampedX(pt.x());
        if (st.cutMode) {
            CutUpdate(pt.x(), true);
            update();
        } else if (st.singleRecordMode) {
            const int64_t t = st.TimeAtX(x);
            if (st.HasChannel(st.singleChannel) && t >= 0) {
                st.positions[st.singleChannel] = static_cast<int>(t);
                emit PropertyChanged();
                update();
            }
        } else {
            const int channel = LaneChannel(m_pressedLane);
            const int64_t u = st.TimeAtX(x);
            int64_t midnight = 0;
            // Only positive times move the cursor while dragging.
            if (channel >= 0 && u > 0 && DayStart(channel, midnight)) {
                const int t = static_cast<int>(midnight + u);
                st.positions[channel] = t;
                st.commonPosition = t;
                emit PropertyChanged();
                update();
            }
        }
    } else {
        const int channel = LaneChannel(LaneAt(pt.y()));
        // The hover time is seconds into the day, not added to any midnight.
        const int64_t t = st.TimeAtX(pt.x() - st.timeArea.left());
        if (channel >= 0 && t >= 0)
            emit MouseOver(channel, e->globalPos(), static_cast<int>(t));
    }
    e->accept();
}

bool SFQtPlayProgressPanel::ReleaseOnArrow(const QPoint& pt)
{
    PlayProgressState& st = *m_state;
    // Back wins when both areas hold the point.
    const bool back = st.prevDayArea.contains(pt) && st.hasPrevDay;
    const bool forward = !back && st.nextDayArea.contains(pt) && st.hasNextDay;
    if (!back && !forward)
        return false;
    for (auto& c : st.channelDays) {
        if (st.StepChannel(c.first, forward)) {
            // Channels that cannot step keep their counter; going forward, such a counter falls
            // below dayIndex and PaintDay hides the lane.
            st.dayCounters[c.first] += forward ? 1 : -1;
            // Forward starts the new day at its left edge; back shows the end of the earlier day,
            // so the view continues across midnight.
            st.dayScroll = forward ? 0 : st.dayWidth - st.viewWidth;
        }
    }
    bool earlier = false, later = false;
    // An arrow stays enabled while any channel still has a date in that direction.
    for (const auto& c : st.channelDays) {
        earlier = earlier || st.HasEarlierDate(c.first);
        later = later || st.HasLaterDate(c.first);
    }
    if (forward) {
        st.hasNextDay = later;
        st.dayIndex += 1;
        st.hasPrevDay = true;
    } else {
        st.hasPrevDay = earlier;
        st.dayIndex -= 1;
        st.hasNextDay = true;
    }
    emit PropertyChanged();
    update();
    return true;
}

void SFQtPlayProgressPanel::mouseReleaseEvent(QMouseEvent* e)
{
    PlayProgressState& st = *m_state;
    const QPoint pt = e->pos();
    bool releaseSent = false;
    // The arrow area is checked first, then the row area; drag results are applied only when the
    // release falls outside both.
    if (ReleaseOnArrow(pt)) {
    } else if (st.rowArea.contains(pt)) {
        const int bandH = st.rowArea.height() / 4;
        // Bands here use the row-area quarter, as the separators in PaintDay do, not LaneAt's
        // lanes.
        const int band = bandH > 0 ? (pt.y() - st.rowArea.top()) / bandH : -1;
        const int channel = band >= 0 && band < 4 ? st.rows[band] : -1;
        if (!st.singleRecordMode && channel != -1) {
            st.highlightChannel = channel;
            st.Navigate(channel);
            emit PropertyChanged();
            emit HighlightChannelChanged(channel);
            update();
        }
    } else if (m_dragging) {
        const int x = ClampedX(pt.x());
        if (st.singleRecordMode) {
            if (st.cutMode) {
                CutUpdate(pt.x(), false);
                update();
            } else if (st.HasChannel(st.singleChannel)) {
                const int64_t t = st.TimeAtX(x);
                const double percent = st.PercentAtX(x);
                if (t >= 0 && percent >= 0) {
                    st.positions[st.singleChannel] = static_cast<int>(t);
                    const int record = st.RecordAt(st.singleChannel, percent);
                    // In the single view the reported pos is the percent truncated to int, paired
                    // with the record under it.
                    emit PositionChanged(st.singleChannel, record, static_cast<int>(percent), false, false);
                    emit PropertyChanged();
                    update();
                }
            }
            emit MouseRelease(-1);
            releaseSent = true;
        } else if (st.cutMode) {
            CutUpdate(pt.x(), false);
            emit MouseRelease(LaneChannel(LaneAt(pt.y())));
            releaseSent = true;
            update();
        } else {
            const int channel = LaneChannel(m_pressedLane);
            const int64_t u = st.TimeAtX(x);
            auto cd = st.channelDays.find(channel);
            if (channel >= 0 && u > 0 && cd != st.channelDays.end()) {
                const int t = static_cast<int>(PppMidnight(cd->second.displayedDate) + u);
                st.positions[channel] = t;
                // In the day view the reported pos is an absolute time, and record is -1.
                emit PositionChanged(channel, -1, t, false, false);
                emit PropertyChanged();
                emit MouseRelease(channel);
                releaseSent = true;
                update();
            }
        }
    }
    // Whatever the release hit, the panel must learn the button is up, or it would
    // refuse programmatic positions for good.
    if (m_dragging && !releaseSent)
        emit MouseRelease(-1);
    // Cleared after the signals so the drag state is valid while they are handled.
    m_dragging = false;
    QWidget::mouseReleaseEvent(e);
}

void SFQtPlayProgressPanel::wheelEvent(QWheelEvent* e)
{
    PlayProgressState& st = *m_state;
    const QPoint pt = e->position().toPoint();
    if (!st.timeArea.contains(pt))
        return;
    // A delta of 0 (e.g. a purely horizontal wheel) counts as zooming out.
    const bool in = e->angleDelta().y() > 0;
    if (st.singleRecordMode) {
        // Zooming out also resets the scroll; either direction fits the record to the view width.
        if (!in)
            st.singleScroll = 0;
        st.singleWidth = st.viewWidth;
    } else {
        if (st.dayWidth <= 0)
            return; // no layout yet: nothing to zoom
        int zoom = st.dayZoom;
        // Zoom moves 1 per notch up to 50 and 2 beyond it. Example: 50 in gives 52, 52 out gives
        // 50, 51 out gives 50.
        if (in) {
            zoom += 1;
            if (zoom > 50)
                zoom += 1;
        } else {
            zoom -= 1;
            if (zoom > 50)
                zoom -= 1;
        }
        // The zoom is anchored at the pointer's offset in the time area.
        st.ZoomDayTo(zoom, pt.x() - st.timeArea.left());
    }
    update();
    emit PropertyChanged();
}
