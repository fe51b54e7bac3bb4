// Password change, video file password and the password reset tasks of the batch against
// an emulated fleet, with the UI loop run by the test and the SDK loop on its own thread.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConfigLogic.h"
#include "ConfigUILogic.h"
#include "emu_fixture.h"
#include "qxnetsdk.h"
#include "sysconfig_jobs.h"

using sysconfigtest::Item;

namespace {

// What the scheduler hands its page besides the marks.
class Host : public sysconfigtest::Marks {
public:
    // Host stores every callback the scheduler makes, in call order, so a test can check both what
    // the page was told and how often; one entry in videoPasswords means only one device's answer
    // reached the page.
    void ShowVideoPassword(const std::string& password) override { videoPasswords.push_back(password); }
    // The whole description is copied along with its success flag and error, so its text and
    // record fields can still be checked after the job that made them has finished.
    void InitPwdDescription(const PWD_DESCRIPTION& d, int success, unsigned long error) override
    {
        descriptions.push_back({d, success, error});
    }
    void CheckSecurityCodeRet(int success, unsigned long error) override { checks.push_back({success, error}); }
    void FinishDescriptionExport(std::vector<std::string> texts) override { exported.push_back(std::move(texts)); }

    // One InitPwdDescription call as it was received.
    struct Description {
        PWD_DESCRIPTION d;
        int success;
        unsigned long error;
    };
    // Each vector grows by one entry per callback. The description test clears descriptions before
    // each case, but checks keep growing, which is why the security-code check waits until it
    // holds two entries.
    std::vector<std::string> videoPasswords;
    std::vector<Description> descriptions;
    std::vector<std::pair<int, unsigned long>> checks;
    std::vector<std::vector<std::string>> exported;
};

// Used by both the change tests and the reset tests; a later LogsIn with it shows that a device
// really took the new password.
const char kNewPassword[] = "Newpass123";

class PasswordTest : public sysconfigtest::JobTest<QCoreApplication, Host> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(JobTest::SetUp());
        // Every job in this fixture waits 1500 ms for a reset answer; the security-code test
        // lowers it to 400 so that its dropped-answer case ends quickly.
        CConfigLogic::JobWaits().resetMs = 1500;
    }
    // Registers device i as a job on port 37777. password is the stored login password, and
    // localIp names the card that MAC-addressed reset calls are sent from.
    void AddDevice(emutest::Fleet& fleet, int i, const std::string& password = "admin123", std::string user = "admin",
                   std::string localIp = "")
    {
        logic->AddJob(37777, fleet.Ip(i).c_str(), user, password, fleet.Mac(i).c_str(), 0, "IPC", Item(i),
                      std::move(localIp), Serial(fleet, i));
    }
    // The serial the emulator reports; the reset file's codes are keyed by it.
    static std::string Serial(emutest::Fleet& fleet, int i) { return fleet.emu.Device(i)["serial"].asString(); }
    // Jobs keep AddDevice order, so index i is device i as long as ResetJobs ran before the
    // devices were added again.
    int Result(int i) { return logic->GetJobs()[size_t(i)]->result; }
    static bool LogsIn(emutest::Fleet& fleet, int i, const char* user, const char* password)
    {
        return sysconfigtest::LogsIn(fleet.Ip(i), user, password);
    }
    // The device's current security code, as its owner would receive it.
    static std::string IssueCode(emutest::Fleet& fleet, int i)
    {
        // Asks the device for a reset description by MAC first and only then reads the code the
        // emulator holds, so the returned code is the one valid after that request. EXPECT is used
        // because ASSERT cannot return a value.
        EXPECT_TRUE(sysconfigtest::AskResetDescription(fleet.Mac(i)));
        return fleet.emu.SecurityCode(i);
    }
    static size_t CallsOf(emutest::Fleet& fleet, const char* op, int i) { return fleet.emu.Calls(op, i).size(); }
};

