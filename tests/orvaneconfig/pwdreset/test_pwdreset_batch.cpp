// The batch window and the operation guards of the reset engine, with the answers fed
// by hand in any order. The device library is not started here, so a worker task that
// runs fails at once; what counts is how many of them were queued.
#include "RecordingPage.h"

#include "PwdResetLogic.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace pwdtest;
using namespace LumivoBase;
using searchtest::TestLoop;

namespace {

enum BatchKind { Description, Reset };

struct WindowCase {
    const char* name;
    BatchKind kind;
    int devices;
    std::vector<int> answers; // device indices in the order their answers arrive
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string Ip(int i)
{
    return "127.0.9." + std::to_string(i + 1);
}

std::string Mac(int i)
{
    return "02:00:00:00:09:" + std::to_string(10 + i);
}

class PwdResetBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        page = std::make_shared<RecordingPage>();
        ui = CPwdResetUILogic::Create(page);
    }
    void Fill(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(ui->AddDevice(i, 37777, Ip(i).c_str(), "admin", "pw", Mac(i).c_str(), "", 0x15, 1,
                                      "SN" + std::to_string(i)));
    }
    void Answer(BatchKind kind, const std::string& ip, const std::string& mac)
    {
        if (kind == Description) {
            tagNET_OUT_DESCRIPTION_FOR_RESET_PWD d;
            std::memset(&d, 0, sizeof d);
            ui->Task_GetPwdDescriptionXML_Ret(ip, mac, d, "qr-" + ip, 1, 0);
        } else {
            ui->Task_StartPwdReset_Ret(ip, mac, false, PWDRESET_SECURITY_CODE);
        }
    }
    bool Start(BatchKind kind) { return kind == Description ? ui->StartGetPwdDescriptionXML() : ui->StartPwdReset(); }

    TestLoop main{ML_MAIN, 2};
    TestLoop sdk{ML_SDK, 2};
    std::shared_ptr<RecordingPage> page;
    std::shared_ptr<CPwdResetUILogic> ui;
};

class PwdResetWindow : public PwdResetBatch, public ::testing::WithParamInterface<WindowCase> {};

} // namespace

