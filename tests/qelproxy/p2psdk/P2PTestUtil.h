// Helpers of the P2P message suites: time zones, an independent SHA-1/Base64, parsing.
#pragma once

#include "P2PSDK/P2PServerMessage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace p2ptest {

// Sets TZ for one scope.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone)
    {
        const char* old = getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

// Base64(SHA-1(text)) as the openssl command line computes it.
inline std::string opensslDigest(const std::string& text)
{
    char path[] = "/tmp/qel_wsse_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return "mkstemp failed";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        close(fd);
        unlink(path);
        return "write failed";
    }
    close(fd);
    const std::string cmd = std::string("openssl dgst -sha1 -binary < ") + path + " | openssl base64";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[128];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    unlink(path);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Parses text (with a terminator behind it, as receivers keep one) and returns the result.
inline int parse(Vantor::Qel::P2PServerMessage& m, const std::string& text, std::string& store)
{
    store = text;
    return Vantor::Qel::parseMessage(m, store.c_str(), static_cast<int>(store.size()));
}

inline std::string pack(const Vantor::Qel::P2PServerMessage& m, int size = 8192)
{
    std::string buf(static_cast<size_t>(size), '\0');
    const int n = Vantor::Qel::packMessage(m, &buf[0], size);
    return n < 0 ? std::string("<pack failed>") : buf.substr(0, static_cast<size_t>(n));
}

} // namespace p2ptest
