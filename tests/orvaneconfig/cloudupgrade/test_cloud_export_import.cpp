// The cloud page's offline package offscreen, with the real 7-Zip and the real device list
// logic fed with invented devices: Save writes the ticked rows and their packages into a 7z
// archive (listed with 7-Zip), Get unpacks one and lists its devices again. The helper loop
// holds the import's reading step until the test runs it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTableWidget>
#include <QTimer>

#include <dirent.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/RunTestAlone.h"
#include "../pwdreset/pwdreset_ui_kit.h"
#include "../search/search_test_util.h"
#include "../sfbase/CallHolds.h"
#include "CloudListFile.h"
#include "CloudModalAnswers.h"
#include "CloudOfflinePackage.h"
#include "CloudPageHost.h"
#include "CloudShownPage.h"
#include "CloudUpgradeEventImp.h"
#include "PrivateMounts.h"
#include "SFConfigRegistry.h"
#include "SFFileReplace.h"
#include "SFListTestKit.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFProgramEnd.h"
#include "SFWindow.h"
#include "SevenZipEntries.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/SevenZip.h"
#include "common/TextHelper.h"
#include "controls/SFQTButton.h"
#include "search/DeviceListCsv.h"
#include "search/DeviceListUILogic.h"

using namespace LumivoBase;
using pwdui::PumpUntil;
using searchtest::TestLoop;

namespace {

using Page = CCloudUpgradeEventImp;
using Lines = std::vector<std::string>;

using cloudtest::g_noPrivateMounts;

// The texts of the boxes shown, caption (in the page's language) dropped; the page's wait
// box apart.
struct Boxes : cloudtest::ModalAnswers {
    Boxes()
    {
        onBox = [this](QWidget* box, const std::string& labels) {
            const std::string caption = QString::fromWCharArray(GetLangText(L"Attention")).toStdString() + "|";
            std::string text = labels.substr(labels.rfind(caption, 0) == 0 ? caption.size() : 0);
            if (!text.empty() && text.back() == '|')
                text.pop_back();
            // The chooser's own question whether to replace a file is not the page's.
            (box == waitBox ? waits : labels.rfind(caption, 0) == 0 ? texts : others).push_back(text);
        };
    }
    QWidget* waitBox = nullptr;
    Lines waits, others;
    Lines Take()
    {
        Lines t;
        t.swap(texts);
        return t;
    }
    Lines texts;
};

std::string Mac(int n)
{
    char mac[40];
    std::snprintf(mac, sizeof mac, "02:5d:00:00:03:%02x", n);
    return mac;
}

std::string Ip(int n)
{
    return "127.203.0." + std::to_string(n);
}

// Invented device n as the search finds it, with a stored cloud state.
DEVICE_INFO_PTR Found(int n, const char* type, uint8_t searchNo, int download = 0, const char* file = "")
{
    DEVICE_INFO_PTR d = pwdui::FoundDevice(n, 4, Ip(n).c_str(), type, searchNo);
    std::snprintf(d->stuSearchInfo.szMac, sizeof d->stuSearchInfo.szMac, "%s", Mac(n).c_str());
    std::snprintf(d->stuSearchInfo.szDetailType, sizeof d->stuSearchInfo.szDetailType, "DEMO-X%d", n);
    std::snprintf(d->stuSearchInfo.szDevSoftVersion, sizeof d->stuSearchInfo.szDevSoftVersion, "1.0.%d", n);
    d->byCloudCheckOk = 1;
    d->byCloudHasNewVersion = 1;
    std::snprintf(d->szCloudNewestVersion, sizeof d->szCloudNewestVersion, "9.0.%d", n);
    d->nCloudUpgradeState = download;
    std::snprintf(d->szCloudPackageFile, sizeof d->szCloudPackageFile, "%s", file);
    return d;
}

// Invented remote device n behind a recorder.
strudevice Remote(int n, int download = 0, const char* file = "")
{
    strudevice s;
    std::memset(&s, 0, sizeof s);
    std::snprintf(s.DeviceID, sizeof s.DeviceID, "cam-%d", n);
    std::snprintf(s.Mac, sizeof s.Mac, "%s", Mac(100 + n).c_str());
    std::snprintf(s.Type, sizeof s.Type, "IPC");
    std::snprintf(s.SN, sizeof s.SN, "DEMOREMOTE%02d", n);
    std::snprintf(s.SWVersion, sizeof s.SWVersion, "2.0.%d", n);
    std::snprintf(s.VideoStandard, sizeof s.VideoStandard, "PAL");
    s.CheckResult = 1;
    s.HasNewVersion = 1;
    std::snprintf(s.NewVersion, sizeof s.NewVersion, "9.1.%d", n);
    s.DownLoadStatus = download;
    std::snprintf(s.UpgradeFileName, sizeof s.UpgradeFileName, "%s", file);
    return s;
}

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> f;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ','))
        f.push_back(field);
    return f;
}

// The rows of a list file in short: "L <ip> <download status> <file>" for a device,
// "R <recorder MAC> <device id> <download status> <file>" for a remote device.
Lines ListRows(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    Lines rows;
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "lines end in CR LF";
        const std::vector<std::string> f = Split(line.substr(0, line.size() - 1));
        if (f.size() < 25)
            rows.push_back("short: " + line);
        else if (f[5] == "1")
            rows.push_back("R " + f[6] + " " + f[7] + " " + f[18] + " " + f[20]);
        else
            rows.push_back("L " + f[3] + " " + f[21] + " " + f[23]);
    }
    return rows;
}

const std::string kHeader = "Type,DetailType,DeviceName,IP,Port,RemoteFlag,HigherMac,DeviceID,Vendor,DevClass,Tag1,"
                            "Tag2,Serial,Language,VideoStandard,SN,SWVersion,BuildTime,HasNewVersion,NewVersion,"
                            "UpgradeFilePath,DownLoadStatus,Device Mac,UpgradeFileName,CheckResult,xml,\r\n";

// A device row of a list file as another machine wrote it.
std::string LocalLine(const std::string& ip, const std::string& mac, const std::string& sn, int hasNew,
                      const std::string& newVersion, int download, const std::string& file, int checkOk = 1)
{
    return "IPC,DEMO-Y,cam," + ip + ",37777,0,,,0,IPC,,,,,0," + sn + ",1.0.0,2026-01-02_03:04:05,"
        + std::to_string(hasNew) + "," + newVersion + ",," + std::to_string(download) + "," + mac + "," + file + ","
        + std::to_string(checkOk) + ",<root></root>\r\n";
}

// A remote device row under recorderMac.
std::string RemoteLine(const std::string& recorderMac, const std::string& id, const std::string& sn,
                       const std::string& mac)
{
    return "IPC,DEMO-R,," + std::string("127.0.0.9") + ",37777,1," + recorderMac + "," + id + ",0,IPC,DEMO-R,,\"PAL\","
        + sn + ",2.0.0,,1,9.1.0,0," + mac + ",,1,,,<root></root>\r\n";
}

// Name → method of every entry of an archive, as 7-Zip lists it.
std::map<std::string, std::string> Entries(const std::string& archive)
{
    std::map<std::string, std::string> out;
    for (const auto& e : cloudtest::Entries(QString::fromStdString(archive)))
        out[e.first.toStdString()] = e.second.toStdString();
    return out;
}

