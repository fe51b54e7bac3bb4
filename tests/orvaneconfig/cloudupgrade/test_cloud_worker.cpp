// The cloud upgrade worker against the device emulator and the cloud service stand-in:
// device and remote checks with their outcomes and logs, the credentials, package
// downloads and their user records, the upgrade job, and the stop and disconnect jobs'
// logouts. Loops 2 and 3 run on their own threads; loop 1 is the test thread.
#include "CloudTestKit.h"

#include "../../emulator/emu_fixture.h"
#include "../upgrade/UpgradeTestKit.h"
#include "qxnetsdk.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

using namespace cloudtest;
using namespace LumivoBase;

namespace {

const char kPassword[] = "admin123";
const char kNewVersion[] = "7.7.7-cloud";

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A loopback listener that never answers, made the settings' service address; -1 on failure.
int ListenAsTheService()
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0
        || getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (listener >= 0)
            close(listener);
        return -1;
    }
    CConfigRegistry::Instance().CloudURL = L"http://127.0.0.1:" + std::to_wstring(ntohs(a.sin_port)) + L"/check";
    return listener;
}

class CloudWorker : public ::testing::Test {
protected:
    void SetUp() override { CConfigRegistry::Instance().nUpdateWaittime_Sec = 5; }
    void TearDown() override
    {
        QXNet_Cleanup();
        ui.reset();
    }
    void Open(int count, const Json::Value& devices = Json::Value(), CloudUpgradeWaits waits = {})
    {
        fleet = std::make_unique<emutest::Fleet>(count, std::vector<std::string>(count, "IPC"), devices);
        ASSERT_TRUE(fleet->started);
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        ui = RecordingScheduler::Make(waits);
    }
    std::string Serial(int i) { return fleet->emu.Device(i)["serial"].asString(); }
    std::string Version(int i) { return fleet->emu.Device(i)["version"].asString(); }
    size_t Calls(const char* op, int i) { return fleet->emu.Calls(op, i).size(); }
    void PostCheck(int i, const std::string& password, int port = 37777,
                   std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK> copy = nullptr)
    {
        if (!copy) {
            copy = std::make_shared<tagNET_IN_CLOUD_UPGRADER_CHECK>();
            std::memset(copy.get(), 0, sizeof *copy);
        }
        SF_POST_TASK(ML_HELPER, &CCloudUpgradeLogic::Task_CloudUpgradeCheck, "test", ui->GetWorker(), fleet->Ip(i),
                     port, std::string("admin"), password, fleet->Mac(i), copy, Serial(i),
                     static_cast<unsigned char>(0));
    }

    TestLoop main{ML_MAIN, 2};
    TestLoop helper{ML_HELPER, 1};
    TestLoop sdk{ML_SDK, 1};
    std::unique_ptr<emutest::Fleet> fleet;
    std::shared_ptr<RecordingScheduler> ui;
};

} // namespace

// MD5 as the Part defines it: RFC 1321's own examples, upper case, and no terminator written.
TEST(CloudCredentials, Md5HexUpperAndTemplatesAsText)
{
    const struct {
        const char* in;
        const char* hex;
    } md5[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    };
    for (const auto& c : md5) {
        char out[40];
        std::memset(out, 'x', sizeof out);
        MD5HexUpper(c.in, static_cast<int>(strlen(c.in)), out);
        EXPECT_EQ(std::string(out, 32), c.hex);
        EXPECT_EQ(out[32], 'x') << "a terminator was written";
    }
    // Both credentials are the service's, also for templates with format characters in
    // them, which stay text.
    const struct {
        const char* t1;
        const char* t2;
        std::string sn;
    } cases[] = {
        {cloudsvc::kDefaultTemplate1, cloudsvc::kDefaultTemplate2, "SN-ORV-0001"},
        {"X%s%n%d\\%s", "%n%s%x%s%%", "SN-FMT"},
        {"no place", "no place either", "SN-NONE"},
        {"%s", "%s", std::string(200, 'S')}, // cut to 127
    };
    for (const auto& c : cases) {
        const std::string c1 = CloudCheckCredential1(c.t1, c.sn), c2 = CloudCheckCredential2(c.t2, c.sn);
        EXPECT_EQ(c1, cloudsvc::Credential1(c.t1, c.sn)) << c.t1;
        EXPECT_EQ(c2, cloudsvc::Credential2(c.t2, c.sn)) << c.t2;
        EXPECT_LE(c1.size(), 127u);
        ASSERT_EQ(c2.size(), 32u);
        for (char ch : c2) {
            EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')) << c2;
        }
    }
    EXPECT_EQ(CloudCheckCredential1("X%s%n", "AB"), "XAB%n");
}

