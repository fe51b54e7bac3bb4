// Version record of the NAT traversal layer, printed by the proxy client and server.
#pragma once

#include "Infra3/Log.h"

namespace Vantor {
namespace Utils {

const Infra::CBuildVersion& natTraverVersion();

} // namespace Utils
} // namespace Vantor