// A commit held once it has put this target in place (the seam only holds), until released
// or the guard goes.
class HeldCommit {
public:
    explicit HeldCommit(const std::string& target)
    {
        s_target = target;
        s_reached = false;
        s_release = false;
        SFSetStagingSeamForTests(&Hold);
    }
    ~HeldCommit()
    {
        SFSetStagingSeamForTests(nullptr);
        Release();
    }
    HeldCommit(const HeldCommit&) = delete;
    HeldCommit& operator=(const HeldCommit&) = delete;
    static bool Reached() { return s_reached; }
    static void Release() { s_release = true; }

private:
    static void Hold(StagingPoint point, const std::string& path)
    {
        if (point != StagingPoint::FilePlaced || path != s_target || s_reached.exchange(true))
            return;
        for (int i = 0; i < 20000 && !s_release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    static inline std::string s_target;
    static inline std::atomic<bool> s_reached{false}, s_release{false};
};

class CloudOfflineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(sevenzip::Program().isEmpty()) << "scripts/deps.sh installs 7-Zip";
        char tmpl[] = "/tmp/orv_cloudoffline_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        downloads = dir + "/downloads";
        ASSERT_EQ(mkdir(downloads.c_str(), 0700), 0);
        table = downloads + "/CloudUpgradeTemplate.csv";
        CConfigRegistry::Instance().DownloadPath = QString::fromStdString(downloads).toStdWString();
        CConfigRegistry::Instance().CloudEnable = true;
        page = cloudtest::ShowCloudPage(host, screens);
        boxes.waitBox = dynamic_cast<QWidget*>(page->GetWaitDialog());
    }
    void TearDown() override
    {
        for (const std::string& at : mounts)
            umount2(at.c_str(), MNT_DETACH);
        sevenzip::SetProgram(nullptr);
        page.reset();
        host->logic.reset();
        CConfigRegistry::Instance().CloudEnable = false;
        CConfigRegistry::Instance().DownloadPath.clear();
        EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }
    CSFListCtrl* List() { return page->GetListCtrl(); }
    std::string Cell(int row, int col) { return SFListCell(List(), row, col); }
    void Feed(const DEVICE_INFO_PTR& d) { host->logic->Task_InsertDevice(d); }
    uint8_t SearchNo() { return host->logic->GetSearchNo(); }
    void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : "(none)";
    }
    // The names in a folder, hidden ones too.
    static std::string Listing(const std::string& folder)
    {
        return QDir(QString::fromStdString(folder))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            .join(' ')
            .toStdString();
    }
    // 7-Zip as usual, but ending with 2 when an argument matches the shell pattern, after
    // telling the system error err on its standard error as 7-Zip does (none when 0). Each
    // is a script of its own.
    std::string ZipFailingOn(const std::string& pattern, int err = 0)
    {
        const std::string zip = dir + "/zip" + std::to_string(++zips) + ".sh";
        const std::string told = err ? "printf '\\n\\nSystem ERROR:\\nerrno=" + std::to_string(err) + " : "
                + std::strerror(err) + "\\n' >&2; "
                                     : "";
        Write(zip,
              "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in " + pattern + ") " + told + "exit 2;; esac; done\nexec '"
                  + sevenzip::Program().toStdString() + "' \"$@\"\n");
        EXPECT_EQ(chmod(zip.c_str(), 0700), 0);
        return zip;
    }
    void Tick(std::initializer_list<int> rows)
    {
        for (int r = 0; r < SFListRows(List()); ++r)
            List()->SetCheck(r, 0);
        for (int r : rows)
            List()->SetCheck(r, 1);
    }
    // A tool button pressed as its command runs it; the boxes it showed once no window is
    // left open.
    Lines Press(void (Page::*handler)(), const std::string& chosen)
    {
        boxes.Take();
        boxes.paths = {QString::fromStdString(chosen)};
        QTimer::singleShot(0, &boxes, [this, handler] { ((*page).*handler)(); });
        EXPECT_TRUE(PumpUntil([this] { return boxes.choosers > chooserCount; }, 10000)) << "no chooser";
        chooserCount = boxes.choosers;
        EXPECT_TRUE(PumpUntil([] { return QApplication::activeModalWidget() == nullptr; }, 60000));
        return boxes.Take();
    }
    // Whether the control with this id is made and not hidden in its cell.
    bool Shown(int row, int col, unsigned id)
    {
        CSFQTButton* b = SFListCellButton(List(), row, col, id);
        return b && b->isVisibleTo(b->parentWidget());
    }
    // Save into archive (".7z" appended unless it holds one), replacing one that is there.
    Lines Save(const std::string& archive)
    {
        const std::string file = archive.find(".7z") == std::string::npos ? archive + ".7z" : archive;
        if (access(file.c_str(), F_OK) == 0)
            boxes.keys = {Qt::Key_Y};
        Lines shown = Press(&Page::OnBtnSaveInfo, archive);
        EXPECT_TRUE(boxes.keys.empty()) << "the chooser asked to replace the file";
        return shown;
    }
    // A Save into archive whose commit is held once the archive is in place, while meanwhile
    // runs; the boxes it showed once it has ended.
    void SaveHeldAtTheArchive(const std::string& archive, const std::function<void()>& meanwhile, Lines& shown)
    {
        HeldCommit held(archive);
        boxes.Take();
        boxes.paths = {QString::fromStdString(archive)};
        if (access(archive.c_str(), F_OK) == 0)
            boxes.keys = {Qt::Key_Y};
        // Looked at from inside the wait box's own event loop, where the Save runs.
        bool ran = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (ran || !HeldCommit::Reached())
                return;
            ran = true;
            meanwhile();
            HeldCommit::Release();
        });
        watch.start(1);
        QTimer::singleShot(0, &boxes, [this] { page->OnBtnSaveInfo(); });
        EXPECT_TRUE(
            PumpUntil([&] { return ran && !page->IsSaving() && QApplication::activeModalWidget() == nullptr; }, 60000));
        watch.stop();
        ASSERT_TRUE(ran) << "the archive was never put in place";
        EXPECT_TRUE(boxes.keys.empty()) << "the chooser asked to replace the file";
        chooserCount = boxes.choosers;
        shown = boxes.Take();
    }
    // The list file an archive holds, as 7-Zip reads it out.
    static std::string ListIn(const std::string& archive)
    {
        QByteArray out;
        const int code = sevenzip::Run(sevenzip::Program(),
                                       {"e", "-so", QString::fromStdString(archive), "CloudUpgradeTemplate.csv"}, 60000,
                                       &out, 64 << 20);
        return code == 0 ? out.toStdString() : "not whole: 7-Zip ended with " + std::to_string(code);
    }
    // Get, its reading step run, and the result's boxes.
    Lines Get(const std::string& package)
    {
        Lines shown = Press(&Page::OnBtnGetIngfo, package);
        if (!shown.empty())
            return shown;
        EXPECT_EQ(helper.RunQueued(), 1) << "the reading step was handed to the helper loop";
        EXPECT_TRUE(PumpUntil([this] { return !boxes.texts.empty(); }, 10000));
        EXPECT_TRUE(PumpUntil([] { return QApplication::activeModalWidget() == nullptr; }, 10000));
        return boxes.Take();
    }
    // A package holding a list file of these lines and the named files (in dir/stage).
    std::string Package(const std::string& name, const std::string& lines, const Lines& files = {},
                        const std::string& header = kHeader)
    {
        const std::string stage = dir + "/stage";
        mkdir(stage.c_str(), 0700);
        const std::string listed = stage + "/CloudUpgradeTemplate.csv";
        Write(listed, header + lines);
        const std::string package = dir + "/" + name;
        unlink(package.c_str());
        EXPECT_TRUE(PackFile(package, listed));
        for (const std::string& f : files) {
            Write(stage + "/" + f, "firmware " + f);
            EXPECT_TRUE(PackFile(package, stage + "/" + f));
        }
        return package;
    }
    // The import is over: a door station found now is kept in the found list (an import
    // holds such devices back).
    bool ImportEnded(int n)
    {
        const size_t before = host->logic->GetDeviceList().size();
        Feed(Found(n, "JZC", SearchNo()));
        return host->logic->GetDeviceList().size() == before + 1;
    }

    // The folder a tmpfs of this size (in the suite's own mount namespace) until the test
    // ends; the download folder when none is named.
    bool MountTmpfs(const std::string& size, std::string folder = std::string())
    {
        if (folder.empty())
            folder = downloads;
        const std::string options = "size=" + size + ",mode=0700";
        const bool mounted = mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        EXPECT_TRUE(mounted) << std::strerror(errno);
        if (mounted)
            mounts.push_back(folder);
        return mounted;
    }
    // Fills the disk of folder up to room bytes free with the file filler; with room 0 the
    // disk takes not a byte more.
    void Fill(const std::string& folder, const std::string& filler, uint64_t room)
    {
        struct statvfs fs;
        ASSERT_EQ(statvfs(folder.c_str(), &fs), 0);
        const uint64_t free = uint64_t(fs.f_bavail) * fs.f_frsize;
        ASSERT_GT(free, room);
        Write(filler, std::string(free - room, 'f'));
        ASSERT_EQ(statvfs(folder.c_str(), &fs), 0);
        ASSERT_EQ(uint64_t(fs.f_bavail) * fs.f_frsize, room);
        if (room == 0) {
            std::ofstream more(filler, std::ios::binary | std::ios::app);
            more << std::string(4096, 'f') << std::flush;
            EXPECT_FALSE(more.good()) << "the disk took more";
        }
    }
    // The box texts in the language of the page.
    static std::string Text(const wchar_t* key) { return QString::fromWCharArray(GetLangText(key)).toStdString(); }
    // Saves of 120 ticked devices (the first with its downloaded package of 192 KiB) into a
    // download folder that is a tmpfs of 1 MiB, filled to leave room for the Save's folders
    // and a few rows, for none at all, for the list file but not the package, or with room
    // enough; the archive elsewhere, or in the download folder, or on another full disk.
    // fullText: the box of a full disk.
    void SavesIntoAFullDownloadFolder(const std::string& fullText)
    {
        ASSERT_TRUE(MountTmpfs("1m"));
        const std::string other = dir + "/other";
        ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
        ASSERT_TRUE(MountTmpfs("256k", other));
        Write(downloads + "/pkg-full.bin", std::string(192 << 10, 'p'));
        Feed(Found(1, "IPC", SearchNo(), 3, "pkg-full.bin"));
        for (int n = 2; n <= 120; ++n)
            Feed(Found(n, "IPC", SearchNo()));
        ASSERT_EQ(SFListRows(List()), 120);
        const std::string older = kHeader + LocalLine(Ip(9), Mac(9), "DEMOSN9", 1, "9.0.9", 0, "");
        const std::string filler = downloads + "/filler";
        const std::string failed = Text(L"Export device list failed!");
        enum Where { ELSEWHERE, IN_DOWNLOADS, OTHER_FULL_DISK };
        struct Case {
            const char* name;
            uint64_t room; // bytes left free by the filler; ~0: no filler
            Where archive;
            bool fits;
            const std::string* box; // of a Save that fails
            bool rowsFit = false; // the list file fits: 7-Zip meets the full disk
        };
        constexpr uint64_t kPage = 4096;
        // A Save's folder takes a page for its mark, the list file a page for its header and
        // a few rows: 120 rows take several pages, and 128 KiB all of them but not the package.
        const Case cases[] = {
            {"full while the rows are written", 2 * kPage, ELSEWHERE, false, &fullText},
            {"full before the Save", 0, ELSEWHERE, false, &fullText},
            {"room enough", ~uint64_t(0), ELSEWHERE, true, nullptr},
            {"archive here, full before the Save", 0, IN_DOWNLOADS, false, &fullText},
            {"archive here, full while the rows are written", 3 * kPage, IN_DOWNLOADS, false, &fullText},
            {"archive here, full while 7-Zip packs", 128 << 10, IN_DOWNLOADS, false, &fullText, true},
            {"archive here, room enough", ~uint64_t(0), IN_DOWNLOADS, true, nullptr},
            {"archive on another full disk", ~uint64_t(0), OTHER_FULL_DISK, false, &failed},
        };
        size_t listBytes = 0; // of a whole list file
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.rowsFit) {
                ASSERT_GT(listBytes, 0u);
                ASSERT_LT(listBytes + 3 * kPage, c.room);
            }
            const std::string archive = c.archive == IN_DOWNLOADS ? downloads + "/full.7z"
                : c.archive == OTHER_FULL_DISK                    ? other + "/full.7z"
                                                                  : dir + "/full.7z";
            unlink(filler.c_str());
            unlink((other + "/filler").c_str());
            unlink((dir + "/full.7z").c_str());
            unlink((downloads + "/full.7z").c_str());
            unlink((other + "/full.7z").c_str());
            Write(archive, "an older archive");
            Write(table, older);
            if (c.room != ~uint64_t(0)) {
                ASSERT_NO_FATAL_FAILURE(Fill(downloads, filler, c.room));
            }
            if (c.archive == OTHER_FULL_DISK) {
                ASSERT_NO_FATAL_FAILURE(Fill(other, other + "/filler", 0));
            }
            Tick({});
            for (int r = 0; r < SFListRows(List()); ++r)
                List()->SetCheck(r, 1);
            const std::string before = Listing(dir), downloaded = Listing(downloads), beside = Listing(other);
            if (c.fits) {
                EXPECT_EQ(Save(archive), Lines{Text(L"Export device list succeed!")});
                EXPECT_EQ(ListRows(table).size(), 120u);
                EXPECT_EQ(Entries(archive).size(), 2u) << "the list file and the package";
                listBytes = Read(table).size();
                EXPECT_EQ(Listing(downloads), downloaded);
                continue;
            }
            EXPECT_EQ(Save(archive), Lines{*c.box});
            EXPECT_EQ(Text(L"insufficient download path diskspace."), fullText);
            EXPECT_FALSE(dynamic_cast<QWidget*>(page->GetWaitDialog())->isVisible());
            EXPECT_EQ(Read(table), older) << "the older list file stays as it was";
            EXPECT_EQ(Read(archive), "an older archive");
            EXPECT_EQ(Listing(dir), before) << "nothing of this Save is left";
            EXPECT_EQ(Listing(downloads), downloaded) << "nothing of this Save is left";
            EXPECT_EQ(Listing(other), beside) << "nothing of this Save is left";
        }
    }

    pwdui::App app;
    TestLoop ui{ML_MAIN, 0};
    TestLoop helper{ML_HELPER, 2};
    TestLoop sdk{ML_SDK, 2};
    std::string dir, downloads, table;
    std::shared_ptr<cloudtest::CloudPageHost> host = std::make_shared<cloudtest::CloudPageHost>();
    std::shared_ptr<cloudtest::CloudScreens> screens = std::make_shared<cloudtest::CloudScreens>();
    std::shared_ptr<Page> page;
    Boxes boxes;
    int chooserCount = 0;
    int zips = 0; // scripts ZipFailingOn wrote
    std::vector<std::string> mounts; // tmpfs mounted until the test ends
};

