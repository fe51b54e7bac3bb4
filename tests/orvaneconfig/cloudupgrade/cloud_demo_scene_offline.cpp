// Scene "offline": the devices are checked and the offered packages downloaded, the
// recorder's remote devices listed under it, the ticked rows saved into a 7z archive (listed
// with 7-Zip); then, as on a machine without the cloud service (an empty download folder,
// "CloudURL" leading nowhere, the page emptied), Get brings the rows back from the archive
// and the downloaded package upgrades its device. Last, a package whose list file names
// "../x" changes nothing outside the download folder.
//   cloudupgrade_demo --scene offline [--package <file.7z>]
// With --package the scene starts at Get with that archive (a fixture started afresh).
#include <QApplication>
#include <QProcess>
#include <QWidget>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "CloudDemoScenes.h"
#include "CloudListFile.h"
#include "CloudOfflinePackage.h"
#include "CloudUpgradeUILogic.h"
#include "SFConfigRegistry.h"
#include "SFListTree.h"
#include "common/ListPageKit.h"
#include "common/SevenZip.h"
#include "common/TextHelper.h"
#include "service.h"

namespace {

using namespace clouddemo;

std::string Cell(CSFListCtrl* rows, int row, int col)
{
    return ListCellUtf8(rows, row, col, 63);
}

void TickRows(CSFListCtrl* rows, const std::function<bool(int)>& which)
{
    for (int r = 0; r < rows->GetItemCount(); ++r)
        rows->SetCheck(r, which(r) ? 1 : 0);
}

void PrintRows(CSFListCtrl* rows)
{
    for (int r = 0; r < rows->GetItemCount(); ++r)
        std::printf("   row %d: %s %s %s %s %s%s\n", r, Cell(rows, r, Page::COL_IP).c_str(),
                    Cell(rows, r, Page::COL_SN).c_str(), Cell(rows, r, Page::COL_VERSION).c_str(),
                    Cell(rows, r, Page::COL_CHECKSTATE).c_str(), Cell(rows, r, Page::COL_DOWNLOAD).c_str(),
                    rows->GetItemData(r, Page::COL_MAC) ? " (remote)" : "");
}

// Answers a Get and waits for the import's end (its box answered).
void Get(Context& c, const std::string& archive, const char* what)
{
    c.answers.paths = {QString::fromStdString(archive)};
    c.press(&Page::OnBtnGetIngfo, what);
    demokit::Wait(10000, [] { return QApplication::activeModalWidget() != nullptr; });
    demokit::Wait(20000, [] { return QApplication::activeModalWidget() == nullptr; });
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Scene(Context& c)
{
    CSFListCtrl* rows = c.rows;
    CConfigRegistry& reg = CConfigRegistry::Instance();
    const std::string given = c.demo.Arg("--package").toStdString();
    std::string archive = given;
    if (archive.empty()) {
        archive = c.downloads + ".offline.7z";
        TickRows(rows, [](int) { return true; });
        c.press(&Page::OnBtnCheckRefrush, "3. CheckRefrush on every row");
        demokit::Wait(60000, [&] { return c.page->IsChecking() == 0; });
        c.step("   the check results");

        // The rows offering a version: their packages downloaded.
        TickRows(rows, [&](int r) { return Cell(rows, r, Page::COL_CHECKSTATE).find('.') != std::string::npos; });
        // The service here serves every offered package, fast.
        Json::Value fast;
        fast["cmd"] = "packageScript";
        fast["file"] = "*";
        fast["bytesPerSec"] = 1000000000;
        if (!c.running)
            c.service.Control(fast);
        QWidget* download = dynamic_cast<QWidget*>(c.page->GetToolButton(Page::ID_BTN_DOWNLOADFILE));
        auto caption = [download] { return download->property("text").toString(); };
        const QString idle = caption();
        c.press(&Page::OnBtnDownLoadFile, "4. DownLoadFile on the rows offering a version");
        std::printf("   DownLoadFile reads \"%s\"\n", qPrintable(idle));
        demokit::Wait(10000, [&] { return caption() != idle; });
        demokit::Wait(180000, [&] { return caption() == idle; });
        std::printf("   DownLoadFile reads \"%s\" again\n", qPrintable(caption()));
        c.step("   downloaded where the service has the package");

        // The first recorder, with two devices behind it (as a list file of another export
        // would bring them).
        int recorder = -1;
        for (int r = 0; r < rows->GetItemCount() && recorder < 0; ++r)
            if (Cell(rows, r, Page::COL_MODEL).find("NVR") != std::string::npos)
                recorder = r;
        if (recorder >= 0) {
            const std::string mac = UpperCopy(Cell(rows, recorder, Page::COL_MAC));
            std::vector<strudevice>& remotes = c.page->GetRemoteMap()[mac];
            for (int k = 1; k <= 2; ++k) {
                strudevice s{};
                std::snprintf(s.DeviceID, sizeof s.DeviceID, "channel-%d", k);
                std::snprintf(s.Mac, sizeof s.Mac, "02:5f:00:00:07:%02x", k);
                std::snprintf(s.Type, sizeof s.Type, "IPC");
                std::snprintf(s.SN, sizeof s.SN, "DEMOREMOTE%02d", k);
                std::snprintf(s.SWVersion, sizeof s.SWVersion, "2.0.%d", k);
                std::snprintf(s.VideoStandard, sizeof s.VideoStandard, "PAL");
                s.CheckResult = 1;
                s.HasNewVersion = k == 1;
                std::snprintf(s.NewVersion, sizeof s.NewVersion, "2.1.0-demo");
                remotes.push_back(s);
            }
            c.page->ShowAllRemoteRows();
        }
        c.step("   the recorder's remote devices under it");

        TickRows(rows, [](int) { return true; });
        c.answers.paths = {QString::fromStdString(archive)};
        c.press(&Page::OnBtnSaveInfo, "5. Save every row");
        std::printf("   the archive, as 7-Zip lists it:\n");
        QProcess zip;
        zip.start(sevenzip::Program(), {"l", QString::fromStdString(archive)});
        zip.waitForFinished(30000);
        for (const QByteArray& line : zip.readAllStandardOutput().split('\n'))
            if (line.contains("....A"))
                std::printf("     %s\n", line.constData());

        // The other machine.
        std::system(("rm -rf '" + c.downloads + "'/*").c_str());
        c.page->ResetDeviceList();
        c.page->ShowEmptyTip(true);
    }
    const std::wstring serviceUrl = reg.CloudURL;
    reg.CloudURL = L"http://127.0.0.1:9/check"; // no service answers there
    c.step("6. as on a machine without the service: nothing listed, an empty download folder");
    Get(c, archive, "7. Get the archive");
    // Listed devices the archive holds no offer for are checked again; without a service
    // those checks fail, and the tool buttons wait for them.
    demokit::Wait(120000, [&] { return c.page->IsChecking() == 0; });
    PrintRows(rows);
    c.step("   the rows back: versions, finish, remote rows under their recorder");

    TickRows(rows, [&](int r) { return Cell(rows, r, Page::COL_DOWNLOAD) == "finish"; });
    QWidget* upgrade = dynamic_cast<QWidget*>(c.page->GetToolButton(Page::ID_BTN_KEYUPGRADE));
    const QString upgradeIdle = upgrade->property("text").toString();
    c.press(&Page::OnBtnKeyUpgrade, "8. KeyUpgrade on the rows whose package came with the archive");
    demokit::Wait(10000, [&] { return upgrade->property("text").toString() != upgradeIdle; });
    demokit::Wait(240000,
                  [&] { return upgrade->property("text").toString() == upgradeIdle && c.page->IsUpgrading() == 0; });
    c.step("   upgraded from the imported package");

    // A list file naming "../x" as a device's package, imported into a folder inside the
    // download folder so that "../x" is a file the scene owns.
    const std::string inner = c.downloads + "/inner";
    mkdir(inner.c_str(), 0700);
    reg.DownloadPath = QString::fromStdString(inner).toStdWString();
    const std::string outside = c.downloads + "/x";
    std::ofstream(outside) << "outside the download folder";
    const std::string stage = c.downloads + "/stage";
    mkdir(stage.c_str(), 0700);
    {
        CCloudListFile list((stage + "/CloudUpgradeTemplate.csv").c_str());
        list.WriteListHeader();
        const DEVICE_INFO d = Stored(9, "IPC", 1, 1, 3, 100);
        CLOUDCHECK check{};
        check.stuAnswer.HasNewVersion = 1;
        list.WriteDeviceRow(&d.stuSearchInfo, &check, 3, "../x", true, "", "", "");
        list.Commit();
    }
    const std::string hostile = stage + "/hostile.7z";
    PackFile(hostile, stage + "/CloudUpgradeTemplate.csv");
    Get(c, hostile, "9. Get a package whose list file names \"../x\" as a package");
    PrintRows(rows);
    std::printf("   ../x %s; the device's package name: \"%s\"\n",
                ReadAll(outside) == "outside the download folder" ? "unchanged" : "CHANGED",
                c.page->GetDevices().empty() ? "-" : c.page->GetDevices().back().szCloudPackageFile);
    c.step("   listed without a package");
    reg.DownloadPath = QString::fromStdString(c.downloads).toStdWString();
    reg.CloudURL = serviceUrl; // the service back for the user's checks
    if (given.empty())
        unlink(archive.c_str());
}

SceneAdd offline("offline", Scene);

} // namespace
