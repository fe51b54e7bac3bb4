// Demo fixture of the cloud upgrade page, which the program keeps hidden: the real main
// frame with page 8 switched in, against the demo fleet (emulator/fleets/demo.json) and the
// cloud service stand-in on the demo catalogue (emulator/fleets/cloud-demo.json), both
// started here unless --running says that scripts/run.sh's are up (devices from 127.10.0.1,
// the service at http://127.0.0.1:18080/check). Its own service serves every package its
// catalogue offers (also those of the stored rows' invented devices); what a step scripts
// of it ends with the steps. It searches, shows every refusal of the tool buttons (each box
// is answered as a user would) and lists rows of every stored state, with the records a
// check and a download leave (Save and Get carry them).
//   cloudupgrade_demo [--lang 0|1] [--grab <folder>] [--running] [--step-ms <ms>] [--scene <name>]
// With --scene the named scene (cloud_demo_scene_<name>.cpp) runs after the search instead of
// the refusals and stored states.
// With --grab every step is saved as <folder>/cloud_<n>.png and the program ends; without
// it the window stays up after the steps until it is closed, and the boxes and choosers
// opened then are left to the user (the steps answer only their own): each is said when it
// comes up ("the user sees: ..."), and the rows once they settle after the user's work
// ("the rows now").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include "../main/DemoKit.h"
#include "CloudDemoScenes.h"
#include "CloudModalAnswers.h"
#include "CloudUpgradeEventImp.h"
#include "CloudUpgradeUILogic.h"
#include "SFConfigRegistry.h"
#include "SFListTree.h"
#include "common/ListPageKit.h"
#include "common/TextHelper.h"
#include "frame/MainFrameEventImp.h"
#include "search/DeviceListUILogic.h"
#include "service.h"

namespace {

using namespace clouddemo;

// The demo fleet's block when the fixture starts it, and that block in its serial numbers.
const char kOwnStart[] = "127.92.0.1";
const char kOwnSerialBlock[] = "7F5C";

// The package a stored row's offer names.
std::string StoredPackage(const char* sn)
{
    return std::string(sn) + ".bin";
}

// The remote devices of the stored recorder: check failed, no new version, offered.
std::vector<strudevice> StoredRemotes(const DEVICE_INFO& recorder, const std::string& serviceUrl)
{
    std::vector<strudevice> remotes;
    for (int k = 0; k < 3; ++k) {
        remotes.push_back(Remote(recorder, k, k == 0 ? 0 : 1, k == 2 ? 1 : 0));
        strudevice& s = remotes.back();
        if (s.HasNewVersion) {
            std::snprintf(s.UpgradeFileName, sizeof s.UpgradeFileName, "%s", StoredPackage(s.SN).c_str());
            const std::string url = serviceUrl + "/" + s.UpgradeFileName;
            std::snprintf(s.PackageUrl, sizeof s.PackageUrl, "%s", url.c_str());
        }
    }
    return remotes;
}

// The offers of the stored rows' invented devices, so that the fixture's own service
// answers their checks as their rows show them.
void AddStoredOffers(Json::Value& catalogue)
{
    const std::vector<DEVICE_INFO> states = EveryStoredState();
    auto add = [&catalogue](const char* sn, const char* version) {
        Json::Value offer;
        offer["sn"] = sn;
        offer["version"] = version;
        offer["file"] = StoredPackage(sn);
        catalogue["offers"].append(offer);
    };
    for (const DEVICE_INFO& d : states)
        if (d.byCloudCheckOk && d.byCloudHasNewVersion)
            add(d.stuSearchInfo.szSerialNo, d.szCloudNewestVersion);
    for (const strudevice& s : StoredRemotes(states[kStoredRecorder], std::string()))
        if (s.HasNewVersion)
            add(s.SN, s.NewVersion);
}

// The record a check leaves of a stored device: the request as the device's information
// filled it and the service's answer; nothing of a check that failed at its login.
CLOUDCHECK StoredCheck(const DEVICE_INFO& d, const std::string& serviceUrl)
{
    CLOUDCHECK check;
    std::memset(&check, 0, sizeof check);
    if (!d.byCloudCheckOk)
        return check;
    const DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
    tagNET_IN_CLOUD_UPGRADER_CHECK& q = check.stuRequest;
    std::snprintf(q.DevClass, sizeof q.DevClass, "%s", r.szDeviceType);
    std::snprintf(q.Serial, sizeof q.Serial, "%s", r.szDetailType);
    std::snprintf(q.SN, sizeof q.SN, "%s", r.szSerialNo);
    std::snprintf(q.SWVersion, sizeof q.SWVersion, "%.63s", r.szDevSoftVersion);
    tagNET_OUT_CLOUD_UPGRADER_CHECK& a = check.stuAnswer;
    a.HasNewVersion = d.byCloudHasNewVersion;
    if (a.HasNewVersion) {
        std::snprintf(a.NewVersion, sizeof a.NewVersion, "%s", d.szCloudNewestVersion);
        std::snprintf(a.PackageUrl, sizeof a.PackageUrl, "%s/%s", serviceUrl.c_str(),
                      StoredPackage(r.szSerialNo).c_str());
    }
    return check;
}

// Each row's IP, check state and download cells, a line a row.
std::string RowStates(CSFListCtrl* rows)
{
    std::string text;
    for (int r = 0; r < rows->GetItemCount(); ++r) {
        char line[256];
        std::snprintf(line, sizeof line, "   row %d: %s | %s | %s%s\n", r,
                      ListCellUtf8(rows, r, Page::COL_IP, 63).c_str(),
                      ListCellUtf8(rows, r, Page::COL_CHECKSTATE, 63).c_str(),
                      ListCellUtf8(rows, r, Page::COL_DOWNLOAD, 63).c_str(),
                      rows->GetItemData(r, Page::COL_MAC) ? " (remote)" : "");
        text += line;
    }
    return text;
}

// What a window shows: a chooser, or a box's texts joined by "|" (a wait box, without a
// button, said as one).
std::string Sight(QWidget* window)
{
    if (qobject_cast<QFileDialog*>(window))
        return ": a chooser";
    bool buttons = false;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        buttons = buttons || (b->isVisibleTo(window) && !b->text().isEmpty());
    std::string labels;
    for (QLabel* l : window->findChildren<QLabel*>())
        if (!l->text().isEmpty())
            labels += l->text().toStdString() + "|";
    return (buttons ? ": " : " (a wait box): ") + labels;
}

// The rows in one piece, so that a reader of the output never sees half of them.
void PrintRowStates(CSFListCtrl* rows, const char* title)
{
    std::printf("%s (%d):\n%s   end of rows\n", title, rows->GetItemCount(), RowStates(rows).c_str());
}

} // namespace