// ---- export ---------------------------------------------------------------------------------

// Rows: 0 a device with its package, 1 a recorder without one, 2 and 3 its remote devices
// (the first with its package), 4 a device whose package is gone, 5 one whose file name
// leaves the folder. Each export goes into the same archive, which holds only what that
// export wrote: the list file and the packages, at the top level, stored.
TEST_F(CloudOfflineTest, ExportWritesTheTickedRowsAndTheirPackages)
{
    Write(downloads + "/pkg-a.bin", "firmware a");
    Write(downloads + "/pkg-r1.bin", "firmware r1");
    Write(dir + "/x", "outside");
    Feed(Found(1, "IPC", SearchNo(), 3, "pkg-a.bin"));
    Feed(Found(2, "NVR", SearchNo()));
    page->GetRemoteMap()[UpperCopy(Mac(2))] = {Remote(1, 3, "pkg-r1.bin"), Remote(2)};
    for (const strudevice& s : page->GetRemoteMap()[UpperCopy(Mac(2))])
        page->InsertRemoteDevice(&s, 2);
    Feed(Found(4, "IPC", SearchNo(), 3, "pkg-gone.bin"));
    Feed(Found(5, "IPC", SearchNo(), 3, "../x"));
    ASSERT_EQ(SFListRows(List()), 6);
    const std::string recorder = UpperCopy(Mac(2));

    struct Case {
        const char* name;
        std::initializer_list<int> ticked;
        Lines rows;
        std::map<std::string, std::string> entries; // besides the list file
    };
    const Case cases[] = {
        {"recorder not ticked, two of its remote rows in a row",
         {2, 3},
         {"L " + Ip(2) + " 0 ", "R " + recorder + " cam-1 3 pkg-r1.bin", "R " + recorder + " cam-2 0 "},
         {{"pkg-r1.bin", "Copy"}}},
        {"recorder ticked",
         {1, 2, 3},
         {"L " + Ip(2) + " 0 ", "R " + recorder + " cam-1 3 pkg-r1.bin", "R " + recorder + " cam-2 0 "},
         {{"pkg-r1.bin", "Copy"}}},
        {"the second remote row alone", {3}, {"L " + Ip(2) + " 0 ", "R " + recorder + " cam-2 0 "}, {}},
        {"a device with its package", {0}, {"L " + Ip(1) + " 3 pkg-a.bin"}, {{"pkg-a.bin", "Copy"}}},
        {"a missing package", {4}, {"L " + Ip(4) + " 0 "}, {}},
        {"a file name leaving the folder", {5}, {"L " + Ip(5) + " 0 "}, {}},
        {"all",
         {0, 1, 2, 3, 4, 5},
         {"L " + Ip(1) + " 3 pkg-a.bin", "L " + Ip(2) + " 0 ", "R " + recorder + " cam-1 3 pkg-r1.bin",
          "R " + recorder + " cam-2 0 ", "L " + Ip(4) + " 0 ", "L " + Ip(5) + " 0 "},
         {{"pkg-a.bin", "Copy"}, {"pkg-r1.bin", "Copy"}}},
    };
    const std::string archive = dir + "/offline.7z";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tick(c.ticked);
        EXPECT_EQ(Save(dir + "/offline"), Lines{"Export device list succeed!"}) << "saved with .7z appended";
        EXPECT_EQ(ListRows(table), c.rows) << "the list file stays in the download folder";
        std::map<std::string, std::string> entries = c.entries;
        entries["CloudUpgradeTemplate.csv"] = "Copy";
        EXPECT_EQ(Entries(archive), entries);
    }
    // A device whose package was missing is kept in the page as not downloaded.
    for (int n : {4, 5}) {
        const DEVICE_INFO& d = page->GetDevices()[size_t(page->FindDeviceIndex(n))];
        EXPECT_EQ(d.nCloudUpgradeState, 0) << n;
        EXPECT_STREQ(d.szCloudPackageFile, "") << n;
    }
    EXPECT_EQ(page->GetDevices()[0].nCloudUpgradeState, 3);
    std::ifstream outside(dir + "/x");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outside), {}), "outside");
}

// Devices behind a recorder that share a MAC (the recorder's) or have none: each ticked
// remote row writes its own record, the one it shows.
TEST_F(CloudOfflineTest, RemoteRowsSharingAMacExportTheirOwnRecords)
{
    Write(downloads + "/pkg-r2.bin", "firmware r2");
    Feed(Found(1, "NVR", SearchNo()));
    const std::string recorder = UpperCopy(Mac(1));
    struct Case {
        const char* name;
        std::string mac; // of every remote device
        std::initializer_list<int> ticked;
        Lines rows;
    };
    const Case cases[] = {
        {"the recorder's MAC, every row",
         Mac(1),
         {1, 2, 3},
         {"L " + Ip(1) + " 0 ", "R " + recorder + " cam-1 0 ", "R " + recorder + " cam-2 3 pkg-r2.bin",
          "R " + recorder + " cam-3 0 "}},
        {"the recorder's MAC, the last row", Mac(1), {3}, {"L " + Ip(1) + " 0 ", "R " + recorder + " cam-3 0 "}},
        {"no MAC, the middle row", "", {2}, {"L " + Ip(1) + " 0 ", "R " + recorder + " cam-2 3 pkg-r2.bin"}},
    };
    const std::string archive = dir + "/shared.7z";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<strudevice>& remotes = page->GetRemoteMap()[recorder];
        remotes = {Remote(1), Remote(2, 3, "pkg-r2.bin"), Remote(3)};
        for (strudevice& s : remotes)
            std::snprintf(s.Mac, sizeof s.Mac, "%s", c.mac.c_str());
        List()->DeleteAppointRows(1, SFListRows(List()));
        for (const strudevice& s : remotes)
            page->InsertRemoteDevice(&s, 1);
        Tick(c.ticked);
        EXPECT_EQ(Save(archive), Lines{"Export device list succeed!"});
        EXPECT_EQ(ListRows(table), c.rows);
    }
}

