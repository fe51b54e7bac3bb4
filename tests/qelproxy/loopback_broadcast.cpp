// Linked into every Qelproxy suite: the library's LAN broadcasts go to loopback's broadcast
// address, whether ctest runs one test of the program or someone runs all of it by hand.
// Set before main, so before the library reads it (once); the namespace bed clears it.
#include <cstdlib>

namespace {
const bool kBroadcastsOnLoopback = ::setenv("QELPROXY_LAN_BROADCAST", "127.255.255.255", 1) == 0;
} // namespace
