/*
 * Calls a plain function with a stored user pointer from Qt's timerEvent; SetTimer saves the
 * callback and the latest timer id, and KillTimer stops only that id.
 */
#include "SFTimer.h"

#include <QTimerEvent>

CSFTimer::CSFTimer() : QObject(nullptr) {}

CSFTimer::~CSFTimer()
{
    // QObject stops every timer it still owns.
    KillTimer();
}

int CSFTimer::SetTimer(int interval, TimerProc callback, void* user)
{
    m_pCallback = callback;
    m_pUser = user;
    m_nTimerId = startTimer(interval, Qt::CoarseTimer);
    return m_nTimerId;
}

void CSFTimer::KillTimer()
{
    if (m_nTimerId == 0)
        return;
    killTimer(m_nTimerId);
    m_nTimerId = 0;
}

void CSFTimer::timerEvent(QTimerEvent* e)
{
    if (m_pCallback)
        m_pCallback(e->timerId(), m_pUser);
}
