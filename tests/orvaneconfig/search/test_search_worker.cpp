// The search worker against an emulated fleet, with a list logic that records what the
// worker hands it.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkInterface>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "card_namespace.h"
#include "../../emulator/emu_fixture.h"
#include "search/DeviceListUILogic.h"
#include "search/SearchDevLogic.h"
#include "search_test_util.h"

using namespace searchtest;

namespace {

// Stands in for the list logic the worker reports to. Each callback the worker posts back to loop
// 1 is stored, either under mu or in an atomic counter, so the test thread can wait on a counter
// and then read what was recorded.
class RecordingList : public CDeviceListUILogic {
public:
    // No screens object is handed to the base. The tests read what the overrides record instead of
    // anything a screen would show.
    RecordingList() : CDeviceListUILogic(nullptr) {}

    // Called once for each device a search finds. Devices are kept in order of arrival, duplicates
    // included, so CountByIp can later show an address that answered twice.
    void Task_InsertDevice(DEVICE_INFO_PTR d) override
    {
        std::lock_guard<std::mutex> l(mu);
        inserted.push_back(d);
    }
    // Receives the device found by a manual add. In ManualAddSearchesOneAddressOnlyInRangeMode
    // this list stays empty in card mode and holds exactly one record in range mode.
    void SortAddDevice(DEVICE_INFO_PTR d) override
    {
        std::lock_guard<std::mutex> l(mu);
        manual.push_back(d);
    }
    // The counter is stepped after the flag is stored, and both are atomics. A waiter that sees
    // searchDone rise therefore also sees this search's broadcastFailed.
    void Task_StartSearch_Ret(bool failed) override
    {
        broadcastFailed = failed;
        ++searchDone;
    }
    // The address and the counter change under the same lock. A test that waits for manualDone
    // then reads the address of that same add.
    void Task_StartSearch_ManulAdd_Ret(std::string address) override
    {
        std::lock_guard<std::mutex> l(mu);
        manualDoneAddress = address;
        ++manualDone;
    }
    // Keeps the arguments exactly as the worker passes them back.
    // RefreshOfKeptDevicesBeforeASearch checks that they match what was posted and that the kept
    // records are the same objects.
    void Task_PreStartSearch_Ret(SF_SEARCHTYPE mode, int count, std::string start,
                                 std::vector<DEVICE_INFO_PTR> kept) override
    {
        std::lock_guard<std::mutex> l(mu);
        preArgs = {int(mode), count};
        preStart = start;
        preKept = kept;
        ++preDone;
    }
    // stopArgs is written before stopDone is stepped. Waiting for stopDone == 1 therefore makes
    // the pair readable on the test thread.
    void Task_StopSearch_Ret(int refilter, int page) override
    {
        stopArgs = {refilter, page};
        ++stopDone;
    }

    // Groups the inserted records by szIP. The map's size gives the number of distinct addresses,
    // and any value above 1 marks an address reported more than once.
    std::map<std::string, int> CountByIp()
    {
        std::lock_guard<std::mutex> l(mu);
        std::map<std::string, int> m;
        for (auto& d : inserted)
            ++m[d->stuSearchInfo.szIP];
        return m;
    }
    size_t InsertedCount()
    {
        std::lock_guard<std::mutex> l(mu);
        return inserted.size();
    }

    std::mutex mu;
    std::vector<DEVICE_INFO_PTR> inserted, manual, preKept;
    std::pair<int, int> preArgs{-1, -1}, stopArgs{-1, -1};
    std::string preStart, manualDoneAddress;
    std::atomic<int> searchDone{0}, manualDone{0}, preDone{0}, stopDone{0};
    // Starts out true. A search that never reports success leaves it true, and
    // EXPECT_FALSE(list->broadcastFailed) then fails.
    std::atomic<bool> broadcastFailed{true};
};

class SearchWorkerTest : public ::testing::Test {
protected:
    // Init runs before GetSearchLogic is read, so worker is the search logic of the list that has
    // already been initialised.
    void SetUp() override
    {
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        list = std::make_shared<RecordingList>();
        list->Init();
        worker = list->GetSearchLogic();
    }
    // The worker is released before the list that owns it. QXNet_Cleanup runs only after both are
    // gone.
    void TearDown() override
    {
        worker.reset();
        list.reset();
        QXNet_Cleanup();
    }
    // Reads searchDone before posting, so the wait is for this search's report and not an earlier
    // one. The test thread stays blocked until the worker's Task_StartSearch_Ret has run on loop
    // 1.
    void StartSearch(SF_SEARCHTYPE mode, int count, const std::string& start)
    {
        int before = list->searchDone;
        SF_POST_TASK(ML_SDK, &CSearchDevLogic::Task_StartSearch, "test", worker, mode, count, start);
        ASSERT_TRUE(WaitUntil([&] { return list->searchDone > before; }));
    }