// An export that cannot finish says so, closes its wait box and leaves no archive, and the
// list file of an earlier export as it was (nothing is deleted before the new one is
// whole): one that cannot be replaced is said to be in use, 7-Zip stopped for room on the
// download folder's disk is a full disk; the list file is not passed on.
TEST_F(CloudOfflineTest, ExportFailures)
{
    Write(downloads + "/pkg-a.bin", "firmware a");
    Write(downloads + "/pkg-broken.bin", "firmware b");
    Feed(Found(1, "IPC", SearchNo(), 3, "pkg-a.bin"));
    Feed(Found(2, "IPC", SearchNo(), 3, "pkg-broken.bin"));
    Feed(Found(3, "IPC", SearchNo()));
    // 7-Zip as usual, but failing on one file, some saying the system error they met. The
    // archive's disk is the download folder's.
    const std::string zip = ZipFailingOn("*broken*");
    const std::string zipOnList = ZipFailingOn("*.csv");
    const std::string zipFull = ZipFailingOn("*broken*", ENOSPC);
    const std::string zipQuota = ZipFailingOn("*.csv", EDQUOT);
    const std::string zipIo = ZipFailingOn("*.csv", EIO);
    auto use = [](const std::string& program) {
        sevenzip::SetProgram([program] { return QString::fromStdString(program); });
    };
    const std::string held = "Export failed, maybe the file is being used by another process.";
    const std::string full = "insufficient download path diskspace.";
    const std::string older = kHeader + LocalLine(Ip(9), Mac(9), "DEMOSN9", 1, "9.0.9", 0, "");

    struct Case {
        const char* name;
        std::initializer_list<int> ticked;
        std::function<void()> arrange;
        Lines boxes;
        bool olderList; // an earlier export's list file is there (else the name is a folder)
    };
    const Case cases[] = {
        {"an unknown device",
         {0, 2},
         [&] { SetListItemTextA(List(), 2, Page::COL_IP, "127.203.0.250"); },
         {"Export device list failed!"},
         true},
        {"a list file that cannot be deleted", {0}, [&] { ASSERT_EQ(mkdir(table.c_str(), 0700), 0); }, {held}, false},
        {"a read-only list file", {0}, [&] { ASSERT_EQ(chmod(table.c_str(), 0444), 0); }, {held}, true},
        {"a failed pack after a good one", {0, 1}, [&] { use(zip); }, {"Export device list failed!"}, true},
        {"the list file's pack fails", {0}, [&] { use(zipOnList); }, {"Export device list failed!"}, true},
        {"a pack after a good one finds the disk full", {0, 1}, [&] { use(zipFull); }, {full}, true},
        {"the list file's pack finds the quota spent", {0}, [&] { use(zipQuota); }, {full}, true},
        {"the list file's pack meets another system error", {0}, [&] { use(zipIo); }, {"Export device list failed!"},
         true},
        {"no 7-Zip",
         {0},
         [&] { sevenzip::SetProgram([] { return QString(); }); },
         {"Export device list failed!"},
         true},
    };
    const std::string archive = dir + "/failed.7z";
    Write(archive, "an older archive");
    Write(table, older);
    const std::string before = Listing(dir), downloaded = Listing(downloads);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(archive, "an older archive");
        unlink(table.c_str());
        if (c.olderList)
            Write(table, older);
        Tick(c.ticked);
        ASSERT_NO_FATAL_FAILURE(c.arrange());
        EXPECT_EQ(Save(archive), c.boxes);
        EXPECT_FALSE(dynamic_cast<QWidget*>(page->GetWaitDialog())->isVisible());
        const QFileInfo left(QString::fromStdString(archive));
        EXPECT_TRUE(left.exists() && left.size() == 16) << "the older archive stays as it was";
        EXPECT_EQ(Listing(dir), before) << "nothing of this export is left";
        EXPECT_EQ(Listing(downloads), downloaded) << "nothing of this export is left";
        if (c.olderList) {
            EXPECT_EQ(Read(table), older) << "the older list file stays as it was";
            EXPECT_EQ(chmod(table.c_str(), 0644), 0);
        }
        sevenzip::SetProgram(nullptr);
        rmdir(table.c_str());
        SetListItemTextA(List(), 2, Page::COL_IP, Ip(3).c_str());
    }
    // Nothing of the failures stays in the way of the next export.
    Tick({0});
    EXPECT_EQ(Save(archive), Lines{"Export device list succeed!"});
    EXPECT_EQ(ListRows(table), Lines{"L " + Ip(1) + " 3 pkg-a.bin"});
}

// The rule of a failed Save's box, for every way it can fail: no room on the download
// folder's disk is a full disk whichever file met it (the commits' rows too, which no tmpfs
// can make fail for room); what else the list file meets is one in use.
TEST(CloudSaveEnd, TheFileAndItsErrorDecideTheBox)
{
    using F = Page::SaveFailure;
    const struct {
        const char* name;
        F failure;
        Page::SaveEnd end;
    } cases[] = {
        {"the rows changed", {F::NO_FILE, 0, true}, Page::SAVE_FAILED},
        {"no file, though the disk is full", {F::NO_FILE, ENOSPC, true}, Page::SAVE_FAILED},
        {"the archive's stage, pack or commit: no room", {F::ARCHIVE, ENOSPC, true}, Page::SAVE_NO_ROOM},
        {"the archive's: quota spent", {F::ARCHIVE, EDQUOT, true}, Page::SAVE_NO_ROOM},
        {"the archive's on another disk: no room", {F::ARCHIVE, ENOSPC, false}, Page::SAVE_FAILED},
        {"the archive's: another error", {F::ARCHIVE, EIO, true}, Page::SAVE_FAILED},
        {"the archive's: no error known", {F::ARCHIVE, 0, true}, Page::SAVE_FAILED},
        {"the list file's stage, rows, flush or commit: no room", {F::LIST_FILE, ENOSPC, true}, Page::SAVE_NO_ROOM},
        {"the list file's: quota spent", {F::LIST_FILE, EDQUOT, true}, Page::SAVE_NO_ROOM},
        {"the list file's: refused", {F::LIST_FILE, EACCES, true}, Page::SAVE_LIST_HELD},
        {"the list file's: no plain file", {F::LIST_FILE, 0, true}, Page::SAVE_LIST_HELD},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Page::EndOfSave(c.failure), c.end) << c.name;
}

// A download folder whose disk fills while the list file is written, while 7-Zip packs the
// archive there, or is full before the Save begins: the Save says the folder's disk is full
// (in the page's words) whichever file met it, and leaves the older list file and archive as
// they were and nothing of itself; with room it saves. An archive on another full disk is a
// failed Save. The disks are tmpfs in the suite's own mount namespace.
TEST_F(CloudOfflineTest, SaveIntoAFullDownloadFolderSaysSoAndKeepsTheOlderList)
{
    if (!g_noPrivateMounts.empty())
        GTEST_SKIP() << g_noPrivateMounts;
    SavesIntoAFullDownloadFolder("insufficient download path diskspace.");
}

// The page in German from its creation on (the texts' table is read once per process).
class CloudOfflineInGerman : public CloudOfflineTest {
protected:
    void SetUp() override
    {
        g_nLangIndex = 1;
        CloudOfflineTest::SetUp();
    }
    void TearDown() override
    {
        CloudOfflineTest::TearDown();
        g_nLangIndex = 0;
    }
};

TEST_F(CloudOfflineInGerman, SaveIntoAFullDownloadFolderSaysSoAndKeepsTheOlderList)
{
    if (!g_noPrivateMounts.empty())
        GTEST_SKIP() << g_noPrivateMounts;
    // Another test of this process read the English table first: run alone.
    if (QString::fromWCharArray(GetLangText(L"Export device list failed!")) == "Export device list failed!") {
        ASSERT_FALSE(RunningAlone("CLOUD_OFFLINE_ALONE")) << "the language file was not read";
        RunCurrentTestAlone("CLOUD_OFFLINE_ALONE");
        return;
    }
    SavesIntoAFullDownloadFolder("Zu wenig Speicherplatz im Download-Ordner.");
}

// Whole and failed Saves, the writer's thread held at seeded random points (after its call
// returned above all, where the job it holds once kept the staged archive): the moment the
// closing box shows, the folders hold what they held before and the archive and list file,
// nothing of the Save beside them.
TEST_F(CloudOfflineTest, NothingOfASaveIsBesideTheArchiveWhenItsBoxShows)
{
    Write(downloads + "/pkg-a.bin", "firmware a");
    Feed(Found(1, "IPC", SearchNo(), 3, "pkg-a.bin"));
    Feed(Found(2, "IPC", SearchNo()));
    const std::string zip = ZipFailingOn("*.csv");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string box;
    };
    const Case cases[] = {
        {"whole", [] {}, "Export device list succeed!"},
        {"the list's pack fails after a package's",
         [&] { sevenzip::SetProgram([zip] { return QString::fromStdString(zip); }); }, "Export device list failed!"},
        {"no 7-Zip", [] { sevenzip::SetProgram([] { return QString(); }); }, "Export device list failed!"},
        {"a list file that cannot be replaced",
         [&] {
             unlink(table.c_str());
             ASSERT_EQ(mkdir(table.c_str(), 0700), 0);
         },
         "Export failed, maybe the file is being used by another process."},
    };
    // The archive's folder and the download folder, where the list file is staged.
    auto listing = [this] { return Listing(dir) + " | downloads: " + Listing(downloads); };
    const std::string archive = dir + "/held.7z";
    std::vector<std::string> atTheBox;
    // Gone with the test's scope, however it ends: it reads the test's own variables.
    const auto hook = boxes.OnBox([&, shown = boxes.onBox](QWidget* box, const std::string& labels) {
        if (box != boxes.waitBox && labels.rfind("Attention|", 0) == 0)
            atTheBox.push_back(listing());
        shown(box, labels);
    });
    calltest::Holding holding;
    const int seeds = std::getenv("ORV_RANDOM_ORDERS") ? std::max(1, std::atoi(std::getenv("ORV_RANDOM_ORDERS"))) : 2;
    for (int seed = 1; seed <= seeds; ++seed) {
        std::mt19937 random{unsigned(seed)};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            calltest::HoldAtRandom(random, 150, 50);
            Write(archive, "an older archive");
            Write(table, "an older list\r\n");
            const std::string before = listing();
            Tick({0, 1});
            ASSERT_NO_FATAL_FAILURE(c.arrange());
            atTheBox.clear();
            EXPECT_EQ(Save(archive), Lines{c.box});
            ASSERT_EQ(atTheBox.size(), 1u);
            EXPECT_EQ(atTheBox[0], before) << "something of the Save was there when its box showed";
            sevenzip::SetProgram(nullptr);
            rmdir(table.c_str());
        }
    }
}

