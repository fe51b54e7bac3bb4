// The program as main runs it, for test_program_end:
//   program_end_helper install|get|checks|download|search|start close|german|none [package]
// Once the window is up (and the start-up's search has ended) it starts long work as a user
// would, then clicks the top bar's Close or its German button (none: no click, the work goes
// on until the process is killed):
//   install  the tool page's Add takes the package; clicked once the install's 7-Zip
//            ($ORV_END_7Z, which holds itself stopped at the start of an unpack) is held
//   unpack   the same with the installed 7-Zip; clicked once the unpack has written part
//            of the tool's program
//   copy     the same; clicked once a staged copy of the tool's program has bytes
//   get      the cloud page's Get takes the offline package; clicked once its 7-Zip is held
//   get-at   the same Get with the installed 7-Zip, into a download folder that holds an
//            older set of the package's names; clicked at a phase $ORV_END_AT names:
//              unpack   7-Zip writes into the staging folder
//              read     7-Zip has ended, until the first name is placed: the list file
//                       read on the helper loop, the package forced to disk
//              renames  the group of names put in place is under way
//              cleanup  the staging folder, with the older names swapped out, is removed
//            as <phase>+<ms> (that far into it; at once if it has ended by then) or as
//            <phase>@<n> (renames: at the n-th name placed; cleanup: at its first file
//            gone), which holds the step there until the click and then until the
//            program's end has come to it: both cuts (the run-end watch's, and the
//            process's end once main returned), at most a second after the first one and
//            3.5 s after the click. Seen through the staging seam and the 7-Zip child; it
//            slows the Get, never changes it.
//   checks   20 remote cloud checks against the service $ORV_END_URL; clicked 300 ms on
//   download a cloud download of $ORV_END_URL into the download folder; clicked once its
//            partial file is there, saying how many files the folder holds (partial <n>)
//   download-starting  the same, its start queued on the device loop behind a call that
//            blocks until the close has cleaned up the device library; clicked in the turn
//            that starts it (partial <n> said first)
//   search   a search of 1000 addresses from $ORV_END_RANGE (nothing answers); clicked
//            300 ms on
//   upgrade  the local upgrade page's batch of the firmware file [package] to the devices
//            $ORV_END_DEVICES (ip/mac, comma-separated); clicked once a transfer is under way
//   import   the local upgrade page imports a workbook of 20000 devices it writes first;
//            clicked once rows are coming in (imported <rows>)
//   slow-end a part of the window takes a minute to go, and a save of <report>.held is held
//            inside its write; clicked at once
//   export   the local upgrade page exports 100000 checked rows to [package]/Device.xls;
//            clicked 500 ms after the export began, while it runs (exporting <ms in>)
//   export-saving  the same, clicked once the writer saves (a staging folder is beside
//            Device.xls: saving-list); the waiters of RunUnlessProgramEnds look at the end
//            2 s late, so the writer is not yet seen abandoned when the run returns
//   cloud-save  the cloud page lists 100000 ticked devices and its Save writes them to the
//            archive [package] (its downloads folder beside it); clicked 500 ms after the
//            Save began, while it runs (saving <ms in>)
//   cloud-save-packing  the same, clicked once the Save's 7-Zip ($ORV_END_7Z, which holds
//            itself stopped when it packs the list file) is held (held <7-Zip pid>)
//   cloud-save-end  the cloud page lists 1000 ticked devices and its Save takes the archive
//            [package] (one is there: the chooser asks to replace it), against the close as
//            $ORV_END_AT says: chooser  clicked while the Save's chooser is open, the chooser
//            then answered; question  clicked while the replace question is open, the
//            question then answered; closing  the Save clicked while the close waits for its
//            modules (a device call holds loop 3). The answer (chooser) or the Save's click
//            (closing) comes $ORV_END_ANSWER ms after the click, or "end": queued in the
//            close's last step, so it is taken as the close's quit waits to be delivered. The
//            chooser is answered with the path, the question by a click on Yes.
//   held-loop  the program's event loop never gets its quit (a filter takes it, as a window
//            shown or a local loop entered after the close posted it would drop it); says
//            its bound (bound <ms>) and is clicked at once
//   start    nothing; clicked at once
// What happened goes, a line each, to the file $ORV_END_REPORT:
//   program <pid>            at the start
//   held <7-Zip pid>         the install's unpack (the Save's pack) is held
//   sending <row>            the batch sends the file to that row's device
//   writing <file> <bytes>   the unpack or copy the click lands in
//   held-list <bytes>        slow-end: the list the held save replaces is saved whole
//   clicked <ms>             the button is clicked next (CLOCK_MONOTONIC)
//   phase <name> <ms>        get-at: the Get's phase begins (gone: its staging folder is gone)
//   holding <phase> <ms>     get-at: the step is held there (released <ms>: it goes on)
//   at <phase> <ms in>       get-at: the phase under way at the click, and how far into it
//   open <chooser|question>  cloud-save-end: the Save's chooser or question is open
//   answered <what> <ms>     cloud-save-end: the chooser or the question is answered, or the
//                            Save clicked (what: chooser, question, save; none: it had gone)
//   step <name> <ms>         the program's named steps (start-up, the close, the run's end;
//                            run-end-cut: the run's end took too long and the process ends)
//   ended <code> <ms>        main's run has returned; the process leaves as main's does
// Started without arguments (as the language switch starts the next instance) it waits for
// the earlier instance as main does, says
//   next <pid> <1 if the instance that started it still runs, else 0>
// and waits to be ended (a minute at most).
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CloudModalAnswers.h"
#include "CloudUpgradeEventImp.h"
#include "CloudUpgradeUILogic.h"
#include "DeviceListSheet.h"
#include "HelperClicks.h"
#include "OtherToolEventImp.h"
#include "SFConfigRegistry.h"
#include "SFFactory.h"
#include "SFFileReplace.h"
#include "SFMessageLoop.h"
#include "SFProgramEnd.h"
#include "SFWindow.h"
#include "UpgradeEventImp.h"
#include "UpgradeUILogic.h"
#include "common/DeviceInfo.h"
#include "common/LangText.h"
#include "common/SevenZip.h"
#include "frame/MainFrameEventImp.h"
#include "frame/ShellTrace.h"
#include "search/DeviceListUILogic.h"
#include "startup/AppStartup.h"
#include "toolbar/ToolBarEventImp.h"

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

