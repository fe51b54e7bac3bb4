// Cuts a fuzz input into proxy packets, each led by a length byte, so one run can drive a
// channel or session through a sequence of packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "QelPacket.h"

template <typename OnPacket>
void ForEachLengthPrefixedPacket(const uint8_t* data, size_t size, size_t at, OnPacket onPacket)
{
    while (at < size) {
        size_t len = data[at++];
        if (len > size - at)
            len = size - at;
        Vantor::Memory::CPacket p(len);
        if (len)
            std::memcpy(p.getBuffer(), data + at, len);
        at += len;
        onPacket(p);
    }
}