// Ten device checks on loop 2 with their outcomes; the device's call log and the
// service's log show who was asked what.
TEST_F(CloudWorker, CheckTable)
{
    // Long enough for a check under the thread sanitizer on a loaded machine; the late answer
    // comes well after it, and before the service's log is read below.
    CloudUpgradeWaits waits;
    waits.checkMs = 5000;
    Open(10, Json::Value(), waits);
    // Device 8 reports firmware information the check cannot have.
    ASSERT_TRUE(fleet->emu.InjectFault(8, "upgradeInfo", "error", QXNET_ERR_NOT_SUPPORTED));
    Json::Value offers(Json::arrayValue);
    auto offer = [&](const std::string& sn, const std::string& version) {
        Json::Value o;
        o["sn"] = sn;
        o["version"] = version;
        o["file"] = "pkg_" + sn + ".bin";
        offers.append(o);
    };
    for (int i : {0, 3, 4, 6, 8})
        offer(Serial(i), kNewVersion);
    offer(Serial(1), Version(1)); // already running the offered version
    Json::Value byLine;
    byLine["serial"] = "Line From File";
    byLine["running"] = "1.0.0";
    byLine["version"] = kNewVersion;
    byLine["file"] = "line.bin";
    offers.append(byLine);
    Json::Value catalogue;
    catalogue["offers"] = offers;
    Service service(qxwire::ToText(catalogue));
    ASSERT_TRUE(service.started);
    service.Cmd(R"({"cmd":"script","sn":")" + Serial(4) + R"(","lateMs":12000})");

    struct Case {
        const char* name;
        int device;
        const char* password;
        int port;
        bool fromFile, stopCheck, otherTemplate;
        int result, code, hasNew;
        bool login; // a login (and an information call and a logout) took place
        const char* serviceVerified; // "yes", "no" or nullptr (no check reached the service)
    };
    const Case cases[] = {
        {"new version", 0, kPassword, 37777, false, false, false, 1, 0, 1, true, "yes"},
        {"no new version", 1, kPassword, 37777, false, false, false, 1, 0, 0, true, "yes"},
        {"wrong password", 2, "wrong-pass", 37777, false, false, false, 0, QXNET_LOGIN_PASSWORD, 0, false, nullptr},
        {"wrong credentials", 3, kPassword, 37777, false, false, true, 0, 13, 0, true, "no"},
        {"late", 4, kPassword, 37777, false, false, false, 0, 12, 0, true, nullptr},
        {"stop-check", 5, kPassword, 37777, false, true, false, 0, 11, 0, false, nullptr},
        {"serial from a file", 6, kPassword, 37777, true, false, false, 1, 0, 1, false, "yes"},
        {"port 0", 7, kPassword, 0, false, false, false, 1, 0, 0, true, "yes"},
        {"no information", 8, kPassword, 37777, false, false, false, 0, 13, 0, true, "no"},
        {"unknown device", 9, kPassword, 37777, false, false, false, 1, 0, 0, true, "yes"},
    };
    const std::string defaultTemplate2 = cloudsvc::kDefaultTemplate2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui->checks.clear();
        ui->SetStopCheck(c.stopCheck ? 1 : 0);
        CConfigRegistry::Instance().CloudCheckTemplate2
            = QString::fromStdString(c.otherTemplate ? "other:%s" : defaultTemplate2).toStdWString();
        std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK> copy;
        if (c.fromFile) {
            copy = std::make_shared<tagNET_IN_CLOUD_UPGRADER_CHECK>();
            std::memset(copy.get(), 0, sizeof *copy);
            std::strcpy(copy->Serial, "Line From File");
            std::strcpy(copy->SWVersion, "1.0.0");
            std::strcpy(copy->SN, Serial(c.device).c_str());
            std::strcpy(copy->Tag1, "tag from file");
            copy->Vendor = 3;
        }
        PostCheck(c.device, c.password, c.port, copy);
        ASSERT_TRUE(Pump(main, [&] { return ui->checks.size() == 1; }));
        const CheckResult& r = ui->checks[0];
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.answer->HasNewVersion, c.hasNew);
        EXPECT_EQ(r.answer->AnswerSize, 2184);
        EXPECT_EQ(r.request->RequestSize, 2416);
        EXPECT_EQ(r.ip, fleet->Ip(c.device));
        EXPECT_EQ(r.mac, fleet->Mac(c.device));
        if (c.hasNew) {
            EXPECT_EQ(Field(r.answer->NewVersion, 64), kNewVersion);
            EXPECT_NE(Field(r.answer->PackageUrl, 1024).find(service.svc.BaseUrl()), std::string::npos);
        }
        EXPECT_EQ(Calls("login", c.device), c.login || std::string(c.name) == "wrong password" ? 1u : 0u);
        EXPECT_EQ(Calls("upgradeInfo", c.device), c.login ? 1u : 0u);
        EXPECT_EQ(Calls("logout", c.device), c.login ? 1u : 0u);
        EXPECT_EQ(r.login != 0, c.login);
        // The returned request: the device's fields at their offsets, the address and
        // both credentials of the serial argument.
        const char* raw = reinterpret_cast<const char*>(r.request.get());
        if (c.login && c.device != 8) {
            Json::Value dev = fleet->emu.Device(c.device);
            EXPECT_EQ(Field(raw + 1520, 64), dev["serial"].asString());
            EXPECT_EQ(Field(raw + 1584, 64), dev["version"].asString());
            EXPECT_EQ(Field(raw + 1136, 256), dev["upgradeInfo"]["serial"].asString());
            int year = 0;
            std::memcpy(&year, raw + 12, 4);
            EXPECT_EQ(year, dev["buildDate"].asInt() >> 16);
            EXPECT_EQ(Field(raw + 1072, 64), "") << "a device check never fills DevClass";
        }
        if (c.device == 8) {
            EXPECT_EQ(Field(raw + 1520, 64), "");
        }
        if (c.fromFile) {
            EXPECT_EQ(Field(raw + 1136, 256), "Line From File");
            EXPECT_EQ(Field(raw + 1648, 256), "tag from file");
            int vendor = 0;
            std::memcpy(&vendor, raw + 4, 4);
            EXPECT_EQ(vendor, 3);
        }
        if (c.login || c.fromFile) {
            EXPECT_EQ(Field(raw + 48, 1024), service.svc.CheckUrl());
            EXPECT_EQ(Field(raw + 2160, 128), cloudsvc::Credential1(cloudsvc::kDefaultTemplate1, Serial(c.device)));
            EXPECT_EQ(Field(raw + 2288, 128),
                      cloudsvc::Credential2(c.otherTemplate ? "other:%s" : defaultTemplate2, Serial(c.device)));
        }
    }
    // The service saw each check that reached it, with the credentials of the serial.
    ASSERT_TRUE(searchtest::WaitUntil([&] { return service.Log().size() >= 8; }, 10000));
    for (const Case& c : cases) {
        if (!c.serviceVerified)
            continue;
        SCOPED_TRACE(c.name);
        bool seen = false;
        for (const Json::Value& e : service.Log()) {
            if (e["credential1"].asString() != cloudsvc::Credential1(cloudsvc::kDefaultTemplate1, Serial(c.device)))
                continue;
            seen = true;
            EXPECT_EQ(e["verified"].asBool(), std::string(c.serviceVerified) == "yes");
        }
        EXPECT_TRUE(seen);
    }
    ui->SetStopCheck(0);
    CConfigRegistry::Instance().CloudCheckTemplate2 = QString(cloudsvc::kDefaultTemplate2).toStdWString();
}