int main(int argc, char* argv[])
{
    demokit::Demo demo(argc, argv);
    const QString grab = demo.Arg("--grab");
    const bool running = demo.args.contains("--running");
    const int stepMs = demo.Arg("--step-ms").isEmpty() ? (grab.isEmpty() ? 1500 : 300) : demo.Arg("--step-ms").toInt();
    demokit::Shots shots(grab, "cloud");

    CConfigRegistry& reg = CConfigRegistry::Instance();
    reg.CloudEnable = true;
    reg.User = L"admin";
    reg.LoginPassword = L"vivez";
    reg.NoticeCloud = false;
    char tmpl[] = "/tmp/orv_cloud_demo_XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::printf("no download folder\n");
        return 1;
    }
    const std::string downloads = tmpl;
    reg.DownloadPath = QString::fromStdString(downloads).toStdWString();

    // An invented firmware image the emulated devices take (scripts/make_firmware.sh).
    const std::string firmware = downloads + "/fw_qx.bin";
    auto MakeFirmware = [](const std::string& folder) {
        const std::string cmd
            = "bash " ORV_SOURCE_DIR "/scripts/make_firmware.sh '" + folder + "' 9.9.9-cloud-demo 512 >/dev/null";
        return std::system(cmd.c_str()) == 0;
    };
    if (!MakeFirmware(downloads)) {
        std::printf("no firmware image\n");
        return 1;
    }
    std::string serviceUrl = "http://127.0.0.1:18080";
    std::string packageFile, packageUrl = serviceUrl + "/none.bin";
    cloudsvc::CloudService service;
    // The check's credential templates: the program's defaults, which its settings file
    // holds and the service stand-ins accept (run.sh's too). The fixture loads no settings
    // file, so without these every check went out without credentials and was refused.
    reg.CloudCheckTemplate1 = QString(cloudsvc::kDefaultTemplate1).toStdWString();
    reg.CloudCheckTemplate2 = QString(cloudsvc::kDefaultTemplate2).toStdWString();
    if (running) {
        reg.CloudURL = L"http://127.0.0.1:18080/check";
        std::printf("using the running fleet (127.10.0.1...) and service (%ls)\n", reg.CloudURL.c_str());
    } else {
        std::string error;
        // The demo fleet on a loopback block of its own, so that it runs beside run.sh's; its
        // serial numbers (which hold the address) and the catalogue's follow it there.
        if (devemu::LoadFleetFile(ORV_SOURCE_DIR "/emulator/fleets/demo.json", demo.options, error)) {
            demo.options.password = "vivez";
            demo.options.start = kOwnStart;
        }
        if (!error.empty() || !demo.emulator.Start(demo.options, &error)) {
            std::printf("demo fleet: %s (is scripts/run.sh's up? then use --running)\n", error.c_str());
            return 1;
        }
        cloudsvc::ServiceOptions o;
        o.port = 0;
        if (!cloudsvc::LoadCatalogue(ORV_SOURCE_DIR "/emulator/fleets/cloud-demo.json", o.catalogue, error)) {
            std::printf("cloud service: %s\n", error.c_str());
            return 1;
        }
        for (Json::Value& offer : o.catalogue["offers"]) {
            if (!offer.isMember("sn"))
                continue;
            std::string sn = offer["sn"].asString();
            const size_t at = sn.find("7F0A");
            if (at != std::string::npos)
                offer["sn"] = sn.replace(at, 4, kOwnSerialBlock);
        }
        AddStoredOffers(o.catalogue);
        // Every offer's package, as scripts/run.sh writes its service's.
        o.packageDir = downloads + "/served";
        const std::string catalogue = downloads + "/catalogue.json";
        std::ofstream(catalogue) << o.catalogue;
        const std::string packages = "bash " ORV_SOURCE_DIR "/scripts/make_cloud_packages.sh '" + catalogue + "' '"
            + o.packageDir + "' 512 >/dev/null";
        if (std::system(packages.c_str()) != 0 || !service.Start(o, &error)) {
            std::printf("cloud service: %s\n", error.empty() ? "no packages" : error.c_str());
            return 1;
        }
        serviceUrl = service.BaseUrl();
        packageFile = o.catalogue["offers"][0]["file"].asString();
        // Served slowly while the steps run, so that a download runs a while.
        Json::Value slow;
        slow["cmd"] = "packageScript";
        slow["file"] = "*";
        slow["bytesPerSec"] = 8192;
        service.Control(slow);
        packageUrl = serviceUrl + "/" + packageFile;
        reg.CloudURL = QString::fromStdString(service.CheckUrl()).toStdWString();
        std::printf("demo fleet from %s, cloud service at %s\n", kOwnStart, service.CheckUrl().c_str());
    }

    std::shared_ptr<CMainFrameEventImp> frame = CMainFrameEventImp::Create();
    auto* window = static_cast<QWidget*>(frame->GetUIWnd());
    Answers answers(shots);
    frame->SwitchPage(CMainFrameEventImp::PAGE_CLOUDUPGRADE);
    std::shared_ptr<Page> page = frame->GetCloudUpgradeEventImp();
    std::shared_ptr<CDeviceListUILogic> list = frame->GetDeviceListUILogic();
    std::shared_ptr<CCloudUpgradeUILogic> logic = page->GetCloudUpgradeUILogic();
    CSFListCtrl* rows = page->GetListCtrl();
    auto step = [&](const char* what) {
        std::printf("%s\n", what);
        demokit::Wait(stepMs);
        shots(window);
    };
    // A tool button's command, run as a click runs it; returns once its boxes are answered.
    auto press = [&](void (Page::*handler)(), const char* what) {
        std::printf("%s\n", what);
        QTimer::singleShot(0, [&page, handler] { ((*page).*handler)(); });
        demokit::Wait(stepMs);
        demokit::Wait(20000, [] { return QApplication::activeModalWidget() == nullptr; });
    };

    step("1. page 8 before the search: the empty-list prompt");
    demokit::Wait(15000, [&] { return !list->IsSearching(); });
    frame->SetSearchRange(SF_SEARCH_IPRANGE, 27, running ? "127.10.0.1" : kOwnStart);
    frame->RefreshSearch();
    demokit::Wait(2000, [&] { return list->IsSearching(); });
    demokit::Wait(30000, [&] { return !list->IsSearching() && rows->GetItemCount() > 0; });
    std::printf("   %d rows of %zu devices listed\n", rows->GetItemCount(), page->GetDevices().size());
    step("2. the searched devices, IPv4 only");

    const QString sceneName = demo.Arg("--scene");
    if (!sceneName.isEmpty()) {
        auto scene = Scenes().find(sceneName.toStdString());
        if (scene == Scenes().end()) {
            std::printf("no scene %s\n", qPrintable(sceneName));
        } else {
            Context context{demo,    shots,   answers, frame,     page,     list,       logic, rows, window,
                            service, running, stepMs,  downloads, firmware, packageUrl, step,  press};
            scene->second(context);
        }
    } else {
        press(&Page::OnBtnDownLoadFile, "3. DownLoadFile with no row ticked");
        rows->SetCheck(0, 1);
        rows->SetCheck(1, 1);
        reg.DownloadPath = QString::fromStdString(downloads + "/gone").toStdWString();
        press(&Page::OnBtnDownLoadFile, "4. DownLoadFile, the download folder missing");
        reg.DownloadPath = QString::fromStdString(FolderOfLength(downloads, 201)).toStdWString();
        press(&Page::OnBtnDownLoadFile, "5. DownLoadFile, the download folder 201 characters long");
        reg.DownloadPath = QString::fromStdString(downloads).toStdWString();
        reg.NoticeCloud = true;
        answers.keys = {Qt::Key_Escape};
        press(&Page::OnBtnDownLoadFile, "6. DownLoadFile, the cloud notice declined: nothing more");
        reg.NoticeCloud = false;

        std::printf("7. CheckRefrush starts a check run; DownLoadFile meanwhile\n");
        QTimer::singleShot(0, [&] {
            page->OnBtnCheckRefrush();
            shots(window);
            page->OnBtnDownLoadFile();
        });
        demokit::Wait(stepMs);
        demokit::Wait(20000, [] { return QApplication::activeModalWidget() == nullptr; });
        demokit::Wait(30000, [&] { return page->IsChecking() == 0; });

        std::printf("8. a download batch runs: DownLoadFile offers to cancel it (Cancel), CheckRefrush refuses, "
                    "DownLoadFile again (OK)\n");
        const DEVICE_SEARCH_INFO& first = page->GetDevices()[0].stuSearchInfo;
        logic->AddDownloadTask(first.szIP, first.szMac, 0, downloads + "/demo-package.bin", packageUrl);
        answers.keys = {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Return};
        QTimer::singleShot(0, [&] {
            logic->StartAllDownloads();
            page->OnBtnDownLoadFile();
            page->OnBtnCheckRefrush();
            page->OnBtnDownLoadFile();
        });
        demokit::Wait(stepMs);
        demokit::Wait(20000, [] { return QApplication::activeModalWidget() == nullptr; });
        demokit::Wait(10000, [&] { return logic->IsDownloading() == 0; });

        std::printf("9. an upgrade batch runs: KeyUpgrade offers to stop it (Cancel), CheckRefrush refuses, "
                    "KeyUpgrade again (OK)\n");
        answers.keys = {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Return};
        QTimer::singleShot(0, [&] {
            logic->AddUpgradeTask(first.nPort, first.szIP, "admin", "vivez", first.szMac, first.szSerialNo, 0, firmware,
                                  nullptr);
            logic->StartUpgrade(0, 0);
            page->OnBtnKeyUpgrade();
            page->OnBtnCheckRefrush();
            page->OnBtnKeyUpgrade();
        });
        demokit::Wait(stepMs);
        demokit::Wait(20000, [] { return QApplication::activeModalWidget() == nullptr; });
        demokit::Wait(30000, [&] { return logic->IsUpgrading() == 0 && logic->IsStopPending() == 0; });

        std::printf("10. Get while a search runs\n");
        frame->RefreshSearch();
        demokit::Wait(5000, [&] { return list->IsSearching(); });
        press(&Page::OnBtnGetIngfo, "   (the search is on)");
        demokit::Wait(30000, [&] { return !list->IsSearching(); });

        rows->SetCheck(0, 1);
        answers.paths = {QString::fromStdString(FolderOfLength(downloads, 150) + "/" + std::string(60, 'e'))};
        press(&Page::OnBtnSaveInfo, "11. Save to a path over 200 bytes");

        std::printf("12. rows of every stored state, a recorder's remote devices under it\n");
        page->ResetDeviceList();
        // Listed while the list is hidden: cell buttons made while the list holds its painting
        // for a frame of arriving rows stay unpainted (a fault of the list control).
        page->ShowEmptyTip(true);
        // With the records the checks and downloads leave: the check map's, the remote
        // devices', the package of the downloaded one in the download folder. Save writes
        // them, and Get brings the rows back with these results.
        std::vector<DEVICE_INFO> states = EveryStoredState();
        for (DEVICE_INFO& d : states) {
            const std::string sn = d.stuSearchInfo.szSerialNo;
            if (d.nCloudUpgradeState != 0)
                std::snprintf(d.szCloudPackageFile, sizeof d.szCloudPackageFile, "%s",
                              StoredPackage(sn.c_str()).c_str());
            if (d.nCloudUpgradeState == 3)
                QFile::copy(QString::fromStdString(downloads + "/served/" + d.szCloudPackageFile),
                            QString::fromStdString(downloads + "/" + d.szCloudPackageFile));
            page->GetCheckMap()[UpperCopy(d.stuSearchInfo.szMac)] = StoredCheck(d, serviceUrl);
            page->AddDeviceInfo(&d);
            page->InsertStoredDevice(&d, false);
        }
        // The recorder's remote rows under it, as the page lists them.
        const DEVICE_INFO& recorder = states[kStoredRecorder];
        page->GetRemoteMap()[UpperCopy(recorder.stuSearchInfo.szMac)] = StoredRemotes(recorder, serviceUrl);
        page->ShowAllRemoteRows();
        page->ShowEmptyTip(false);
        page->EnableListControls(true);
        step("   check failed, no new version, offered, downloading, to be continued, downloaded, download "
             "failed; remote rows: check failed, no new version, offered");
        PrintRowStates(rows, "   the stored rows");
    }
    // A scene's scripted lateness, refusals and package speeds end with it: the service
    // answers the user as its catalogue says.
    if (!running) {
        Json::Value clear;
        clear["cmd"] = "clearScripts";
        service.Control(clear);
    }

    if (grab.isEmpty()) {
        // The window is the user's now: boxes, choosers and the Login dialog wait for them.
        answers.Stop();
        std::printf("done; close the window to end\n");
        QObject::connect(window, &QObject::destroyed, &demo.app, &QApplication::quit);
        // What the user's work brings up (each window once) and leaves in the rows, said once
        // the page is idle again and its rows have stood still for a second; on a timer,
        // which also runs while a chooser or a box waits for the user.
        std::string seen = RowStates(rows);
        bool worked = false; // since the rows were last said
        QElapsedTimer still;
        still.start();
        QPointer<QWidget> sighted;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (sighted && !sighted->isVisible())
                sighted = nullptr;
            if (modal && modal->isVisible() && modal != sighted) {
                sighted = modal;
                std::printf("  the user sees%s\n", Sight(modal).c_str());
            }
            const bool busy = list->IsSearching() || page->IsChecking() || page->IsDownloading() || page->IsUpgrading()
                || page->IsImporting() || page->IsSorting() || modal != nullptr;
            const std::string now = RowStates(rows);
            if (busy || now != seen) {
                seen = now;
                worked = true;
                still.restart();
            } else if (worked && still.elapsed() >= 1000) {
                worked = false;
                PrintRowStates(rows, "the rows now");
            }
        });
        watch.start(50);
        // The program's own event loop, as main runs it: Close ends it, and with it every wait
        // inside (Get's unpack: 7-Zip killed, nothing staged, nothing imported). A loop of
        // its own here outlived the close: Get's unpack ran to its end and the import came.
        if (window->isVisible())
            demo.app.exec();
        watch.stop();
    }
    page.reset();
    frame.reset();
    QXNet_Cleanup();
    service.Stop();
    const std::string cmd = "rm -rf '" + downloads + "'";
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
