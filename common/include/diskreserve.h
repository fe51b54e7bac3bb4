// The free space that the big writers (package downloads, the unpack of an offline
// package) leave on the disk they write to: the larger of 256 MiB and 1% of that file
// system's size. A full disk breaks more than the write that filled it (the settings and
// list files cannot be saved, other programs fail), and a nearly full file system slows
// and fragments; the small writers (settings, lists) need far less than this.
#pragma once

#include <sys/statvfs.h>

#include <cstdint>

namespace orvdisk {

constexpr uint64_t kReserveFloor = uint64_t(256) << 20;
constexpr uint64_t kReservePercent = 1;

// The reserve of a file system of this many bytes.
inline uint64_t Reserve(uint64_t fileSystemBytes)
{
    const uint64_t share = fileSystemBytes / 100 * kReservePercent;
    return share > kReserveFloor ? share : kReserveFloor;
}

// What the file system of fs takes before its free space (as an unprivileged writer sees
// it) falls under the reserve: 0 when it already has; the reserve itself in *reserve.
inline uint64_t RoomAboveReserve(const struct statvfs& fs, uint64_t* reserve = nullptr)
{
    const uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    const uint64_t keep = Reserve(uint64_t(fs.f_blocks) * unit);
    if (reserve)
        *reserve = keep;
    const uint64_t free = uint64_t(fs.f_bavail) * unit;
    return free > keep ? free - keep : 0;
}

} // namespace orvdisk
