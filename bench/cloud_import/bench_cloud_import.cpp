// The cloud page's import of an offline list on a shown window, as Get does once the
// package is unpacked: the reading step on the helper loop, then the rows handed to the page
// and the device list. Every device's result stands (two of three checks offered nothing,
// one in three offered a package that came along), so no check is started. Against the
// same devices listed as a search lists them (one device-list insertion per task of the GUI
// loop, as answers arrive). Per size and side: the time until the import's closing message
// (the last row for the search), the process's CPU time meanwhile, and the longest block of
// the GUI thread (the largest gap between two ticks of a 1 ms timer). Both sides run once on
// 500 devices first.
//
//   bench_cloud_import [devices ...]   (default 2000 4000 8000 16000)
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "CloudShownPage.h"
#include "CloudUpgradeEventImp.h"
#include "SFConfigRegistry.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "gui_gap.h"
#include "search/DeviceListUILogic.h"

using namespace LumivoBase;

namespace {

using Page = CCloudUpgradeEventImp;

class Host : public ICloudUpgradeHost {
public:
    CSFDialog* GetMainWnd() const override { return nullptr; }
    void OnModuleStopped(int) override {}
    std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const override { return logic; }
    int CheckNotice(const wchar_t*, int) override { return 1; }
    void ShowOperateResultText(const char*, std::wstring, std::wstring) override {}
    std::shared_ptr<CDeviceListUILogic> logic;
};

// The cloud page on a shown view with its list logic.
struct ShownPage {
    explicit ShownPage(QApplication& app)
    {
        page = cloudtest::ShowCloudPage(host, screens);
        app.processEvents();
    }
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<cloudtest::CloudScreens> screens = std::make_shared<cloudtest::CloudScreens>();
    std::shared_ptr<Page> page;
};

void Address(int i, char* ip, size_t ipSize, char* mac, size_t macSize)
{
    snprintf(ip, ipSize, "10.%d.%d.%d", (i >> 16) & 255, (i >> 8) & 255, (i & 255) ? i & 255 : 1);
    snprintf(mac, macSize, "02:5a:%02x:%02x:%02x:%02x", (i >> 24) & 255, (i >> 16) & 255, (i >> 8) & 255, i & 255);
}

// The list file: invented cameras and recorders with their check records.
void WriteList(const QString& path, int devices)
{
    QByteArray text = "Type,DetailType,DeviceName,IP,Port,RemoteFlag,HigherMac,DeviceID,Vendor,DevClass,Tag1,Tag2,"
                      "Serial,Language,VideoStandard,SN,SWVersion,BuildTime,HasNewVersion,NewVersion,UpgradeFilePath,"
                      "DownLoadStatus,Device Mac,UpgradeFileName,CheckResult,xml,\r\n";
    char line[1024], ip[32], mac[40];
    for (int i = 0; i < devices; ++i) {
        Address(i, ip, sizeof ip, mac, sizeof mac);
        const bool offer = i % 3 == 2;
        snprintf(line, sizeof line,
                 "%s,ZQ-%s %d,,%s,37777,0,,,7,IPC,tag,tag2,ZQ-CAM %d,SimpChinese,1,ZQSN%08d,2.1.0,2026-03-09_17:05:42,"
                 "%d,%s,,%d,%s,%s,1,<root></root>\r\n",
                 i % 4 ? "IPC" : "NVR", i % 4 ? "CAM" : "REC", i % 9000, ip, i % 50, i, offer ? 1 : 0,
                 offer ? "2.9.0" : "", offer ? 3 : 0, mac, offer ? "zq_cam_2.9.bin" : "");
        text += line;
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
        fprintf(stderr, "cannot write %s\n", qPrintable(path));
        exit(1);
    }
}

// What an earlier run left (its page's windows and rows, deleted later) is gone before the
// next is measured.
void Settle(QApplication& app)
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.processEvents(QEventLoop::AllEvents, 50);
    }
}

// User and system time of the process so far, in ms: on a loaded machine the wall time
// mostly measures the others.
double CpuMs()
{
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Figures {
    benchgui::RunFigures run;
    double cpuMs = 0;
};

// Closes the page's message box (the import's closing message) as a user would.
bool CloseBox()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return false;
    modal->close();
    return true;
}