// What the page itself does to its rows while a Save's turns run, in seeded random orders:
// devices found and listed, the recorders' remote rows taken away and listed again (as a
// remote check's result lists them), the list emptied for a new search, a second Save
// arriving as a queued command. The archive is then the older one (or none), or holds the
// list of the rows as they stood when the Save began, as the download folder's list file
// then does; or the Save says it failed and the older archive and list file stay. The wait
// box stays up while the Save runs, one closing message says how it went, and nothing of the
// Save is left beside the archive or the list file.
TEST_F(CloudOfflineTest, SaveWhileThePageChangesWritesTheRowsItBeganWithOrFails)
{
    // Rows of a few turns: the count, the index and the rows take one or more each.
    const int devices = Page::kSaveRowsPerTurn / 2 + 53;
    auto fill = [&] {
        page->ResetDeviceList();
        for (int i = 0; i < devices; ++i) {
            char ip[32], mac[40];
            std::snprintf(ip, sizeof ip, "127.205.%d.%d", i / 250, i % 250 + 1);
            std::snprintf(mac, sizeof mac, "02:5d:00:02:%02x:%02x", i / 256, i % 256);
            DEVICE_INFO_PTR d = Found(1, i % 300 == 7 ? "NVR" : "IPC", SearchNo());
            std::snprintf(d->stuSearchInfo.szIP, sizeof d->stuSearchInfo.szIP, "%s", ip);
            std::snprintf(d->stuSearchInfo.szMac, sizeof d->stuSearchInfo.szMac, "%s", mac);
            std::snprintf(d->stuSearchInfo.szSerialNo, sizeof d->stuSearchInfo.szSerialNo, "DEMOSN%05d", i);
            // As the device list hands a device over (it holds them from the first fill on).
            page->AddDeviceInfo(d.get());
            page->InsertDevice(&d->stuSearchInfo, false);
            if (i % 300 == 7)
                page->GetRemoteMap()[UpperCopy(mac)] = {Remote(i % 10), Remote(i % 10 + 1), Remote(i % 10 + 2)};
        }
        page->ShowAllRemoteRows();
        for (int r = 0; r < SFListRows(List()); ++r)
            List()->SetCheck(r, 1);
    };
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string archive = dir + "/saved.7z", second = dir + "/second.7z";
    const std::string succeeded = "Export device list succeed!", failed = "Export device list failed!";

    fill();
    const int rows = SFListRows(List());
    ASSERT_GT(rows, devices) << "the recorders' remote rows are listed";
    ASSERT_EQ(Save(archive), Lines{succeeded});
    const std::string whole = ListIn(archive);
    ASSERT_EQ(std::count(whole.begin(), whole.end(), '\n'), rows + 1) << "the list of the unchanged page";
    const QStringList before
        = QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    enum Event { FOUND, RELISTED, COLLAPSED, EMPTIED, SECOND_SAVE, EVENTS };
    const char* const names[] = {"found", "relisted", "collapsed", "emptied", "second Save"};
    int outcomes[2] = {0, 0};
    // ORV_RANDOM_ORDERS=N runs N seeds.
    const char* orders = std::getenv("ORV_RANDOM_ORDERS");
    const unsigned seeds = orders ? unsigned(std::max(1, std::atoi(orders))) : 24;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        std::mt19937 random(seed);
        std::string trace = "seed " + std::to_string(seed) + ":";
        if (SFListRows(List()) != rows || page->IsChecking())
            fill();
        for (int r = 0; r < rows; ++r)
            List()->SetCheck(r, 1);
        const bool older = seed % 4 != 0;
        if (older)
            Write(archive, "an older archive");
        else
            unlink(archive.c_str());
        // The download folder's record of the last Save.
        const std::string olderList = "the list of seed " + std::to_string(seed) + "\r\n";
        Write(table, olderList);
        // One to three events, on turns of the Save picked at random.
        std::vector<std::pair<int, Event>> plan;
        for (int n = 1 + int(random() % 3); n > 0; --n)
            plan.emplace_back(int(random() % 8), Event(random() % EVENTS));
        std::sort(plan.begin(), plan.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& p : plan)
            trace += std::string(" ") + names[p.second] + "@" + std::to_string(p.first);
        SCOPED_TRACE(trace);

        int turn = 0, found = 0;
        bool inEvent = false, boxDown = false, shown = false;
        QTimer observer;
        observer.setInterval(0);
        QObject::connect(&observer, &QTimer::timeout, [&] {
            if (!page->IsSaving() || inEvent)
                return;
            QWidget* box = dynamic_cast<QWidget*>(page->GetWaitDialog());
            shown = shown || box->isVisible();
            boxDown = boxDown || (shown && !box->isVisible());
            inEvent = true;
            for (const auto& p : plan) {
                if (p.first != turn)
                    continue;
                switch (p.second) {
                case FOUND: {
                    DEVICE_INFO_PTR d = Found(1, "IPC", SearchNo());
                    std::snprintf(d->stuSearchInfo.szIP, sizeof d->stuSearchInfo.szIP, "127.206.0.%d", ++found);
                    std::snprintf(d->stuSearchInfo.szMac, sizeof d->stuSearchInfo.szMac, "02:5d:00:03:00:%02x", found);
                    Feed(d);
                    break;
                }
                case RELISTED: // a remote check's result lists a recorder's rows again
                    page->CollapseAllRemoteRows();
                    page->ShowAllRemoteRows();
                    break;
                case COLLAPSED:
                    page->CollapseAllRemoteRows();
                    break;
                case EMPTIED:
                    page->ResetDeviceList();
                    break;
                case SECOND_SAVE:
                    boxes.paths.push_back(QString::fromStdString(second));
                    page->OnBtnSaveInfo();
                    break;
                case EVENTS:
                    break;
                }
            }
            inEvent = false;
            ++turn;
        });
        boxes.Take();
        boxes.paths = {QString::fromStdString(archive)};
        if (older)
            boxes.keys = {Qt::Key_Y};
        observer.start();
        QTimer::singleShot(0, &boxes, [this] { page->OnBtnSaveInfo(); });
        EXPECT_TRUE(PumpUntil([this] { return boxes.choosers > chooserCount; }, 10000)) << "no chooser";
        EXPECT_TRUE(
            PumpUntil([&] { return !page->IsSaving() && QApplication::activeModalWidget() == nullptr; }, 60000));
        observer.stop();
        chooserCount = boxes.choosers;
        boxes.paths.clear();
        boxes.keys.clear();

        EXPECT_FALSE(boxDown) << "the wait box went while the Save ran";
        Lines shownBoxes = boxes.Take();
        const long results = std::count(shownBoxes.begin(), shownBoxes.end(), succeeded)
            + std::count(shownBoxes.begin(), shownBoxes.end(), failed);
        shownBoxes.erase(std::remove(shownBoxes.begin(), shownBoxes.end(), "Now operating,please wait..."),
                         shownBoxes.end());
        ASSERT_EQ(results, 1) << "one closing message";
        ASSERT_EQ(shownBoxes.size(), 1u) << "only refusals beside it";
        if (shownBoxes[0] == succeeded) {
            ++outcomes[0];
            const std::string list = ListIn(archive);
            EXPECT_TRUE(list == whole) << "not the list of the rows the Save began with: "
                                       << std::count(list.begin(), list.end(), '\n') << " lines of " << rows + 1;
            EXPECT_TRUE(read(table) == whole) << "the list file is not the archive's";
        } else {
            ++outcomes[1];
            EXPECT_EQ(read(table), olderList) << "the older list file did not stay as it was";
            if (older)
                EXPECT_EQ(read(archive), "an older archive");
            else
                EXPECT_NE(access(archive.c_str(), F_OK), 0) << "an archive of a failed Save";
        }
        EXPECT_NE(access(second.c_str(), F_OK), 0) << "a second Save ran";
        QStringList expected = before;
        if (!older && shownBoxes[0] != succeeded)
            expected.removeAll("saved.7z");
        EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  expected)
            << "something of the Save is left";
        EXPECT_EQ(Listing(downloads), "CloudUpgradeTemplate.csv") << "something of the Save is left";
        if (HasFailure())
            break;
    }
    // Both ends were met: the seeds are not all of one kind.
    EXPECT_GT(outcomes[0], 0) << "no Save succeeded";
    EXPECT_GT(outcomes[1], 0) << "no Save failed";
}

