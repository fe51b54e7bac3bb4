#include "AppStartup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTranslator>

#include "SFConfigRegistry.h"
#include "SFCrashHandler.h"
#include "SFFactory.h"
#include "SFFileReplace.h"
#include "SFMessageLoop.h"
#include "SFProgramEnd.h"
#include "SFStreamConvert.h"
#include "SFTask.h"
#include "backend/SFQtProcess.h"
#include "backend/SFSkinPrefetch.h"
#include "common/CertPicHelper.h"
#include "common/LangText.h"
#include "common/Resolution.h"
#include "frame/MainFrameEventImp.h"
#include "frame/ShellTrace.h"
#include "toolbar/ToolBarEventImp.h"

using namespace LumivoBase;

namespace {

QTranslator& QtTranslator()
{
    static QTranslator translator;
    return translator;
}

// Set once the run's end has waited for the worker loops: the process's end then only looks.
bool g_workerLoopsWaited = false;

long long SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The run's end's deadline (steady ms; 0: none) and the watch that holds it: a watch ends
// the process at the deadline unless a later arming or disarming replaced it. Plain atomics:
// the exit's clean-up cannot pull them from under a watch.
std::atomic<long long> g_runEndDeadline{0};
std::atomic<unsigned> g_runEndWatch{0};

// The process ends here, whatever still runs in it: what writers have under way goes with
// it (their targets stay as they were). Through quick_exit, at whose end the program has
// registered nothing, so it is _Exit: a test runner that registers there tells a cut that
// ended one of its tests from a pass. The watch and the process's end may both get here:
// the later one waits for the first one's removal.
[[noreturn]] void CutTheProcess(int code)
{
    SFCutTheProcess(code);
}

// step: what the report says when the watch ends the process.
void WatchTheRunsEnd(const char* step = "run-end-cut")
{
    const long long deadline = g_runEndDeadline.load();
    if (deadline <= 0)
        return;
    const unsigned watch = ++g_runEndWatch;
    std::thread([deadline, watch, step] {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(deadline - SteadyMs(), 0LL)));
        if (g_runEndWatch.load() != watch)
            return;
        ShellStep(step);
        CutTheProcess(0);
    }).detach();
}

// From the close's beginning (the program's end noted): the event loop has kEventLoopEndBoundMs
// to return, whatever was opened after the end began; its return bounds the rest anew.
void BoundTheEventLoopsEnd()
{
    const long long began = LumivoBase::ProgramEndNotedAtMs();
    g_runEndDeadline = (began > 0 ? began : SteadyMs()) + kEventLoopEndBoundMs;
    WatchTheRunsEnd("event-loop-end-cut");
}

// From the event loop's end: the process ends at the bound if it has not ended by then.
void BoundTheRunsEnd()
{
    const long long began = LumivoBase::ProgramEndNotedAtMs();
    const long long now = SteadyMs();
    g_runEndDeadline = std::max((began > 0 ? began : now) + kRunEndBoundMs, now + kRunEndLeastMs);
    WatchTheRunsEnd();
}

// The run has returned into its caller, which may go on in this process (a test): no watch
// ends it. The process's end (LeaveProcess) watches again up to the same deadline.
void PauseTheRunsEndWatch()
{
    ++g_runEndWatch;
}

// Whether process pid, started at start (clock ticks after boot), still runs; a zombie has
// ended.
bool InstanceRuns(long long pid, unsigned long long start)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char stat[1024];
    const ssize_t n = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    stat[n] = '\0';
    const char* rest = std::strrchr(stat, ')');
    char state = 0;
    unsigned long long started = 0;
    // After the name: the state, 18 fields, then the start time.
    if (!rest
        || std::sscanf(rest + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
                       &state, &started)
            != 2)
        return false;
    return state != 'Z' && state != 'X' && started == start;
}

} // namespace

bool InstallQtTranslation(const std::wstring& appDir, int langIndex)
{
    if (langIndex != 1)
        return false;
    SF_SOFT_BASE::CSFStreamConvert utf8(appDir.c_str(), SF_SOFT_BASE::SF_CP_UTF8);
    const QString path = QString::fromUtf8(utf8.GetMultiByte() ? utf8.GetMultiByte() : "") + "/qt_de.qm";
    if (!QtTranslator().load(path, QString(), QString(), QString()))
        return false;
    return QCoreApplication::installTranslator(&QtTranslator());
}

bool InstallAppFont(const QStringList& files)
{
    static const QString kFamily = QStringLiteral("Tahoma");
    bool found = QFontDatabase().families().contains(kFamily);
    if (!found) {
        // Every file, so that the bold face is a real one too.
        for (const QString& file : files) {
            const int id = QFontDatabase::addApplicationFont(file);
            found = (id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(kFamily)) || found;
        }
    }
    if (!found)
        return false;
    QFont font = QApplication::font();
    font.setFamily(kFamily);
    QApplication::setFont(font);
    return QFontInfo(QApplication::font()).family() == kFamily;
}

QStringList DefaultTahomaFiles()
{
    return {QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"), QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf")};
}

