// The cloud scheduler's check forwarding and package downloads, headless against the cloud
// service stand-in (and the device emulator for checks) with a page that records what it
// is told. Loop 1 is the test thread; the worker's loops run on their own threads.
#include "CloudTestKit.h"

#include "../../emulator/emu_fixture.h"
#include "qxnetsdk.h"

#include <sys/stat.h>

#include <algorithm>

using namespace cloudtest;
using namespace LumivoBase;

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The real scheduler; it notes the stop results that reach it before handling them.
class TracingScheduler : public CCloudUpgradeUILogic {
public:
    using CCloudUpgradeUILogic::CCloudUpgradeUILogic;
    void Task_StopDownloadFile_Ret(int stopResult, LONG handle, int index, int ok, int batch) override
    {
        stops.push_back({stopResult, handle, index, ok});
        stopBatches.push_back(batch);
        CCloudUpgradeUILogic::Task_StopDownloadFile_Ret(stopResult, handle, index, ok, batch);
    }
    // How many entries hold one of the five places now.
    int Running() const
    {
        int n = 0;
        for (const DOWNLOADTASK& t : GetDownloadList())
            if (t.nSameFileLink < 0 && t.lDownloadHandle > 0
                && (t.nState == DOWNLOADTASK::STATE_DOWNLOADING || t.nState == DOWNLOADTASK::STATE_REQUESTED))
                ++n;
        return n;
    }
    std::vector<StopDownloadResult> stops;
    std::vector<int> stopBatches;
};

class CloudScheduler : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        page = std::make_shared<RecordingCloudPage>();
        ui = std::make_shared<TracingScheduler>(page, std::weak_ptr<IPageHost>(), CloudUpgradeWaits{});
        ui->Init();
    }
    void TearDown() override
    {
        QXNet_Cleanup();
        ui.reset();
    }
    // A service offering n packages of size bytes named p0.bin ...
    void OpenService(int n, size_t size)
    {
        Json::Value offers(Json::arrayValue);
        for (int i = 0; i < n; ++i) {
            const std::string name = "p" + std::to_string(i) + ".bin";
            packages.Write(name, std::string(size, static_cast<char>('a' + i)));
            Json::Value o;
            o["sn"] = "SN" + std::to_string(i);
            o["version"] = "2";
            o["file"] = name;
            offers.append(o);
        }
        Json::Value catalogue;
        catalogue["offers"] = offers;
        service = std::make_unique<Service>(qxwire::ToText(catalogue), packages.path);
        ASSERT_TRUE(service->started);
    }
    void Throttle(const std::string& file, int bytesPerSec)
    {
        service->Cmd(R"({"cmd":"packageScript","file":")" + file + R"(","bytesPerSec":)" + std::to_string(bytesPerSec)
                     + "}");
    }
    std::string Url(int i) const { return service->svc.BaseUrl() + "/p" + std::to_string(i) + ".bin"; }
    std::string Save(int i) const { return saves.path + "/p" + std::to_string(i) + ".bin"; }
    void Add(int row, int package, const char* mac = nullptr)
    {
        const std::string m = mac ? mac : "aa:bb:cc:00:00:0" + std::to_string(row);
        ui->AddDownloadTask("127.0.0.1", m.c_str(), row, Save(package), Url(package));
    }
    const DOWNLOADTASK& Entry(int i) const { return ui->GetDownloadList()[static_cast<size_t>(i)]; }
    bool Pump(const std::function<bool()>& done, int ms = 30000)
    {
        return cloudtest::Pump(
            main,
            [&] {
                peak = std::max(peak, ui->Running());
                return done();
            },
            ms);
    }
    // Waits until entry i holds a real handle (its first report arrived).
    bool WaitHandle(int i)
    {
        return Pump([&] { return Entry(i).lDownloadHandle > 1; });
    }
    bool Ended() const { return !page->ends.empty() && page->ends.back() && ui->IsDownloading() == 0; }

    TestLoop main{ML_MAIN, 2};
    TestLoop helper{ML_HELPER, 1};
    TestLoop sdk{ML_SDK, 1};
    TempDir packages, saves;
    std::unique_ptr<Service> service;
    std::shared_ptr<RecordingCloudPage> page;
    std::shared_ptr<TracingScheduler> ui;
    int peak = 0;
};

} // namespace

