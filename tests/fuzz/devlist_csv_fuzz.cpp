// Feeds arbitrary files to the device-list file reader and reads every field of each
// record it hands over.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_memfile.h"

#include "search/DeviceListCsv.h"

namespace {

volatile unsigned g_sink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzMemFile file("devlist");
    file.Set(data, size);
    CDeviceListCsv csv(file.path.c_str());
    csv.ReadDeviceRows([](const DEVICE_SEARCH_INFO& r) {
        if (r.nPort < 1 || r.nPort > 65535)
            abort();
        g_sink = FuzzTouch(r.szDeviceType) + FuzzTouch(r.szDetailType) + FuzzTouch(r.szIP) + FuzzTouch(r.szMac) +
                 FuzzTouch(r.szSerialNo) + FuzzTouch(r.szDevSoftVersion) + FuzzTouch(r.szSubmask) +
                 FuzzTouch(r.szGateway) + r.byInitStatus;
    });
    return 0;
}
