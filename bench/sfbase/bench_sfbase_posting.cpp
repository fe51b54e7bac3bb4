// Posting cost of the task loops beside the same work posted through Qt's queued
// QMetaObject::invokeMethod. Prints tasks per second for both and their ratio.
//   bench_sfbase_posting [tasks per poster run] [GUI-loop tasks]
#include "SFMessageLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace LumivoBase;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<long> g_done{0};

void Work()
{
    g_done.fetch_add(1, std::memory_order_relaxed);
}

void NoPause(int) {}

void WaitDone(long expect)
{
    while (g_done.load() < expect) {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Runs `post(count)` on `threads` posters at once; returns posts per second.
template <class Post>
double PostRate(int threads, long perThread, Post post)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&] {
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            for (long i = 0; i < perThread; ++i)
                post();
        });
    while (ready.load() < threads)
        std::this_thread::yield();
    auto start = Clock::now();
    go = true;
    for (auto& p : posters)
        p.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(threads * perThread) / seconds;
}

void Row(const char* what, double ours, double qt)
{
    std::printf("%-34s %14.0f %14.0f %8.2f\n", what, ours, qt, ours / qt);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    long perRun = argc > 1 ? std::atol(argv[1]) : 400000;
    long guiTasks = argc > 2 ? std::atol(argv[2]) : 20000;

    // A worker loop that drains without its 5 ms pause: the pause bounds how fast a worker
    // runs tasks, not what a post costs, and would only let the queue grow here.
    auto worker = CSFThreadEx_Qt::Create(CSFThreadEx_Qt::CreateParam{1});
    std::dynamic_pointer_cast<CSFMessageControl_Default>(worker->GetMessageLoop()->GetControl())->SetPauseFunction(&NoPause);
    worker->Start();
    CSFMessageLoopManager::Instance()->AddMessageLoop(worker->GetMessageLoop(), ML_SDK);

    QThread qtWorker;
    QObject qtTarget;
    qtTarget.moveToThread(&qtWorker);
    qtWorker.start();

    auto loop1 = CSFMessageLoop::Create(0);
    CSFMessageLoopManager::Instance()->AddMessageLoop(loop1, ML_MAIN);
    QObject guiTarget;

    std::printf("%-34s %14s %14s %8s\n", "tasks per second", "task loops", "Qt queued", "ratio");
    for (int threads : {1, 4}) {
        long perThread = perRun / threads;
        long base = g_done.load();
        double ours = PostRate(threads, perThread, [] {
            CSFMessageLoopManager::Instance()->GetMessageLoop(ML_SDK)->PostTask(CreateTask(&Work));
        });
        WaitDone(base + threads * perThread);
        base = g_done.load();
        double qt = PostRate(threads, perThread, [&] {
            QMetaObject::invokeMethod(&qtTarget, &Work, Qt::QueuedConnection);
        });
        WaitDone(base + threads * perThread);
        char label[64];
        std::snprintf(label, sizeof(label), "post to worker, %d thread%s", threads, threads > 1 ? "s" : "");
        Row(label, ours, qt);
    }

    // GUI loop: one task per timer tick, from posting to the last task run.
    {
        long base = g_done.load();
        auto start = Clock::now();
        for (long i = 0; i < guiTasks; ++i)
            loop1->PostTask(CreateTask(&Work));
        WaitDone(base + guiTasks);
        double ours = guiTasks / std::chrono::duration<double>(Clock::now() - start).count();
        base = g_done.load();
        start = Clock::now();
        for (long i = 0; i < guiTasks; ++i)
            QMetaObject::invokeMethod(&guiTarget, &Work, Qt::QueuedConnection);
        WaitDone(base + guiTasks);
        double qt = guiTasks / std::chrono::duration<double>(Clock::now() - start).count();
        Row("GUI loop, post and run", ours, qt);
    }

    worker->GetMessageLoop()->GetControl()->Stop();
    SF_SOFT_BASE::SFWaitForThread(worker->GetThreadHandle(), 10000);
    qtWorker.quit();
    qtWorker.wait();
    CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_MAIN);
    return 0;
}