void SetAppAttributes()
{
    // Every window, the video window too, paints with QPainter. Without this Qt gives each
    // top-level window a surface that could also take OpenGL children, and making the
    // first one loads the OpenGL driver (a software one under a plain X server, with its
    // compiler): the largest single cost before the main window appears.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}

void InstallAppLook(const std::wstring& appDir)
{
    SFLoadStyleSheet(appDir + L"/Style.css");
    InstallAppFont(DefaultTahomaFiles());
    SFSetSkinPath(appDir + L"/Skin/");
}

ShellLoops CreateMessageLoops()
{
    ShellLoops loops;
    loops.main = CSFMessageLoop::Create(0);
    loops.main->SetThreadId(SF_SOFT_BASE::SFGetCurrentThreadId());
    CSFMessageLoopManager::Instance()->AddMessageLoop(loops.main, ML_MAIN);
    std::shared_ptr<CSFThreadEx_Qt>* workers[] = {&loops.helper, &loops.sdk, &loops.log};
    const int ids[] = {ML_HELPER, ML_SDK, ML_LOG};
    for (int i = 0; i < 3; ++i) {
        CSFThreadEx_Qt::CreateParam param;
        param.nControlKind = 1;
        *workers[i] = CSFThreadEx_Qt::Create(param);
        (*workers[i])->Start();
        CSFMessageLoopManager::Instance()->AddMessageLoop((*workers[i])->GetMessageLoop(), ids[i]);
    }
    return loops;
}

namespace {

int RunProgram(int argc, char* argv[])
{
    SetAppAttributes();
    QApplication app(argc, argv);
    SFSetApplication(&app);
    ShellStep("application");
    InstallCrashHandler(1);
    CTaskBase::SetTraceSwitch(0);
    CTaskBase::SetGlobalTraceLevel(0);
    SFInitialize();

    const std::wstring appDir = SFGetAppPath();
    InstallAppLook(appDir);
    // The frame's pages and dialogs decode most of the skin while they are made below.
    SFStartSkinPrefetch();
    ShellStep("skin");

    CConfigRegistry& settings = CConfigRegistry::Instance();
    auto* settingsReader = new CConfigXMLPersistImp(std::string());
    const bool settingsUnreadable = settingsReader->WasUnreadable();
    settings.SetPersistent(settingsReader);
    settings.Load();
    ShellStep("settings-loaded");

    g_nLangIndex = settings.Language;
    InstallQtTranslation(appDir, g_nLangIndex);
    ShellStep("language");

    ShellLoops loops = CreateMessageLoops();
    ShellStep("loops-registered");
    InitYUVTables();
    LoadResolutionTable();
    ShellStep("resolution-loaded");

    std::shared_ptr<CMainFrameEventImp> frame = CMainFrameEventImp::Create();
    SFEndSkinPrefetch();
    // Said once, when the window is up: the values in use are the defaults, and the
    // first save keeps the file it could not read.
    if (settingsUnreadable)
        frame->PostMessageBox(L"The settings file could not be read; the default settings are used. It is kept "
                              L"as config.xml.bad when the settings are next saved.",
                              L"Attention");
    ShellStep("event-loop");
    LumivoBase::SetProgramEndObserver(&BoundTheEventLoopsEnd);
    app.exec();
    LumivoBase::SetProgramEndObserver(nullptr);
    ShellStep("event-loop-ended");
    // A language switch's next instance: it waits for this process to be gone.
    CToolBarEventImp::StartAskedInstance();
    BoundTheRunsEnd();

    // Before the windows go: no worker task runs beside their end.
    EndWorkerLoops();
    ShellStep("worker-loops-ended");
    SFUninitialize();
    // The windows end here, on this thread, even if a worker still holds the frame.
    frame->DestroyMainWnd();
    ShellStep("windows-destroyed");
    frame.reset();
    ShellStep("frame-released");
    SFSetApplication(nullptr);
    return 0;
}

} // namespace

int OrvaneconfigMain(int argc, char* argv[])
{
    // The application object's end (Qt's clean-up) is inside the watch, as the windows' is.
    const int code = RunProgram(argc, argv);
    PauseTheRunsEndWatch();
    return code;
}

void WaitForEarlierInstance()
{
    const char* told = std::getenv(CToolBarEventImp::kEarlierInstanceVariable);
    long long pid = 0;
    unsigned long long start = 0;
    const bool known = told && std::sscanf(told, "%lld %llu", &pid, &start) == 2 && pid > 0;
    // Not handed on to what this instance starts.
    ::unsetenv(CToolBarEventImp::kEarlierInstanceVariable);
    const long long deadline = SteadyMs() + kEarlierInstanceWaitMs;
    while (known && InstanceRuns(pid, start) && SteadyMs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

bool EndWorkerLoops()
{
    g_workerLoopsWaited = true;
    // The run's end is the program's end, however it came: long tasks end rather than run on.
    LumivoBase::NoteProgramEnd();
    return CSFMessageLoopManager::Uninit(kWorkerLoopsEndMs);
}

int LeaveProcess(int code)
{
    // The exit's clean-up is bounded as the run's end was.
    WatchTheRunsEnd();
    // Waited for already, unless the run ended by an exception before its end.
    const bool ended = g_workerLoopsWaited ? CSFMessageLoopManager::Uninit(0) : EndWorkerLoops();
    // A cloud check abandoned at the close may still be inside the HTTP library's TLS, and a
    // writer still at work has its staging folder beside its target: the cut takes it.
    if (ended && LumivoBase::ProcessMayLeave())
        return code;
    std::fflush(nullptr);
    CutTheProcess(code);
}

int RunGuarded(const std::function<int()>& body)
{
    try {
        return body();
    } catch (const std::out_of_range& e) {
        std::fprintf(stderr, "orvaneconfig: out of range: %s\n", e.what());
    } catch (const std::length_error& e) {
        std::fprintf(stderr, "orvaneconfig: length error: %s\n", e.what());
    } catch (const std::bad_weak_ptr& e) {
        std::fprintf(stderr, "orvaneconfig: bad weak pointer: %s\n", e.what());
    }
    return kGuardedExitCode;
}