// Builds device settings whose users all have the password "admin123", each with the given hidden
// flag. Order is kept so that users[k] can be checked by index.
Json::Value Users(std::initializer_list<std::pair<const char*, bool>> users)
{
    Json::Value s;
    s["users"] = Json::arrayValue;
    for (const auto& u : users) {
        Json::Value a;
        a["user"] = u.first;
        a["password"] = "admin123";
        a["hidden"] = u.second;
        s["users"].append(a);
    }
    return s;
}

TEST_F(PasswordTest, PasswordChangeReachesEveryUserOfTheNameAndFailsWithoutOne)
{
    emutest::Fleet fleet(3, {"IPC"});
    ASSERT_TRUE(fleet.started);
    // Two entries of the login name; a login name the lists do not show; a refused change.
    ASSERT_TRUE(fleet.emu.Set(0, Users({{"admin", false}, {"guest", false}, {"admin", false}})));
    ASSERT_TRUE(fleet.emu.Set(1, Users({{"admin", true}, {"guest", false}})));
    ASSERT_TRUE(fleet.emu.InjectFault(2, "operateUser", "error", QXNET_ERR_PASSWORD_FORMAT));
    // Every job stores "stored-other1", a password none of the devices has, while
    // SetModifyPassword names "admin123" as the old password.
    for (int i = 0; i < 3; ++i)
        AddDevice(fleet, i, "stored-other1");
    logic->SetModifyPassword("admin123", kNewPassword);
    ASSERT_TRUE(RunBatch(SYSCONFIG_MODIFYPASSWORD));

    EXPECT_EQ(Result(0), SYSCONFIG_ERROR_SUCCESS);
    EXPECT_EQ(Result(1), SYSCONFIG_ERROR_PASSWORD);
    EXPECT_EQ(Result(2), SYSCONFIG_ERROR_PASSWORD);
    const Json::Value users = fleet.emu.Device(0)["users"];
    EXPECT_EQ(users[0]["password"].asString(), kNewPassword);
    // guest has the old password too but is left alone: only entries with the login name are
    // changed, and each of them gets its own operateUser call.
    EXPECT_EQ(users[1]["password"].asString(), "admin123");
    EXPECT_EQ(users[2]["password"].asString(), kNewPassword);
    EXPECT_EQ(CallsOf(fleet, "operateUser", 0), 2u);
    // Without a listed user of the name nothing is asked of the device.
    EXPECT_EQ(CallsOf(fleet, "queryUsers", 1), 1u);
    EXPECT_EQ(CallsOf(fleet, "operateUser", 1), 0u);
    // Neither refusal changed anything, so the old password still logs in on devices 1 and 2.
    EXPECT_TRUE(LogsIn(fleet, 1, "admin", "admin123"));
    EXPECT_TRUE(LogsIn(fleet, 2, "admin", "admin123"));
}

TEST(PasswordRecords, UsersAreReadWithinTheListsRoom)
{
    auto list = std::make_unique<QXNET_USER_MANAGE_INFO_EX>();
    // The list is zeroed on the heap, so every name except the ones set below is empty.
    memset(list.get(), 0, sizeof *list);
    for (int i : {0, 150, 199})
        strcpy(list->stuUsers[i].szName, "admin");
    // Entry 7's name fills its whole field, which leaves no room for a terminator.
    memset(list->stuUsers[7].szName, 'a', sizeof list->stuUsers[7].szName); // no terminator
    // Behind the last entry: would match if the count were believed.
    strcpy(list->reserved, "admin");
    // longName is exactly as long as the field and so matches entry 7 byte for byte; one more 'a'
    // matches nothing.
    const std::string longName(sizeof list->stuUsers[7].szName, 'a');
    struct Case {
        int count;
        std::string user;
        std::vector<int> found;
    } cases[] = {
        {250, "admin", {0, 150, 199}}, {200, "admin", {0, 150, 199}}, {150, "admin", {0}}, {-3, "admin", {}},
        {250, longName, {7}},          {250, longName + "a", {}},     {250, "", {}},
    };
    // Counts above the list's room read only the room: 250 and 200 both find {0, 150, 199}. 150
    // stops before entry 150, and a negative count reads nothing.
    for (const Case& c : cases) {
        list->nUserNum = c.count;
        EXPECT_EQ(SysConfig::UsersNamed(*list, c.user), c.found) << c.count << " " << c.user.size();
    }
}