// The Save's archive and list file are one step for the run-end cut (SFCutLiveStagingFolders,
// as CutTheProcess runs it): held once the archive is in place, a cut of the process waits for
// the list file too, and both are the new ones, nothing of the Save beside them. In a process
// of its own: a cut is for good.
TEST_F(CloudOfflineTest, ACutBetweenASavesArchiveAndListFileWaitsForBoth)
{
    if (!RunningAlone("CLOUD_SAVE_CUT")) {
        RunCurrentTestAlone("CLOUD_SAVE_CUT");
        return;
    }
    Write(downloads + "/pkg-a.bin", "firmware a");
    Feed(Found(1, "IPC", SearchNo(), 3, "pkg-a.bin"));
    Feed(Found(2, "IPC", SearchNo()));
    const std::string archive = dir + "/cut.7z";
    Write(archive, "an older archive");
    Write(table, "an older list\r\n");
    const std::string before = Listing(dir), downloaded = Listing(downloads);
    Tick({0, 1});
    std::atomic<bool> cutDone{false};
    std::thread cutter;
    struct Joined {
        std::thread& t;
        ~Joined()
        {
            if (t.joinable())
                t.join();
        }
    } joined{cutter};
    bool waited = false;
    Lines shown;
    ASSERT_NO_FATAL_FAILURE(SaveHeldAtTheArchive(
        archive,
        [&] {
            cutter = std::thread([&] {
                SFCutLiveStagingFolders();
                cutDone = true;
            });
            waited = !PumpUntil([&] { return cutDone.load(); }, 300);
        },
        shown));
    cutter.join();
    EXPECT_TRUE(waited) << "the cut came between the archive and the list file";
    EXPECT_EQ(shown, Lines{"Export device list succeed!"});
    EXPECT_NE(Read(archive), "an older archive");
    EXPECT_EQ(Read(table), ListIn(archive)) << "the list file is not the new archive's";
    EXPECT_EQ(ListRows(table), (Lines{"L " + Ip(1) + " 3 pkg-a.bin", "L " + Ip(2) + " 0 "}));
    EXPECT_EQ(Listing(dir), before) << "something of the Save is left";
    EXPECT_EQ(Listing(downloads), downloaded) << "something of the Save is left";
}