// Seven downloads, two of them sharing a file: at most five at once, the shared file
// fetched once, both its rows complete, and the batch ends.
TEST_F(CloudScheduler, SevenDownloadsFiveAtATime)
{
    OpenService(6, 96 * 1024);
    Throttle("*", 192 * 1024);
    Add(0, 0);
    Add(1, 0); // the same file as row 0
    for (int row = 2; row < 7; ++row)
        Add(row, row - 1);
    ui->LinkSameFileDownloads();
    EXPECT_EQ(Entry(1).nSameFileLink, 0);
    ui->StartAllDownloads();
    EXPECT_EQ(ui->Running(), 5);
    EXPECT_EQ(Entry(6).nState, DOWNLOADTASK::STATE_WAITING);
    EXPECT_EQ(ui->IsDownloading(), 1);
    ASSERT_TRUE(Pump([&] { return Ended(); }));
    EXPECT_EQ(peak, 5);
    for (int row = 0; row < 7; ++row) {
        EXPECT_EQ(page->results[row], std::vector<bool>{true}) << row;
        EXPECT_EQ(Entry(row).nState, DOWNLOADTASK::STATE_ENDED);
        EXPECT_EQ(Entry(row).nOk, 1);
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(Exists(Save(i))) << i;
    }
    EXPECT_TRUE(page->downloading.count(1)) << "the follower shows its leader's progress";
    EXPECT_EQ(page->sorts, std::vector<bool>{true});
    ASSERT_TRUE(searchtest::WaitUntil([&] { return service->Log("package").size() == 6; }, 10000));
    int shared = 0;
    for (const Json::Value& e : service->Log("package"))
        shared += e["file"].asString() == "p0.bin";
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(ui->GetWorker()->HeldDownloadUsers(), 0u);
}

// Four rows of one package: each links to the one before, yet all follow the one
// download, show its progress and end complete with it, and the batch ends.
TEST_F(CloudScheduler, ARowLinkedToAFollowerEndsWithTheDownload)
{
    OpenService(1, 96 * 1024);
    Throttle("*", 192 * 1024);
    for (int row = 0; row < 4; ++row)
        Add(row, 0);
    ui->LinkSameFileDownloads();
    EXPECT_EQ(Entry(2).nSameFileLink, 1);
    EXPECT_EQ(Entry(3).nSameFileLink, 2);
    ui->StartAllDownloads();
    ASSERT_TRUE(Pump([&] { return Ended(); })) << "a row waiting on a follower kept the batch running";
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(page->results[row], std::vector<bool>{true}) << row;
        EXPECT_EQ(Entry(row).nOk, 1) << row;
    }
    EXPECT_TRUE(page->downloading.count(3)) << "the last row shows the download's progress";
    ASSERT_TRUE(searchtest::WaitUntil([&] { return service->Log("package").size() == 1; }, 10000));
}

// Links: the last earlier entry not ended with the same path in any letter case; ended
// entries and entries already under way are passed over.
TEST_F(CloudScheduler, SameFileLinks)
{
    const char* paths[] = {"/d/A.bin", "/d/a.BIN", "/d/b.bin", "/d/a.bin", "/d/b.bin"};
    for (int i = 0; i < 5; ++i)
        ui->AddDownloadTask("ip", "mac", i, paths[i], "http://127.0.0.1:1/x");
    ui->LinkSameFileDownloads();
    const int want[] = {-1, 0, -1, 1, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Entry(i).nSameFileLink, want[i]) << i;
    }
}