TEST_F(PasswordTest, VideoPasswordIsAskedOneDeviceAtATimeUntilOneKnowsIt)
{
    // Devices 2 and 3 know the password for ch01_0815.dav, while device 0 knows only a different
    // file's password.
    emutest::Fleet fleet(4, {"NVR"});
    ASSERT_TRUE(fleet.started);
    Json::Value known;
    known["recordPasswords"]["ch01_0815.dav"] = "Vid-Pass-77";
    ASSERT_TRUE(fleet.emu.Set(2, known));
    ASSERT_TRUE(fleet.emu.Set(3, known));
    Json::Value other;
    other["recordPasswords"]["ch02_0815.dav"] = "Wrong-File-1";
    ASSERT_TRUE(fleet.emu.Set(0, other));
    for (int i = 0; i < 4; ++i)
        AddDevice(fleet, i);
    // Only the name after the last '/' is sent, as the file argument of every recorded call shows.
    logic->SetVideoFileName("/home/demo/Videos/export/ch01_0815.dav");
    ASSERT_TRUE(RunBatch(SYSCONFIG_VIDEOFILEPWD));

    EXPECT_EQ(host->videoPasswords, std::vector<std::string>{"Vid-Pass-77"});
    // Devices 0 and 1 fail with the video-password error and device 2 answers. Device 3 keeps
    // result 0 because the batch stops once a password is known, so device 3 is never logged in
    // to.
    const int expected[] = {SYSCONFIG_ERROR_VIDEOPWD, SYSCONFIG_ERROR_VIDEOPWD, SYSCONFIG_ERROR_SUCCESS, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Result(i), expected[i]) << i;
    std::vector<Json::Value> asked = fleet.emu.Calls("recordFilePassword");
    ASSERT_EQ(asked.size(), 3u);
    for (const Json::Value& call : asked)
        EXPECT_EQ(call["args"]["file"].asString(), "ch01_0815.dav");
    EXPECT_EQ(CallsOf(fleet, "login", 3), 0u);
    // PeakInFlight of 1 shows that no two devices were asked at once.
    EXPECT_EQ(logic->PeakInFlight(), 1);
}

TEST(PasswordRecords, AVideoPathIsCutToTheRequestsNameField)
{
    QXNET_IN_RECORD_FILE_PASSWORD in;
    for (size_t length : {size_t(0), size_t(12), size_t(255), size_t(256), size_t(300)}) {
        // The request is filled with 'Z' first, so the check below shows that
        // FillRecordFileRequest writes the size and a terminated name itself.
        memset(&in, 'Z', sizeof in);
        const std::string path(length, 'p');
        SysConfig::FillRecordFileRequest(in, path);
        EXPECT_EQ(in.dwSize, sizeof in);
        // The name is cut to 255 bytes, which keeps a terminator: 300 'p's become 255 'p's
        // followed by a 0.
        EXPECT_EQ(strnlen(in.szFileName, sizeof in.szFileName), std::min<size_t>(length, 255)) << length;
        EXPECT_EQ(std::string(in.szFileName), path.substr(0, 255));
    }
}

TEST(PasswordRecords, ResetErrorsGiveTheirCodes)
{
    struct Case {
        unsigned long error;
        int code;
    } cases[] = {{0x800003F7, 13}, {0x800003F8, 14}, {0x800003FA, 15}, {0x80000401, 47},
                 {0x80000002, 49}, {0x80000001, 9},  {0, 9},           {0x800003F9, 9}};
    for (const Case& c : cases)
        EXPECT_EQ(SysConfig::ResetErrorCode(c.error), c.code) << std::hex << c.error;
}

