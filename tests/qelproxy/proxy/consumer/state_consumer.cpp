// Uses libqelproxy.so the way a program outside the library does: its public header and
// the shared library, nothing else.
#include "qelproxy.h"

#include <cstdio>
#include <cstring>

int main()
{
    Vantor::Qel::CStateHelp* help = Vantor::Qel::CStateHelp::instance();
    char text[256];
    memset(text, 0, sizeof text);
    if (!help || !help->state2String(Vantor::Qel::ProxyChannelConnSuccess, text, sizeof text))
        return 1;
    printf("%s\n", text);
    memset(text, 0, sizeof text);
    if (help->state2String(static_cast<Vantor::Qel::SessionState>(5), text, sizeof text))
        return 2;
    Vantor::Infra::CMutexGuard guard(Vantor::Qel::CStateHelp::s_lock);
    return 0;
}
