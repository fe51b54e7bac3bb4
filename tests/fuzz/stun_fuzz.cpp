// Feeds arbitrary datagrams to the STUN parser and to every reader of its attributes.
#include "nattraver/stunpro/StunMsg.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Vantor::NATTraver;

namespace {

const unsigned short kTypes[] = {
    0x0001, 0x0002, 0x0004, 0x0005, 0x0006, 0x0008, 0x0009, 0x000A, 0x000C, 0x000D, 0x0013, 0x0014, 0x0015,
    0x0016, 0x0017, 0x0018, 0x0019, 0x001A, 0x0020, 0x0022, 0x002A, 0x8022, 0x8023, 0x8028, 0x8029, 0x802A,
};

volatile unsigned g_sink;

// Touches every byte a reader may use, so an out-of-bounds value shows under ASan.
void readAttribute(const StunAttribute* attr)
{
    if (!attr)
        return;
    unsigned sum = attr->type;
    for (unsigned i = 0; i < attr->length; ++i)
        sum += attr->value[i];
    char ip[128];
    unsigned short port = 0;
    if (stunReadAddress(attr, ip, sizeof ip, port) == 0)
        sum += port + static_cast<unsigned>(std::strlen(ip));
    g_sink = sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size heap copy: any read past the datagram is caught.
    std::vector<char> buf(data, data + size);
    CStunMSG msg;
    if (msg.parse(buf.data(), static_cast<int>(buf.size())) != 0)
        return 0;
    char id[kStunTransactionIdSize];
    msg.getMessageId(id);
    g_sink = msg.getMethod() + msg.getLength() + msg.getCookie();
    for (unsigned short type : kTypes) {
        readAttribute(msg.getAttribute(type));
        readAttribute(msg.getAttribute(type, kStunIdentitySize));
    }
    for (int i = 0; i < msg.getXorPeerAddressCount(); ++i)
        readAttribute(msg.getXorPeerAddress(i));
    return 0;
}
