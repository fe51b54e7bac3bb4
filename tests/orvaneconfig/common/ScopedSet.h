// A value set for a scope (a box hook, say): the one before comes back when the guard goes,
// however the scope ends (a failed assertion returning early included), so nothing set outlives
// what it uses.
#pragma once

#include <utility>

namespace testkit {

template <class T> class ScopedSet {
public:
    ScopedSet(T& slot, T value) : m_slot(slot), m_before(std::exchange(slot, std::move(value))) {}
    ~ScopedSet() { m_slot = std::move(m_before); }
    ScopedSet(const ScopedSet&) = delete;
    ScopedSet& operator=(const ScopedSet&) = delete;

private:
    T& m_slot;
    T m_before;
};

} // namespace testkit