// The list file cannot take its place once the archive is in place (its name taken by a
// folder meanwhile, or its stage taken away): the older archive comes back, the older list
// file (or the folder in its place) stays as it was, nothing of the Save is left, and the Save
// says the list file could not be replaced.
TEST_F(CloudOfflineTest, AListFileThatCannotTakeItsPlaceKeepsTheOlderArchive)
{
    Write(downloads + "/pkg-a.bin", "firmware a");
    Feed(Found(1, "IPC", SearchNo(), 3, "pkg-a.bin"));
    Feed(Found(2, "IPC", SearchNo()));
    const std::string archive = dir + "/kept.7z", older = "an older list\r\n";
    auto stagedList = [this] {
        for (const QString& name : QDir(QString::fromStdString(downloads))
                                       .entryList({".CloudUpgradeTemplate.csv.new-*"}, QDir::Dirs | QDir::Hidden))
            return downloads + "/" + name.toStdString() + "/data/CloudUpgradeTemplate.csv";
        return std::string();
    };
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        bool folder; // the list file's name is a folder's
    };
    const Case cases[] = {
        {"its name taken by a folder",
         [&] {
             ASSERT_EQ(unlink(table.c_str()), 0);
             ASSERT_EQ(mkdir(table.c_str(), 0700), 0);
             Write(table + "/mine", "the user's");
         },
         true},
        {"its stage taken away",
         [&] {
             const std::string staged = stagedList();
             ASSERT_FALSE(staged.empty()) << "no stage of the list file";
             ASSERT_EQ(unlink(staged.c_str()), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(archive, "an older archive");
        Write(table, older);
        const std::string before = Listing(dir), downloaded = Listing(downloads);
        Tick({0, 1});
        Lines shown;
        ASSERT_NO_FATAL_FAILURE(SaveHeldAtTheArchive(archive, c.meanwhile, shown));
        EXPECT_EQ(shown, Lines{"Export failed, maybe the file is being used by another process."});
        EXPECT_EQ(Read(archive), "an older archive") << "the older archive did not come back";
        EXPECT_EQ(Listing(dir), before) << "something of the Save is left";
        EXPECT_EQ(Listing(downloads), downloaded) << "something of the Save is left";
        if (!c.folder) {
            EXPECT_EQ(Read(table), older) << "the older list file did not stay";
            continue;
        }
        EXPECT_EQ(Listing(table), "mine") << "the folder in the list file's place was changed";
        EXPECT_EQ(Read(table + "/mine"), "the user's");
        unlink((table + "/mine").c_str());
        rmdir(table.c_str());
    }
}

// ---- import ---------------------------------------------------------------------------------

// What the page holds: its rows' IP, SN, state, download cells and its records.
struct PageState {
    Lines rows;
    size_t devices = 0, checks = 0, remotes = 0;
    bool operator==(const PageState& o) const
    {
        return rows == o.rows && devices == o.devices && checks == o.checks && remotes == o.remotes;
    }
};

// A removal of the page's start-up sweep, held once its first file has gone (or after 20 s).
std::atomic<bool> g_sweepHeld{false}, g_sweepReleased{false}, g_sweepHoldEnded{false};

void HoldTheSweep(StagingPoint point, const std::string&)
{
    if (point != StagingPoint::Removing || g_sweepHeld.exchange(true))
        return;
    for (int i = 0; i < 20000 && !g_sweepReleased; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_sweepHoldEnded = true;
}

// What a Save left in the download folder when its program was killed (its staging folder,
// unclaimed, here with 2000 packages in it) goes when the next run makes the page, on a
// thread of its own: the page is made while that removal is held half way. A folder of the
// user's of a like name stays.
TEST_F(CloudOfflineTest, ANewPageSweepsWhatAKilledSaveLeftInTheDownloadFolder)
{
    QProcess writer; // stages the list file, writes part of it and waits to be killed
    writer.start(QCoreApplication::applicationDirPath() + "/sfreplace_helper", {QString::fromStdString(table)});
    ASSERT_TRUE(writer.waitForStarted(10000));
    std::string staged;
    while ((staged.empty() || staged.back() != '\n') && writer.waitForReadyRead(30000))
        staged += writer.readAll().toStdString();
    ASSERT_FALSE(staged.empty()) << writer.readAllStandardError().toStdString();
    staged.pop_back();
    const std::string data = staged.substr(0, staged.rfind('/'));
    for (int i = 0; i < 2000; ++i)
        Write(data + "/pkg-" + std::to_string(i) + ".bin", "firmware");
    writer.kill();
    ASSERT_TRUE(writer.waitForFinished(10000));
    ASSERT_EQ(mkdir((downloads + "/.user.new-ABCDEF").c_str(), 01700), 0);
    ASSERT_NE(Listing(downloads), ".user.new-ABCDEF") << "the killed Save left nothing";

    g_sweepHeld = g_sweepReleased = g_sweepHoldEnded = false;
    SFSetStagingSeamForTests(HoldTheSweep);
    struct Unset {
        ~Unset()
        {
            g_sweepReleased = true;
            SFSetStagingSeamForTests(nullptr);
        }
    } unset;
    page.reset();
    page = cloudtest::ShowCloudPage(host, screens);
    boxes.waitBox = dynamic_cast<QWidget*>(page->GetWaitDialog());
    EXPECT_FALSE(g_sweepHoldEnded) << "the page was made only once the sweep had ended";
    EXPECT_TRUE(PumpUntil([] { return g_sweepHeld.load(); }, 20000)) << "nothing was swept";
    g_sweepReleased = true;
    EXPECT_TRUE(PumpUntil([this] { return Listing(downloads) == ".user.new-ABCDEF"; }, 30000))
        << "left: " << Listing(downloads);
}

// A package that does not import leaves the page, its records and both maps as they were,
// and the import ends (the next search lists devices). The download folder's list file of the
// last Get or Save stays as it was, and nothing of the package is there: one that does not
// unpack or brings no list file, and one whose list file the read refuses (a header of 25
// fields, more rows than a list file may have), whose list file and packages go nowhere.
TEST_F(CloudOfflineTest, ImportFailuresChangeNothing)
{
    Feed(Found(1, "IPC", SearchNo()));
    Feed(Found(2, "NVR", SearchNo()));
    page->GetCheckMap()[UpperCopy(Mac(1))] = CLOUDCHECK{};
    page->GetRemoteMap()[UpperCopy(Mac(2))] = {Remote(1)};
    auto state = [&] {
        PageState s;
        for (int r = 0; r < SFListRows(List()); ++r)
            s.rows.push_back(Cell(r, Page::COL_IP) + "|" + Cell(r, Page::COL_SN) + "|" + Cell(r, Page::COL_CHECKSTATE));
        s.devices = page->GetDevices().size();
        s.checks = page->GetCheckMap().size();
        s.remotes = page->GetRemoteMap().size();
        return s;
    };

    std::string header25 = kHeader;
    header25.erase(header25.find("xml,"), 4);
    const std::string good = LocalLine(Ip(7), Mac(7), "DEMOSN7", 1, "9.0.7", 3, "pkg-7.bin");
    std::string tooMany = good;
    for (int i = 0; i < CDeviceListCsv::kMaxRows; ++i)
        tooMany += "x\r\n";
    const std::string garbage = dir + "/garbage.7z";
    Write(garbage, "7z but not really");
    const std::string refused = "Import device list failed,maybe template error.";

    struct Case {
        const char* name;
        std::function<std::string()> package; // made after the stale list file
        Lines boxes;
    };
    const Case cases[] = {
        {"a header of 25 fields", [&] { return Package("h25.7z", good, {"pkg-7.bin"}, header25); }, {refused}},
        {"more rows than a list file may have", [&] { return Package("many.7z", tooMany, {"pkg-7.bin"}); }, {refused}},
        {"a broken archive beside a stale list file", [&] { return garbage; }, {refused}},
        {"an archive without a list file",
         [&] {
             const std::string p = dir + "/nolist.7z";
             Write(dir + "/readme.txt", "no list");
             EXPECT_TRUE(PackFile(p, dir + "/readme.txt"));
             return p;
         },
         {"File is not exist.maybe insufficient download path space."}},
    };
    int n = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier export's list file, which must not pass for the package's.
        const std::string older = kHeader + good;
        Write(table, older);
        const std::string package = c.package();
        const PageState before = state();
        EXPECT_EQ(Get(package), c.boxes);
        EXPECT_TRUE(state() == before);
        EXPECT_TRUE(ImportEnded(++n)) << "the import ended";
        EXPECT_TRUE(Read(table) == older) << "the older list file did not stay as it was";
        EXPECT_EQ(Listing(downloads), "CloudUpgradeTemplate.csv") << "something of the Get is left";
    }
}

// A Get whose reading step runs once the program's end has begun (Close while the package
// was unpacked) puts nothing in place: the older packages and list file stay whole, its
// staging folder is gone with the step, not left to the end's cut, and nothing is said.
TEST_F(CloudOfflineTest, AGetReadAfterTheEndBeganPutsNothingInPlace)
{
    constexpr int kPackages = 200;
    std::string lines;
    Lines files;
    for (int i = 0; i < kPackages; ++i) {
        const std::string name = "pkg-" + std::to_string(i) + ".bin";
        lines += LocalLine(Ip(i + 1), Mac(i + 1), "DEMOSN" + std::to_string(i), 1, "9.0.1", 3, name);
        files.push_back(name);
        Write(downloads + "/" + name, "older " + name);
    }
    const std::string package = Package("many.7z", lines, files);
    const std::string older = kHeader + LocalLine(Ip(9), Mac(9), "DEMOSN9", 1, "9.0.9", 0, "");
    Write(table, older);
    const std::string before = Listing(downloads);

    struct Forget {
        ~Forget() { LumivoBase::ForgetProgramEnd(); }
    } forget;
    boxes.Take();
    EXPECT_EQ(Press(&Page::OnBtnGetIngfo, package), Lines{}) << "the unpack did not hand over its reading step";
    EXPECT_NE(Listing(downloads), before) << "no staging folder holds the unpack";
    LumivoBase::NoteProgramEnd();
    EXPECT_EQ(helper.RunQueued(), 1) << "the reading step was handed to the helper loop";
    EXPECT_EQ(Listing(downloads), before) << "something of the Get is left or in place";
    EXPECT_TRUE(Read(table) == older) << "the older list file did not stay as it was";
    int replaced = 0;
    for (const std::string& name : files)
        replaced += Read(downloads + "/" + name) == "older " + name ? 0 : 1;
    EXPECT_EQ(replaced, 0) << "older packages replaced";
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(boxes.Take(), Lines{}) << "a Get stopped for the end said something";
}

// A package that would leave less than the reserve free on the download folder's disk is
// refused before anything is unpacked, with a message that says what it needs; the page
// and the older list file stay as they were. The folder is a tmpfs of 260 MiB, whose reserve
// is the 256 MiB floor.
TEST_F(CloudOfflineTest, ImportRefusedForItsRoomSaysSo)
{
    if (!g_noPrivateMounts.empty())
        GTEST_SKIP() << g_noPrivateMounts;
    ASSERT_TRUE(MountTmpfs("260m"));
    Feed(Found(1, "IPC", SearchNo()));
    const Lines rows = {Cell(0, Page::COL_IP)};
    const std::string older = kHeader + LocalLine(Ip(9), Mac(9), "DEMOSN9", 1, "9.0.9", 0, "");
    Write(table, older);
    const std::string package = Package("big.7z", LocalLine(Ip(7), Mac(7), "DEMOSN7", 1, "9.0.7", 3, "pkg-7.bin"));
    Write(dir + "/stage/pkg-7.bin", std::string(6 << 20, 'f'));
    ASSERT_TRUE(PackFile(package, dir + "/stage/pkg-7.bin"));
    // 6 MiB and the list file: 7 MB counted up.
    EXPECT_EQ(
        Get(package),
        Lines{"Not enough room: the package needs 7 MB, and 256 MB of the download folder's disk are kept free."});
    EXPECT_EQ(SFListRows(List()), 1);
    EXPECT_EQ(Lines{Cell(0, Page::COL_IP)}, rows);
    DIR* d = opendir(downloads.c_str());
    ASSERT_NE(d, nullptr);
    Lines left;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            left.push_back(e->d_name);
    closedir(d);
    EXPECT_EQ(left, Lines{"CloudUpgradeTemplate.csv"}) << "something of the Get is left";
    EXPECT_EQ(Read(table), older) << "the older list file stays as it was";
    EXPECT_TRUE(ImportEnded(2)) << "the import ended";
}

// A list file that cannot be opened by the time it is read still ends the import.
TEST_F(CloudOfflineTest, UnreadableListEndsTheImport)
{
    host->logic->SetImporting(true);
    EXPECT_FALSE(ImportEnded(1)) << "an import holds door stations back";
    EXPECT_FALSE(page->ReadExcelEx(QString::fromStdString(dir + "/none.csv").toStdWString(), "admin", ""));
    EXPECT_TRUE(PumpUntil([this] { return !boxes.texts.empty(); }, 10000));
    EXPECT_EQ(boxes.Take(), Lines{"Import device list failed,maybe template error."});
    EXPECT_TRUE(PumpUntil([] { return QApplication::activeModalWidget() == nullptr; }, 10000));
    EXPECT_TRUE(ImportEnded(2));
}

// The devices of a package replace the page's: one row per device (the later line of a
// device listed twice wins), none for an address that is not IPv4, a new version with its
// package offered for upgrade once every device has its result, a check that offered
// nothing kept, the others checked again once every row is in.
TEST_F(CloudOfflineTest, ImportListsThePackagesDevices)
{
    Feed(Found(1, "IPC", SearchNo()));
    ASSERT_EQ(SFListRows(List()), 1);
    const std::string lines = LocalLine(Ip(2), Mac(2), "DEMOSN2-OLD", 1, "9.0.1", 3, "pkg-2.bin")
        + LocalLine(Ip(3), Mac(3), "DEMOSN3", 0, "", 0, "")
        + LocalLine("", Mac(4), "DEMOSN4", 1, "9.0.4", 3, "pkg-4.bin")
        + LocalLine("fe80::5", Mac(5), "DEMOSN5", 1, "9.0.5", 3, "pkg-5.bin")
        + LocalLine(Ip(2), UpperCopy(Mac(2)), "DEMOSN2", 1, "9.0.2", 3, "pkg-2.bin")
        + LocalLine(Ip(6), Mac(6), "DEMOSN6", 1, "9.0.6", 3, "../x");
    const std::string package = Package("devices.7z", lines, {"pkg-2.bin"});
    EXPECT_EQ(Get(package), Lines{"Import device list completed."});

    ASSERT_EQ(SFListRows(List()), 3);
    struct Row {
        std::string ip, sn, state, download;
        bool upgradeShown;
    };
    const Row want[] = {
        {Ip(2), "DEMOSN2", "9.0.2", "finish", true},
        {Ip(3), "DEMOSN3", "no new version", "", false},
        {Ip(6), "DEMOSN6", "checking...", "", false},
    };
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(Cell(r, Page::COL_IP), want[r].ip);
        EXPECT_EQ(Cell(r, Page::COL_SN), want[r].sn);
        EXPECT_EQ(Cell(r, Page::COL_CHECKSTATE), want[r].state);
        EXPECT_EQ(Cell(r, Page::COL_DOWNLOAD), want[r].download);
        CSFQTButton* upgrade = SFListCellButton(List(), r, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE);
        ASSERT_NE(upgrade, nullptr);
        EXPECT_EQ(upgrade->isVisibleTo(upgrade->parentWidget()), want[r].upgradeShown);
    }
    EXPECT_FALSE(SFListCellButton(List(), 0, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE)->isEnabled())
        << "not before every imported device has its result";
    EXPECT_EQ(page->GetDevices().size(), 3u) << "a device with a new version is kept once";
    EXPECT_EQ(page->GetDevices()[0].nCloudUpgradeState, 3);
    EXPECT_STREQ(page->GetDevices()[2].szCloudPackageFile, "") << "a name leaving the folder is not taken";
    EXPECT_EQ(screens->checked, (std::vector<std::string>{Mac(3), Mac(6)})) << "the device list checks the one without";
    EXPECT_EQ(helper.RunQueued(), 1) << "only the device without a result of its own is checked";
    EXPECT_EQ(page->GetCheckMap().at(UpperCopy(Mac(2))).stuAnswer.NewVersion, std::string("9.0.2"))
        << "the later line's record";
    EXPECT_EQ(page->GetImportedShownNew(), 2) << "the device listed twice shown twice";
    EXPECT_EQ(host->logic->GetShownCount(), 3);
    EXPECT_TRUE(ImportEnded(9)) << "the import ended";
}

// Every imported device with its result: the page is ready at once; the packages came
// with it into the download folder; a recorder's remote devices are listed under it.
TEST_F(CloudOfflineTest, ImportedRecorderShowsItsRemoteRows)
{
    const std::string recorder = UpperCopy(Mac(2));
    const std::string lines = LocalLine(Ip(1), Mac(1), "DEMOSN1", 1, "9.0.1", 3, "pkg-1.bin")
        + LocalLine(Ip(2), Mac(2), "DEMOSN2", 1, "9.0.2", 3, "pkg-1.bin")
        + RemoteLine(recorder, "cam-1", "DEMOREMOTE01", Mac(101))
        + RemoteLine(recorder, "cam-2", "DEMOREMOTE02", Mac(102))
        + LocalLine(Ip(3), Mac(3), "DEMOSN3", 1, "9.0.3", 3, "pkg-1.bin");
    const std::string package = Package("recorder.7z", lines, {"pkg-1.bin"});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(Get(package), Lines{"Import device list completed."});
        ASSERT_EQ(SFListRows(List()), 5) << "a second import lists the remote rows once";
        const std::string ids[] = {Ip(1), Ip(2), "cam-1", "cam-2", Ip(3)};
        const unsigned long kinds[] = {0, 0, 2, 2, 0};
        const std::string numbers[] = {"1", "2", "", "", "3"};
        for (int r = 0; r < 5; ++r) {
            EXPECT_EQ(Cell(r, Page::COL_IP), ids[r]) << r;
            EXPECT_EQ(List()->GetItemData(r, Page::COL_MAC), kinds[r]) << r;
            EXPECT_EQ(Cell(r, Page::COL_NO), numbers[r]) << r;
        }
        EXPECT_EQ(Cell(2, Page::COL_CHECKSTATE), "9.1.0");
        EXPECT_EQ(page->GetDevices()[1].byCloudRowFlag, 1);
        EXPECT_EQ(page->GetDevices()[0].byCloudRowFlag, 0);
        EXPECT_EQ(page->GetRemoteMap().at(recorder).size(), 2u);
        EXPECT_TRUE(SFListCellButton(List(), 0, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE)->isEnabled())
            << "every imported device has its result";
        std::ifstream unpacked(downloads + "/pkg-1.bin");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(unpacked), {}), "firmware pkg-1.bin");
    }
}

