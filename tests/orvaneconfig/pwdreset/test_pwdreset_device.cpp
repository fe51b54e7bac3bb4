// The reset engine against the emulated devices: descriptions, security-code checks and
// reset batches, each checked in the devices' call logs. Loop 1 is driven by the test
// thread (it stands for the GUI thread), loop 3 by its own worker thread.
#include "RecordingPage.h"

#include "../../emulator/emu_fixture.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace pwdtest;
using namespace LumivoBase;
using searchtest::TestLoop;

namespace {

const char kOldPassword[] = "admin123";
const char kNewPassword[] = "Fresh2Pass";

class PwdResetDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        page = std::make_shared<RecordingPage>();
        ui = CPwdResetUILogic::Create(page);
    }
    void TearDown() override
    {
        ui.reset();
        QXNet_Cleanup();
    }

    // Runs loop 1 on this thread until done() holds.
    bool Pump(const std::function<bool()>& done, int ms = 20000)
    {
        return searchtest::WaitUntil(
            [&] {
                RunQueued(main.Loop());
                return done();
            },
            ms);
    }
    bool PumpBatch() { return Pump([&] { return ui->IsRunning() == 0; }); }

    std::string Serial(int i) { return fleet->emu.Device(i)["serial"].asString(); }
    void Add(int i, int row, const char* password = kOldPassword, const char* mac = nullptr)
    {
        Json::Value d = fleet->emu.Device(i);
        ASSERT_TRUE(ui->AddDevice(row, d["port"].asInt(), d["ip"].asCString(), "admin", password,
                                  mac ? mac : d["mac"].asCString(), "", uint8_t(d["resetWays"].asUInt()),
                                  uint8_t(d["resetAbility"].asUInt()), d["serial"].asString()));
    }
    // Asks device i for a description outside the engine, so that it draws a code.
    std::string DrawCode(int i)
    {
        QXNET_IN_DESCRIPTION_FOR_RESET_PWD in;
        std::memset(&in, 0, sizeof in);
        in.dwSize = sizeof in;
        std::strncpy(in.szMac, fleet->Mac(i).c_str(), sizeof in.szMac - 1);
        tagNET_OUT_DESCRIPTION_FOR_RESET_PWD out;
        std::memset(&out, 0, sizeof out);
        out.dwSize = sizeof out;
        EXPECT_TRUE(QXNet_GetPwdResetDescription(&in, &out, 3000, nullptr)) << i;
        return fleet->emu.SecurityCode(i);
    }
    size_t CallCount(const char* op, int i) { return fleet->emu.Calls(op, i).size(); }
    bool LoginWorks(int i, const char* password)
    {
        QXNET_DEVICEINFO info;
        std::memset(&info, 0, sizeof info);
        int error = 0;
        LONG h = QXNet_Login(fleet->Ip(i).c_str(), 37777, "admin", password, &info, &error);
        if (h != 0)
            QXNet_Logout(h);
        return h != 0;
    }
    const RecordingPage::Row* RowOf(int row)
    {
        for (const auto& r : page->rows)
            if (r.row == row)
                return &r;
        return nullptr;
    }

    TestLoop main{ML_MAIN, 2};
    TestLoop sdk{ML_SDK, 1};
    std::unique_ptr<emutest::Fleet> fleet;
    std::shared_ptr<RecordingPage> page;
    std::shared_ptr<CPwdResetUILogic> ui;
};

std::string LocalTimeText(qint64 secondsFromNow)
{
    return QDateTime::currentDateTime().addSecs(secondsFromNow).toString("yyyy-MM-ddThh:mm:ss").toStdString();
}

std::set<int> DevicesWith(const std::vector<Json::Value>& calls)
{
    std::set<int> out;
    for (const auto& c : calls)
        out.insert(c["device"].asInt());
    return out;
}

} // namespace

