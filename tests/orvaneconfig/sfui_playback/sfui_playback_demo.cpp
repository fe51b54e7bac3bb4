// Demo screen: the playback time line with five invented channels whose recordings
// of three kinds cross two midnights. Every notification is printed. Options:
// "--zoom n" zooms the day, "--single" shows the first channel's single recording,
// "--cut" turns the cut range on, "--grab <png>" saves the screen and ends.
#include <cstdio>
#include <ctime>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "PlaybackLayout.h"
#include "SFFactory.h"
#include "backend/SFQtProcess.h"

namespace {

// Prints each notification and flushes at once, so the lines appear in order even when output is
// piped.
class DemoSink : public IPlayProgressEvent {
public:
    void OnPositionChanged(unsigned id, int channel, int record, int pos, VIDEOCUT_TYPE cut, bool move) override
    {
        std::printf("panel %u: position channel %d record %d pos %d cut %d move %d\n", id, channel, record, pos,
                    static_cast<int>(cut), move ? 1 : 0);
        std::fflush(stdout);
    }
    void OnSetHighlight(unsigned id, int channel) override
    {
        std::printf("panel %u: highlight channel %d\n", id, channel);
        std::fflush(stdout);
    }
    void OnMouseOverChannel(unsigned id, int channel, POINT pt, int time) override
    {
        std::printf("panel %u: over channel %d at %ld,%ld time %d\n", id, channel, static_cast<long>(pt.x),
                    static_cast<long>(pt.y), time);
        std::fflush(stdout);
    }
    void PPP_OnMouseLeave(unsigned id) override
    {
        std::printf("panel %u: mouse left\n", id);
        std::fflush(stdout);
    }
};

// Local midnight of the given day, plus the hours in seconds. Hours past 24 run into the next day:
// 26.5 is 95400 s, which is 02:30 the day after.
int Local(int day, double hours)
{
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    return static_cast<int>(mktime(&tm)) + static_cast<int>(hours * 3600);
}

// Types 2, 4 and 8 (continuous, alarm, motion), 9 to 11 March.
std::vector<PPP_CHANNEL_INFO> DemoChannels()
{
    // A 'to' above 24 makes a recording cross midnight.
    struct Rec {
        int day;
        double from, to;
        int type;
    };
    const struct {
        const wchar_t* name;
        std::vector<Rec> recs;
    } channels[] = {
        {L"Yard 1", {{9, 6, 11.5, 2}, {9, 13, 17, 8}, {9, 21.5, 26.5, 2}, {10, 9, 10, 4}, {10, 20, 28, 2}}},
        {L"Dock 2", {{9, 0.5, 4, 2}, {9, 8, 8.75, 4}, {9, 12, 19, 2}, {10, 1, 7, 8}}},
        {L"Lobby 3", {{9, 22, 30, 8}, {10, 14, 15.5, 4}, {11, 3, 9, 2}}},
        {L"Hall 4", {{9, 10, 16, 2}, {10, 10, 16, 2}, {11, 10, 16, 4}}},
        {L"Roof 5", {{9, 2, 3, 4}, {9, 18, 23.9, 8}, {10, 23, 25, 2}}},
    };
    std::vector<PPP_CHANNEL_INFO> out;
    // Channel ids run 1 to 5 and record ids run across all channels: Yard 1 has 100 to 104, Dock 2
    // has 105 to 108, Lobby 3 has 109 to 111, Hall 4 has 112 to 114 and Roof 5 has 115 to 117.
    int id = 1, record = 100;
    for (const auto& c : channels) {
        PPP_CHANNEL_INFO info;
        info.channelId = id++;
        info.name = c.name;
        for (const Rec& r : c.recs) {
            PPP_RECORD_INFO rec;
            rec.recordId = record++;
            rec.startTime = Local(r.day, r.from);
            rec.endTime = Local(r.day, r.to);
            rec.type = r.type;
            info.records.push_back(rec);
        }
        out.push_back(info);
    }
    return out;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    SFSetApplication(&app);
    // The skin path is set before any panel is created.
    SFSetSkinPath(SFGetAppPath() + L"/Skin/");
    QWidget window;
    window.setWindowTitle(QStringLiteral("Playback time line"));
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(0x2A, 0x2C, 0x30));
    window.setPalette(pal);
    window.resize(680, 220);

    DemoSink sink;
    CSFPlayProgressPanel* panel = CreateSFPlayProgressPanel(&sink);
    // A panel that could not be created ends the demo with code 1.
    if (!panel)
        return 1;
    // A 640 x 180 panel with a 20 px margin inside the 680 x 220 window.
    panel->Create(0, 0, 0, RECT{20, 20, 660, 200}, &window, 1);
    const PlayProgressLayoutStyle layout = PlaybackLayout();
    panel->SetLayout(&layout, 0);
    const ImagePlayProgressStyle skin = PlaybackSkin();
    panel->SetSkin(&skin);
    panel->SetBkImage(L"ppp_background.png");
    // 2 | 4 | 8 is 14, which admits all three record types the channels use.
    panel->SetRecordTypeMask(2 | 4 | 8);
    for (const PPP_CHANNEL_INFO& c : DemoChannels())
        panel->AddChannel(&c);
    // 14.25 hours is 14:15 and 23.5 is 23:30.
    panel->SetPosition(2, Local(9, 14.25));
    panel->SetPosition(3, Local(9, 23.5));

    const QStringList args = app.arguments();
    const int zoom = args.indexOf(QStringLiteral("--zoom"));
    // Used only when a value follows the option; a value that is not a number becomes 0 through
    // toInt.
    if (zoom >= 0 && zoom + 1 < args.size())
        panel->SetZoom(args.at(zoom + 1).toInt());
    if (args.contains(QStringLiteral("--cut"))) {
        panel->EnableCut(true);
        panel->SetCutPosition(0, Local(9, 7));
        panel->SetCutPosition(1, Local(9, 10));
    }
    if (args.contains(QStringLiteral("--single"))) {
        panel->SetSingleRecordMode(4, true);
        panel->SetPosition(4, Local(9, 13));
    }
    panel->ShowWindow(1);
    window.show();
    const int grab = args.indexOf(QStringLiteral("--grab"));
    if (grab >= 0 && grab + 1 < args.size()) {
        // The 600 ms delay gives the window time to paint before it is grabbed. The exit code is 0
        // if the image was saved and 1 if not.
        QTimer::singleShot(600, [&] {
            const bool ok = window.grab().save(args.at(grab + 1));
            std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(args.at(grab + 1)));
            app.exit(ok ? 0 : 1);
        });
    }
    const int rc = app.exec();
    // Deleted after the event loop ends, while the window it was placed in still exists.
    delete panel;
    return rc;
}