// Both credentials are the same on every check of one SN.
TEST_F(CloudWorker, CredentialsRepeatForOneSerial)
{
    Open(1);
    Service service(R"({"offers":[]})");
    for (int i = 0; i < 3; ++i)
        PostCheck(0, kPassword);
    ASSERT_TRUE(Pump(main, [&] { return ui->checks.size() == 3; }));
    std::vector<Json::Value> log = service.Log();
    ASSERT_EQ(log.size(), 3u);
    for (const Json::Value& e : log) {
        EXPECT_EQ(e["credential1"], log[0]["credential1"]);
        EXPECT_EQ(e["credential2"], log[0]["credential2"]);
        EXPECT_TRUE(e["verified"].asBool());
    }
}

// The login of a check is closed before the check is sent: when the check's connection
// arrives at a listener of our own, the device has already seen the logout.
TEST_F(CloudWorker, LogoutBeforeTheCheck)
{
    CloudUpgradeWaits waits;
    waits.checkMs = 3000;
    Open(1, Json::Value(), waits);
    const int listener = ListenAsTheService();
    ASSERT_GE(listener, 0);
    PostCheck(0, kPassword);
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1);
    const int conn = accept(listener, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    EXPECT_EQ(Calls("upgradeInfo", 0), 1u);
    EXPECT_EQ(Calls("logout", 0), 1u);
    close(conn);
    close(listener);
    ASSERT_TRUE(Pump(main, [&] { return ui->checks.size() == 1; }));
    EXPECT_EQ(ui->checks[0].result, 0);
}

