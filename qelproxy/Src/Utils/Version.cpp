/*
 * Builds the version record once, on the first call, stamped with the compile date, and returns
 * that same record each time.
 */
#include "Utils/Version.h"

namespace Vantor {
namespace Utils {

const Infra::CBuildVersion& natTraverVersion()
{
    static const Infra::CBuildVersion version("NATTraver", 5, 3, 0, "Windows", __DATE__);
    return version;
}

} // namespace Utils
} // namespace Vantor