// An existing file ends complete at once, without a job; an empty list ends at once.
TEST_F(CloudScheduler, ExistingFileAndEmptyList)
{
    ui->StartAllDownloads();
    EXPECT_EQ(page->ends, std::vector<bool>{true});
    OpenService(1, 1024);
    saves.Write("p0.bin", "already here");
    Add(0, 0);
    ui->StartAllDownloads();
    EXPECT_EQ(page->results[0], std::vector<bool>{true});
    EXPECT_EQ(page->ends, (std::vector<bool>{true, true}));
    RunQueued(main.Loop());
    EXPECT_TRUE(service->Log("package").empty());
}

// Reports by state, on a download under way (slow, so only the reports the test sends
// decide): 2 nothing; 4 the disk-space message, a stop job with ok 0, the entry failed, the
// waiting entry started; an unknown state with no file fails (ok 0), with the file in
// place completes; a stop result of 0 still starts the next.
TEST_F(CloudScheduler, ReportTable)
{
    OpenService(7, 256 * 1024);
    Throttle("*", 2048);
    struct Case {
        const char* name;
        int state;
        bool fileInPlace;
        int ok; // the entry's end
        bool stopJob; // ended through a stop job (else at once)
        bool attention; // the disk-space message
    };
    const Case cases[] = {
        {"disk full", EM_CLOUD_DOWNLOAD_NO_SPACE, false, 0, true, true},
        {"unknown, no file", 5, false, 0, false, false},
        {"unknown, file in place", 9, true, 1, false, false},
        {"finished", EM_CLOUD_DOWNLOAD_FINISHED, false, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui->ClearDownVecTask();
        for (int row = 0; row < 7; ++row)
            Add(row, row);
        ui->StartAllDownloads();
        ASSERT_TRUE(WaitHandle(0));
        const LONG handle = Entry(0).lDownloadHandle;
        const int batch = ui->GetDownloadBatch();
        *page = RecordingCloudPage();
        ui->stops.clear();
        const int before = Entry(0).nState;
        ui->Task_DownLoadCallBack_Ret(handle, EM_CLOUD_DOWNLOAD_NOTHING, 50, 0, nullptr, batch);
        EXPECT_EQ(Entry(0).nState, before);
        EXPECT_TRUE(page->results.empty());
        if (c.fileInPlace)
            saves.Write("p0.bin", "complete");
        ui->Task_DownLoadCallBack_Ret(handle, static_cast<tagemCloudDownloadState>(c.state), 0, 0, nullptr, batch);
        EXPECT_EQ(page->attentions.size(), c.attention ? 1u : 0u);
        if (c.attention) {
            EXPECT_EQ(page->attentions[0], L"insufficient download path diskspace.");
        }
        ASSERT_TRUE(Pump([&] { return Entry(0).nState == DOWNLOADTASK::STATE_ENDED; }));
        EXPECT_EQ(Entry(0).nOk, c.ok);
        EXPECT_EQ(page->results[0], std::vector<bool>{c.ok != 0});
        // The sixth entry starts in the freed place.
        ASSERT_TRUE(Pump([&] { return Entry(5).nState != DOWNLOADTASK::STATE_WAITING; }));
        EXPECT_EQ(Entry(6).nState, DOWNLOADTASK::STATE_WAITING);
        RunQueued(main.Loop());
        EXPECT_EQ(std::count(ui->stopBatches.begin(), ui->stopBatches.end(), batch), c.stopJob ? 1 : 0);
        if (!c.fileInPlace && c.state != EM_CLOUD_DOWNLOAD_FINISHED) {
            EXPECT_FALSE(Exists(Save(0)));
        }
        unlink(Save(0).c_str());
    }
    // A stop result of 0 ends the entry and still starts the next.
    ui->ClearDownVecTask();
    for (int row = 0; row < 7; ++row)
        Add(row, row);
    ui->StartAllDownloads();
    ASSERT_TRUE(WaitHandle(1));
    // (A stop that answers 0 has released its download; this one is stopped by hand.)
    const LONG handle1 = Entry(1).lDownloadHandle;
    ui->Task_StopDownloadFile_Ret(0, handle1, 1, 0, ui->GetDownloadBatch());
    ui->GetWorker()->StopDownloadAndRelease(handle1);
    EXPECT_EQ(Entry(1).nState, DOWNLOADTASK::STATE_ENDED);
    EXPECT_EQ(Entry(5).nState, DOWNLOADTASK::STATE_REQUESTED);
    ui->ClearDownVecTask();
    ASSERT_TRUE(Pump([&] { return ui->GetWorker()->HeldDownloadUsers() == 0; }));
}

// A broken transfer and a start without handle end failed with nothing on disk, and the
// batch ends.
TEST_F(CloudScheduler, BrokenAndUnstartableDownloads)
{
    OpenService(2, 200 * 1000);
    service->Cmd(R"({"cmd":"packageScript","file":"p0.bin","breakAfter":50000})");
    Add(0, 0);
    ui->AddDownloadTask("127.0.0.1", "aa:bb", 1, Save(1), "ftp://127.0.0.1/p1.bin");
    ui->StartAllDownloads();
    ASSERT_TRUE(Pump([&] { return Ended(); }));
    EXPECT_EQ(page->results[0], std::vector<bool>{false});
    EXPECT_EQ(page->results[1], std::vector<bool>{false});
    EXPECT_FALSE(Exists(Save(0)));
    EXPECT_FALSE(Exists(Save(1)));
    EXPECT_EQ(ui->GetWorker()->HeldDownloadUsers(), 0u);
}

// The user's stop of all: waiting entries end failed at once, running ones through their
// stops; reports after the stop change nothing; nothing is left on disk; the batch ends.
TEST_F(CloudScheduler, StopAllWithWaitingEntries)
{
    OpenService(7, 256 * 1024);
    Throttle("*", 4096);
    for (int row = 0; row < 7; ++row)
        Add(row, row);
    ui->StartAllDownloads();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(WaitHandle(i));
    }
    ui->BatchStopDownload();
    EXPECT_EQ(page->ends.back(), false);
    EXPECT_EQ(page->results[5], std::vector<bool>{false});
    EXPECT_EQ(page->results[6], std::vector<bool>{false});
    const int batch = ui->GetDownloadBatch();
    ui->Task_DownLoadCallBack_Ret(Entry(0).lDownloadHandle, EM_CLOUD_DOWNLOAD_PROGRESS, 77, 0, nullptr, batch);
    EXPECT_TRUE(page->progress[0].empty() || page->progress[0].back() != 77);
    ASSERT_TRUE(Pump([&] { return Ended(); }));
    for (int row = 0; row < 7; ++row) {
        EXPECT_EQ(page->results[row], std::vector<bool>{false}) << row;
        EXPECT_FALSE(Exists(Save(row))) << row;
    }
    EXPECT_EQ(ui->IsStoppingDownload(), 0);
    EXPECT_EQ(ui->GetWorker()->HeldDownloadUsers(), 0u);
}