// A remote device's check: no login, build time 2000-01-01 01:01:01, the record's texts
// as DevClass, Serial, Language, SN and version, credentials of its SN; a service that
// never answers ends it after the remote wait, not the device check's.
TEST_F(CloudWorker, RemoteCheck)
{
    CloudUpgradeWaits waits;
    waits.checkMs = 60000;
    waits.remoteCheckMs = 3000;
    Open(1, Json::Value(), waits);
    Service service(R"({"offers":[{"sn":"CAM-SN-7","version":"9.9.9","file":"cam.bin"}]})");
    auto device = std::make_shared<strudevice>();
    std::memset(device.get(), 0, sizeof *device);
    std::strcpy(device->Type, "IPC");
    std::strcpy(device->DetailType, "Invented Cam 7");
    std::strcpy(device->Tag2, "English");
    std::strcpy(device->SN, "CAM-SN-7");
    std::strcpy(device->SWVersion, "1.2.3");
    SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_RemoteUpgraderCheck, "test", ui->GetWorker(), device,
                 std::string("AA:BB:CC:00:00:01"), 4);
    ASSERT_TRUE(Pump(main, [&] { return ui->remotes.size() == 1; }));
    EXPECT_EQ(ui->remotes[0].result, 1);
    EXPECT_EQ(ui->remotes[0].sn, "CAM-SN-7");
    EXPECT_EQ(ui->remotes[0].recorderMac, "AA:BB:CC:00:00:01");
    EXPECT_EQ(ui->remotes[0].row, 4);
    EXPECT_EQ(ui->remotes[0].answer->HasNewVersion, 1);
    std::vector<Json::Value> log = service.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["serial"].asString(), "Invented Cam 7");
    EXPECT_EQ(log[0]["version"].asString(), "1.2.3");
    EXPECT_TRUE(log[0]["verified"].asBool());
    EXPECT_EQ(fleet->emu.Log()["entries"].size(), 0u) << "a remote check asks no device";

    // What goes on the wire, read by a listener of our own that never answers.
    const int listener = ListenAsTheService();
    ASSERT_GE(listener, 0);
    const auto began = std::chrono::steady_clock::now();
    SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_RemoteUpgraderCheck, "test", ui->GetWorker(), device,
                 std::string("AA:BB:CC:00:00:01"), 5);
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1);
    const int conn = accept(listener, nullptr, nullptr);
    std::string request;
    char buf[4096];
    while (request.find("\"credential2\"") == std::string::npos || request.back() != '}') {
        pollfd q{conn, POLLIN, 0};
        if (poll(&q, 1, 5000) != 1)
            break;
        const ssize_t n = read(conn, buf, sizeof buf);
        if (n <= 0)
            break;
        request.append(buf, static_cast<size_t>(n));
    }
    ASSERT_TRUE(Pump(
        main, [&] { return ui->remotes.size() == 2; }, 40000));
    const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    close(conn);
    close(listener);
    EXPECT_EQ(ui->remotes[1].result, 0);
    EXPECT_GE(waited, 2900.0);
    EXPECT_LT(waited, 30000.0) << "the remote check waited the device check's time";
    const size_t body = request.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << request;
    const Json::Value j = ParseJson(request.substr(body + 4));
    EXPECT_EQ(j["buildTime"]["year"].asInt(), 2000);
    for (const char* k : {"month", "day", "hour", "minute", "second"}) {
        EXPECT_EQ(j["buildTime"][k].asInt(), 1) << k;
    }
    EXPECT_EQ(j["devClass"].asString(), "IPC");
    EXPECT_EQ(j["serial"].asString(), "Invented Cam 7");
    EXPECT_EQ(j["language"].asString(), "English");
    EXPECT_EQ(j["sn"].asString(), "CAM-SN-7");
    EXPECT_EQ(j["version"].asString(), "1.2.3");
    EXPECT_EQ(j["credential2"].asString(), cloudsvc::Credential2(cloudsvc::kDefaultTemplate2, "CAM-SN-7"));
}