TEST_F(PasswordTest, SecurityCodeResetMapsTheDevicesRefusals)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    // The reset goes by MAC through this card address, which is passed to AddDevice as the job's
    // localIp.
    const std::string card = emutest::BaseAddress(900);
    struct Case {
        const char* action;
        uint32_t fault;
        int code;
    } cases[] = {{"error", 0x800003F7, 13},
                 {"error", 0x800003F8, 14},
                 {"error", 0x800003FA, 15},
                 {"error", 0x80000401, 47},
                 {"error", 0x80000002, 49},
                 {"error", 0x80000001, 9},
                 {"drop", 0, 49}, // no answer within the reset's wait
                 {nullptr, 0, 1}};
    CConfigLogic::JobWaits().resetMs = 400;
    logic->SetXmlMode(0);
    for (const Case& c : cases) {
        // A fresh code is issued each round because every IssueCode call asks for a new
        // description first.
        const std::string code = IssueCode(fleet, 0);
        if (c.action) {
            ASSERT_TRUE(fleet.emu.InjectFault(0, "resetPassword", c.action, c.fault));
        }
        fleet.emu.ClearLog();
        // Clearing the jobs and the log makes Result(0) and the recorded calls belong to this
        // round alone.
        logic->ResetJobs();
        AddDevice(fleet, 0, "lost-password1", "admin", card);
        logic->SetResetPassword(kNewPassword, code.c_str());
        ASSERT_TRUE(RunBatch(SYSCONFIG_PASSWORDRESET));
        EXPECT_EQ(Result(0), c.code) << std::hex << c.fault;
        // By MAC through the named card, without a login.
        std::vector<Json::Value> resets = fleet.emu.Calls("resetPassword");
        ASSERT_EQ(resets.size(), 1u);
        EXPECT_EQ(resets[0]["source"].asString(), card);
        EXPECT_EQ(resets[0]["args"]["code"].asString(), code);
        EXPECT_EQ(CallsOf(fleet, "login", 0), 0u);
    }
    // Only the last case has no fault, so the new password logs in once the loop is over.
    EXPECT_TRUE(LogsIn(fleet, 0, "admin", kNewPassword));
    EXPECT_EQ(host->marks[0].back(), SYSCONFIG_ERROR_SUCCESS);
}