// One device's stop by its MAC in any letter case; entries without handle are passed over.
TEST_F(CloudScheduler, StopSingleByMac)
{
    OpenService(3, 256 * 1024);
    Throttle("*", 4096);
    Add(0, 0, "aa:bb:cc:00:00:0a");
    Add(1, 1, "aa:bb:cc:00:00:0b");
    ui->StartAllDownloads();
    ASSERT_TRUE(WaitHandle(1));
    ui->StopSingleDownload("ignored", "AA:BB:CC:00:00:0B");
    ASSERT_TRUE(Pump([&] { return Entry(1).nState == DOWNLOADTASK::STATE_ENDED; }));
    EXPECT_EQ(Entry(1).nOk, 0);
    EXPECT_NE(Entry(0).nState, DOWNLOADTASK::STATE_ENDED);
    EXPECT_EQ(page->results[1], std::vector<bool>{false});
    EXPECT_FALSE(Exists(Save(1)));
    ui->BatchStopDownload();
    ASSERT_TRUE(Pump([&] { return Ended(); }));
}

// A follower's own stop ends that row alone: the shared download goes on for its leader.
TEST_F(CloudScheduler, StopSingleFollowerKeepsTheSharedDownload)
{
    OpenService(1, 256 * 1024);
    Throttle("*", 8192);
    Add(0, 0, "aa:bb:cc:00:00:0a");
    Add(1, 0, "aa:bb:cc:00:00:0b");
    ui->LinkSameFileDownloads();
    ui->StartAllDownloads();
    ASSERT_TRUE(Pump([&] { return Entry(1).nState == DOWNLOADTASK::STATE_DOWNLOADING; }));
    const LONG shared = Entry(0).lDownloadHandle;
    EXPECT_EQ(Entry(1).lDownloadHandle, shared);
    ui->StopSingleDownload("", "AA:BB:CC:00:00:0B");
    EXPECT_EQ(Entry(1).nState, DOWNLOADTASK::STATE_ENDED);
    EXPECT_EQ(page->results[1], std::vector<bool>{false});
    const size_t reports = page->progress[0].size();
    ASSERT_TRUE(Pump([&] { return page->progress[0].size() > reports; }));
    EXPECT_EQ(Entry(0).nState, DOWNLOADTASK::STATE_DOWNLOADING);
    EXPECT_TRUE(ui->stops.empty());
    ui->BatchStopDownload();
    ASSERT_TRUE(Pump([&] { return Ended(); }));
    EXPECT_EQ(page->results[0], std::vector<bool>{false});
}

