// Feeds arbitrary files to the cloud upgrade's list-file reader and reads every text of
// every record it returns.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_memfile.h"

#include "CloudListFile.h"
#include "CloudPackagePath.h"

namespace {

volatile unsigned g_sink;

// A package name kept from the file must be one the path helper accepts.
void CheckFileName(const char (&name)[1024])
{
    std::string path;
    if (name[0] && !MakeCloudPackagePath(L"/fuzz", name, path))
        abort();
}

size_t RemoteCount(const RemoteDeviceMap& remotes)
{
    size_t n = 0;
    for (const auto& r : remotes)
        n += r.second.size();
    return n;
}

// Every text of a row inside its string, in order; their bytes read.
template <int N> unsigned Checked(const CloudListTexts<N>& t)
{
    unsigned sum = 0;
    uint32_t start = 0;
    for (int i = 0; i < N; ++i) {
        if (t.ends[i] < start || t.ends[i] > t.texts.size())
            abort();
        for (char c : t.Text(i))
            sum += static_cast<unsigned char>(c);
        start = t.ends[i];
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzMemFile file("cloudlist");
    file.Set(data, size);
    CloudCheckMap checks;
    RemoteDeviceMap remotes;
    std::vector<DEVICE_INFO> devices;
    CCloudListFile list(file.path.c_str());
    CloudListLogin login{"admin", "password"};
    if (list.ReadList(checks, remotes, devices, login) != CLOUD_LIST_READ_OK
        && (!checks.empty() || !remotes.empty() || !devices.empty()))
        abort(); // a refused file adds nothing
    unsigned sum = 0;
    for (const DEVICE_INFO& d : devices) {
        const DEVICE_SEARCH_INFO& s = d.stuSearchInfo;
        sum += FuzzTouch(s.szDeviceType) + FuzzTouch(s.szDetailType) + FuzzTouch(s.szIP) + FuzzTouch(s.szMac)
            + FuzzTouch(s.szSerialNo) + FuzzTouch(s.szDevSoftVersion) + FuzzTouch(d.szCloudNewestVersion)
            + FuzzTouch(d.szCloudPackageFile) + FuzzTouch(d.szCloudText) + FuzzTouch(d.szUserName)
            + FuzzTouch(d.szPassword);
        CheckFileName(d.szCloudPackageFile);
    }
    for (const auto& [mac, c] : checks) {
        const tagNET_IN_CLOUD_UPGRADER_CHECK& q = c.stuRequest;
        sum += unsigned(mac.size()) + FuzzTouch(q.DevClass) + FuzzTouch(q.Serial) + FuzzTouch(q.Language)
            + FuzzTouch(q.SN) + FuzzTouch(q.SWVersion) + FuzzTouch(q.Tag1) + FuzzTouch(q.Tag2)
            + FuzzTouch(c.stuAnswer.NewVersion);
    }
    for (const auto& [mac, list] : remotes)
        for (const strudevice& r : list) {
            if (r.CheckResult != 1)
                abort();
            sum += unsigned(mac.size()) + FuzzTouch(r.DeviceID) + FuzzTouch(r.IP) + FuzzTouch(r.Mac) + FuzzTouch(r.Type)
                + FuzzTouch(r.DetailType) + FuzzTouch(r.Tag2) + FuzzTouch(r.VideoStandard) + FuzzTouch(r.SN)
                + FuzzTouch(r.SWVersion) + FuzzTouch(r.SpareText) + FuzzTouch(r.NewVersion)
                + FuzzTouch(r.UpgradeFileName) + FuzzTouch(r.Xml);
            CheckFileName(r.UpgradeFileName);
        }
    // The compact rows the page takes: as many as the records, each text within its row.
    CloudListRows rows;
    if (list.ReadRows(rows) == CLOUD_LIST_READ_OK
        && (rows.devices.size() != devices.size() || rows.remotes.size() != RemoteCount(remotes)))
        abort();
    for (const CloudListDevice& d : rows.devices)
        sum += Checked(d.t) + unsigned(d.Key().size());
    for (const CloudListRemote& r : rows.remotes)
        sum += Checked(r.t) + unsigned(r.Key().size());
    g_sink = sum;
    return 0;
}
