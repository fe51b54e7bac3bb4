// Pieces shared by the upgrade benchmarks: an invented firmware file, an emulated fleet
// that takes it without install or reboot time, and the plain copy they are compared with.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "devemu/emulator.h"
#include "wire.h"

namespace benchfw {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Writes mib MiB of an image our emulated devices accept, naming version; "" on failure.
inline std::string WriteFirmware(int mib, const std::string& version)
{
    char path[] = "/tmp/orv_bench_fw_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return "";
    std::string chunk = std::string("QX\x01\x00ORVN", 8) + "\nFWVER=" + version + "\n";
    chunk.resize(1 << 20, 'b');
    for (int i = 0; i < mib; ++i) {
        if (write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size())) {
            close(fd);
            unlink(path);
            return "";
        }
    }
    close(fd);
    return path;
}

// count IPCs on 127.<secondOctet>.<pid>.1 and up, unthrottled, installing and rebooting at once
// unless upgrade sets other upgrade state fields ("installMs", "rebootMs", "speed").
inline bool StartFleet(devemu::Emulator& emu, int count, int secondOctet, const Json::Value& upgrade = Json::Value())
{
    devemu::FleetOptions opts;
    opts.count = count;
    opts.kinds = {"IPC"};
    opts.start = "127." + std::to_string(secondOctet) + "." + std::to_string(getpid() % 200) + ".1";
    opts.searchPort = uint16_t(30000 + getpid() % 10000);
    opts.upgrade["installMs"] = 0;
    opts.upgrade["rebootMs"] = 0;
    if (upgrade.isObject())
        for (const std::string& key : upgrade.getMemberNames())
            opts.upgrade[key] = upgrade[key];
    std::string err;
    if (!emu.Start(opts, &err)) {
        fprintf(stderr, "emulator: %s\n", err.c_str());
        return false;
    }
    return true;
}

// Sends size bytes of the file over a connected socket, as fast as it goes.
inline void SendFile(int s, const std::string& file, int64_t size)
{
    int fd = open(file.c_str(), O_RDONLY);
    std::vector<char> buf(65536);
    for (int64_t off = 0; fd >= 0 && off < size;) {
        ssize_t n = pread(fd, buf.data(), buf.size(), off);
        if (n <= 0 || !qxwire::SendAll(s, std::string(buf.data(), size_t(n)), qxwire::NowMs() + 10000))
            break;
        off += n;
    }
    if (fd >= 0)
        close(fd);
}

// A listening TCP socket on 127.0.0.1 at a free port (its address in a).
inline int ListenLoopback(sockaddr_in& a, int backlog)
{
    int lsn = socket(AF_INET, SOCK_STREAM, 0);
    a = sockaddr_in{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lsn, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(lsn, backlog);
    socklen_t len = sizeof a;
    getsockname(lsn, reinterpret_cast<sockaddr*>(&a), &len);
    return lsn;
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The arguments [MiB=64] [rounds=3]; false after the usage line when they are not.
inline bool MibAndRounds(int argc, char** argv, const char* program, int& mib, int& rounds)
{
    mib = argc > 1 ? atoi(argv[1]) : 64;
    rounds = argc > 2 ? atoi(argv[2]) : 3;
    if (mib < 1 || mib > 1024 || rounds < 1) {
        fprintf(stderr, "usage: %s [MiB=64] [rounds=3]\n", program);
        return false;
    }
    return true;
}

}  // namespace benchfw
