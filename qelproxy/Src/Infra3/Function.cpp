#include "Infra3/Function.h"

#include <cstdio>

namespace Vantor {
namespace Infra {

void reportInvalidFunction(uint32_t kind, const char* typeName)
{
    printf("FUNCTION_FUNCTION::operator() invalid function type : %u, typeid : %s\n", kind,
           typeName ? typeName : "(null)");
}

} // namespace Infra
} // namespace Vantor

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
