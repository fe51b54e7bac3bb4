// The program as main runs it, for test_quit_during_unpack:
//   quit_during_unpack_helper <package.7z> close|german
// Once the window is up, the cloud page's Get takes the package, and while 7-Zip unpacks it
// the top bar's Close or its German button is clicked. 7-Zip is $ORV_QUIT_7Z, which holds
// itself (stopped) at the start of an unpack, as a large package keeps it busy on any
// machine. What happened goes, a line each, to the file $ORV_QUIT_REPORT:
//   program <pid>                   at the start
//   get                             Get clicked (once the start-up's search has ended)
//   box <its texts>                 a box answered (Enter)
//   held <7-Zip pid> <VmHWM kB>     the unpack held; the button is clicked next
//   ended <code> <VmHWM kB>         the program's main has returned
// Started without arguments (as the language switch starts the next instance) it stands for
// that instance: it says what it finds at its start,
//   next <pid> staged=<staging folders in $ORV_QUIT_DOWNLOADS> sevenzip=alive|gone
// and waits to be ended (a minute at most).
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CloudModalAnswers.h"
#include "HelperClicks.h"
#include "CloudUpgradeEventImp.h"
#include "SFWindow.h"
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
    const std::string path = Env("ORV_QUIT_REPORT");
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string whole = line + "\n";
    (void)!::write(fd, whole.data(), whole.size());
    ::close(fd);
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

long HighWaterKb()
{
    std::istringstream status(ReadAll("/proc/self/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The process's state letter (R, S, T, Z ...), or 0 when it is gone.
char State(pid_t pid)
{
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// This process's children, from every thread.
std::vector<pid_t> Children()
{
    std::vector<pid_t> out;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::istringstream list(ReadAll("/proc/self/task/" + task.toStdString() + "/children"));
        for (pid_t pid; list >> pid;)
            out.push_back(pid);
    }
    return out;
}

// The unpack's 7-Zip, held (stopped) at its start by the 7-Zip the suite gives: 0 when none
// came in a minute.
pid_t TheHeldUnpack()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) {
        for (pid_t pid : Children())
            if (State(pid) == 'T')
                return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// Clicks as a user, step by step on a timer of its own: the cloud page, Get (whose chooser
// takes the package), then Close or German once the unpack is held.
class Driver : public QObject {
public:
    Driver(QString package, bool german) : m_german(german)
    {
        m_answers.paths = {package};
        m_answers.onBox = [](QWidget*, const std::string& labels) { Report("box " + labels); };
        connect(&m_poll, &QTimer::timeout, this, [this] { Step(); });
        m_poll.start(10);
    }
    ~Driver() override
    {
        if (m_watcher.joinable())
            m_watcher.join();
    }

private:
    void Step()
    {
        if (!m_frame) {
            m_frame = helperclicks::ShownFrame();
            if (m_frame)
                m_frame->SwitchPage(IToolBarHost::PAGE_CLOUDUPGRADE); // the page has no toggle of its own
            return;
        }
        std::shared_ptr<CDeviceListUILogic> list = m_frame->GetDeviceListUILogic();
        if (m_pressed || !list || list->IsSearching())
            return; // Get waits for the start-up's search
        m_pressed = true;
        m_poll.stop();
        m_watcher = std::thread([this] {
            const pid_t zip = TheHeldUnpack();
            QMetaObject::invokeMethod(
                this, [this, zip] { Held(zip); }, Qt::QueuedConnection);
        });
        // Its own turn: Get runs its waits inside the click.
        auto* get = dynamic_cast<QWidget*>(
            m_frame->GetCloudUpgradeEventImp()->GetToolButton(CCloudUpgradeEventImp::ID_BTN_GET));
        QTimer::singleShot(0, this, [get] {
            Report("get");
            QTest::mouseClick(get, Qt::LeftButton);
        });
    }

    void Held(pid_t zip)
    {
        if (!zip) {
            Report("no-unpack");
            return;
        }
        Report("held " + std::to_string(zip) + " " + std::to_string(HighWaterKb()));
        if (!helperclicks::ClickTopBar(m_frame, m_german ? L"Switch German Interface" : L"Close", [] {}))
            Report("no-button");
    }

    const bool m_german;
    cloudtest::ModalAnswers m_answers;
    QTimer m_poll;
    CMainFrameEventImp* m_frame = nullptr;
    bool m_pressed = false;
    std::thread m_watcher;
};

Driver* g_driver = nullptr;
QString g_package;
bool g_german = false;

void OnStep(const char* step)
{
    if (std::string(step) == "event-loop")
        g_driver = new Driver(g_package, g_german);
}

int NextInstance()
{
    const std::string report = ReadAll(Env("ORV_QUIT_REPORT"));
    pid_t zip = 0;
    const size_t held = report.find("held ");
    if (held != std::string::npos)
        zip = pid_t(std::atol(report.c_str() + held + 5));
    int staged = 0;
    for (const QString& name : QDir(QString::fromStdString(Env("ORV_QUIT_DOWNLOADS")))
                                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        staged += name.startsWith('.') && name.contains(".new-") ? 1 : 0;
    Report("next " + std::to_string(::getpid()) + " staged=" + std::to_string(staged)
           + " sevenzip=" + (zip > 0 && State(zip) && State(zip) != 'Z' ? "alive" : "gone"));
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3)
        return NextInstance();
    Report("program " + std::to_string(::getpid()));
    g_package = QString::fromLocal8Bit(argv[1]);
    g_german = std::string(argv[2]) == "german";
    const QString zip = QString::fromStdString(Env("ORV_QUIT_7Z"));
    sevenzip::SetProgram([zip] { return zip; });
    SetShellStepObserver(&OnStep);
    int programArgc = 1;
    const int code = RunGuarded([&] { return OrvaneconfigMain(programArgc, argv); });
    SetShellStepObserver(nullptr);
    Report("ended " + std::to_string(code) + " " + std::to_string(HighWaterKb()));
    return code;
}
