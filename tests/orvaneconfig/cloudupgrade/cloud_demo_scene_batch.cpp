// Scene "batch": a check run over every row, then DownLoadFile on a few rows offered a new
// version (packages into "DownloadPath", bars, at most five at a time, "finish"), then
// KeyUpgrade on them (the devices reboot into the new version, each row with its result);
// last a recorder whose remote devices come from a list file: their checks through the
// service, their rows under it once every result is in, and the collapse.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "CloudDemoScenes.h"
#include "CloudListFile.h"
#include "CloudUpgradeUILogic.h"
#include "SFListTree.h"
#include "common/TextHelper.h"
#include "service.h"

namespace {

using namespace clouddemo;

// Reads at most 127 wide characters into a zero-filled 128-slot buffer, so the text always ends in
// a terminator even when the cell holds more; QString then turns it into UTF-8.
std::string CellText(CSFListCtrl* rows, int row, int col)
{
    wchar_t text[128] = {0};
    rows->GetItemText(row, col, text, 127);
    return QString::fromWCharArray(text).toStdString();
}

// The packages (the fixture's service has every one the catalogue names) served fast
// enough that the bars still move.
void ServeEveryPackage(Context& c)
{
    // The "*" file applies the speed to every package; 192 * 1024 is 196608 bytes a second.
    Json::Value speed;
    speed["cmd"] = "packageScript";
    speed["file"] = "*";
    speed["bytesPerSec"] = 192 * 1024;
    c.service.Control(speed);
}

// Downloads holding one of the five places now.
int RunningDownloads(const CCloudUpgradeUILogic& logic)
{
    // Counts a task only when it has a negative nSameFileLink, a download handle above zero, and
    // is downloading or requested; linked, unstarted and finished tasks are left out, so the count
    // stays comparable with the limit of five.
    int n = 0;
    for (const DOWNLOADTASK& t : logic.GetDownloadList())
        if (t.nSameFileLink < 0 && t.lDownloadHandle > 0
            && (t.nState == DOWNLOADTASK::STATE_DOWNLOADING || t.nState == DOWNLOADTASK::STATE_REQUESTED))
            ++n;
    return n;
}

// Rows offered a new version: two sharing the first package, then one of each other package.
std::vector<int> PickOfferedRows(Context& c)
{
    // Stops at four picks. perFile counts picks per package name, and firstFile is the package of
    // the first eligible row: rows offering A, A, A, B, B, C give A, A, B, C; the third A and the
    // second B are passed over.
    std::vector<int> picked;
    std::map<std::string, int> perFile;
    std::string firstFile;
    for (int row = 0; row < c.rows->GetItemCount() && picked.size() < 4; ++row) {
        const int index = c.page->FindDeviceIndex(row);
        // Rows with no device behind them give a negative index and are skipped.
        if (index < 0)
            continue;
        const DEVICE_INFO& d = c.page->GetDevices()[size_t(index)];
        const std::string ip = FieldString(d.stuSearchInfo.szIP);
        // The fleet's first camera is set to fail its installs.
        if (!d.byCloudHasNewVersion || (ip.size() > 4 && ip.compare(ip.size() - 4, 4, ".0.1") == 0))
            continue;
        const std::string file = FieldString(d.szCloudPackageFile);
        if (firstFile.empty())
            firstFile = file;
        // The first package may be picked twice, each other package once.
        if (perFile[file] < (file == firstFile ? 2 : 1)) {
            ++perFile[file];
            picked.push_back(row);
        }
    }
    return picked;
}

// Order matters: every row is ticked for the check, then all are unticked so that DownLoadFile and
// later KeyUpgrade act only on the picked rows. With no pick the function returns before any
// download.
void DownloadAndUpgrade(Context& c)
{
    ServeEveryPackage(c);
    for (int row = 0; row < c.rows->GetItemCount(); ++row)
        c.rows->SetCheck(row, 1);
    c.press(&Page::OnBtnCheckRefrush, "3. CheckRefrush on every row");
    // Waits for IsChecking to report 0, for at most 90 seconds.
    demokit::Wait(90000, [&] { return c.page->IsChecking() == 0; });
    c.step("4. the check run has ended");

    for (int row = 0; row < c.rows->GetItemCount(); ++row)
        c.rows->SetCheck(row, 0);
    const std::vector<int> picked = PickOfferedRows(c);
    for (int row : picked) {
        c.rows->SetCheck(row, 1);
        // Each picked row had a device index of zero or more, so indexing GetDevices with it again
        // stays in range.
        std::printf("   ticked row %d: %s, package %s\n", row, CellText(c.rows, row, Page::COL_IP).c_str(),
                    FieldString(c.page->GetDevices()[size_t(c.page->FindDeviceIndex(row))].szCloudPackageFile).c_str());
    }
    if (picked.empty()) {
        std::printf("   no row is offered a new version: nothing to download\n");
        return;
    }
    c.press(&Page::OnBtnDownLoadFile, "5. DownLoadFile on the ticked rows");
    // The predicate of the first wait is always false, so it samples for the full 1.5 seconds. The
    // second wait keeps sampling until IsDownloading is 0. The printed peak is only the largest
    // count seen at a sample.
    int peak = 0;
    demokit::Wait(1500, [&] {
        peak = std::max(peak, RunningDownloads(*c.logic));
        return false;
    });
    c.step("6. downloads under way (mid-batch)");
    demokit::Wait(120000, [&] {
        peak = std::max(peak, RunningDownloads(*c.logic));
        return c.logic->IsDownloading() == 0;
    });
    std::printf("   at most %d downloads at a time\n", peak);
    // Asks the service for its log and prints only the "package" entries, with their file and end.
    Json::Value log;
    log["cmd"] = "log";
    const Json::Value entries = c.service.Control(log);
    for (const Json::Value& e : entries["entries"])
        if (e["kind"].asString() == "package")
            std::printf("   service: %s %s\n", e["file"].asString().c_str(), e["ended"].asString().c_str());
    c.step("7. the packages are in the download folder: \"finish\"");

    // The ticks are unchanged since DownLoadFile, so the same rows upgrade. After a fixed 4
    // seconds the mid-batch step is taken, then the wait lasts up to 240 seconds.
    c.press(&Page::OnBtnKeyUpgrade, "8. KeyUpgrade on the same rows");
    demokit::Wait(4000);
    c.step("9. upgrades under way (mid-batch)");
    demokit::Wait(240000, [&] { return c.logic->IsUpgrading() == 0; });
    // Each row's result is read from the item data of column 0.
    for (int row : picked)
        std::printf("   row %d (%s): result %lu\n", row, CellText(c.rows, row, Page::COL_IP).c_str(),
                    c.rows->GetItemData(row, 0));
    // Only with the fixture's own emulator: after a fixed 30-second wait, emulator devices are
    // matched to picked rows by the IP text of the row.
    if (!c.running) {
        Json::Value list;
        list["cmd"] = "list";
        // Back from the reboot with the new version.
        demokit::Wait(30000);
        const Json::Value listed = c.demo.emulator.Control(list);
        for (const Json::Value& d : listed["devices"])
            for (int row : picked)
                if (d["ip"].asString() == CellText(c.rows, row, Page::COL_IP))
                    std::printf("   %s runs %s\n", d["ip"].asString().c_str(),
                                c.demo.emulator.Device(d["index"].asInt())["version"].asString().c_str());
        std::printf("   upgrades at a time on the devices: %d\n", c.demo.emulator.Log()["upgradePeak"].asInt());
    }
    c.step("10. every ticked row with its result");
}

// Three remote devices of a recorder read from a list file.
std::vector<strudevice> RemotesFromListFile(Context& c, const DEVICE_INFO& recorder)
{
    // The remote devices are written as a list file under the recorder's MAC, committed, and read
    // back through a second CCloudListFile. What returns is what the file format keeps, not the
    // structs written. If nothing is read for that key, operator[] yields an empty vector.
    const std::string path = c.downloads + "/remote-fixture.csv";
    CCloudListFile out(path.c_str());
    out.WriteListHeader();
    CLOUDCHECK none{};
    out.WriteDeviceRow(&recorder.stuSearchInfo, &none, 0, "", true, "admin", "vivez", "");
    // Each entry is a model, a version and a serial number. The first and third share model and
    // version and differ only in serial; the third is later refused by the service.
    const char* serials[3][3] = {{"Demo IPC Pebble", "2.840.0000000.5.R", "DEMOCH7F5C01"},
                                 {"Demo XVR Quay", "4.000.0000005.1.R", "DEMOCH7F5C02"},
                                 {"Demo IPC Pebble", "2.840.0000000.5.R", "DEMOCH7F5C03"}};
    for (int k = 0; k < 3; ++k) {
        strudevice s{};
        std::snprintf(s.Type, sizeof s.Type, "IPC");
        std::snprintf(s.DetailType, sizeof s.DetailType, "%s", serials[k][0]);
        std::snprintf(s.SWVersion, sizeof s.SWVersion, "%s", serials[k][1]);
        std::snprintf(s.SN, sizeof s.SN, "%s", serials[k][2]);
        std::snprintf(s.DeviceID, sizeof s.DeviceID, "channel-%d", k + 1);
        // The last MAC byte comes from k + 1, giving 02:5c:7f:00:00:01 to 03.
        std::snprintf(s.Mac, sizeof s.Mac, "02:5c:7f:00:00:%02x", k + 1);
        s.CheckResult = 1; // a list file keeps only devices whose check worked
        out.WriteRemoteDeviceRow(&s, FieldString(recorder.stuSearchInfo.szMac));
    }
    out.Commit();
    CloudCheckMap checks;
    RemoteDeviceMap remotes;
    std::vector<DEVICE_INFO> devices;
    CCloudListFile in(path.c_str());
    in.ReadList(checks, remotes, devices, CCloudListFile::SettingsLogin());
    return remotes[CloudMacKey(recorder.stuSearchInfo.szMac, sizeof recorder.stuSearchInfo.szMac)];
}

// Uses the first device whose type is "NVR" and returns quietly when there is none.
void RemoteRows(Context& c)
{
    if (c.running) {
        std::printf("11. (the remote rows need the fixture's own service: skipped with --running)\n");
        return;
    }
    int index = -1;
    for (size_t i = 0; i < c.page->GetDevices().size() && index < 0; ++i)
        if (FieldString(c.page->GetDevices()[i].stuSearchInfo.szDeviceType) == "NVR")
            index = int(i);
    if (index < 0)
        return;
    const DEVICE_INFO recorder = c.page->GetDevices()[size_t(index)];
    const std::string mac = FieldString(recorder.stuSearchInfo.szMac);
    // list refers into the page's own remote map under the upper-case MAC, so assigning to it
    // replaces the recorder's remote devices on the page.
    std::vector<strudevice>& list = c.page->GetRemoteMap()[UpperCopy(mac)];
    list = RemotesFromListFile(c, recorder);
    std::printf("11. %zu remote devices of %s read from a list file; their checks through the service\n", list.size(),
                FieldString(recorder.stuSearchInfo.szIP).c_str());
    if (list.empty())
        return;
    // Serial number DEMOCH7F5C03 is the third remote device, so one row ends as check failed.
    Json::Value refuse;
    refuse["cmd"] = "script";
    refuse["sn"] = "DEMOCH7F5C03";
    refuse["refuse"] = true;
    c.service.Control(refuse);
    // Queued with a zero timer so that the checks and the wait box start from the event loop while
    // this function goes on into the waits below.
    QTimer::singleShot(0, [&c, &list, mac] {
        for (strudevice& s : list)
            c.page->StartRemoteCheck(&s, mac, -1);
        c.page->RunWaitBox(L"Get remote information...");
    });
    // One step's wait first lets the box appear, then the wait ends once no modal widget is left,
    // after at most 30 seconds.
    demokit::Wait(c.stepMs);
    demokit::Wait(30000, [] { return QApplication::activeModalWidget() == nullptr; });
    c.step("12. every result is in: the remote rows under their recorder (new version, none, check failed)");
    // Collapses at the recorder's own row, the first row whose device index matches.
    for (int row = 0; row < c.rows->GetItemCount(); ++row)
        if (c.page->FindDeviceIndex(row) == index) {
            c.page->CollapseRemoteRows(index, row);
            break;
        }
    c.step("13. collapsed again");
}

// Registers the scene under "batch": first the download and upgrade, then the remote rows.
clouddemo::SceneAdd batch("batch", [](Context& c) {
    DownloadAndUpgrade(c);
    RemoteRows(c);
});

} // namespace