    // Loop 1 runs on a worker thread here: the recording list takes its own lock.
    TestLoop ui{ML_MAIN, 1};
    // One thread runs the SDK loop. Task_StartSearch, Task_StopSearch and the manual-add tasks are
    // posted here.
    TestLoop sdk{ML_SDK, 1};
    std::shared_ptr<RecordingList> list;
    std::shared_ptr<CSearchDevLogic> worker;
};

// Range counts against a fleet of 512 devices on consecutive addresses: every address
// of the range answers exactly once, the address after the range is never probed.
TEST_F(SearchWorkerTest, RangeBatchesCoverExactlyTheRange)
{
    // The fleet sits on 512 consecutive addresses. This gives every count tested below a device at
    // each address of the range, plus one just past it.
    emutest::Fleet fleet(512, {"IPC"});
    ASSERT_TRUE(fleet.started);
    const std::vector<std::string> ips = fleet.Ips();
    ASSERT_EQ(ips.size(), 512u);
    const std::string base = ips[0];
    // Every address must answer, however slow the machine: 512 emulated devices on a loaded
    // one may take longer than the program's wait. A batch still ends on its last answer.
    worker->SetBatchWaitMs(60000);
    // These are batch counts per range size. 255 addresses fit in one batch, 256 need a second,
    // and 510 still fill only two. A count of 0 makes no batch at all.
    struct Case {
        int count;
        int batches;
    } cases[] = {{0, 0}, {255, 1}, {256, 2}, {510, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count));
        EXPECT_EQ(CSearchDevLogic::BatchCount(c.count), c.batches);
        // The emulator log is cleared per case, so that the check for a probe at index c.count
        // sees only this search.
        fleet.emu.ClearLog();
        {
            std::lock_guard<std::mutex> l(list->mu);
            list->inserted.clear();
        }
        StartSearch(SF_SEARCH_IPRANGE, c.count, base);
        EXPECT_FALSE(list->broadcastFailed);
        auto byIp = list->CountByIp();
        // Together with the per-address check below, this proves that each address in the range
        // answered once and that nothing outside it was listed.
        EXPECT_EQ(byIp.size(), size_t(c.count));
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(byIp[ips[size_t(i)]], 1) << ips[size_t(i)];
        // ips[count] is the first address after the range. For count 0 this is the base address
        // itself, which must not be probed.
        EXPECT_TRUE(fleet.emu.Calls("search", c.count).empty()) << "probe beyond the range";
        // Range answers carry source 0. In NetworkCardSearchStaysOpenUntilStopped, card answers
        // carry 1. None of these records is marked as manually added.
        for (auto& d : list->inserted) {
            EXPECT_EQ(d->nSearchSource, 0);
            EXPECT_EQ(d->bManualAdd, 0);
        }
    }
}

// Two batches whose addresses mostly stay silent each wait the full time; run side by
// side, the search takes about one wait time, not two.
TEST_F(SearchWorkerTest, BatchesRunSideBySide)
{
    // 510 addresses make two batches, and only the first two addresses answer. Each batch waits
    // out its roughly 5 s, so running side by side gives about 5 s, while one after another would
    // give about 10 s. The bounds 4500 and 8000 tell the two apart.
    emutest::Fleet fleet(2, {"NVR"});
    ASSERT_TRUE(fleet.started);
    auto t0 = std::chrono::steady_clock::now();
    StartSearch(SF_SEARCH_IPRANGE, 510, fleet.Ip(0));
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(list->CountByIp().size(), 2u);
    EXPECT_GE(ms, 4500.0);
    EXPECT_LT(ms, 8000.0) << "batches ran one after another";
}

