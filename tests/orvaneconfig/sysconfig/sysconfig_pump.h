// Runs the Qt event loop of a test until a condition holds.
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace sysconfigtest {

// False when the bound passes first; step runs after each round of events.
inline bool PumpUntil(const std::function<bool()>& done, int ms, const std::function<void()>& step = {})
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (step)
            step();
    }
    return true;
}

// The same with a loop the test runs itself (queued tasks run on this thread, without
// Qt's event delivery); step runs after each round.
template <class Loop>
bool PumpLoop(Loop& loop, const std::function<bool()>& done, int ms, const std::function<void()>& step = {})
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (loop.RunQueued() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (step)
            step();
    }
    return true;
}

} // namespace sysconfigtest