// Exported on one machine, imported on another: the rows come back with their state.
TEST_F(CloudOfflineTest, ExportedPackageImportsElsewhere)
{
    Write(downloads + "/pkg-a.bin", "firmware a");
    Feed(Found(1, "IPC", SearchNo(), 3, "pkg-a.bin"));
    Feed(Found(2, "NVR", SearchNo()));
    page->GetRemoteMap()[UpperCopy(Mac(2))] = {Remote(1), Remote(2)};
    for (const strudevice& s : page->GetRemoteMap()[UpperCopy(Mac(2))])
        page->InsertRemoteDevice(&s, 2);
    Feed(Found(3, "IPC", SearchNo()));
    // The checks' records offer the versions, the first one downloaded.
    for (int n : {1, 2, 3}) {
        CLOUDCHECK& check = page->GetCheckMap()[UpperCopy(Mac(n))];
        check.stuAnswer.HasNewVersion = 1;
        std::snprintf(check.stuAnswer.NewVersion, sizeof check.stuAnswer.NewVersion, "9.0.%d", n);
    }
    Tick({0, 2, 3, 4});
    const std::string archive = dir + "/moved.7z";
    ASSERT_EQ(Save(archive), Lines{"Export device list succeed!"});

    // The other machine: an empty download folder and no devices.
    EXPECT_EQ(system(("rm -rf '" + downloads + "'/*").c_str()), 0);
    page->ResetDeviceList();
    EXPECT_EQ(Get(archive), Lines{"Import device list completed."});
    ASSERT_EQ(SFListRows(List()), 5);
    // IP, "NO.", state and download cells; the devices offered a version whose package did
    // not come along are checked again, also the one listed again below the recorder's
    // remote rows.
    const std::string want[][4] = {
        {Ip(1), "1", "9.0.1", "finish"}, {Ip(2), "2", "checking...", ""}, {"cam-1", "", "9.1.1", ""},
        {"cam-2", "", "9.1.2", ""},      {Ip(3), "3", "checking...", ""},
    };
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(Cell(r, Page::COL_IP), want[r][0]);
        EXPECT_EQ(Cell(r, Page::COL_NO), want[r][1]);
        EXPECT_EQ(Cell(r, Page::COL_CHECKSTATE), want[r][2]);
        EXPECT_EQ(Cell(r, Page::COL_DOWNLOAD), want[r][3]);
    }
    EXPECT_FALSE(Shown(4, Page::COL_CHECKSTATE, Page::ID_ROW_CHECK_RESULT)) << "not a failed check";
    EXPECT_EQ(Cell(3, Page::COL_MAC), Mac(102));
    std::ifstream unpacked(downloads + "/pkg-a.bin");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(unpacked), {}), "firmware a");
}

// Saved on one machine and got on another without the service: what every device's check
// found and its download came to, as far as the list file carries it. A check that offered
// nothing and an offer whose package came along are kept as they were shown; the others
// (never checked, failed, an offer not downloaded or failed) are checked again, and fail
// here.
TEST_F(CloudOfflineTest, RoundTripKeepsTheResultsThePackageHolds)
{
    struct Case {
        const char* what;
        int checkOk, hasNew, download;
        const char* state; // column 6 after the round trip
        const char* downloadCell;
        bool checkedAgain;
    };
    const Case cases[] = {
        {"never checked", 0, 0, 0, "check failed", "", true},
        {"no new version", 1, 0, 0, "no new version", "", false},
        {"offer not downloaded", 1, 1, 0, "check failed", "", true},
        {"offer downloaded", 1, 1, 3, "9.0.4", "finish", false},
        {"offer whose download failed", 1, 1, 4, "check failed", "", true},
    };
    const int count = int(sizeof cases / sizeof cases[0]);
    for (int i = 0; i < count; ++i) {
        const Case& c = cases[i];
        const int n = i + 1;
        Write(downloads + "/pkg-" + std::to_string(n) + ".bin", "firmware");
        DEVICE_INFO_PTR d = Found(n, "IPC", SearchNo(), c.download, ("pkg-" + std::to_string(n) + ".bin").c_str());
        d->byCloudCheckOk = BYTE(c.checkOk);
        d->byCloudHasNewVersion = BYTE(c.hasNew);
        Feed(d);
        if (c.checkOk) {
            // As the check left it: its answer in the check map.
            CLOUDCHECK& check = page->GetCheckMap()[UpperCopy(Mac(n))];
            check.stuAnswer.HasNewVersion = c.hasNew;
            std::snprintf(check.stuAnswer.NewVersion, sizeof check.stuAnswer.NewVersion, "9.0.%d", n);
        }
    }
    Tick({0, 1, 2, 3, 4});
    const std::string archive = dir + "/roundtrip.7z";
    ASSERT_EQ(Save(archive), Lines{"Export device list succeed!"});

    // The other machine: no service, an empty download folder, no devices.
    CConfigRegistry::Instance().CloudURL = L"http://127.0.0.1:9/check";
    EXPECT_EQ(system(("rm -rf '" + downloads + "'/*").c_str()), 0);
    page->ResetDeviceList();
    EXPECT_EQ(Get(archive), Lines{"Import device list completed."});
    ASSERT_EQ(SFListRows(List()), count);
    int again = 0;
    for (const Case& c : cases)
        again += c.checkedAgain;
    EXPECT_EQ(helper.RunQueued(), again) << "checks handed to the service";
    EXPECT_TRUE(PumpUntil([this] { return page->IsChecking() == 0; }, 20000)) << "the checks' results came";
    for (int r = 0; r < count; ++r) {
        SCOPED_TRACE(cases[r].what);
        EXPECT_EQ(Cell(r, Page::COL_IP), Ip(r + 1));
        EXPECT_EQ(Cell(r, Page::COL_CHECKSTATE), cases[r].state);
        EXPECT_EQ(Cell(r, Page::COL_DOWNLOAD), cases[r].downloadCell);
        EXPECT_EQ(Shown(r, Page::COL_CHECKSTATE, Page::ID_ROW_CHECK_RESULT), cases[r].checkedAgain) << "the error icon";
    }
    CConfigRegistry::Instance().CloudURL.clear();
}

// A large package is handed to the list a slice at a time: the rows come over several turns
// of the event loop (each taking at most a bounded number), and the tool buttons are
// refused until the last is in.
TEST_F(CloudOfflineTest, ImportHandsItsRowsOverAcrossTurns)
{
    const int n = 3 * Page::kImportStepsPerTurn + 50;
    std::string lines;
    for (int i = 0; i < n; ++i) {
        char ip[32], mac[40];
        std::snprintf(ip, sizeof ip, "127.204.%d.%d", i / 250, i % 250 + 1);
        std::snprintf(mac, sizeof mac, "02:5d:00:01:%02x:%02x", i / 256, i % 256);
        lines += LocalLine(ip, mac, "DEMOSN" + std::to_string(i), 0, "", 0, "");
    }
    const std::string package = Package("many.7z", lines);
    EXPECT_TRUE(Press(&Page::OnBtnGetIngfo, package).empty());
    std::vector<int> seen; // the row count at each turn while the import ran
    bool saved = false;
    QTimer observer;
    observer.setInterval(0);
    QObject::connect(&observer, &QTimer::timeout, [&] {
        if (!page->IsImporting())
            return;
        seen.push_back(SFListRows(List()));
        if (!saved && seen.back() > 0) {
            saved = true; // Save while rows still come
            QTimer::singleShot(0, &boxes, [this] { page->OnBtnSaveInfo(); });
        }
    });
    observer.start();
    EXPECT_EQ(helper.RunQueued(), 1) << "the reading step was handed to the helper loop";
    const std::string done = "Import device list completed.";
    EXPECT_TRUE(PumpUntil([&] { return !boxes.texts.empty() && boxes.texts.back() == done; }, 60000));
    EXPECT_TRUE(PumpUntil([] { return QApplication::activeModalWidget() == nullptr; }, 10000));
    observer.stop();
    EXPECT_EQ(boxes.Take(), (Lines{"Now operating,please wait...", done}));
    EXPECT_EQ(SFListRows(List()), n);
    std::set<int> between;
    int largestStep = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] > 0 && seen[i] < n)
            between.insert(seen[i]);
        if (i > 0)
            largestStep = std::max(largestStep, seen[i] - seen[i - 1]);
    }
    EXPECT_GE(between.size(), 3u) << "the rows came in one turn";
    EXPECT_LE(largestStep, 2 * Page::kImportStepsPerTurn);
    EXPECT_FALSE(page->IsImporting());
    EXPECT_TRUE(ImportEnded(9)) << "the import ended";
}

} // namespace