// Downloads: one fetched whole; one stopped midway by the stop job, with nothing left
// on disk; a start without handle. Every user record is released by the end.
TEST_F(CloudWorker, DownloadJobs)
{
    Open(0);
    TempDir packages, saves;
    packages.Write("whole.bin", std::string(300 * 1024, 'w'));
    packages.Write("slow.bin", std::string(2 << 20, 's'));
    Service service(
        R"({"offers":[{"sn":"A","version":"2","file":"whole.bin"},{"sn":"B","version":"2","file":"slow.bin"}]})",
        packages.path);
    service.Cmd(R"({"cmd":"packageScript","file":"slow.bin","bytesPerSec":65536})");
    const std::string base = service.svc.BaseUrl();
    const std::string whole = saves.path + "/whole.bin", slow = saves.path + "/slow.bin";
    auto worker = ui->GetWorker();
    SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StartDownloadFile, "test", worker, base + "/whole.bin", whole,
                 std::string("mac-0"), 0, 1);
    SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StartDownloadFile, "test", worker, base + "/slow.bin", slow,
                 std::string("mac-1"), 1, 1);
    SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StartDownloadFile, "test", worker, std::string("ftp://x/y.bin"),
                 saves.path + "/y.bin", std::string("mac-2"), 2, 1);
    ASSERT_TRUE(Pump(main, [&] { return ui->starts.size() == 3; }));
    EXPECT_GT(ui->starts[0].handle, 1);
    EXPECT_GT(ui->starts[1].handle, 1);
    EXPECT_EQ(ui->starts[2].handle, 0);
    EXPECT_EQ(ui->startMacs, (std::vector<std::string>{"mac-0", "mac-1", "mac-2"}));
    EXPECT_EQ(ui->starts[2].index, 2);
    const LONG h0 = ui->starts[0].handle, h1 = ui->starts[1].handle;
    auto ended = [&](LONG h) {
        for (const DownloadReport& r : ui->reports)
            if (r.handle == h && r.state != 3)
                return r.state;
        return 0;
    };
    ASSERT_TRUE(Pump(main, [&] { return ended(h0) != 0; }));
    EXPECT_EQ(ended(h0), 1);
    EXPECT_TRUE(Exists(whole));
    ASSERT_TRUE(Pump(main, [&] {
        for (const DownloadReport& r : ui->reports)
            if (r.handle == h1 && r.state == 3)
                return true;
        return false;
    }));
    for (const DownloadReport& r : ui->reports) {
        EXPECT_EQ(r.index, r.handle == h0 ? 0 : 1);
    }
    EXPECT_EQ(worker->HeldDownloadUsers(), 2u);
    SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StopDownloadFile, "test", worker, h0, 0, 1, 1);
    SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StopDownloadFile, "test", worker, h1, 1, 0, 1);
    ASSERT_TRUE(Pump(main, [&] { return ui->stops.size() == 2; }));
    EXPECT_EQ(ui->stops[0].stopResult, 1);
    EXPECT_EQ(ui->stops[0].ok, 1);
    EXPECT_EQ(ui->stops[1].stopResult, 1);
    EXPECT_EQ(ui->stops[1].handle, h1);
    EXPECT_EQ(ui->stops[1].ok, 0);
    EXPECT_EQ(worker->HeldDownloadUsers(), 0u);
    EXPECT_TRUE(Exists(whole));
    EXPECT_FALSE(Exists(slow));
    ASSERT_TRUE(searchtest::WaitUntil([&] { return service.Log("package").size() == 2; }, 10000));
}

// No callback reaches a released user record: stops raced against running downloads
// (in the ThreadSanitizer run a late read of a released record shows as a race).
TEST_F(CloudWorker, StopRacedAgainstADownload)
{
    Open(0);
    TempDir packages, saves;
    packages.Write("race.bin", std::string(1 << 20, 'r'));
    Service service(R"({"offers":[{"sn":"A","version":"2","file":"race.bin"}]})", packages.path);
    service.Cmd(R"({"cmd":"packageScript","file":"race.bin","bytesPerSec":400000})");
    auto worker = ui->GetWorker();
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        ui->starts.clear();
        ui->reports.clear();
        ui->stops.clear();
        SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StartDownloadFile, "test", worker,
                     service.svc.BaseUrl() + "/race.bin", saves.path + "/race.bin", std::string("m"), round, 1);
        ASSERT_TRUE(Pump(main, [&] { return ui->starts.size() == 1 && ui->reports.size() > size_t(round % 3); }));
        const LONG h = ui->starts[0].handle;
        SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StopDownloadFile, "test", worker, h, round, 0, 1);
        ASSERT_TRUE(Pump(main, [&] { return ui->stops.size() == 1; }));
        EXPECT_EQ(worker->HeldDownloadUsers(), 0u);
        const size_t reports = ui->reports.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        RunQueued(main.Loop());
        EXPECT_EQ(ui->reports.size(), reports) << "a report after the stop's result";
        for (const DownloadReport& r : ui->reports) {
            EXPECT_EQ(r.index, round);
        }
    }
}