// Results of an emptied list reach no entry of the next batch at the same index: its stops
// (posted with ok 1) and late starts only clean up.
TEST_F(CloudScheduler, OlderBatchResultsChangeNothing)
{
    OpenService(4, 256 * 1024);
    Throttle("*", 4096);
    Add(0, 0);
    Add(1, 1);
    ui->StartAllDownloads();
    ASSERT_TRUE(WaitHandle(0));
    // Entry 1 may still be requested (handle 1): its start's result comes after the clear.
    ui->ClearDownVecTask();
    Add(0, 2);
    Add(1, 3);
    const int batch = ui->GetDownloadBatch();
    ASSERT_TRUE(Pump([&] { return ui->stops.size() >= 2 && ui->GetWorker()->HeldDownloadUsers() == 0; }));
    for (int b : ui->stopBatches) {
        EXPECT_NE(b, batch);
    }
    RunQueued(main.Loop());
    EXPECT_TRUE(page->results.empty()) << "a result of the old batch showed on a new row";
    EXPECT_EQ(Entry(0).nState, DOWNLOADTASK::STATE_WAITING);
    EXPECT_EQ(Entry(1).nState, DOWNLOADTASK::STATE_WAITING);
    EXPECT_FALSE(Exists(Save(0)));
    EXPECT_FALSE(Exists(Save(1)));
    // The new batch runs as usual.
    Throttle("*", 0);
    ui->StartAllDownloads();
    ASSERT_TRUE(Pump([&] { return Ended(); }));
    EXPECT_EQ(page->results[0], std::vector<bool>{true});
    EXPECT_EQ(page->results[1], std::vector<bool>{true});
}

// A row's own start does nothing while five run.
TEST_F(CloudScheduler, RowStartWaitsForAPlace)
{
    OpenService(6, 256 * 1024);
    Throttle("*", 4096);
    for (int row = 0; row < 6; ++row)
        Add(row, row);
    for (int row = 0; row < 6; ++row)
        ui->StartRowDownload(row);
    EXPECT_EQ(ui->Running(), 5);
    EXPECT_EQ(Entry(5).nState, DOWNLOADTASK::STATE_WAITING);
    ui->BatchStopDownload();
    ASSERT_TRUE(Pump([&] { return Ended(); }));
}

