// A repeating UI-thread timer that calls a plain function, for objects without a
// window of their own. Create, start and stop it on the UI thread.
#pragma once

#include <QObject>

class QTimerEvent;

class CSFTimer : public QObject {
    Q_OBJECT

public:
    // id: the Qt timer that fired; user: the value given to SetTimer.
    typedef void (*TimerProc)(int id, void* user);

    CSFTimer();
    ~CSFTimer() override;

    // Starts one more repeating coarse timer; the callback and user replace earlier
    // ones. Returns the new timer's id (0 when Qt could not start one).
    int SetTimer(int interval, TimerProc callback, void* user);
    // Stops the timer SetTimer started last, if it still runs.
    void KillTimer();

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    TimerProc m_pCallback = nullptr;
    void* m_pUser = nullptr;
    int m_nTimerId = 0;
};