// The upgrade job: the connect wait nUpdateWaittime_Sec x 2000 around the job, login,
// start and send posted in that order, and the device reboots into the package's version.
TEST_F(CloudWorker, UpgradeJob)
{
    Json::Value devices(Json::arrayValue);
    devices.append(upgradetest::UpgradeDeviceJson("ok"));
    devices.append(upgradetest::UpgradeDeviceJson("refuseStart"));
    devices.append(upgradetest::UpgradeDeviceJson("refuseSend"));
    Open(0, devices);
    TempDir dir;
    const std::string file = upgradetest::WriteUpgradeImage(dir.path, 128 * 1024, kNewVersion);
    CConfigRegistry::Instance().nUpdateWaittime_Sec = 3;
    QXNET_PARAM other;
    std::memset(&other, 0, sizeof other);
    other.nWaittime = 1234;
    QXNet_SetNetworkParam(&other);
    auto worker = ui->GetWorker();
    // Each job asks for its task before every device call: the tasks are queued and running.
    for (int i = 0; i < 3; ++i) {
        ui->AddUpgradeTask(0, fleet->Ip(i).c_str(), "admin", kPassword, fleet->Mac(i).c_str(),
                           ("SN" + std::to_string(i)).c_str(), i, file, nullptr);
        ui->MarkJobPosted(i);
    }
    SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StartUpgrade, "test", worker, fleet->Ip(0), std::string("admin"),
                 std::string(kPassword), 0, fleet->Mac(0), file, 0, ui->GetUpgradeBatch());
    ASSERT_TRUE(Pump(main, [&] { return ui->sends.size() == 1; }));
    EXPECT_EQ(ui->order, (std::vector<std::string>{"login", "start", "send"}));
    EXPECT_NE(ui->logins[0].handle, 0);
    EXPECT_GT(ui->upgrades[0].handle, 1);
    EXPECT_EQ(ui->sends[0].stopResult, 1);
    QXNET_PARAM seen;
    QXNetTest_LastNetworkParam(&seen);
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(&seen);
    int wait = 0, info = 0;
    std::memcpy(&wait, raw, 4);
    std::memcpy(&info, raw + 16, 4);
    EXPECT_EQ(wait, 6000);
    EXPECT_EQ(info, 7000);
    for (size_t i = 4; i < 48; ++i)
        if (i < 16 || i >= 20) {
            EXPECT_EQ(raw[i], 0) << i;
        }
    // Progress reaches the scheduler; the device comes back with the new version.
    ASSERT_TRUE(Pump(main, [&] { return Version(0) == kNewVersion; }));
    EXPECT_FALSE(ui->progress.empty());

    // A refused start keeps the login; a refused send stops the upgrade, keeps the login.
    ui->order.clear();
    for (int i : {1, 2})
        SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StartUpgrade, "test", worker, fleet->Ip(i), std::string("admin"),
                     std::string(kPassword), 37777, fleet->Mac(i), file, i, ui->GetUpgradeBatch());
    ASSERT_TRUE(Pump(main, [&] { return ui->sends.size() == 2; }));
    EXPECT_EQ(ui->order, (std::vector<std::string>{"login", "start", "login", "start", "send"}));
    EXPECT_EQ(ui->upgrades[1].handle, 0);
    EXPECT_EQ(ui->sends[1].stopResult, 0);
    EXPECT_EQ(Calls("logout", 1), 0u);
    EXPECT_EQ(Calls("logout", 2), 0u);

    // The stop-upgrade flag ends a job before its login: nothing is posted.
    ui->order.clear();
    ui->SetStopUpgrade(1);
    SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StartUpgrade, "test", worker, fleet->Ip(0), std::string("admin"),
                 std::string(kPassword), 37777, fleet->Mac(0), file, 0, ui->GetUpgradeBatch());
    const size_t logins = Calls("login", 0);
    // A barrier job behind it: its result arrives after anything the upgrade job posted.
    SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_DisconnectStopUpgrade, "test", worker, 99, ui->GetUpgradeBatch());
    ASSERT_TRUE(Pump(main, [&] { return ui->disconnects.size() == 1; }));
    EXPECT_TRUE(ui->order.empty());
    EXPECT_EQ(Calls("login", 0), logins);
    ui->SetStopUpgrade(0);
}

