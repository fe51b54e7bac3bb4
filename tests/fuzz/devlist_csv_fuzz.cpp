// Feeds arbitrary files to the device-list file reader and reads every field of each
// record it hands over.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_memfile.h"
#include "search/DeviceListCsv.h"

namespace {

volatile unsigned g_sink;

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
    static FuzzMemFile file("devlist");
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
