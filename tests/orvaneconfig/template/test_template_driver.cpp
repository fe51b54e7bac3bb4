// The batch driver alone: its reports are fed by hand as the worker would post them, and
// the SDK loop is not registered, so nothing posted to it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "template_apply_fixture.h"

using applytest::Flags;

namespace {

class DriverTest : public applytest::ApplyTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ApplyTest::SetUp());
        sdk.reset();
    }
    void Add(int count, const std::string& mac = "")
    {
        for (int i = 0; i < count; ++i)
            logic->AddJob(0, ("127.0.0." + std::to_string(10 + i)).c_str(), "admin", "pw",
                          (mac.empty() ? "02:00:00:00:00:" + std::to_string(10 + i) : mac).c_str(), 100 + i, 0);
    }
    const TEMPLATE_CONFIG_INFO& Job(int i) { return *logic->Jobs()[size_t(i)]; }
    // The worker's end of job i, as it posts it.
    void End(int i) { logic->Task_StartConfig_Ret(Job(i).strIp, Job(i).strMac, Job(i).nJobId); }
    void Login(int i, long handle) { logic->Task_Login_Ret(Job(i).strIp, Job(i).strMac, handle, Job(i).nJobId); }
};

TEST_F(DriverTest, SixDevicesFivePostedTheSixthFromTheFirstEndReport)
{
    Add(6);
    logic->StartConfig();
    EXPECT_TRUE(logic->IsBusy());
    EXPECT_EQ(logic->PostedCount(), 5);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Flags(Job(i).dwResultFlags),
                  std::vector<unsigned>{i < 5 ? unsigned(TEMPLATE_APPLY_SUCCESS) : unsigned(TEMPLATE_APPLY_NORESULT)});
    EXPECT_EQ(Job(5).nJobId, 0);
    Login(0, 7);
    End(0);
    EXPECT_EQ(logic->PostedCount(), 6);
    // A second end report of the same job neither counts nor posts.
    End(0);
    EXPECT_EQ(logic->PostedCount(), 6);
    EXPECT_EQ(owner->progress, std::vector<int>{1});
    EXPECT_GT(Job(5).nJobId, Job(4).nJobId);
    for (int i = 1; i < 6; ++i) {
        EXPECT_TRUE(logic->IsBusy()) << i;
        Login(i, 7);
        End(i);
    }
    EXPECT_FALSE(logic->IsBusy());
    EXPECT_EQ(owner->progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 6}));
    EXPECT_EQ(owner->closes, 1);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Flags(owner->icons[100 + i]), std::vector<unsigned>{TEMPLATE_APPLY_SUCCESS});
        EXPECT_EQ(Job(i).lLoginHandle, 7);
    }
    // Flag n is bit n % 4 of word n / 4: the blocks are copied between screens as they are.
    EXPECT_EQ(Job(0).dwResultFlags[0], 2u);
}

TEST_F(DriverTest, FailureReportsSetTheirFlagsBeforeTheEndReport)
{
    Add(2);
    logic->StartConfig();
    struct Case {
        void (CTemplateConfigUILogic::*handler)(std::string, std::string, int, int, int);
        unsigned flag;
    } cases[] = {
        {&CTemplateConfigUILogic::Task_SetVideoColor_Ret, TEMPLATE_APPLY_VIDEOCOLOR_FAILED},
        {&CTemplateConfigUILogic::Task_SetBLCMode_Ret, TEMPLATE_APPLY_BLCMODE_FAILED},
        {&CTemplateConfigUILogic::Task_SetDayNightMode_Ret, TEMPLATE_APPLY_DAYNIGHT_FAILED},
        {&CTemplateConfigUILogic::Task_SetFileManage_Ret, TEMPLATE_APPLY_FILEMANAGE_FAILED},
        {&CTemplateConfigUILogic::Task_CodeConfig_Ret, TEMPLATE_APPLY_ENCODE_FAILED},
    };
    std::vector<unsigned> want;
    for (const Case& c : cases) {
        // Successes change nothing; one failed channel marks the group.
        ((*logic).*c.handler)(Job(0).strIp, Job(0).strMac, 0, 1, Job(0).nJobId);
        if (want.empty()) {
            EXPECT_EQ(Job(0).bFinished, 0);
        }
        ((*logic).*c.handler)(Job(0).strIp, Job(0).strMac, 3, 0, Job(0).nJobId);
        want.push_back(c.flag);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(Flags(Job(0).dwResultFlags), want);
        EXPECT_EQ(Job(0).bFinished, 1);
        EXPECT_TRUE(owner->icons.empty());
    }
    Login(1, 0);
    EXPECT_EQ(Flags(Job(1).dwResultFlags), std::vector<unsigned>{TEMPLATE_APPLY_LOGIN_FAILED});
    End(0);
    EXPECT_EQ(Flags(owner->icons[100]), want);
    // Job 1 failed its login but has not ended yet: the batch goes on.
    EXPECT_TRUE(logic->IsBusy());
    EXPECT_EQ(owner->closes, 0);
    End(1);
    EXPECT_FALSE(logic->IsBusy());
    EXPECT_EQ(Flags(logic->GetResult(101)), std::vector<unsigned>{TEMPLATE_APPLY_LOGIN_FAILED});
    // An item without a job.
    EXPECT_EQ(Flags(logic->GetResult(999)), std::vector<unsigned>{TEMPLATE_APPLY_NORESULT});
}