// The stop job's logout, against hand-built task records and real logins: file-sent x
// remote target x user stop x stopped flag. With a reason, an unfinished same-file
// follower runs on without handle, its login closed when the stop is the user's or the
// task's own.
TEST_F(CloudWorker, StopJobLogoutTable)
{
    Open(2);
    auto worker = ui->GetWorker();
    int n = 0;
    for (int fileSent : {0, 1})
        for (int remote : {-1, 0})
            for (int userStop : {0, 1})
                for (int stopped : {0, 1})
                    for (UPGRADE_ERROR_NUMBER reason : {UPGRADE_SUCCESS, UPGRADE_FAILED}) {
                        SCOPED_TRACE(testing::Message() << "fileSent " << fileSent << " remote " << remote << " user "
                                                        << userStop << " stopped " << stopped << " reason " << reason);
                        const bool logout = fileSent != 1 ? (userStop || stopped) : remote >= 0;
                        const bool followerLogout = reason != UPGRADE_SUCCESS && (userStop || stopped);
                        ui->ClearUpgradeVecTask();
                        ui->stopUpgrades.clear();
                        CLOUD_REMOTE_BLOCK block = {remote, remote >= 0 ? 0 : -1, "cam", 0};
                        ui->AddUpgradeTask(37777, fleet->Ip(0).c_str(), "admin", kPassword, fleet->Mac(0).c_str(),
                                           "SN0", 0, "/tmp/p.bin", &block);
                        ui->AddUpgradeTask(37777, fleet->Ip(1).c_str(), "admin", kPassword, fleet->Mac(1).c_str(),
                                           "SN1", 1, "/tmp/p.bin", nullptr);
                        int error = 0;
                        const LONG login0
                            = QXNet_Login(fleet->Ip(0).c_str(), 37777, "admin", kPassword, nullptr, &error);
                        const LONG login1
                            = QXNet_Login(fleet->Ip(1).c_str(), 37777, "admin", kPassword, nullptr, &error);
                        ASSERT_NE(login0, 0);
                        ASSERT_NE(login1, 0);
                        std::vector<std::shared_ptr<CCloudUpgradeTaskInfo>> tasks = ui->GetTaskList();
                        tasks[0]->lLoginHandle = login0;
                        tasks[0]->lUpgradeHandle = 77;
                        tasks[0]->nState = CCloudUpgradeTaskInfo::STATE_RUNNING;
                        tasks[0]->nFileSent = fileSent;
                        tasks[0]->nStopped = stopped;
                        tasks[1]->lLoginHandle = login1;
                        tasks[1]->lUpgradeHandle = 1;
                        tasks[1]->nSameFilePredecessor = 0;
                        ui->SetUserStop(userStop);
                        const size_t before0 = Calls("logout", 0), before1 = Calls("logout", 1);
                        SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StopUpgrade, "test", worker, login0, LONG(77), 0,
                                     reason, ui->GetUpgradeBatch());
                        ASSERT_TRUE(Pump(main, [&] { return ui->stopUpgrades.size() == 1; }));
                        EXPECT_EQ(ui->stopUpgrades[0], std::make_pair(0, int(reason)));
                        EXPECT_EQ(Calls("logout", 0) - before0, logout ? 1u : 0u);
                        EXPECT_EQ(Calls("logout", 1) - before1, followerLogout ? 1u : 0u);
                        EXPECT_EQ(tasks[0]->lUpgradeHandle, 0);
                        EXPECT_EQ(tasks[1]->lUpgradeHandle, reason != UPGRADE_SUCCESS ? 0 : 1);
                        EXPECT_EQ(tasks[1]->nState,
                                  reason != UPGRADE_SUCCESS ? CCloudUpgradeTaskInfo::STATE_RUNNING
                                                            : CCloudUpgradeTaskInfo::STATE_WAITING);
                        if (!logout)
                            QXNet_Logout(login0);
                        if (!followerLogout)
                            QXNet_Logout(login1);
                        ++n;
                    }
    EXPECT_EQ(n, 32);
    // An empty queue: nothing posted, the stop-pending flag cleared.
    ui->ClearUpgradeVecTask();
    ui->SetStopPending(1);
    ui->stopUpgrades.clear();
    SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StopUpgrade, "test", worker, LONG(0), LONG(0), 0, UPGRADE_CANCELED,
                 ui->GetUpgradeBatch());
    SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_DisconnectStopUpgrade, "test", worker, 5, ui->GetUpgradeBatch());
    ASSERT_TRUE(Pump(main, [&] { return ui->disconnects.size() == 1; }));
    EXPECT_TRUE(ui->stopUpgrades.empty());
    EXPECT_EQ(ui->IsStopPending(), 0);
}

