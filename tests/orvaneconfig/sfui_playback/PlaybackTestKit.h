// Fixtures of the time-line panel tests: a fixed time zone, local times, a sink
// that logs every notification, mouse and wheel events sent straight to a widget.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QPoint>
#include <QWidget>

#include <gtest/gtest.h>

#include "SFMedia.h"
#include "playback/SFQTPlayProgressPanel.h"
#include "playback/SFQtPlayProgressPainter.h"

// Sets TZ (a POSIX rule, so no zone files are needed) and re-reads it.
void PbSetZone(const char* tz);
// Seconds since 1970 of a local time in the current zone.
int PbLocal(int year, int month, int day, int hour, int minute = 0, int second = 0);

// Logs "pos <ch> <rec> <pos> <cut> <move>", "hl <ch>", "over <ch> <time>", "leave".
class PbSink : public IPlayProgressEvent {
public:
    void OnPositionChanged(unsigned id, int channel, int record, int pos, VIDEOCUT_TYPE cut, bool move) override;
    void OnSetHighlight(unsigned id, int channel) override;
    void OnMouseOverChannel(unsigned id, int channel, POINT pt, int time) override;
    void PPP_OnMouseLeave(unsigned id) override;
    std::vector<std::string> log;
    unsigned lastId = 0;
};

PPP_RECORD_INFO PbRecord(int id, int start, int end, int type = 2);
PPP_CHANNEL_INFO PbChannel(int id, const wchar_t* name, std::vector<PPP_RECORD_INFO> records);

void PbPress(QWidget* w, QPoint pt);
void PbMove(QWidget* w, QPoint pt);
void PbRelease(QWidget* w, QPoint pt);
void PbWheel(QWidget* w, QPoint pt, int delta);

// A shown panel in a parent window, laid out (PlaybackLayout) and skinned, time zone
// UTC unless a test sets another.
class PbTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A new panel; layout false leaves it without SetLayout.
    void MakePanel(bool layout = true);
    PlayProgressState& St() { return panel->State(); }
    SFQtPlayProgressPanel* Painter() { return panel->Painter(); }
    // x in the painting widget of a time of day (hours) at zoom 1, no scroll.
    static int XOf(double hours) { return 100 + static_cast<int>(hours * 20); }
    // y in the middle of lane i.
    static int LaneY(int lane) { return 20 + lane * 25 + 12; }

    PbSink sink;
    std::unique_ptr<QWidget> parent;
    CSFQTPlayProgressPanel* panel = nullptr;
};