// Each search steps the number its answers carry.
TEST_F(SearchWorkerTest, AnswersCarryTheNumberOfTheirSearch)
{
    emutest::Fleet fleet(3, {"IPC"});
    ASSERT_TRUE(fleet.started);
    // The search number starts at 0, as the manual-add test shows. Each range search steps it by
    // one, and every answer of that search carries the new value.
    for (int n = 1; n <= 2; ++n) {
        {
            std::lock_guard<std::mutex> l(list->mu);
            list->inserted.clear();
        }
        StartSearch(SF_SEARCH_IPRANGE, 3, fleet.Ip(0));
        EXPECT_EQ(worker->GetSearchNo(), n);
        ASSERT_EQ(list->InsertedCount(), 3u);
        for (auto& d : list->inserted)
            EXPECT_EQ(d->bySearchNo, n);
    }
}

// Network-card search over the machine's own addresses; on this host the probes stay on
// loopback (the library's default), so the emulated fleet answers.
TEST_F(SearchWorkerTest, NetworkCardSearchStaysOpenUntilStopped)
{
    RUN_WHERE_A_CARD_ADDRESS_IS();
    ASSERT_EQ(getenv("QXSDK_REAL_NIC"), nullptr);
    emutest::Fleet fleet(4, {"IPC", "SD-v6"});
    ASSERT_TRUE(fleet.started);
    StartSearch(SF_SEARCH_NIC, 0, "");
    // A card search is still open after it has reported, unlike a range search. It only closes
    // through Task_StopSearch.
    EXPECT_GT(worker->OpenSearchCount(), 0u);
    // Four devices, two of them answering for IPv6 too.
    ASSERT_TRUE(WaitUntil([&] { return list->InsertedCount() >= 6; }, 10000));
    {
        std::lock_guard<std::mutex> l(list->mu);
        for (auto& d : list->inserted) {
            EXPECT_EQ(d->nSearchSource, 1);
            EXPECT_NE(d->stuSearchInfo.szLocalIP[0], '\0');
        }
    }
    // The arguments 1 and 6 have no meaning to the worker here. The test only checks that
    // Task_StopSearch_Ret receives them back unchanged.
    SF_POST_TASK(ML_SDK, &CSearchDevLogic::Task_StopSearch, "test", worker, 1, 6);
    ASSERT_TRUE(WaitUntil([&] { return list->stopDone == 1; }));
    EXPECT_EQ(list->stopArgs, std::make_pair(1, 6));
    EXPECT_EQ(worker->OpenSearchCount(), 0u);
    // Closed: a device coming on line now is not reported.
    size_t before = list->InsertedCount();
    // Taking device 0 off line and back on would trigger a fresh answer if the card search were
    // still listening.
    fleet.emu.SetOnline(0, false);
    fleet.emu.SetOnline(0, true);
    // Gives such a late answer time to arrive before the count is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(list->InsertedCount(), before);
}

// A search with no mode, and a range of zero addresses, must both still call Task_StartSearch_Ret.
// Otherwise the StartSearch helper would wait in vain. Neither search leaves an open search
// behind.
TEST_F(SearchWorkerTest, ModeZeroAndEmptyRangeStillReport)
{
    for (SF_SEARCHTYPE mode : {SF_SEARCH_NONE, SF_SEARCH_IPRANGE}) {
        StartSearch(mode, 0, "127.0.0.2");
        EXPECT_EQ(worker->OpenSearchCount(), 0u);
    }
    EXPECT_EQ(list->searchDone, 2);
    EXPECT_EQ(list->InsertedCount(), 0u);
}

TEST_F(SearchWorkerTest, ManualAddSearchesOneAddressOnlyInRangeMode)
{
    emutest::Fleet fleet(2, {"DVR"});
    ASSERT_TRUE(fleet.started);
    // Card mode: the add reports that it is done but finds nothing, so the manual list stays
    // empty.
    SF_POST_TASK(ML_SDK, &CSearchDevLogic::Task_StartSearch_ManulAdd, "test", worker, SF_SEARCH_NIC, 1, fleet.Ip(1));
    ASSERT_TRUE(WaitUntil([&] { return list->manualDone == 1; }));
    EXPECT_TRUE(list->manual.empty());
    SF_POST_TASK(ML_SDK, &CSearchDevLogic::Task_StartSearch_ManulAdd, "test", worker, SF_SEARCH_IPRANGE, 1,
                 fleet.Ip(1));
    ASSERT_TRUE(WaitUntil([&] { return list->manualDone == 2; }));
    EXPECT_EQ(list->manualDoneAddress, fleet.Ip(1));
    ASSERT_EQ(list->manual.size(), 1u);
    // The record is handed to SortAddDevice, not Task_InsertDevice. It keeps bySearchNo 0 and is
    // marked as manually added.
    const DEVICE_INFO& d = *list->manual[0];
    EXPECT_STREQ(d.stuSearchInfo.szIP, fleet.Ip(1).c_str());
    EXPECT_STREQ(d.stuSearchInfo.szDetailType, fleet.emu.Device(1)["model"].asCString());
    EXPECT_EQ(d.bManualAdd, 1);
    EXPECT_EQ(d.bySearchNo, 0);
    EXPECT_EQ(worker->GetSearchNo(), 0) << "a manual add does not step the search number";
    EXPECT_TRUE(list->inserted.empty());
}