// The disconnect job stops the upgrade of a device itself, never of a remote device, and
// always closes the task's login.
TEST_F(CloudWorker, DisconnectJob)
{
    Json::Value slow = upgradetest::UpgradeDeviceJson("ok");
    slow["upgrade"]["speed"] = 64 * 1024;
    Json::Value devices(Json::arrayValue);
    devices.append(slow);
    Open(0, devices);
    TempDir dir;
    const std::string file = upgradetest::WriteUpgradeImage(dir.path, 1 << 20, kNewVersion);
    auto worker = ui->GetWorker();
    for (int remote : {0, -1}) {
        SCOPED_TRACE(remote);
        int error = 0;
        // The upgrade runs on a login of its own; the task's login is another one.
        const LONG upLogin = QXNet_Login(fleet->Ip(0).c_str(), 37777, "admin", kPassword, nullptr, &error);
        const LONG taskLogin = QXNet_Login(fleet->Ip(0).c_str(), 37777, "admin", kPassword, nullptr, &error);
        ASSERT_NE(upLogin, 0);
        ASSERT_NE(taskLogin, 0);
        const LONG up = QXNet_StartUpgrade(upLogin, QXNET_UPGRADE_TYPE_FIRMWARE, file.c_str(), nullptr, nullptr);
        ASSERT_GT(up, 1);
        ASSERT_TRUE(QXNet_SendUpgrade(up));
        ui->ClearUpgradeVecTask();
        ui->disconnects.clear();
        CLOUD_REMOTE_BLOCK block = {remote, -1, "", 0};
        ui->AddUpgradeTask(37777, fleet->Ip(0).c_str(), "admin", kPassword, fleet->Mac(0).c_str(), "SN0", 0, file,
                           &block);
        ui->GetTaskList()[0]->lLoginHandle = taskLogin;
        ui->GetTaskList()[0]->lUpgradeHandle = up;
        const size_t logouts = Calls("logout", 0);
        SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_DisconnectStopUpgrade, "test", worker, 0, ui->GetUpgradeBatch());
        ASSERT_TRUE(Pump(main, [&] { return ui->disconnects.size() == 1; }));
        EXPECT_EQ(ui->disconnects[0], 0);
        // The device notes the logout when it reads it: on a busy machine after the library
        // has stopped waiting for the answer and the job has reported.
        EXPECT_TRUE(Pump(main, [&] { return Calls("logout", 0) - logouts >= 1; }, 10000));
        EXPECT_EQ(Calls("logout", 0) - logouts, 1u);
        // A stopped handle is unknown to the library afterwards; a running one is not.
        EXPECT_EQ(QXNet_StopUpgrade(up) != FALSE, remote == 0);
        QXNet_Logout(upLogin);
        ASSERT_TRUE(Pump(main, [&] { return fleet->emu.Device(0)["upgradeState"].asString() == "idle"; }));
    }
}

// A recorder back from its reboot tells what the devices behind it run, on the login it
// came back with, which the job then closes; a recorder that refuses to tell leaves none
// and is not asked again; once its batch is stopped it is not asked at all.
TEST_F(CloudWorker, RemoteVersionsOnTheRecordersLogin)
{
    Json::Value devices(Json::arrayValue);
    Json::Value recorder;
    recorder["kind"] = "NVR";
    for (const char* sn : {"CAMW1", "CAMW2"}) {
        Json::Value r;
        r["sn"] = sn;
        r["version"] = std::string("2.0.") + sn[4];
        recorder["remotes"].append(r);
    }
    devices.append(recorder);
    Open(0, devices);
    auto worker = ui->GetWorker();
    // The recorder's task and a camera behind it, which waits for the read.
    const CLOUD_REMOTE_BLOCK device = {-1, -1, "", 0}, camera = {0, 0, "", 0};
    ui->AddUpgradeTask(37777, fleet->Ip(0).c_str(), "admin", kPassword, fleet->Mac(0).c_str(), "NVRW", 0, "/p/r",
                       &device);
    ui->AddUpgradeTask(37777, fleet->Ip(0).c_str(), "admin", kPassword, fleet->Mac(0).c_str(), "CAMW1", 1, "/p/c",
                       &camera, "2.0.0");
    enum Way { kTold, kRefused, kStopped };
    for (Way way : {kTold, kRefused, kStopped}) {
        SCOPED_TRACE(way);
        const bool told = way == kTold;
        if (way == kRefused) {
            ASSERT_TRUE(fleet->emu.InjectFault(0, "remoteUpgradeInfo", "error", QXNET_ERR_NOT_SUPPORTED));
        } else if (way == kStopped) {
            ui->SetStopUpgrade(1);
        }
        int error = 0;
        const LONG login = QXNet_Login(fleet->Ip(0).c_str(), 37777, "admin", kPassword, nullptr, &error);
        ASSERT_NE(login, 0);
        const size_t logouts = Calls("logout", 0), reads = Calls("remoteUpgradeInfo", 0);
        ui->remoteReads.clear();
        SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_ReadRemoteVersions, "test", worker, login, 0,
                     ui->GetUpgradeBatch());
        ASSERT_TRUE(Pump(main, [&] { return ui->remoteReads.size() == 1; }));
        EXPECT_EQ(ui->remoteReads[0].index, 0);
        EXPECT_EQ(ui->remoteReads[0].ok, told ? 1 : 0);
        EXPECT_EQ(Calls("remoteUpgradeInfo", 0) - reads, way == kStopped ? 0u : 1u);
        std::vector<std::string> read;
        for (const RemoteVersion& v : ui->remoteReads[0].versions)
            read.push_back(v.sn + "=" + v.version);
        const std::vector<std::string> expected = {"CAMW1=2.0.1", "CAMW2=2.0.2"};
        EXPECT_EQ(read, told ? expected : std::vector<std::string>());
        EXPECT_TRUE(Pump(main, [&] { return Calls("logout", 0) - logouts >= 1; }, 10000));
        EXPECT_EQ(Calls("logout", 0) - logouts, 1u) << "the recorder's login is closed";
    }
}