TEST_F(DriverTest, StopPostsNoMoreAndTheLastPostedEndsTheBatch)
{
    Add(8);
    logic->StartConfig();
    EXPECT_EQ(logic->Stop(), 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(logic->IsBusy());
        End(i);
        EXPECT_EQ(logic->PostedCount(), 5);
    }
    EXPECT_FALSE(logic->IsBusy());
    EXPECT_EQ(owner->progress, (std::vector<int>{1, 2, 3, 4, 5, 8}));
    EXPECT_EQ(owner->closes, 1);
    for (int i = 5; i < 8; ++i) {
        EXPECT_EQ(Flags(Job(i).dwResultFlags), std::vector<unsigned>{TEMPLATE_APPLY_NORESULT});
        EXPECT_EQ(owner->icons.count(100 + i), 0u);
    }
    logic->Task_Stop_Ret();
    EXPECT_EQ(owner->closes, 1);
}

// P2P devices all come as "127.0.0.1" without a MAC: every one must still finish.
TEST_F(DriverTest, JobsWithTheSameAddressAndMacAllFinish)
{
    for (int i = 0; i < 7; ++i)
        logic->AddJob(40000 + i, "127.0.0.1", "admin", "pw", "", 100 + i, 1);
    logic->StartConfig();
    for (int i = 0; i < 7; ++i) {
        Login(i, i == 1 ? 0 : 5);
        End(i);
    }
    EXPECT_FALSE(logic->IsBusy());
    EXPECT_EQ(owner->closes, 1);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Flags(owner->icons[100 + i]),
                  std::vector<unsigned>{i == 1 ? unsigned(TEMPLATE_APPLY_LOGIN_FAILED) : unsigned(TEMPLATE_APPLY_SUCCESS)})
            << i;
}

TEST_F(DriverTest, ReportsOfAnEarlierBatchAreIgnored)
{
    Add(1);
    logic->StartConfig();
    const TEMPLATE_CONFIG_INFO old = Job(0);
    End(0);
    EXPECT_FALSE(logic->IsBusy());

    logic->ClearJobs();
    Add(1);
    logic->StartConfig();
    EXPECT_NE(Job(0).nJobId, old.nJobId);
    // The same device, reported late under its earlier job.
    logic->Task_Login_Ret(old.strIp, old.strMac, 0, old.nJobId);
    logic->Task_CodeConfig_Ret(old.strIp, old.strMac, 0, 0, old.nJobId);
    logic->Task_StartConfig_Ret(old.strIp, old.strMac, old.nJobId);
    // And one naming the job with another device's address.
    logic->Task_StartConfig_Ret("127.0.0.99", old.strMac, Job(0).nJobId);
    EXPECT_TRUE(logic->IsBusy());
    EXPECT_EQ(Job(0).bFinished, 0);
    EXPECT_EQ(Flags(Job(0).dwResultFlags), std::vector<unsigned>{TEMPLATE_APPLY_SUCCESS});
    EXPECT_EQ(owner->progress, (std::vector<int>{1, 1}));
    End(0);
    EXPECT_FALSE(logic->IsBusy());
    EXPECT_EQ(owner->closes, 2);
}

TEST_F(DriverTest, AnEmptyListEndsAtOnce)
{
    logic->StartConfig();
    EXPECT_FALSE(logic->IsBusy());
    EXPECT_EQ(owner->progress, std::vector<int>{0});
    EXPECT_EQ(owner->closes, 1);
}

} // namespace
