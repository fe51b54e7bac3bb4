// The GUI thread's longest block while a benchmark runs: the largest gap between two
// ticks of a 1 ms timer, with a callback on every tick (to notice the end of the work).
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace benchgui {

class GapMeter {
public:
    explicit GapMeter(std::function<void(qint64 nowNs)> onTick) : m_onTick(std::move(onTick))
    {
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            qint64 now = m_clock.nsecsElapsed();
            if (m_lastTick >= 0)
                m_longest = std::max(m_longest, now - m_lastTick);
            m_lastTick = now;
            m_onTick(now);
        });
    }
    void Start()
    {
        m_clock.start();
        m_ticker.start();
    }
    void Stop() { m_ticker.stop(); }
    double LongestMs() const { return m_longest / 1e6; }

private:
    std::function<void(qint64)> m_onTick;
    QElapsedTimer m_clock;
    QTimer m_ticker;
    qint64 m_lastTick = -1, m_longest = 0;
};

// Runs the application from start() until done() holds (checked on every tick), at most
// ten minutes: the milliseconds until then (-1 when it never held) and the longest gap.
struct RunFigures {
    double ms = -1;
    double longestGapMs = 0;
};
inline RunFigures RunUntil(QApplication& app, const std::function<void()>& start, const std::function<bool()>& done)
{
    qint64 doneAt = -1;
    GapMeter gaps([&](qint64 now) {
        if (doneAt < 0 && done()) {
            doneAt = now;
            app.quit();
        }
    });
    QTimer::singleShot(600000, &app, &QApplication::quit);
    QTimer::singleShot(0, [&] {
        gaps.Start();
        start();
    });
    app.exec();
    gaps.Stop();
    return {doneAt >= 0 ? doneAt / 1e6 : -1, gaps.LongestMs()};
}

} // namespace benchgui
