// A fixed table of callbacks called by one emit; attach and detach are safe while
// an emit runs on another thread.
#pragma once

#include "Infra3/Function.h"
#include "Infra3/Mutex.h"
#include "Infra3/Thread.h"
#include "Infra3/Time.h"

#include <algorithm>
#include <vector>

namespace Vantor {
namespace Infra {

// Signals the calling thread is emitting right now (a detach from inside one of their
// callbacks must not wait for itself).
std::vector<const void*>& emittingSignals();

template <class F>
class TSignal;

template <class R, class... A>
class TSignal<TFunction<R, A...>> {
public:
    typedef TFunction<R, A...> Callback;
    enum Position { ATTACH_ANY = 0, ATTACH_BACK = 1, ATTACH_FRONT = 2 };

    explicit TSignal(int slotCount) : m_attached(0)
    {
        for (int i = 0; i < slotCount; ++i)
            m_slots.push_back(new Slot);
    }
    ~TSignal()
    {
        for (Slot* s : m_slots)
            delete s;
    }
    TSignal(const TSignal&) = delete;
    TSignal& operator=(const TSignal&) = delete;

    // New attached count; -2 already attached, -3 no free slot or bad position,
    // -4 empty callback, -5 the match-any kind.
    int attach(const Callback& cb, int position = ATTACH_ANY)
    {
        if (cb.kind() == TFUNCTION_EMPTY)
            return -4;
        if (cb.kind() == TFUNCTION_ANY_TAG)
            return -5;
        CMutexGuard guard(m_lock);
        const int n = static_cast<int>(m_slots.size());
        for (Slot* s : m_slots) {
            if (s->state == 1 && s->callback == cb)
                return -2;
        }
        int target = -1;
        if (position == ATTACH_ANY) {
            target = firstFree();
        } else if (position == ATTACH_BACK) {
            int i = n - 1;
            while (i >= 0 && m_slots[i]->state != 0)
                --i;
            if (i >= 0) {
                // Slots behind the free one move one place forward.
                std::rotate(m_slots.begin() + i, m_slots.begin() + i + 1, m_slots.end());
                target = n - 1;
            }
        } else if (position == ATTACH_FRONT) {
            int i = firstFree();
            if (i >= 0) {
                // Slots before the free one move one place back.
                std::rotate(m_slots.begin(), m_slots.begin() + i, m_slots.begin() + i + 1);
                target = 0;
            }
        }
        if (target < 0)
            return -3;
        m_slots[target]->callback = cb;
        m_slots[target]->state = 1;
        return ++m_attached;
    }

    // New attached count, -1 when nothing matched, -4 for an empty callback. With wait,
    // a callback running on another thread is waited for before its slot is freed.
    int detach(const Callback& cb, bool wait = false)
    {
        if (cb.kind() == TFUNCTION_EMPTY)
            return -4;
        const bool all = cb.kind() == TFUNCTION_ANY_TAG;
        CMutexGuard guard(m_lock);
        int result = -1;
        for (size_t i = 0; i < m_slots.size(); ++i) {
            Slot* s = m_slots[i];
            if (s->state != 1 || !(s->callback == cb))
                continue;
            if (wait && !emittingHere()) {
                while (s->running != 0) {
                    m_lock.unlock();
                    CThread::sleep(10);
                    m_lock.lock();
                }
                if (s->state != 1 || !(s->callback == cb))
                    continue; // detached meanwhile by someone else
            }
            s->state = 0;
            s->callback = Callback();
            result = --m_attached;
            if (!all)
                break;
        }
        return result;
    }

    bool isAttached(const Callback& cb)
    {
        CMutexGuard guard(m_lock);
        for (Slot* s : m_slots) {
            if (s->state == 1 && s->callback == cb)
                return true;
        }
        return false;
    }

    int attachedCount()
    {
        CMutexGuard guard(m_lock);
        return m_attached;
    }

    // Callback at slot i (empty when free); for inspection.
    Callback slotCallback(int i)
    {
        CMutexGuard guard(m_lock);
        return m_slots[i]->state == 1 ? m_slots[i]->callback : Callback();
    }

    // Duration in microseconds of slot i's last call.
    int lastDurationUs(int i)
    {
        CMutexGuard guard(m_lock);
        return m_slots[i]->durationUs;
    }

    void emit(A... args)
    {
        std::vector<const void*>& here = emittingSignals();
        here.push_back(this);
        CMutexGuard guard(m_lock);
        for (size_t i = 0; i < m_slots.size(); ++i) {
            Slot* s = m_slots[i];
            if (s->state != 1)
                continue;
            Callback cb = s->callback;
            ++s->running;
            m_lock.unlock();
            const uint64_t start = getElapsedUs();
            cb(args...);
            const uint64_t end = getElapsedUs();
            m_lock.lock();
            s->durationUs = end >= start ? static_cast<int>(end - start) : 1;
            --s->running;
        }
        here.erase(std::find(here.begin(), here.end(), static_cast<const void*>(this)));
    }

private:
    // Slot records keep their identity when slots move, so a running count always
    // belongs to the call that raised it.
    struct Slot {
        Callback callback;
        int state = 0;
        int running = 0;
        int durationUs = 0;
    };

    int firstFree() const
    {
        for (size_t i = 0; i < m_slots.size(); ++i) {
            if (m_slots[i]->state == 0)
                return static_cast<int>(i);
        }
        return -1;
    }

    bool emittingHere() const
    {
        const std::vector<const void*>& here = emittingSignals();
        return std::find(here.begin(), here.end(), static_cast<const void*>(this)) != here.end();
    }

    std::vector<Slot*> m_slots;
    int m_attached;
    CMutex m_lock;
};

} // namespace Infra
} // namespace Vantor
