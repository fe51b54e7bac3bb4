/*
 * Keeps each thread's list of signals it is currently emitting.
 */
#include "Infra3/Signal.h"

namespace Vantor {
namespace Infra {

std::vector<const void*>& emittingSignals()
{
    static thread_local std::vector<const void*> signals;
    return signals;
}

} // namespace Infra
} // namespace Vantor
