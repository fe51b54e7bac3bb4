// The service program in the bed's server namespace: its ports and one control line.
#pragma once

#include "QueryTestUtil.h"

#include "NetBed.h"

namespace p2ptest {

const int kBedMain = 8800, kBedSecond = 8810, kBedControl = 8899;

// One control line over the program's TCP control port; the socket is made inside the
// server namespace.
inline Json::Value control(qelnetbed::NetBed& bed, const std::string& line)
{
    int fd;
    {
        qelnetbed::NsScope in(bed, qelnetbed::Role::Server);
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
    }
    sockaddr_in sa = inet(qelnetbed::kServerIp, kBedControl);
    Json::Value v;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        const std::string l = line + "\n";
        ::send(fd, l.data(), l.size(), MSG_NOSIGNAL);
        std::string got;
        char c;
        while (::recv(fd, &c, 1, 0) == 1 && c != '\n')
            got += c;
        Json::Reader().parse(got, v);
    }
    ::close(fd);
    return v;
}

} // namespace p2ptest