// Check forwarding: the request block is the job's own copy; a queued check sees the
// stop-check flag; a remote check's result comes back with its row.
TEST_F(CloudScheduler, CheckForwarding)
{
    emutest::Fleet fleet(2, {"IPC", "IPC"});
    ASSERT_TRUE(fleet.started);
    Service svc(R"({"offers":[{"serial":"From File","running":"1.0","version":"2.0","file":"f.bin"},
                              {"sn":"CAM-1","version":"3.0","file":"c.bin"}]})");
    {
        auto block = std::make_unique<tagNET_IN_CLOUD_UPGRADER_CHECK>();
        std::memset(block.get(), 0, sizeof *block);
        std::strcpy(block->Serial, "From File");
        std::strcpy(block->SWVersion, "1.0");
        std::strcpy(block->SN, "FILE-SN");
        ui->CloudUpgradeCheck(fleet.Ip(0), 37777, "admin", "admin123", fleet.Mac(0), block.get(), "FILE-SN", 0);
        std::memset(block.get(), 0x55, sizeof *block); // the caller's block is gone
    }
    ASSERT_TRUE(Pump([&] { return page->checks.size() == 1; }));
    EXPECT_EQ(page->checks[0].result, 1);
    EXPECT_EQ(page->checks[0].answer->HasNewVersion, 1);
    EXPECT_EQ(Field(page->checks[0].request->Serial, 256), "From File");
    EXPECT_EQ(page->checks[0].mac, fleet.Mac(0));

    // The first check is waiting for the service when the flag is set: the queued second
    // one stops without a login.
    const std::string serial1 = fleet.emu.Device(1)["serial"].asString();
    svc.Cmd(R"({"cmd":"script","sn":")" + serial1 + R"(","lateMs":800})");
    ui->CloudUpgradeCheck(fleet.Ip(1), 37777, "admin", "admin123", fleet.Mac(1), nullptr, serial1, 0);
    ui->CloudUpgradeCheck(fleet.Ip(0), 37777, "admin", "admin123", fleet.Mac(0), nullptr,
                          fleet.emu.Device(0)["serial"].asString(), 0);
    ASSERT_TRUE(searchtest::WaitUntil([&] { return !fleet.emu.Calls("logout", 1).empty(); }));
    ui->SetStopCheck(1);
    ASSERT_TRUE(Pump([&] { return page->checks.size() == 3; }));
    EXPECT_EQ(page->checks[1].mac, fleet.Mac(1));
    EXPECT_NE(page->checks[1].code, 11);
    EXPECT_EQ(page->checks[2].mac, fleet.Mac(0));
    EXPECT_EQ(page->checks[2].code, 11);
    EXPECT_TRUE(fleet.emu.Calls("login", 0).empty());
    ui->SetStopCheck(0);

    strudevice cam;
    std::memset(&cam, 0, sizeof cam);
    std::strcpy(cam.SN, "CAM-1");
    std::strcpy(cam.SWVersion, "1.0");
    ui->RemoteUpgraderCheck(&cam, "REC-MAC", 7);
    std::strcpy(cam.SN, "CHANGED");
    ASSERT_TRUE(Pump([&] { return page->remotes.size() == 1; }));
    EXPECT_EQ(page->remotes[0].row, 7);
    EXPECT_EQ(page->remotes[0].sn, "CAM-1");
    EXPECT_EQ(page->remotes[0].recorderMac, "REC-MAC");
    EXPECT_EQ(page->remotes[0].result, 1);
    EXPECT_EQ(page->remotes[0].answer->HasNewVersion, 1);
}
