/*
 * Keeps the single step observer atomically; ShellStep calls it only when one is set and otherwise
 * does nothing.
 */
#include "ShellTrace.h"

#include <atomic>

namespace {
std::atomic<ShellStepObserver> g_observer{nullptr};
}

void SetShellStepObserver(ShellStepObserver observer)
{
    g_observer.store(observer);
}

void ShellStep(const char* step)
{
    if (ShellStepObserver observer = g_observer.load())
        observer(step);
}
