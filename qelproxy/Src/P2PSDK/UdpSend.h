// The one way datagrams of the P2P SDK leave: host resolution for a send, and the LAN
// broadcast switch.
#pragma once

#include "nattraver/net/Address.h"
#include "nattraver/net/Socket.h"

#include <string>

namespace Vantor {
namespace Qel {

extern const char kLanBroadcastIp[]; // "255.255.255.255"
const int kLanBroadcastPort = 28591;
// Environment variable naming another address for LAN broadcasts (tests keep them on
// loopback or inside their own namespaces with it).
extern const char kLanBroadcastSwitch[];

// Where LAN broadcasts go for a value of the switch: unset or empty gives
// kLanBroadcastIp, a dotted IPv4 address gives itself, anything else an empty text
// (such broadcasts are refused rather than sent on a real interface).
std::string lanBroadcastTarget(const char* switchValue);

// ip:port as a send address; false for a missing or unresolvable host or a port
// outside 1-65535 (an unresolved Address would otherwise stay 0.0.0.0, which Linux
// delivers to this host).
bool makePeerAddress(const char* ip, int port, NATTraver::Address& out);

// Sends one datagram. One addressed to kLanBroadcastIp goes to the switch's address
// instead when the switch is set; it is read once, at the first such send. The
// result of Socket::sendTo; -1 when refused.
int sendDatagram(NATTraver::Socket& sock, const char* data, int len, const NATTraver::Address& to);

} // namespace Qel
} // namespace Vantor
