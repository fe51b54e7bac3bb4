/*
 * Helpers for the time-line panel tests. They fix the time zone, convert local times to seconds
 * and build channel and record structures. PbSink logs each panel notification as a short string.
 * The mouse and wheel helpers send synthetic events straight to a widget. PbTest::SetUp shows a
 * parent window and builds a laid-out, skinned panel inside it; TearDown destroys both and
 * restores UTC, so a zone set by one test does not reach the next.
 */
#include "PlaybackTestKit.h"

#include <cstdlib>
#include <ctime>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include "PlaybackLayout.h"
#include "SFCtlTestKit.h"
#include "SFFactory.h"

void PbSetZone(const char* tz)
{
    // Overwrites any TZ already set; tzset makes the following mktime calls use the new zone.
    setenv("TZ", tz, 1);
    tzset();
}

int PbLocal(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime decide whether summer time applies. mktime also normalises out-of-range
    // fields, so hour 25 rolls into the next day. Under UTC0, (1970, 1, 1, 1) gives 3600.
    tm.tm_isdst = -1;
    return static_cast<int>(mktime(&tm));
}

// Every handler records the panel id and appends one line; here cut and move are written as
// integers.
void PbSink::OnPositionChanged(unsigned id, int channel, int record, int pos, VIDEOCUT_TYPE cut, bool move)
{
    lastId = id;
    log.push_back("pos " + std::to_string(channel) + " " + std::to_string(record) + " " + std::to_string(pos) + " " +
                  std::to_string(static_cast<int>(cut)) + " " + std::to_string(move ? 1 : 0));
}

void PbSink::OnSetHighlight(unsigned id, int channel)
{
    lastId = id;
    log.push_back("hl " + std::to_string(channel));
}

void PbSink::OnMouseOverChannel(unsigned id, int channel, POINT, int time)
{
    lastId = id;
    log.push_back("over " + std::to_string(channel) + " " + std::to_string(time));
}

void PbSink::PPP_OnMouseLeave(unsigned id)
{
    lastId = id;
    log.push_back("leave");
}

PPP_RECORD_INFO PbRecord(int id, int start, int end, int type)
{
    PPP_RECORD_INFO r;
    r.recordId = id;
    r.startTime = start;
    r.endTime = end;
    r.type = type;
    return r;
}

PPP_CHANNEL_INFO PbChannel(int id, const wchar_t* name, std::vector<PPP_RECORD_INFO> records)
{
    PPP_CHANNEL_INFO c;
    c.channelId = id;
    c.name = name;
    c.records = std::move(records);
    return c;
}

namespace {

void SendMouse(QWidget* w, QEvent::Type type, QPoint pt, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // The point is given in widget and global coordinates. sendEvent delivers the event
    // synchronously to w, independent of where the real pointer is.
    QMouseEvent e(type, QPointF(pt), QPointF(w->mapToGlobal(pt)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

void PbPress(QWidget* w, QPoint pt)
{
    // A press reports the left button both as the cause and as held.
    SendMouse(w, QEvent::MouseButtonPress, pt, Qt::LeftButton, Qt::LeftButton);
}

void PbMove(QWidget* w, QPoint pt)
{
    // A move reports no held button, even between a press and a release.
    SendMouse(w, QEvent::MouseMove, pt, Qt::NoButton, Qt::NoButton);
}

void PbRelease(QWidget* w, QPoint pt)
{
    // A release reports the left button as the cause and no button as still held.
    SendMouse(w, QEvent::MouseButtonRelease, pt, Qt::LeftButton, Qt::NoButton);
}

void PbWheel(QWidget* w, QPoint pt, int delta)
{
    // The delta is a vertical angle delta with no pixel delta and no inversion.
    QWheelEvent wheel(QPointF(pt), QPointF(w->mapToGlobal(pt)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
}

void PbTest::SetUp()
{
    SFCtlApp();
    PbSetZone("UTC0");
    parent = std::make_unique<QWidget>();
    parent->resize(700, 220);
    parent->show();
    MakePanel();
}

void PbTest::TearDown()
{
    parent.reset(); // takes the panel with it
    // Restores UTC in case the test changed the zone.
    PbSetZone("UTC0");
}

void PbTest::MakePanel(bool layout)
{
    // Removes the previous panel when a test rebuilds it; on the first call the pointer is null.
    delete panel;
    panel = static_cast<CSFQTPlayProgressPanel*>(CreateSFPlayProgressPanel(&sink));
    ASSERT_NE(panel, nullptr);
    // The rectangle gives a 640 x 180 panel, the size PlaybackLayout is drawn for. Id 77 is what
    // sink.lastId receives.
    panel->Create(0, 0, 0, RECT{10, 10, 650, 190}, parent.get(), 77);
    if (layout) {
        const PlayProgressLayoutStyle l = PlaybackLayout();
        panel->SetLayout(&l, 0);
        const ImagePlayProgressStyle s = PlaybackSkin();
        panel->SetSkin(&s);
    }
    panel->ShowWindow(1);
}
