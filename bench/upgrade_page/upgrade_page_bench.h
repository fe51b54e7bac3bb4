// What the upgrade page's benchmarks share: a host for the page alone, a page's view shown
// as a window of its own, a measured action with a 1 ms ticker beside it, and medians.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "UpgradeEventImp.h"

namespace upgradebench {

class BenchHost : public IUpgradeHost {
public:
    CSFDialog* GetMainWnd() const override { return nullptr; }
    void OnModuleStopped(int) override {}
    std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const override { return nullptr; }
    void ShowOperateResultText(const char*, std::wstring, std::wstring) override {}
};

// Rows' cell widgets that went away; the program's event loop deletes them once the handler
// returns, a loop driven by processEvents alone never would.
inline void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Figures {
    // longestBusyMs: the most CPU time the GUI thread spent between two ticks, its own work in
    // the longest block without the time a loaded machine kept it waiting.
    double totalMs = 0, longestBlockMs = 0, cpuMs = 0, longestBusyMs = 0;
};

inline qint64 ThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline double ProcessCpuMs()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
}

// Runs action from the event loop and measures it with a 1 ms ticker beside it; onTick
// runs on every tick.
inline Figures Measure(const std::function<void()>& action, const std::function<void()>& onTick = nullptr)
{
    QElapsedTimer clock;
    qint64 lastTick = -1, longest = 0, lastCpu = 0, busiest = 0;
    bool done = false;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed(), cpu = ThreadCpuNs();
        if (lastTick >= 0) {
            longest = std::max(longest, now - lastTick);
            busiest = std::max(busiest, cpu - lastCpu);
        }
        lastTick = now;
        lastCpu = cpu;
        if (onTick)
            onTick();
    });
    Figures f;
    double cpuStart = 0;
    QTimer::singleShot(0, [&] {
        cpuStart = ProcessCpuMs();
        clock.start();
        lastTick = 0;
        lastCpu = ThreadCpuNs();
        ticker.start();
        action();
        f.totalMs = clock.nsecsElapsed() / 1e6;
        f.cpuMs = ProcessCpuMs() - cpuStart;
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        busiest = std::max(busiest, ThreadCpuNs() - lastCpu);
        ticker.stop();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    f.longestBlockMs = longest / 1e6;
    f.longestBusyMs = busiest / 1e6;
    FlushDeletes();
    return f;
}

// Message boxes are answered at once, wait boxes left to the page.
inline void AnswerBoxes()
{
    if (QWidget* box = QApplication::activeModalWidget()) {
        bool waiting = false;
        for (QLabel* l : box->findChildren<QLabel*>())
            waiting = waiting || l->text().contains(QStringLiteral("please wait"));
        if (!waiting)
            QTest::keyClick(box, Qt::Key_Return);
    }
}

// A page's view as a window of its own, shown.
inline void ShowAlone(CSFView* view)
{
    auto* widget = dynamic_cast<QWidget*>(view);
    widget->setParent(nullptr);
    view->MoveWindow(0, 0, 1000, 700);
    widget->show();
}

// The program's skin and English texts for a benchmark's application.
inline void UseProgramSkin(QApplication& app)
{
    SFSetApplication(&app);
    SFSetSkinPath(SFGetAppPath() + L"/Skin/");
    g_nLangIndex = 0;
}

// The row counts given ("rounds=N" sets rounds), or the defaults.
inline std::vector<int> RowCounts(int argc, char** argv, std::vector<int> defaults, int& rounds)
{
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "rounds=", 7) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 7));
        else if (std::atoi(argv[i]) > 0)
            counts.push_back(std::atoi(argv[i]));
    }
    return counts.empty() ? defaults : counts;
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace upgradebench