// Kept devices flagged for a refresh get version and build date read again; a failed
// login empties the version and keeps the flag; unflagged devices are not logged in to.
TEST_F(SearchWorkerTest, RefreshOfKeptDevicesBeforeASearch)
{
    // Three kept devices are used. The first is flagged with the right password, the second is
    // flagged with a wrong one, and the third is unflagged. The columns give whether a login
    // should reach the emulator and whether the flag should survive.
    emutest::Fleet fleet(3, {"IPC"});
    ASSERT_TRUE(fleet.started);
    struct Case {
        int index;
        bool flag;
        const char* password;
        bool expectLogin, expectFlagAfter;
    } cases[] = {
        {0, true, "admin123", true, false},
        {1, true, "wrong-pw", true, true},
        {2, false, "admin123", false, false},
    };
    std::vector<DEVICE_INFO_PTR> kept;
    for (const Case& c : cases) {
        DevSpec s;
        std::string ip = fleet.Ip(c.index);
        s.ip = ip.c_str();
        DEVICE_INFO_PTR d = MakeDevice(s, 0);
        d->bManualAdd = 1;
        d->bRefreshVersion = c.flag;
        d->nBuildDate = 12345;
        strcpy(d->szUserName, "admin");
        strcpy(d->szPassword, c.password);
        kept.push_back(d);
    }
    fleet.emu.ClearLog();
    // Passes SF_SEARCH_BOTH, 7 and an address that no device uses. These only travel through to
    // Task_PreStartSearch_Ret. There preArgs shows the mode as 3, the integer value of
    // SF_SEARCH_BOTH.
    SF_POST_TASK(ML_SDK, &CSearchDevLogic::Task_PreStartSearch, "test", worker, SF_SEARCH_BOTH, 7,
                 std::string("10.0.0.1"), kept);
    ASSERT_TRUE(WaitUntil([&] { return list->preDone == 1; }));
    EXPECT_EQ(list->preArgs, std::make_pair(3, 7));
    EXPECT_EQ(list->preStart, "10.0.0.1");
    ASSERT_EQ(list->preKept.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        const DEVICE_INFO& d = *list->preKept[i];
        // The same shared pointers come back. The refresh therefore writes into the caller's
        // records, and kept[i] reflects the result.
        EXPECT_EQ(list->preKept[i], kept[i]) << "the kept records themselves come back";
        EXPECT_EQ(!fleet.emu.Calls("login", c.index).empty(), c.expectLogin);
        EXPECT_EQ(d.bRefreshVersion, c.expectFlagAfter);
        Json::Value dev = fleet.emu.Device(c.index);
        // A successful login replaces both the version and the build date of 12345 with the
        // emulator's values.
        if (c.flag && !c.expectFlagAfter) {
            EXPECT_STREQ(d.stuSearchInfo.szDevSoftVersion, dev["version"].asCString());
            EXPECT_EQ(d.nBuildDate, dev["buildDate"].asInt());
        } else if (c.flag) {
            EXPECT_STREQ(d.stuSearchInfo.szDevSoftVersion, "");
            EXPECT_EQ(d.nBuildDate, 0);
        } else {
            // An unflagged record keeps the version it was made with and the build date set above,
            // because no login happens.
            EXPECT_STREQ(d.stuSearchInfo.szDevSoftVersion, "2.800.0000000.5.R");
            EXPECT_EQ(d.nBuildDate, 12345);
        }
    }
}

