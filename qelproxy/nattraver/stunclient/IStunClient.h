// STUN client component: learns the public address of a caller's UDP socket.
#pragma once

#include "Component/Component.h"
#include "Infra3/Function.h"

namespace Vantor {
namespace NATTraver {

struct StunResult {
    char address[128]; // at most 127 characters
    int port;          // host order
    int fd;            // the socket the binding used
};

// Result callback: success, the result, the caller's user value.
typedef Infra::TFunction3<void, bool, const StunResult*, int> StunResultHandler;

struct StunClientConfig {
    int fd = 0;                   // the caller's UDP socket; 0 is refused
    char serverAddress[128] = {}; // dotted text or host name
    int serverPort = 3478;
    int async = 0;                // 0: sendBindingRequest blocks until the result is known
    unsigned int timeout = 10000; // whole binding in ms; larger values run as 10000
    StunResultHandler handler;
    int userValue = 0;
    bool invert = false;          // every byte sent and received is inverted
};

class IStunClient : public Component::IUnknown {
public:
    class IFactory : public Component::IFactory {
    };

    virtual bool setConfig(const StunClientConfig* config) = 0;
    // Blocking: true when an address was found. Asynchronous: true when started.
    virtual bool sendBindingRequest() = 0;
};

// Registers the factory under "StunClient" (class id "Local") once per process.
void registerStunClientFactory();

} // namespace NATTraver
} // namespace Vantor
