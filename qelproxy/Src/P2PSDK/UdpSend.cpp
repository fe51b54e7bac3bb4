/*
 * Every outgoing datagram goes through sendDatagram, which sends to ordinary destinations
 * unchanged and only reroutes ones aimed at the IPv4 limited broadcast address. lanBroadcastTarget
 * turns the switch value into a target, and switchedBroadcastIp reads the environment once, caches
 * the result and logs it. makePeerAddress checks ip:port before a caller builds a send address
 * from it.
 */
#include "P2PSDK/UdpSend.h"

#include "Infra3/Log.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

namespace Vantor {
namespace Qel {

using NATTraver::Address;
using NATTraver::Socket;

const char kLanBroadcastIp[] = "255.255.255.255";
const char kLanBroadcastSwitch[] = "QELPROXY_LAN_BROADCAST";

namespace {
bool isLimitedBroadcast(const Address& to)
{
    if (to.getKind() != Address::KIND_IPV4)
        return false;
    const sockaddr_in* sa = reinterpret_cast<const sockaddr_in*>(to.getStorage());
    return sa->sin_addr.s_addr == htonl(INADDR_BROADCAST);
}

const std::string& switchedBroadcastIp()
{
    // A function-local static, so the lambda runs once, at the first broadcast send. Later changes
    // to the environment are not seen.
    static const std::string ip = [] {
        const char* value = getenv(kLanBroadcastSwitch);
        std::string target = lanBroadcastTarget(value);
        if (target.empty())
            QEL_LOG_ERROR("%s=%s is no IPv4 address, LAN broadcasts are not sent\n", kLanBroadcastSwitch, value);
        else if (target != kLanBroadcastIp)
            QEL_LOG_INFO("LAN broadcasts go to %s (%s)\n", target.c_str(), kLanBroadcastSwitch);
        return target;
    }();
    return ip;
}
} // namespace

std::string lanBroadcastTarget(const char* switchValue)
{
    if (!switchValue || !*switchValue)
        return kLanBroadcastIp;
    in_addr a;
    if (inet_pton(AF_INET, switchValue, &a) != 1)
        return std::string();
    return switchValue;
}

bool makePeerAddress(const char* ip, int port, Address& out)
{
    if (!ip || !*ip || port <= 0 || port > 65535)
        return false;
    Address a(ip, static_cast<unsigned short>(port));
    if (a.getKind() == Address::KIND_IPV4) {
        const sockaddr_in* sa = reinterpret_cast<const sockaddr_in*>(a.getStorage());
        in_addr any;
        any.s_addr = htonl(INADDR_ANY);
        if (sa->sin_addr.s_addr == any.s_addr && strcmp(ip, "0.0.0.0") != 0)
            return false; // the lookup failed and left the empty address
    }
    out = a;
    return true;
}

int sendDatagram(Socket& sock, const char* data, int len, const Address& to)
{
    if (!data || len <= 0)
        return -1;
    if (!isLimitedBroadcast(to))
        return sock.sendTo(data, len, to);
    const std::string& ip = switchedBroadcastIp();
    // An unreadable switch value refuses every broadcast with -1, and nothing is sent.
    if (ip.empty())
        return -1;
    if (ip == kLanBroadcastIp)
        return sock.sendTo(data, len, to);
    Address target(ip.c_str(), to.getPort());
    return sock.sendTo(data, len, target);
}

} // namespace Qel
} // namespace Vantor