// Answers of the address search: long user and password texts are cut to 15 bytes,
// the model comes from its own place, and unterminated texts are bounded.
TEST(SearchAnswer, IpListAnswerBecomesABoundedRecord)
{
    // With the long flag set, the long text is used and cut to 15 bytes. For example,
    // "averyveryverylongusername" becomes "averyveryverylo", and a text of exactly 15 bytes comes
    // through whole. With the flag clear, the short fields are used and the long texts are
    // ignored.
    struct Case {
        int longUser;
        const char* userText;
        int longPwd;
        const char* pwdText;
        const char* wantUser;
        const char* wantPwd;
    } cases[] = {
        {1, "averyveryverylongusername", 1, "0123456789abcdefghij", "averyveryverylo", "0123456789abcde"},
        {0, "ignored-long-user", 0, "ignored-long-password", "shortuser", "shortpw"},
        {1, "user15bytes____", 1, "p", "user15bytes____", "p"},
    };
    for (const Case& c : cases) {
        QXNET_IPLIST_ANSWER a;
        memset(&a, 0, sizeof a);
        a.iIPVersion = 4;
        strcpy(a.szIP, "127.0.0.9");
        strcpy(a.szMac, "aa:bb:cc:dd:ee:ff");
        strcpy(a.szUserName, "shortuser");
        strcpy(a.szPassWord, "shortpw");
        a.bLongUserName = c.longUser;
        strcpy(a.szLongUserName, c.userText);
        a.bLongPassword = c.longPwd;
        strcpy(a.szLongPassword, c.pwdText);
        strcpy(a.szDetailType, "Demo NVR Harbor");
        a.wHttpPort = 8080;
        // Both bytes are expected back unchanged in the record.
        a.byInitStatus = 0x82;
        a.byPwdResetWay = 5;
        memset(a.szSerialNo, 'S', sizeof a.szSerialNo);   // not terminated
        memset(a.szDeviceType, 'T', sizeof a.szDeviceType); // not terminated
        DEVICE_SEARCH_INFO r;
        CSearchDevLogic::FillFromIpListAnswer(a, r);
        EXPECT_STREQ(r.szUserName, c.wantUser);
        EXPECT_STREQ(r.szPassWord, c.wantPwd);
        EXPECT_STREQ(r.szDetailType, "Demo NVR Harbor");
        EXPECT_STREQ(r.szIP, "127.0.0.9");
        EXPECT_EQ(r.wHttpPort, 8080);
        EXPECT_EQ(r.byInitStatus, 0x82);
        EXPECT_EQ(r.byPwdResetWay, 5);
        // A field with no terminator comes out filled to one byte less than its size, ending in a
        // terminating NUL.
        EXPECT_EQ(strlen(r.szSerialNo), sizeof r.szSerialNo - 1);
        EXPECT_EQ(strlen(r.szDeviceType), sizeof r.szDeviceType - 1);
    }
}

// The first two calls have a null info and a null context. The test's wait for exactly one insert
// implies that they add nothing.
TEST(SearchAnswer, NetworkCardAnswerIsCopiedWholeAndTerminated)
{
    auto list = std::make_shared<RecordingList>();
    // Loop 1 is made here because this test has no fixture. The callback's insert is delivered
    // through it.
    TestLoop ui{ML_MAIN, 1};
    list->Init();
    DEVICE_SEARCH_INFO info;
    // Every text field is filled with 'x' and none is terminated. The record must still end up
    // with bounded, non-empty texts.
    memset(&info, 'x', sizeof info);
    info.iIPVersion = 4;
    info.nPort = 37777;
    info.byInitStatus = 1;
    CSearchDevLogic::SearchDevicesCB(1, nullptr, list->GetSearchLogic().get());
    CSearchDevLogic::SearchDevicesCB(1, &info, nullptr);
    CSearchDevLogic::SearchDevicesCB(1, &info, list->GetSearchLogic().get());
    ASSERT_TRUE(WaitUntil([&] { return list->InsertedCount() == 1; }));
    const DEVICE_INFO& d = *list->inserted[0];
    EXPECT_EQ(d.nSearchSource, 1);
    EXPECT_EQ(d.stuSearchInfo.nPort, 37777);
    EXPECT_EQ(d.stuSearchInfo.byInitStatus, 1);
    for (size_t len : {strlen(d.stuSearchInfo.szIP), strlen(d.stuSearchInfo.szMac), strlen(d.stuSearchInfo.szVendor),
                       strlen(d.stuSearchInfo.szLocalIP), strlen(d.stuSearchInfo.szDetailType)})
        EXPECT_GT(len, 0u);
    EXPECT_EQ(strlen(d.stuSearchInfo.szMac), sizeof d.stuSearchInfo.szMac - 1);
    EXPECT_EQ(strlen(d.stuSearchInfo.szLocalIP), sizeof d.stuSearchInfo.szLocalIP - 1);
}

} // namespace