Figures Import(QApplication& app, const QString& path)
{
    Settle(app);
    ShownPage shown(app);
    Settle(app);
    std::shared_ptr<Page> page = shown.page;
    bool answered = false;
    Figures f;
    const double cpu = CpuMs();
    f.run = benchgui::RunUntil(
        app,
        [&] {
            shown.host->logic->SetImporting(true);
            SF_POST_TASK(ML_HELPER, &Page::ReadExcelEx, "bench", page, path.toStdWString(), std::string("admin"),
                         std::string());
        },
        [&] { return answered || (answered = CloseBox()); });
    f.cpuMs = CpuMs() - cpu;
    if (size_t(page->GetListCtrl()->GetItemCount()) != shown.page->GetDevices().size())
        printf(" (%d rows)", page->GetListCtrl()->GetItemCount());
    return f;
}

Figures Search(QApplication& app, int devices)
{
    Settle(app);
    ShownPage shown(app);
    Settle(app);
    std::shared_ptr<CDeviceListUILogic> logic = shown.host->logic;
    char ip[32], mac[40];
    Figures f;
    const double cpu = CpuMs();
    f.run = benchgui::RunUntil(
        app,
        [&] {
            for (int i = 0; i < devices; ++i) {
                DEVICE_INFO_PTR d = NewDeviceInfo();
                DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
                Address(i, ip, sizeof ip, mac, sizeof mac);
                CopyFieldText(r.szIP, sizeof r.szIP, ip, sizeof ip);
                CopyFieldText(r.szMac, sizeof r.szMac, mac, sizeof mac);
                snprintf(r.szDeviceType, sizeof r.szDeviceType, "%s", i % 4 ? "IPC" : "NVR");
                snprintf(r.szDetailType, sizeof r.szDetailType, "ZQ-%s %d", i % 4 ? "CAM" : "REC", i % 9000);
                snprintf(r.szSerialNo, sizeof r.szSerialNo, "ZQSN%08d", i);
                r.iIPVersion = 4;
                r.nPort = 37777;
                d->bySearchNo = logic->GetSearchNo();
                SF_POST_TASK(ML_MAIN, &CDeviceListUILogic::Task_InsertDevice, "bench", logic, d);
            }
        },
        [&] { return shown.page->GetListCtrl()->GetItemCount() >= devices; });
    f.cpuMs = CpuMs() - cpu;
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::max(1, atoi(argv[i])));
    if (sizes.empty())
        sizes = {2000, 4000, 8000, 16000};
    QApplication app(argc, argv);
    SFSetApplication(&app);
    SFSetSkinPath(SFGetAppPath() + L"/Skin/");
    g_nLangIndex = 0;
    CConfigRegistry::Instance().CloudEnable = true;
    auto uiLoop = CSFMessageLoop::Create(0);
    CSFMessageLoopManager::Instance()->AddMessageLoop(uiLoop, ML_MAIN);
    auto helper = CSFThreadEx_Qt::Create(CSFThreadEx_Qt::CreateParam{1});
    if (helper->Start() != 0) {
        fprintf(stderr, "no helper loop\n");
        return 1;
    }
    CSFMessageLoopManager::Instance()->AddMessageLoop(helper->GetMessageLoop(), ML_HELPER);

    QTemporaryDir dir;
    const QString warm = dir.filePath("warm.csv");
    WriteList(warm, 500);
    Import(app, warm);
    Search(app, 500);
    printf("\n");
    int failures = 0;
    for (int n : sizes) {
        const QString path = dir.filePath(QString("list%1.csv").arg(n));
        WriteList(path, n);
        printf("%6d devices:", n);
        const Figures import = Import(app, path);
        const Figures search = Search(app, n);
        failures += import.run.ms < 0 || search.run.ms < 0;
        printf(" import %6.0f ms (CPU %6.0f), longest block %6.1f ms | as a search lists them %6.0f ms (CPU %6.0f), "
               "longest block %6.1f ms\n",
               import.run.ms, import.cpuMs, import.run.longestGapMs, search.run.ms, search.cpuMs,
               search.run.longestGapMs);
    }
    return failures ? 1 : 0;
}