// Three tasks at the start (fewer devices, fewer tasks), one more per answer while
// devices wait, and the batch ends with the answer that leaves none open.
TEST_P(PwdResetWindow, QueuesThreeThenOnePerAnswer)
{
    const WindowCase& c = GetParam();
    Fill(c.devices);
    ASSERT_TRUE(Start(c.kind));
    EXPECT_EQ(RunQueued(sdk.Loop()), std::min(3, c.devices));
    int dispatched = std::min(3, c.devices);
    EXPECT_EQ(ui->IsRunning(), c.devices > 0 ? 1 : 0);
    for (size_t k = 0; k < c.answers.size(); ++k) {
        Answer(c.kind, Ip(c.answers[k]), Mac(c.answers[k]));
        const int more = dispatched < c.devices ? 1 : 0;
        dispatched += more;
        EXPECT_EQ(RunQueued(sdk.Loop()), more) << "after answer " << k;
        EXPECT_EQ(ui->GetLastIndex(), dispatched - 1);
        EXPECT_EQ(ui->IsRunning(), k + 1 < c.answers.size() ? 1 : 0) << "after answer " << k;
    }
    if (c.kind == Description) {
        ASSERT_EQ(page->finished.size(), 1u); // told once, after the last answer
        EXPECT_EQ(page->finished[0].count, c.devices);
        std::vector<std::string> inArrival;
        for (int i : c.answers)
            inArrival.push_back("qr-" + Ip(i));
        EXPECT_EQ(page->finished[0].texts, inArrival);
    } else {
        ASSERT_EQ(page->rows.size(), c.answers.size());
        for (size_t k = 0; k < c.answers.size(); ++k) {
            EXPECT_EQ(page->rows[k].row, c.answers[k]);
            EXPECT_EQ(page->rows[k].IP, Ip(c.answers[k]));
            EXPECT_EQ(page->rows[k].code, PWDRESET_SECURITY_CODE);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PwdResetWindow,
    ::testing::Values(WindowCase{"description_none", Description, 0, {}},
                      WindowCase{"description_one", Description, 1, {0}},
                      WindowCase{"description_two_reversed", Description, 2, {1, 0}},
                      WindowCase{"description_five_in_order", Description, 5, {0, 1, 2, 3, 4}},
                      WindowCase{"description_five_out_of_order", Description, 5, {2, 0, 3, 4, 1}},
                      WindowCase{"reset_none", Reset, 0, {}},
                      WindowCase{"reset_one", Reset, 1, {0}},
                      WindowCase{"reset_two", Reset, 2, {0, 1}},
                      WindowCase{"reset_five_in_order", Reset, 5, {0, 1, 2, 3, 4}},
                      WindowCase{"reset_five_out_of_order", Reset, 5, {1, 3, 0, 2, 4}}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

TEST_F(PwdResetBatch, AnswerOfNoListedDeviceStillMovesTheBatchOn)
{
    Fill(4);
    ASSERT_TRUE(ui->StartPwdReset());
    EXPECT_EQ(RunQueued(sdk.Loop()), 3);
    Answer(Reset, "127.0.9.99", "02:00:00:00:09:99");
    EXPECT_EQ(RunQueued(sdk.Loop()), 1);
    EXPECT_TRUE(page->rows.empty());
    for (int i = 0; i < 4; ++i)
        Answer(Reset, Ip(i), Mac(i));
    EXPECT_EQ(ui->IsRunning(), 0);
    for (const auto& d : ui->GetDevices())
        EXPECT_EQ(d->done, 1);
}

// An empty MAC goes out empty within the first window; a later device goes out as "NULL"
// and its answer is matched as such.
TEST_F(PwdResetBatch, EmptyMacBecomesNullOnlyWhenDispatchedLate)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(ui->AddDevice(i, 37777, Ip(i).c_str(), "admin", "pw", i == 1 || i == 4 ? "" : Mac(i).c_str(), "",
                                  0x15, 1, "SN"));
    ASSERT_TRUE(ui->StartGetPwdDescriptionXML());
    EXPECT_EQ(RunQueued(sdk.Loop()), 3);
    EXPECT_EQ(ui->GetDevices()[1]->MAC, "");
    Answer(Description, Ip(1), "");
    Answer(Description, Ip(0), Mac(0));
    EXPECT_EQ(ui->GetDevices()[4]->MAC, "NULL");
    EXPECT_EQ(ui->GetDevices()[1]->MAC, "");
    Answer(Description, Ip(2), Mac(2));
    Answer(Description, Ip(3), Mac(3));
    EXPECT_EQ(ui->IsRunning(), 1);
    Answer(Description, Ip(4), "");
    EXPECT_EQ(ui->IsRunning(), 1); // "" is not what device 4 was sent with
    Answer(Description, Ip(4), "NULL");
    EXPECT_EQ(ui->IsRunning(), 0);
}

// While a batch runs, nothing that would mix two operations is taken.
TEST_F(PwdResetBatch, OperationsAreRefusedWhileABatchRuns)
{
    Fill(4);
    ASSERT_TRUE(ui->SetResetParam("Newpass123", "", 0, {{"SN0", {"A"}}}, 0, ""));
    ASSERT_TRUE(ui->StartPwdReset());
    EXPECT_EQ(RunQueued(sdk.Loop()), 3);
    EXPECT_FALSE(ui->ClearDevices());
    EXPECT_FALSE(ui->AddDevice(9, 1, "127.0.9.50", "u", "p", "m", "", 0, 0, "S"));
    EXPECT_FALSE(ui->SetResetParam("Other12345", "1", 1, {}, 1, "x"));
    EXPECT_FALSE(ui->StartPwdReset());
    EXPECT_FALSE(ui->StartGetPwdDescriptionXML());
    EXPECT_EQ(RunQueued(sdk.Loop()), 0);
    EXPECT_EQ(ui->GetDevices().size(), 4u);
    for (int i = 0; i < 4; ++i)
        Answer(Reset, Ip(i), Mac(i));
    EXPECT_EQ(ui->IsRunning(), 0);
    EXPECT_TRUE(ui->ClearDevices());
    EXPECT_TRUE(ui->GetDevices().empty());
}

// A second reset over the same list starts every device afresh: flags left by the first
// would end it while tasks are still out.
TEST_F(PwdResetBatch, SecondResetOverTheSameListRunsToItsLastAnswer)
{
    Fill(4);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(ui->StartPwdReset());
        for (int i = 0; i < 3; ++i) {
            Answer(Reset, Ip(i), Mac(i));
            EXPECT_EQ(ui->IsRunning(), 1) << "round " << round << " answer " << i;
        }
        Answer(Reset, Ip(3), Mac(3));
        EXPECT_EQ(ui->IsRunning(), 0);
    }
}

TEST_F(PwdResetBatch, SecurityCodeCallsNeedADevice)
{
    EXPECT_FALSE(ui->GetPwdDescription());
    EXPECT_FALSE(ui->CheckSecurityCode("12345678", ""));
    EXPECT_EQ(RunQueued(sdk.Loop()), 0);
    Fill(2);
    EXPECT_TRUE(ui->GetPwdDescription());
    EXPECT_TRUE(ui->CheckSecurityCode("12345678", ""));
    EXPECT_EQ(RunQueued(sdk.Loop()), 2);
}

TEST_F(PwdResetBatch, AddDeviceReadsTheWayBytes)
{
    const struct {
        uint8_t ways, ability;
        int phone, mail, newQr, xml;
    } rows[] = {{0x11, 1, 1, 0, 1, 0}, {0x12, 1, 0, 1, 1, 0}, {0x03, 1, 1, 1, 0, 0},
                {0x04, 1, 0, 0, 0, 1}, {0x00, 1, 0, 0, 0, 0}, {0x00, 0, 0, 0, 0, 1}};
    for (const auto& r : rows)
        ASSERT_TRUE(ui->AddDevice(0, 37777, "127.0.9.1", "admin", "pw", "m", "", r.ways, r.ability, "SN"));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const RESET_DEV_INFO& d = *ui->GetDevices()[i];
        EXPECT_EQ(std::vector<int>({d.byPhone, d.byMail, d.byNewQR, d.byXml}),
                  std::vector<int>({rows[i].phone, rows[i].mail, rows[i].newQr, rows[i].xml}))
            << "row " << i;
        EXPECT_EQ(d.done, 0);
    }
}

// The QR text's length is the device's word: the text never reaches past 999 bytes or
// past the buffer, whatever length is reported.
TEST(PwdResetQrText, TakesAtMostTheReportedLengthAnd999Bytes)
{
    std::vector<char> buf(1000, 'q');
    const struct {
        unsigned reported;
        unsigned bufferSize;
        int zeroAt; // -1: no terminator in the buffer
        size_t expected;
    } rows[] = {{0, 1000, -1, 0}, {5, 1000, -1, 5}, {999, 1000, -1, 999}, {1000, 1000, -1, 999},
                {4000000000u, 1000, -1, 999}, {500, 1000, 20, 20}, {10, 0, -1, 0}, {50, 30, -1, 29}};
    for (const auto& r : rows) {
        std::fill(buf.begin(), buf.end(), 'q');
        if (r.zeroAt >= 0)
            buf[static_cast<size_t>(r.zeroAt)] = '\0';
        tagNET_OUT_DESCRIPTION_FOR_RESET_PWD d;
        std::memset(&d, 0, sizeof d);
        d.pQrCode = buf.data();
        d.nQrCodeLen = r.bufferSize;
        d.nQrCodeLenRet = r.reported;
        EXPECT_EQ(QrTextFromDescription(d).size(), r.expected) << r.reported << " in " << r.bufferSize;
    }
    tagNET_OUT_DESCRIPTION_FOR_RESET_PWD none;
    std::memset(&none, 0, sizeof none);
    none.nQrCodeLen = 1000;
    none.nQrCodeLenRet = 10;
    EXPECT_EQ(QrTextFromDescription(none), "");
}