// Five devices, one with "PwdReset" off and one off line: the three that answer give
// their texts; at no time are more than three devices beyond the answered ones asked.
TEST_F(PwdResetDevice, DescriptionBatchCollectsTheTextsOfAnsweringDevices)
{
    fleet = std::make_unique<emutest::Fleet>(5, std::vector<std::string>{"IPC"});
    ASSERT_TRUE(fleet->started);
    Json::Value off;
    off["pwdResetEnable"] = false;
    ASSERT_TRUE(fleet->emu.Set(1, off));
    ASSERT_TRUE(fleet->emu.SetOnline(3, false));
    for (int i = 0; i < 5; ++i)
        Add(i, i);
    ASSERT_TRUE(ui->StartGetPwdDescriptionXML());

    // Loop 1 holds the answers back: the device loop asks the first three and no more.
    ASSERT_TRUE(searchtest::WaitUntil([&] { return DevicesWith(fleet->emu.Calls("login")).size() == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(DevicesWith(fleet->emu.Calls("login")), (std::set<int>{0, 1, 2}));

    int answered = 0;
    while (ui->IsRunning() && answered < 5) {
        // One answer at a time.
        ASSERT_TRUE(searchtest::WaitUntil([&] { return main.Loop()->ProcessTask() == 1; })) << "answer " << answered;
        ++answered;
        EXPECT_LE(DevicesWith(fleet->emu.Calls("login")).size(), size_t(3 + answered));
    }
    ASSERT_TRUE(PumpBatch());
    ASSERT_EQ(page->finished.size(), 1u);
    EXPECT_EQ(page->finished[0].count, 5);
    ASSERT_EQ(page->finished[0].texts.size(), 3u);
    for (const std::string& t : page->finished[0].texts)
        EXPECT_EQ(t.rfind("sn=", 0), 0u) << t;
    EXPECT_EQ(DevicesWith(fleet->emu.Calls("resetDescription")), (std::set<int>{0, 2, 4}));
    for (const auto& d : ui->GetDevices())
        EXPECT_EQ(d->done, 1);
}

// Descriptions by the QR text a device holds, through both flows.
TEST_F(PwdResetDevice, DescriptionTextsAreBoundedAndEmptyOnesFail)
{
    fleet = std::make_unique<emutest::Fleet>(3, std::vector<std::string>{"IPC"});
    ASSERT_TRUE(fleet->started);
    const std::string longText(1200, 'L');
    Json::Value s0, s1, s2;
    s0["qrText"] = "";
    s1["qrText"] = longText;
    s2["pwdResetEnable"] = false;
    ASSERT_TRUE(fleet->emu.Set(0, s0));
    ASSERT_TRUE(fleet->emu.Set(1, s1));
    ASSERT_TRUE(fleet->emu.Set(2, s2));

    for (int i = 0; i < 3; ++i)
        Add(i, i);
    ASSERT_TRUE(ui->StartGetPwdDescriptionXML());
    ASSERT_TRUE(PumpBatch());
    ASSERT_EQ(page->finished.size(), 1u);
    EXPECT_EQ(page->finished[0].texts, std::vector<std::string>{longText.substr(0, 999)});
    EXPECT_EQ(page->finished[0].count, 3);
    EXPECT_EQ(CallCount("resetDescription", 0), 1u); // asked, but an empty text is a failure
    EXPECT_EQ(CallCount("resetDescription", 2), 0u);

    const struct {
        int device;
        int result;
        unsigned long error;
        std::string text;
    } rows[] = {{0, 1, 0, ""}, {1, 1, 0, longText.substr(0, 999)}, {2, 0, QXNET_ERR_PWDRESET_DISABLED, ""}};
    for (const auto& r : rows) {
        ASSERT_TRUE(ui->ClearDevices());
        Add(r.device, 0);
        const size_t before = page->descriptions.size();
        ASSERT_TRUE(ui->GetPwdDescription());
        ASSERT_TRUE(Pump([&] { return page->descriptions.size() > before; }));
        const auto& d = page->descriptions.back();
        EXPECT_EQ(d.result, r.result) << r.device;
        EXPECT_EQ(d.error, r.error) << r.device;
        EXPECT_EQ(d.qrText, r.text) << r.device;
        EXPECT_EQ(d.record.pQrCode, nullptr);
    }
    EXPECT_EQ(CallCount("resetDescription", 2), 0u);
    // The contact comes back masked and terminated.
    EXPECT_NE(std::string(page->descriptions[1].record.szCellPhone), "");
    EXPECT_LT(std::strlen(page->descriptions[1].record.szMailAddr), sizeof page->descriptions[1].record.szMailAddr);
}

// Description, a wrong and the right code, then the one-device reset with that code.
TEST_F(PwdResetDevice, SecurityCodeFlowResetsThePassword)
{
    fleet = std::make_unique<emutest::Fleet>(1, std::vector<std::string>{"IPC"});
    ASSERT_TRUE(fleet->started);
    ASSERT_TRUE(ui->ClearDevices());
    Add(0, 7);
    ASSERT_TRUE(ui->GetPwdDescription());
    ASSERT_TRUE(Pump([&] { return page->descriptions.size() == 1; }));
    ASSERT_EQ(page->descriptions[0].result, 1);
    EXPECT_FALSE(page->descriptions[0].qrText.empty());
    const std::string code = fleet->emu.SecurityCode(0);
    ASSERT_FALSE(code.empty());

    ASSERT_TRUE(ui->CheckSecurityCode(code == "00000000" ? "11111111" : "00000000", ""));
    ASSERT_TRUE(Pump([&] { return page->checks.size() == 1; }));
    EXPECT_EQ(page->checks[0].result, 0);
    EXPECT_EQ(page->checks[0].error, QXNET_ERR_SECURITY_CODE);
    EXPECT_EQ(CallCount("checkCode", 0), 1u);
    EXPECT_EQ(CallCount("login", 0), 1u); // only the description logged in: checks do not

    ASSERT_TRUE(ui->CheckSecurityCode(code, ""));
    ASSERT_TRUE(Pump([&] { return page->checks.size() == 2; }));
    EXPECT_EQ(page->checks[1].result, 1);
    EXPECT_EQ(page->checks[1].error, 0u);

    ASSERT_TRUE(ui->SetResetParam(kNewPassword, "", 0, {{Serial(0), {code, "", ""}}}, 0, ""));
    ASSERT_TRUE(ui->StartPwdReset());
    ASSERT_TRUE(PumpBatch());
    ASSERT_EQ(page->rows.size(), 1u);
    EXPECT_EQ(page->rows[0].row, 7);
    EXPECT_EQ(page->rows[0].IP, fleet->Ip(0));
    EXPECT_EQ(page->rows[0].MAC, fleet->Mac(0));
    EXPECT_EQ(page->rows[0].code, PWDRESET_SUCCESS);
    EXPECT_TRUE(LoginWorks(0, kNewPassword));
    EXPECT_FALSE(LoginWorks(0, kOldPassword));
}

// How old the imported codes are: up to three days they are used; older or from the
// future, every listed device gets "invalid" without a login.
TEST_F(PwdResetDevice, CodeAgeDecidesBeforeAnyLogin)
{
    const struct {
        qint64 age;
        int code;
    } rows[] = {{2 * 86400, PWDRESET_SUCCESS}, {4 * 86400, PWDRESET_CODE_EXPIRED}, {-86400, PWDRESET_CODE_EXPIRED}};
    fleet = std::make_unique<emutest::Fleet>(3, std::vector<std::string>{"IPC"});
    ASSERT_TRUE(fleet->started);
    for (int i = 0; i < 3; ++i) {
        const std::string code = DrawCode(i);
        ASSERT_TRUE(ui->ClearDevices());
        Add(i, i);
        ASSERT_TRUE(ui->SetResetParam(kNewPassword, "", 0, {{Serial(i), {code}}}, 1, LocalTimeText(-rows[i].age)));
        ASSERT_TRUE(ui->StartPwdReset());
        ASSERT_TRUE(PumpBatch());
        ASSERT_EQ(page->rows.size(), size_t(i + 1));
        EXPECT_EQ(page->rows.back().code, rows[i].code) << "age " << rows[i].age;
        const size_t logins = CallCount("login", i);
        EXPECT_EQ(logins, rows[i].code == PWDRESET_SUCCESS ? 1u : 0u) << "age " << rows[i].age;
        EXPECT_EQ(LoginWorks(i, kNewPassword), rows[i].code == PWDRESET_SUCCESS);
    }
}

// One batch over devices that each show one outcome, with the calls each received.
TEST_F(PwdResetDevice, ResetOutcomesAndTheirCalls)
{
    const uint32_t mapped[][2] = {
        {0x800003F7, 2},  {0x800003F8, 3},  {0x80000002, 5},  {0x80000401, 6},  {0x80000450, 9},
        {0x80000451, 10}, {0x80000452, 11}, {0x80000453, 0},  {0x80000454, 12}, {0x80000455, 13},
        {0x80000456, 14}, {0x80000457, 15}, {0x80000458, 16}, {0x80000459, 17}, {0x8000045A, 18},
    };
    const int kMapped = 6; // devices from here on carry one injected error each
    const int count = kMapped + int(std::size(mapped));
    fleet = std::make_unique<emutest::Fleet>(count, std::vector<std::string>{"IPC"});
    ASSERT_TRUE(fleet->started);

    std::map<std::string, std::vector<std::string>> codes;
    // 0: serial absent. 1: "PwdReset" off. 2: login refused, right code.
    Json::Value off;
    off["pwdResetEnable"] = false;
    ASSERT_TRUE(fleet->emu.Set(1, off));
    codes[Serial(1)] = {"whatever"};
    codes[Serial(2)] = {DrawCode(2)};
    // 3: {bad, good, C}. 4: three refusals, the third's code counts. 5: {A} alone.
    codes[Serial(3)] = {"BAD00001", DrawCode(3), "NEVER001"};
    DrawCode(4);
    ASSERT_TRUE(fleet->emu.InjectFault(4, "resetPassword", "error", 0x80000450));
    ASSERT_TRUE(fleet->emu.InjectFault(4, "resetPassword", "error", 0x80000451));
    codes[Serial(4)] = {"BAD00001", "BAD00002", "BAD00003"};
    DrawCode(5);
    codes[Serial(5)] = {"BAD00001"};
    for (size_t k = 0; k < std::size(mapped); ++k) {
        const int i = kMapped + int(k);
        codes[Serial(i)] = {"ANY00001"};
        ASSERT_TRUE(fleet->emu.InjectFault(i, "resetPassword", "error", mapped[k][0]));
    }
    for (int i = 0; i < count; ++i)
        Add(i, i, i == 2 ? "not-the-password" : kOldPassword);
    ASSERT_TRUE(ui->SetResetParam(kNewPassword, "", 0, codes, 0, ""));
    ASSERT_TRUE(ui->StartPwdReset());
    ASSERT_TRUE(PumpBatch());
    ASSERT_EQ(page->rows.size(), size_t(count));

    struct Expect {
        int device;
        int code;
        size_t logins, resets;
    };
    const Expect expect[] = {
        {0, PWDRESET_NO_CODE, 0, 0},        {1, PWDRESET_DISABLED, 1, 0},        {2, PWDRESET_SUCCESS, 1, 1},
        {3, PWDRESET_SUCCESS, 1, 2},        {4, PWDRESET_SECURITY_CODE, 1, 3},   {5, PWDRESET_SECURITY_CODE, 1, 1},
    };
    for (const Expect& e : expect) {
        const RecordingPage::Row* r = RowOf(e.device);
        ASSERT_NE(r, nullptr) << e.device;
        EXPECT_EQ(r->code, e.code) << "device " << e.device;
        EXPECT_EQ(CallCount("login", e.device), e.logins) << "device " << e.device;
        EXPECT_EQ(CallCount("resetPassword", e.device), e.resets) << "device " << e.device;
    }
    // The refused login still reached the reset, which took the account's new password.
    EXPECT_TRUE(LoginWorks(2, kNewPassword));
    EXPECT_TRUE(LoginWorks(3, kNewPassword));
    EXPECT_FALSE(LoginWorks(3, kOldPassword));
    EXPECT_TRUE(LoginWorks(5, kOldPassword));
    for (size_t k = 0; k < std::size(mapped); ++k) {
        const int i = kMapped + int(k);
        const int want = mapped[k][0] == 0x80000453 ? PWDRESET_OTHER_ERROR : int(mapped[k][1]);
        ASSERT_NE(RowOf(i), nullptr);
        EXPECT_EQ(RowOf(i)->code, want) << std::hex << mapped[k][0];
        EXPECT_EQ(CallCount("resetPassword", i), 1u) << std::hex << mapped[k][0];
    }
}

// An empty MAC in the first window is sent empty and refused by the library; later in the
// batch the same kind of device goes out as "NULL", which no device answers.
TEST_F(PwdResetDevice, EmptyMacEarlyIsRefusedLateTimesOutAsNull)
{
    fleet = std::make_unique<emutest::Fleet>(4, std::vector<std::string>{"IPC"});
    ASSERT_TRUE(fleet->started);
    std::map<std::string, std::vector<std::string>> codes;
    for (int i = 0; i < 4; ++i)
        codes[Serial(i)] = {"ANY00001"};
    Add(0, 0);
    Add(1, 1, kOldPassword, "");
    Add(2, 2);
    Add(3, 3, kOldPassword, "");
    ASSERT_TRUE(ui->SetResetParam(kNewPassword, "", 0, codes, 0, ""));
    ASSERT_TRUE(ui->StartPwdReset());
    ASSERT_TRUE(PumpBatch());
    ASSERT_NE(RowOf(1), nullptr);
    EXPECT_EQ(RowOf(1)->MAC, "");
    EXPECT_EQ(RowOf(1)->code, PWDRESET_OTHER_ERROR); // 0x80000007 from the library
    ASSERT_NE(RowOf(3), nullptr);
    EXPECT_EQ(RowOf(3)->MAC, "NULL");
    EXPECT_EQ(RowOf(3)->code, PWDRESET_NETWORK);
    EXPECT_EQ(CallCount("resetPassword", 1), 0u);
    EXPECT_EQ(CallCount("resetPassword", 3), 0u);
    EXPECT_EQ(RowOf(0)->code, PWDRESET_SECURITY_CODE);
}

// The demo variants give one device of every reset way the page tells apart.
TEST(PwdResetDemoFleet, VariantsCoverEveryResetWay)
{
    emutest::Fleet fleet(7, {"IPC-qrphone", "SD-qrmail", "IPC-oldqr", "IPC-xml", "IPC-noway", "IPC-pwdoff",
                             "IPC-foreign"});
    ASSERT_TRUE(fleet.started);
    const struct {
        int ways;
        bool enabled;
        const char* vendor;
    } rows[] = {{0x11, true, "Vantor"}, {0x12, true, "Vantor"}, {0x03, true, "Vantor"},    {0x04, true, "Vantor"},
                {0x00, true, "Vantor"}, {0x16, false, "Vantor"}, {0x15, true, "Quillmoor"}};
    for (int i = 0; i < 7; ++i) {
        Json::Value d = fleet.emu.Device(i);
        EXPECT_EQ(d["resetWays"].asInt(), rows[i].ways) << i;
        EXPECT_EQ(d["pwdResetEnable"].asBool(), rows[i].enabled) << i;
        EXPECT_EQ(d["vendor"].asString(), rows[i].vendor) << i;
        EXPECT_TRUE(d["initialized"].asBool()) << i;
    }
    EXPECT_FALSE(fleet.emu.Device(6)["vendorFlag"].asBool());
    // The QR text state: a string is taken, null goes back to the generated one.
    Json::Value bad;
    bad["qrText"] = 5;
    EXPECT_FALSE(fleet.emu.Set(0, bad));
    Json::Value set;
    set["qrText"] = "fixed";
    ASSERT_TRUE(fleet.emu.Set(0, set));
    EXPECT_EQ(fleet.emu.Device(0)["qrText"].asString(), "fixed");
    Json::Value unset;
    unset["qrText"] = Json::Value();
    ASSERT_TRUE(fleet.emu.Set(0, unset));
    EXPECT_FALSE(fleet.emu.Device(0).isMember("qrText"));
}

// The demo fleet of scripts/run.sh holds a device of every reset way.
TEST(PwdResetDemoFleet, DemoFleetFileHoldsEveryVariant)
{
    devemu::FleetOptions opts;
    std::string error;
    ASSERT_TRUE(devemu::LoadFleetFile(DEMO_FLEET_FILE, opts, error)) << error;
    EXPECT_EQ(opts.count + static_cast<int>(opts.devices.size()), 32);
    std::set<std::string> variants;
    for (const std::string& k : opts.kinds)
        if (k.find('-') != std::string::npos)
            variants.insert(k.substr(k.find('-') + 1));
    for (const char* v : {"qrphone", "qrmail", "oldqr", "xml", "noway", "pwdoff", "foreign"})
        EXPECT_EQ(variants.count(v), 1u) << v;
    EXPECT_LE(opts.kinds.size(), size_t(opts.count)); // every kind of the cycle is made
}