TEST_F(PasswordTest, ResultFileResetTriesItsCodesAndHonoursTheSwitch)
{
    emutest::Fleet fleet(5, {"IPC"});
    ASSERT_TRUE(fleet.started);
    const std::string card = emutest::BaseAddress(900);
    Json::Value off;
    off["pwdResetEnable"] = false;
    ASSERT_TRUE(fleet.emu.Set(3, off));
    std::vector<std::string> right;
    for (int i = 0; i < 5; ++i)
        right.push_back(i == 3 ? "" : IssueCode(fleet, i));
    // Every reset call on device 4 fails with a load-data error, so each of its codes is tried and
    // each of them fails.
    ASSERT_TRUE(fleet.emu.InjectFault(4, "resetPassword", "error", QXNET_ERR_LOAD_DATA, 0, 3));
    // 0 not in the file; 1 code2 right, login refused; 2 code1 right, logs in;
    // 3 reset switched off; 4 cannot decrypt any of its three codes.
    CConfigUILogic::ResetCodes codes = {
        {Serial(fleet, 1), {"WRONG111", right[1], "WRONG333"}},
        {Serial(fleet, 2), {right[2], "WRONG222", ""}},
        {Serial(fleet, 3), {"ANY11111", "", ""}},
        {Serial(fleet, 4), {"C1111111", "C2222222", "C3333333"}},
    };
    time_t now = time(nullptr);
    char created[32];
    struct tm local;
    localtime_r(&now, &local);
    // The file's creation time is now, in local time, in the form the second run copies with a far
    // older date.
    strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%S", &local);
    logic->SetResetXmlInfo(kNewPassword, created, codes);
    logic->SetXmlMode(1);
    for (int i = 0; i < 5; ++i)
        AddDevice(fleet, i, i == 1 ? "lost-password1" : "admin123", "admin", i == 1 ? card : "");
    fleet.emu.ClearLog();
    ASSERT_TRUE(RunBatch(SYSCONFIG_PASSWORDRESET));

    EXPECT_EQ(Result(0), SYSCONFIG_ERROR_NO_SERIAL);
    EXPECT_EQ(Result(1), SYSCONFIG_ERROR_SUCCESS);
    EXPECT_EQ(Result(2), SYSCONFIG_ERROR_SUCCESS);
    EXPECT_EQ(Result(3), SYSCONFIG_ERROR_RESET_DISABLED);
    EXPECT_EQ(Result(4), SYSCONFIG_ERROR_DECRYPT);
    // Not in the file: no contact at all.
    EXPECT_EQ(CallsOf(fleet, "login", 0) + CallsOf(fleet, "resetPassword", 0), 0u);
    // Device 1 tries its codes in file order: WRONG111 fails, the second code succeeds, and the
    // third is never sent.
    std::vector<Json::Value> resets1 = fleet.emu.Calls("resetPassword", 1);
    ASSERT_EQ(resets1.size(), 2u);
    EXPECT_EQ(resets1[0]["args"]["code"].asString(), "WRONG111");
    EXPECT_EQ(resets1[1]["args"]["code"].asString(), right[1]);
    for (const Json::Value& r : resets1)
        EXPECT_EQ(r["source"].asString(), card);
    EXPECT_EQ(CallsOf(fleet, "login", 1), 1u);
    EXPECT_EQ(CallsOf(fleet, "resetPassword", 2), 1u);
    // Device 2 is right at its first code and gets one reset followed by one logout.
    EXPECT_EQ(CallsOf(fleet, "logout", 2), 1u);
    EXPECT_EQ(CallsOf(fleet, "resetPassword", 3), 0u);
    EXPECT_EQ(CallsOf(fleet, "resetPassword", 4), 3u);
    EXPECT_TRUE(LogsIn(fleet, 1, "admin", kNewPassword));
    EXPECT_TRUE(LogsIn(fleet, 2, "admin", kNewPassword));

    // A file too old gives every device it names "invalid": code 11, no contact.
    logic->SetResetXmlInfo(kNewPassword, "2001-01-01T00:00:00", codes);
    logic->ResetJobs();
    for (int i = 0; i < 5; ++i)
        AddDevice(fleet, i);
    fleet.emu.ClearLog();
    ASSERT_TRUE(RunBatch(SYSCONFIG_PASSWORDRESET));
    EXPECT_EQ(Result(0), SYSCONFIG_ERROR_NO_SERIAL);
    // Device 0 is still reported as missing from the file, ahead of the invalid check.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(Result(i), SYSCONFIG_ERROR_CODE_INVALID) << i;
    EXPECT_TRUE(fleet.emu.Calls("login").empty());
    EXPECT_TRUE(fleet.emu.Calls("resetPassword").empty());
}