void Report(const std::string& line)
{
    const int fd = ::open(Env("ORV_END_REPORT").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string whole = line + "\n";
    (void)!::write(fd, whole.data(), whole.size());
    ::close(fd);
}

long long MonotonicMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A child may end between its listing and this read: its files then read as empty (a
// stream's read of them throws).
std::string ReadAll(const std::string& path)
{
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, size_t(n));
    ::close(fd);
    return out;
}

// A tool's program with bytes in it, inside a staging folder in the program's folder: the
// unpack's (".App.new-...") for unpack "App", else a staged copy's (".<name>.exe.new-...").
QString ToolFileBeingWritten(const QString& unpack)
{
    const QDir app(QCoreApplication::applicationDirPath());
    for (const QString& stage : app.entryList({".*.new-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!(unpack.isEmpty() ? stage.contains(".exe.new-") : stage.startsWith("." + unpack + ".new-")))
            continue;
        // The writer's files are in the staging folder's data folder.
        for (const QFileInfo& file :
             QDir(app.filePath(stage + "/data")).entryInfoList({"*.exe"}, QDir::Files | QDir::Hidden))
            if (file.size() > 0)
                return stage + "/data/" + file.fileName() + " " + QString::number(file.size());
    }
    return QString();
}

// A child of this process in a state (the letter /proc shows) that passes; 0: none.
template <class State> pid_t ChildIn(State passes)
{
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::istringstream list(ReadAll("/proc/self/task/" + task.toStdString() + "/children"));
        for (pid_t pid; list >> pid;) {
            const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
            const size_t close = stat.rfind(')');
            if (close != std::string::npos && close + 2 < stat.size() && passes(stat[close + 2]))
                return pid;
        }
    }
    return 0;
}

// A child of this process stopped (state T): the held unpack.
pid_t HeldChild()
{
    return ChildIn([](char state) { return state == 'T'; });
}

// The close has cleaned up the device library: its last step before the event loop ends.
std::atomic<bool> g_sdkCleanedUp{false};
// Run in that step (GUI thread), once.
std::function<void()> g_inTheClosesLastStep;

// A device call on loop 3 that blocks while the close goes on (a slow login): what is queued
// behind it runs as the program's end begins.
class LoopHold {
public:
    void Task_HoldUntilTheCloseIsDone()
    {
        for (int i = 0; i < 1000 && !g_sdkCleanedUp; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

class SlowToGo : public QObject {
public:
    explicit SlowToGo(QObject* parent) : QObject(parent) {}
    ~SlowToGo() override { std::this_thread::sleep_for(std::chrono::minutes(1)); }
};

// A save of <report>.held held inside its write (slow-end): the list before it was saved
// whole ("held-list <bytes>"); the cut must take the save's staging folder and leave it.
void HoldASave()
{
    const std::string target = Env("ORV_END_REPORT") + ".held";
    const std::string older = "the list of last week\n";
    if (!SFReplaceFile(target, older.data(), older.size()))
        return;
    auto writer = std::make_shared<CSFReplaceWriter>(target);
    const std::string part(64 * 1024, 'n');
    if (!writer->Write(part.data(), part.size()))
        return;
    std::thread([writer] {
        std::this_thread::sleep_for(std::chrono::minutes(1));
        writer->Commit();
    }).detach();
    Report("held-list " + std::to_string(older.size()));
}

// Whether the instance that started this one (the report's last "program" line) still runs.
bool EarlierRuns()
{
    std::string earlier;
    std::istringstream lines(ReadAll(Env("ORV_END_REPORT")));
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 8, "program ") == 0)
            earlier = line.substr(8);
    const std::string stat = earlier.empty() ? std::string() : ReadAll("/proc/" + earlier + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool g_noClick = false;

// get-at: the Get's phases as the staging seam and the 7-Zip child show them. Set on the
// GUI thread before the seam is, read on any thread (the seam runs on the writer's).
namespace getat {

enum Phase { None, Unpack, Read, Renames, Cleanup, Gone, kPhases };
const char* const kNames[kPhases] = {"none", "unpack", "read", "renames", "cleanup", "gone"};

std::string g_downloads; // the download folder, and its staging folders' names' start
std::string g_stagePrefix;
Phase g_target = None;
long long g_offsetMs = 0;
int g_holdAt = 0; // 0: no hold
std::atomic<bool> g_heldOnce{false}, g_holding{false}, g_clicked{false};
std::atomic<long long> g_clickedAt{0};
// The program's end reaching the cut: the run-end watch, main's return (the process's end).
std::atomic<int> g_ends{0};
std::atomic<long long> g_firstEndAt{0};

std::mutex g_stageMutex;
std::string g_stage; // the Get's staging folder once made

std::atomic<int> g_phase{None};
std::atomic<long long> g_phaseAt[kPhases];
std::atomic<int> g_placed{0};

std::thread g_watcher;
std::atomic<bool> g_stopWatching{false};

std::string Stage()
{
    std::lock_guard<std::mutex> lock(g_stageMutex);
    return g_stage;
}

void Advance(Phase to)
{
    int now = g_phase.load();
    while (now < to)
        if (g_phase.compare_exchange_weak(now, to)) {
            g_phaseAt[to] = MonotonicMs();
            Report(std::string("phase ") + kNames[to] + " " + std::to_string(g_phaseAt[to].load()));
            return;
        }
}

void NoteEnd()
{
    if (g_ends++ == 0)
        g_firstEndAt = MonotonicMs();
}

// The step is held until the click, then until the end's cuts wait for it (a cut that came
// first must not go on alone, so the second may meet its removal), bounded.
void Hold(Phase phase)
{
    if (g_heldOnce.exchange(true))
        return;
    Report(std::string("holding ") + kNames[phase] + " " + std::to_string(MonotonicMs()));
    g_holding = true;
    for (int i = 0; i < 60000 && !g_clicked; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (;;) {
        const long long now = MonotonicMs();
        const int ends = g_ends.load();
        if (ends >= 2 || (ends == 1 && now - g_firstEndAt.load() >= 1000) || now - g_clickedAt.load() >= 3500)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Report("released " + std::to_string(MonotonicMs()));
}

bool Within(const std::string& path, const std::string& folder)
{
    return !folder.empty() && path.compare(0, folder.size() + 1, folder + "/") == 0;
}

void OnStaging(StagingPoint point, const std::string& path)
{
    if (point == StagingPoint::FolderMade) {
        const size_t slash = path.rfind('/');
        if (path.compare(0, slash, g_downloads) == 0 && path.compare(slash + 1, g_stagePrefix.size(), g_stagePrefix) == 0) {
            std::lock_guard<std::mutex> lock(g_stageMutex);
            if (g_stage.empty())
                g_stage = path;
        }
    } else if (point == StagingPoint::FilePlaced && Within(path, g_downloads)) {
        const int placed = ++g_placed;
        Advance(Renames);
        if (g_target == Renames && placed == g_holdAt)
            Hold(Renames);
    } else if (point == StagingPoint::Removing && Within(path, Stage())) {
        Advance(Cleanup);
        if (g_target == Cleanup && g_holdAt > 0)
            Hold(Cleanup);
    }
}

// A running (not yet reaped) child of this process: the Get's 7-Zip.
bool ZipRuns()
{
    return ChildIn([](char state) { return state != 'Z'; }) != 0;
}

// The unpack runs while 7-Zip does, once the staging folder is made; its end (not the
// close's kill) begins the read. The staging folder gone ends the Get's phases.
void Watch()
{
    while (!g_stopWatching) {
        const std::string stage = Stage();
        if (!stage.empty()) {
            const bool runs = ZipRuns();
            if (runs)
                Advance(Unpack);
            else if (g_phase == Unpack && !LumivoBase::ProgramEnding())
                Advance(Read);
            struct stat there;
            if (::lstat(stage.c_str(), &there) != 0 && errno == ENOENT)
                Advance(Gone);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// "<phase>+<ms>" or "<phase>@<n>"; false when it names no phase.
bool Aim(const std::string& at, const std::string& downloads, const std::string& package)
{
    const size_t sign = at.find_first_of("+@");
    const std::string name = at.substr(0, sign);
    for (int p = Unpack; p < Gone; ++p)
        if (name == kNames[p])
            g_target = Phase(p);
    if (g_target == None)
        return false;
    if (sign != std::string::npos && at[sign] == '@') {
        g_holdAt = std::atoi(at.c_str() + sign + 1);
        if (g_holdAt < 1)
            return false;
    } else if (sign != std::string::npos) {
        g_offsetMs = std::atoll(at.c_str() + sign + 1);
    }
    g_downloads = downloads;
    // As the staging folder is named: the package's file name, its first 32 bytes.
    g_stagePrefix = "." + package.substr(0, 32) + ".new-";
    SFSetStagingSeamForTests(&OnStaging);
    g_watcher = std::thread(Watch);
    return true;
}

// Whether the click is due: the step held, or the phase that far under way (or over).
bool Due()
{
    if (g_holdAt > 0)
        return g_holding;
    const int now = g_phase.load();
    return now > g_target || (now == g_target && MonotonicMs() - g_phaseAt[g_target].load() >= g_offsetMs);
}

void Clicking()
{
    const long long now = MonotonicMs();
    const int phase = g_phase.load();
    Report(std::string("at ") + kNames[phase] + " " + std::to_string(phase == None ? 0 : now - g_phaseAt[phase].load()));
    g_clickedAt = now;
    g_clicked = true;
}

void StopWatching()
{
    g_stopWatching = true;
    if (g_watcher.joinable())
        g_watcher.join();
}

} // namespace getat

// count invented cameras listed on a page and ticked (the MACs' third byte is macByte).
template <class Page> void ListTicked(Page& page, int macByte, int count)
{
    for (int i = 1; i <= count; ++i) {
        DEVICE_INFO_PTR d = NewDeviceInfo();
        DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
        r.iIPVersion = 4;
        std::snprintf(r.szIP, sizeof r.szIP, "10.%d.%d.%d", (i >> 16) & 255, (i >> 8) & 255, i & 255);
        std::snprintf(r.szMac, sizeof r.szMac, "02:%02x:00:%02x:%02x:%02x", macByte, (i >> 16) & 255, (i >> 8) & 255,
                      i & 255);
        std::snprintf(r.szDeviceType, sizeof r.szDeviceType, "IPC");
        std::snprintf(r.szDetailType, sizeof r.szDetailType, "ZQ-CAM-%d", i % 7);
        r.nPort = 37777;
        page.AddDeviceInfo(d.get());
        page.InsertDevice(&r, false);
        page.GetListCtrl()->SetCheck(i - 1, 1);
    }
}

class Driver : public QObject {
public:
    Driver(std::string mode, bool german, QString package)
        : m_mode(std::move(mode)), m_german(german), m_package(package)
    {
        m_answers.paths = {package};
        COtherToolEventImp::SetPackageChooser([package](void*) { return package; });
        connect(&m_poll, &QTimer::timeout, this, [this] { Step(); });
        // A phase of a Get may last milliseconds.
        m_poll.start(m_mode == "get-at" ? 1 : 10);
    }

private:
    void Step()
    {
        if (!m_frame) {
            m_frame = helperclicks::ShownFrame();
            return;
        }
        if (m_started) {
            if ((m_mode == "unpack" || m_mode == "copy") && !m_clicked) {
                // The install's own unpack folder, or its staged copies beside the tools.
                const QString seen = ToolFileBeingWritten(m_mode == "unpack" ? "App" : QString());
                if (!seen.isEmpty()) {
                    Report("writing " + seen.toStdString());
                    Click();
                }
            }
            if ((m_mode == "install" || m_mode == "get" || m_mode == "cloud-save-packing") && !m_clicked) {
                if (const pid_t zip = HeldChild()) {
                    Report("held " + std::to_string(zip));
                    Click();
                }
            }
            if (m_mode == "get-at" && !m_clicked && getat::Due())
                Click();
            if (m_mode == "upgrade" && !m_clicked) {
                for (const auto& task : m_frame->GetUpgradeEventImp()->GetUpgradeUILogic()->GetTaskList())
                    if (!m_clicked && task->nPhase == CUpgradeTaskInfo::PHASE_SENDING) {
                        Report("sending " + std::to_string(task->nRow));
                        Click();
                    }
            }
            // The download under way: its partial file in the folder.
            if (m_mode == "download" && !m_clicked && Partials() > 0)
                ClickWithPartials();
            if (m_mode == "export" && !m_clicked && m_frame->GetUpgradeEventImp()->IsExporting()) {
                if (m_exportSeen < 0)
                    m_exportSeen = MonotonicMs();
                if (MonotonicMs() - m_exportSeen >= 500) {
                    Report("exporting " + std::to_string(MonotonicMs() - m_exportSeen));
                    Click();
                }
            }
            if (m_mode == "export-saving" && !m_clicked && StagingBesideTheList()) {
                Report("saving-list");
                Click();
            }
            if (m_mode == "cloud-save" && !m_clicked && m_frame->GetCloudUpgradeEventImp()->IsSaving()) {
                if (m_exportSeen < 0)
                    m_exportSeen = MonotonicMs();
                if (MonotonicMs() - m_exportSeen >= 500) {
                    Report("saving " + std::to_string(MonotonicMs() - m_exportSeen));
                    Click();
                }
            }
            if (m_mode == "import" && !m_clicked) {
                const int rows = m_frame->GetUpgradeEventImp()->GetListCtrl()->GetItemCount();
                if (rows > 0) {
                    Report("imported " + std::to_string(rows));
                    Click();
                }
            }
            return;
        }
        std::shared_ptr<CDeviceListUILogic> list = m_frame->GetDeviceListUILogic();
        if (!list || list->IsSearching())
            return;
        m_started = true;
        if (m_mode == "install" || m_mode == "unpack" || m_mode == "copy") {
            m_frame->SwitchPage(IToolBarHost::PAGE_OTHERTOOL);
            // With no tool installed the first button is the Add slot (tool and delete buttons
            // are made in turns).
            QWidget* add = nullptr;
            for (QWidget* w : dynamic_cast<QWidget*>(m_frame->GetOtherToolEventImp()->GetView())->findChildren<QWidget*>())
                if (!add && dynamic_cast<CSFButton*>(w))
                    add = w;
            if (!add || !m_frame->GetOtherToolEventImp()->Tools().empty()) {
                Report("no-add");
                return;
            }
            // Its own turn: the Add runs its waits inside the click.
            QTimer::singleShot(0, this, [add] { QTest::mouseClick(add, Qt::LeftButton); });
        } else if (m_mode == "get" || m_mode == "get-at") {
            if (m_mode == "get-at"
                && !getat::Aim(Env("ORV_END_AT"), QString::fromStdWString(CConfigRegistry::Instance().DownloadPath).toStdString(),
                               QFileInfo(m_package).fileName().toStdString())) {
                Report("no-phase");
                return;
            }
            m_frame->SwitchPage(IToolBarHost::PAGE_CLOUDUPGRADE); // the page has no toggle of its own
            auto* get = dynamic_cast<QWidget*>(
                m_frame->GetCloudUpgradeEventImp()->GetToolButton(CCloudUpgradeEventImp::ID_BTN_GET));
            QTimer::singleShot(0, this, [get] { QTest::mouseClick(get, Qt::LeftButton); });
        } else if (m_mode == "checks") {
            CConfigRegistry& settings = CConfigRegistry::Instance();
            const std::string url = Env("ORV_END_URL");
            settings.CloudURL = std::wstring(url.begin(), url.end());
            settings.CloudCheckTemplate1 = L"orv-invented-1:%s";
            settings.CloudCheckTemplate2 = L"orv-invented-2:%s";
            std::shared_ptr<CCloudUpgradeUILogic> cloud = m_frame->GetCloudUpgradeEventImp()->GetCloudUpgradeUILogic();
            for (int i = 0; i < 20; ++i) {
                strudevice device;
                std::memset(&device, 0, sizeof device);
                std::strcpy(device.Type, "IPC");
                std::strcpy(device.DetailType, "Invented Cam 7");
                std::strcpy(device.Tag2, "English");
                std::snprintf(device.SN, sizeof device.SN, "ORV-END-%02d", i);
                std::strcpy(device.SWVersion, "1.2.3");
                cloud->RemoteUpgraderCheck(&device, "AA:BB:CC:00:00:01", i);
            }
            QTimer::singleShot(300, this, [this] { Click(); });
        } else if (m_mode == "download" || m_mode == "download-starting") {
            std::shared_ptr<CCloudUpgradeUILogic> cloud = m_frame->GetCloudUpgradeEventImp()->GetCloudUpgradeUILogic();
            const std::wstring folder = CConfigRegistry::Instance().DownloadPath;
            if (m_mode == "download-starting")
                SF_POST_TASK(LumivoBase::ML_SDK, &LoopHold::Task_HoldUntilTheCloseIsDone, "program_end_helper",
                             std::make_shared<LoopHold>());
            cloud->AddDownloadTask("127.0.0.9", "AA:BB:CC:00:00:02", 0,
                                   QString::fromStdWString(folder).toStdString() + "/pkg.bin", Env("ORV_END_URL"));
            cloud->StartAllDownloads();
            m_folder = QString::fromStdWString(folder);
            // As it starts: its start is queued on the device loop, no file made yet.
            if (m_mode == "download-starting")
                ClickWithPartials();
        } else if (m_mode == "upgrade") {
            m_frame->SwitchPage(IToolBarHost::PAGE_UPGRADE);
            std::shared_ptr<CUpgradeEventImp> page = m_frame->GetUpgradeEventImp();
            page->ResetDeviceList();
            const QStringList devices = QString::fromStdString(Env("ORV_END_DEVICES")).split(',', Qt::SkipEmptyParts);
            for (const QString& device : devices) {
                DEVICE_INFO_PTR d = NewDeviceInfo();
                d->stuSearchInfo.iIPVersion = 4;
                std::snprintf(d->stuSearchInfo.szIP, sizeof d->stuSearchInfo.szIP, "%s",
                              device.section('/', 0, 0).toUtf8().constData());
                std::snprintf(d->stuSearchInfo.szMac, sizeof d->stuSearchInfo.szMac, "%s",
                              device.section('/', 1, 1).toUtf8().constData());
                std::snprintf(d->stuSearchInfo.szDeviceType, sizeof d->stuSearchInfo.szDeviceType, "IPC");
                std::snprintf(d->szUserName, sizeof d->szUserName, "admin");
                std::snprintf(d->szPassword, sizeof d->szPassword, "admin123");
                d->stuSearchInfo.nPort = 37777;
                page->AddDeviceInfo(d.get());
                page->InsertDevice(&d->stuSearchInfo, false);
            }
            for (int r = 0; r < page->GetListCtrl()->GetItemCount(); ++r)
                page->GetListCtrl()->SetCheck(r, 1);
            const std::string file = m_package.toStdString();
            QTimer::singleShot(0, this, [page, file] { page->StartBatchUpgrade(file); });
        } else if (m_mode == "import") {
            m_frame->SwitchPage(IToolBarHost::PAGE_UPGRADE);
            std::shared_ptr<CUpgradeEventImp> page = m_frame->GetUpgradeEventImp();
            page->ResetDeviceList();
            const std::string sheet = QFileInfo(QString::fromStdString(Env("ORV_END_REPORT"))).path().toStdString()
                                      + "/devices-" + std::to_string(::getpid()) + ".xlsx";
            if (!upgradesheet::WriteListRows(sheet, 20000)) {
                Report("no-sheet");
                return;
            }
            // Its own turn: the import runs its turns inside the call.
            QTimer::singleShot(0, this, [page, sheet] { page->ImportFrom(sheet); });
        } else if (m_mode == "slow-end") {
            // A part of the window whose end takes a minute: the run's end must not wait for it.
            new SlowToGo(dynamic_cast<QWidget*>(m_frame->GetOtherToolEventImp()->GetView()));
            HoldASave();
            Click();
        } else if (m_mode == "export" || m_mode == "export-saving") {
            m_frame->SwitchPage(IToolBarHost::PAGE_UPGRADE);
            std::shared_ptr<CUpgradeEventImp> page = m_frame->GetUpgradeEventImp();
            page->ResetDeviceList();
            ListTicked(*page, 0x7b, 100000);
            const std::string folder = m_package.toStdString();
            // Its own turn: the export runs its turns inside the call.
            QTimer::singleShot(0, this, [page, folder] { page->ExportTo(folder); });
        } else if (m_mode == "cloud-save" || m_mode == "cloud-save-packing") {
            std::shared_ptr<CCloudUpgradeEventImp> page = CloudPageTicked(0x7c, 100000);
            // The chooser takes the archive; an older one there is replaced.
            if (QFileInfo::exists(m_package))
                m_answers.keys = {Qt::Key_Y};
            auto* save = dynamic_cast<QWidget*>(page->GetToolButton(CCloudUpgradeEventImp::ID_BTN_SAVE));
            QTimer::singleShot(0, this, [save] { QTest::mouseClick(save, Qt::LeftButton); });
        } else if (m_mode == "cloud-save-end") {
            SaveAgainstTheEnd();
        } else if (m_mode == "held-loop") {
            // Nothing else ever ends the loop: only the bound from the close's beginning does.
            qApp->installEventFilter(new QuitTaker(qApp));
            Report("bound " + std::to_string(kEventLoopEndBoundMs));
            Click();
        } else if (m_mode == "search") {
            list->StartSearch(SF_SEARCH_IPRANGE, 1000, Env("ORV_END_RANGE"));
            QTimer::singleShot(300, this, [this] { Click(); });
        } else {
            Click();
        }
    }

    // A quit for the application never arrives.
    class QuitTaker : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            return watched == qApp && event->type() == QEvent::Quit;
        }
    };

    // Runs then, in a turn of its own, once the modal window isIt tells is the active one.
    // Each step runs in its own turn, so a step that runs a modal loop holds no other.
    void WhenModal(std::function<bool(QWidget*)> isIt, std::function<void()> then)
    {
        auto* watch = new QTimer(this);
        connect(watch, &QTimer::timeout, this, [watch, isIt, then] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || !isIt(modal))
                return;
            watch->stop();
            watch->deleteLater();
            QTimer::singleShot(0, then);
        });
        watch->start(2);
    }
    static bool IsChooser(QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; }
    static bool IsQuestion(QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }

    // The chooser takes the archive's path, as typed (then Enter); the question is answered
    // by a click on Yes (a typed Y clicks 100 ms later).
    void AnswerChooser()
    {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!chooser) {
            Report("answered none " + std::to_string(MonotonicMs()));
            return;
        }
        Report("answered chooser " + std::to_string(MonotonicMs()));
        auto* line = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        line->setText(m_package);
        QTest::keyClick(line, Qt::Key_Return);
    }
    static void AnswerQuestion()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            Report("answered none " + std::to_string(MonotonicMs()));
            return;
        }
        Report("answered question " + std::to_string(MonotonicMs()));
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    }
    // then after $ORV_END_ANSWER ms, or queued in the close's last step ("end").
    static void Later(const std::function<void()>& then)
    {
        const std::string when = Env("ORV_END_ANSWER");
        if (when == "end")
            g_inTheClosesLastStep = [then] { QMetaObject::invokeMethod(qApp, then, Qt::QueuedConnection); };
        else
            QTimer::singleShot(std::atoi(when.c_str()), then);
    }

    // The cloud page shown with count ticked devices, its download folder beside the archive.
    std::shared_ptr<CCloudUpgradeEventImp> CloudPageTicked(int macByte, int count)
    {
        m_frame->SwitchPage(IToolBarHost::PAGE_CLOUDUPGRADE);
        const QString downloads = QFileInfo(m_package).path() + "/downloads";
        QDir().mkpath(downloads);
        CConfigRegistry::Instance().DownloadPath = downloads.toStdWString();
        std::shared_ptr<CCloudUpgradeEventImp> page = m_frame->GetCloudUpgradeEventImp();
        page->ResetDeviceList();
        ListTicked(*page, macByte, count);
        return page;
    }

    void SaveAgainstTheEnd()
    {
        std::shared_ptr<CCloudUpgradeEventImp> page = CloudPageTicked(0x7d, 1000);
        m_answers.Stop(); // answered here, at the moments the row asks for
        auto* save = dynamic_cast<QWidget*>(page->GetToolButton(CCloudUpgradeEventImp::ID_BTN_SAVE));
        auto clickSave = [save] { QTest::mouseClick(save, Qt::LeftButton); };
        const std::string at = Env("ORV_END_AT");
        if (at == "chooser") {
            WhenModal(IsChooser, [this] {
                Report("open chooser");
                Click();
                WhenModal(IsQuestion, &Driver::AnswerQuestion);
                Later([this] { AnswerChooser(); });
            });
        } else if (at == "question") {
            WhenModal(IsChooser, [this] {
                WhenModal(IsQuestion, [this] {
                    Report("open question");
                    Click();
                    Later(&Driver::AnswerQuestion);
                });
                AnswerChooser();
            });
        } else if (at == "closing") {
            // The close waits for its modules while a device call holds loop 3.
            SF_POST_TASK(LumivoBase::ML_SDK, &LoopHold::Task_HoldUntilTheCloseIsDone, "program_end_helper",
                         std::make_shared<LoopHold>());
            WhenModal(IsChooser, [this] { AnswerChooser(); });
            WhenModal(IsQuestion, &Driver::AnswerQuestion);
            Click();
            Later([clickSave] {
                Report("answered save " + std::to_string(MonotonicMs()));
                clickSave();
            });
            return;
        }
        QTimer::singleShot(0, this, clickSave);
    }

    bool StagingBesideTheList() const
    {
        return !QDir(m_package).entryList({".Device.xls.new-*"}, QDir::AllEntries | QDir::Hidden).isEmpty();
    }
    int Partials() const
    {
        return QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size();
    }
    void ClickWithPartials()
    {
        Report("partial " + std::to_string(Partials()));
        Click();
    }

    void Click()
    {
        m_clicked = true;
        m_poll.stop();
        if (g_noClick) // the work goes on until the process is killed
            return;
        if (m_mode == "get-at")
            getat::Clicking();
        if (!helperclicks::ClickTopBar(m_frame, m_german ? L"Switch German Interface" : L"Close",
                                       [] { Report("clicked " + std::to_string(MonotonicMs())); }))
            Report("no-button");
    }

    const std::string m_mode;
    const bool m_german;
    const QString m_package;
    QString m_folder; // the download folder
    cloudtest::ModalAnswers m_answers;
    QTimer m_poll;
    CMainFrameEventImp* m_frame = nullptr;
    bool m_started = false;
    bool m_clicked = false;
    long long m_exportSeen = -1;
};

Driver* g_driver = nullptr;
std::string g_mode;
bool g_german = false;
QString g_package;

void OnStep(const char* step)
{
    Report(std::string("step ") + step + " " + std::to_string(MonotonicMs()));
    if (std::string(step) == "event-loop")
        g_driver = new Driver(g_mode, g_german, g_package);
    if (std::string(step) == "sdk-cleanup") {
        g_sdkCleanedUp = true;
        if (g_inTheClosesLastStep)
            std::exchange(g_inTheClosesLastStep, nullptr)();
    }
    if (std::string(step) == "run-end-cut" || std::string(step) == "event-loop-end-cut")
        getat::NoteEnd();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        WaitForEarlierInstance();
        Report("next " + std::to_string(::getpid()) + " " + (EarlierRuns() ? "1" : "0"));
        std::this_thread::sleep_for(std::chrono::minutes(1));
        return 0;
    }
    Report("program " + std::to_string(::getpid()));
    g_mode = argv[1];
    g_german = std::string(argv[2]) == "german";
    g_noClick = std::string(argv[2]) == "none";
    g_package = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const QString zip = QString::fromStdString(Env("ORV_END_7Z"));
    // The unpack and copy rows run the install through with the installed 7-Zip, get-at its Get.
    if (!zip.isEmpty() && g_mode != "unpack" && g_mode != "copy" && g_mode != "get-at")
        sevenzip::SetProgram([zip] { return zip; });
    if (g_mode == "export-saving")
        LumivoBase::SetCallSeamForTests([](LumivoBase::CallPoint point) {
            if (point == LumivoBase::CallPoint::Looking && LumivoBase::ProgramEnding())
                std::this_thread::sleep_for(std::chrono::seconds(2));
        });
    SetShellStepObserver(&OnStep);
    int programArgc = 1;
    const int code = RunGuarded([&] { return OrvaneconfigMain(programArgc, argv); });
    // get-at: a run-end cut after main's return is told too (the watch goes on in LeaveProcess).
    if (g_mode != "get-at")
        SetShellStepObserver(nullptr);
    Report("ended " + std::to_string(code) + " " + std::to_string(MonotonicMs()));
    getat::StopWatching();
    // A Get's step still under way keeps the process: its end cuts it.
    getat::NoteEnd();
    return LeaveProcess(code);
}
