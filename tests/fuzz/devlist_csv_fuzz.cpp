// Feeds arbitrary files to the device-list file reader and reads every field of each
// record it hands over.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "search/DeviceListCsv.h"

namespace {

volatile unsigned g_sink;

// One in-memory file for the whole run, reached by its /proc path as the reader opens
// files by name.
struct MemFile {
    MemFile()
    {
        fd = memfd_create("devlist", 0);
        if (fd < 0) {
            perror("memfd_create");
            abort();
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    void Set(const uint8_t* data, size_t size)
    {
        if (ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != ssize_t(size)))
            abort();
    }
    int fd;
    std::string path;
};

template <size_t N> unsigned Touch(const char (&field)[N])
{
    // The reader promises terminated texts: strlen must stay inside the field.
    size_t n = strnlen(field, N);
    if (n == N)
        abort();
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<unsigned char>(field[i]);
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MemFile file;
    file.Set(data, size);
    CDeviceListCsv csv(file.path.c_str());
    csv.ReadDeviceRows([](const DEVICE_SEARCH_INFO& r) {
        if (r.nPort < 1 || r.nPort > 65535)
            abort();
        g_sink = Touch(r.szDeviceType) + Touch(r.szDetailType) + Touch(r.szIP) + Touch(r.szMac) +
                 Touch(r.szSerialNo) + Touch(r.szDevSoftVersion) + Touch(r.szSubmask) + Touch(r.szGateway) +
                 r.byInitStatus;
    });
    return 0;
}
