// The proxy client's plain exports. The client itself is not part of the library yet:
// no client can be made, so every call fails and no caller takes a failure for a port.
#include "qelproxy.h"

extern "C" {

QEL_EXPORT void* QXProxyClientInit(const char*, int, const char*)
{
    return nullptr;
}

QEL_EXPORT int QXProxyClientState(void*, int*)
{
    return -1;
}

QEL_EXPORT int QXProxyClientServerState(void*, const char*, int*)
{
    return -1;
}

QEL_EXPORT int QXProxyClientAddPortSync(void*, const char*, int, int*, int)
{
    return -1;
}
}