TEST_F(PasswordTest, DescriptionsCarryTheirTextOwnedAndHonourTheSwitch)
{
    emutest::Fleet fleet(3, {"IPC"});
    ASSERT_TRUE(fleet.started);
    Json::Value s0;
    s0["qrText"] = "demo-qr-text-0";
    // Device 0 offers the request-file way by default; device 1's resetWays value leaves it out,
    // and device 2 has reset switched off.
    ASSERT_TRUE(fleet.emu.Set(0, s0));
    Json::Value s1;
    s1["resetWays"] = 0x11; // no request file
    s1["qrText"] = "demo-qr-text-1";
    ASSERT_TRUE(fleet.emu.Set(1, s1));
    Json::Value s2;
    s2["pwdResetEnable"] = false;
    ASSERT_TRUE(fleet.emu.Set(2, s2));

    // The security-code dialog's description: first job only.
    struct Case {
        int device;
        uint32_t fault;
        int success;
        unsigned long error;
        const char* text;
        int fileWay;
    } cases[] = {
        {0, 0, 1, 0, "demo-qr-text-0", 1},
        {1, 0, 1, 0, "demo-qr-text-1", 0},
        {0, QXNET_ERR_NETWORK, 0, QXNET_ERR_NETWORK, "", 0},
        {2, 0, 0, QXNET_ERR_PWDRESET_DISABLED, "", 0},
    };
    for (const Case& c : cases) {
        logic->ResetJobs();
        AddDevice(fleet, c.device);
        if (c.fault) {
            ASSERT_TRUE(fleet.emu.InjectFault(c.device, "resetDescription", "error", c.fault));
        }
        fleet.emu.ClearLog();
        host->descriptions.clear();
        // The answer arrives asynchronously; Pump runs the UI loop until the first description has
        // reached the host.
        logic->GetPwdDescription();
        ASSERT_TRUE(Pump([&] { return !host->descriptions.empty(); }));
        const Host::Description& got = host->descriptions[0];
        EXPECT_EQ(got.success, c.success) << c.device;
        EXPECT_EQ(got.error, c.error) << c.device;
        // The text is held in d.text and pQrCode stays null, while nQrCodeLenRet still carries the
        // text's length, e.g. 14 for "demo-qr-text-0".
        EXPECT_EQ(got.d.text, c.text) << c.device;
        EXPECT_EQ(got.d.record.pQrCode, nullptr);
        EXPECT_EQ(got.d.record.nQrCodeLenRet, strlen(c.text));
        EXPECT_EQ(got.d.record.nResetByFile, c.fileWay);
        // Switched off: the description is never asked.
        EXPECT_EQ(CallsOf(fleet, "resetDescription", c.device), c.device == 2 ? 0u : 1u);
    }

    // The request file's descriptions: only devices that offer the file way give text.
    logic->ResetJobs();
    for (int i = 0; i < 3; ++i)
        AddDevice(fleet, i);
    fleet.emu.ClearLog();
    // Every job is asked, but only device 0 offers the file way, so its text alone is exported;
    // device 1 is still asked once and device 2 never.
    logic->StartGet2CodeInfo();
    ASSERT_TRUE(Pump([&] { return !logic->IsConfiguring(); }));
    ASSERT_EQ(host->exported.size(), 1u);
    EXPECT_EQ(host->exported[0], std::vector<std::string>{"demo-qr-text-0"});
    EXPECT_EQ(CallsOf(fleet, "resetDescription", 1), 1u);
    EXPECT_EQ(CallsOf(fleet, "resetDescription", 2), 0u);
    // Descriptions set no result codes.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Result(i), 0);

    // A security code checked for the first job.
    const std::string code = fleet.emu.SecurityCode(0);
    ASSERT_FALSE(code.empty());
    // Inside the loop the wait only needs some answer, so the second round's wait is met at once;
    // the wait after the loop is the one that holds until both answers are in.
    for (const std::string& typed : {std::string("WRONG123"), code}) {
        logic->CheckSecurityCode(typed);
        ASSERT_TRUE(Pump([&] { return !host->checks.empty(); }));
    }
    ASSERT_TRUE(Pump([&] { return host->checks.size() == 2; }));
    EXPECT_EQ(host->checks[0], (std::pair<int, unsigned long>{0, QXNET_ERR_SECURITY_CODE}));
    EXPECT_EQ(host->checks[1], (std::pair<int, unsigned long>{1, 0}));
}

} // namespace
