// Pieces shared by the upgrade benchmarks: an invented firmware file, an emulated fleet
// that takes it without install or reboot time, and the plain copy they are compared with.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "devemu/emulator.h"
#include "wire.h"

namespace benchfw {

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

// count IPCs on 127.<secondOctet>.<pid>.1 and up, unthrottled, installing and rebooting at once.
inline bool StartFleet(devemu::Emulator& emu, int count, int secondOctet)
{
    devemu::FleetOptions opts;
    opts.count = count;
    opts.kinds = {"IPC"};
    opts.start = "127." + std::to_string(secondOctet) + "." + std::to_string(getpid() % 200) + ".1";
    opts.searchPort = uint16_t(30000 + getpid() % 10000);
    opts.upgrade["installMs"] = 0;
    opts.upgrade["rebootMs"] = 0;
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

}  // namespace benchfw
