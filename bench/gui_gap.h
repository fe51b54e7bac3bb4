// The GUI thread's longest block while a benchmark runs: the largest gap between two
// ticks of a 1 ms timer, with a callback on every tick (to notice the end of the work).
#pragma once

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

} // namespace benchgui
