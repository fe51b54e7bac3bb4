// What the encode page suites over an emulated fleet share: one application object per
// program, and the configuration page shown over the fleet with loop 1 in Qt's event loop
// and loop 3 on its own worker thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../emulator/emu_fixture.h"
#include "../pwdreset/pwdreset_ui_kit.h"
#include "../search/search_test_util.h"
#include "AcountDlg.h"
#include "CodeVideoCfgEventImp.h"
#include "DevConfigEventImp.h"
#include "DevConfigTestKit.h"
#include "SFMessageLoop.h"
#include "devconfig_fleet.h"
#include "qxnetsdk.h"

namespace devcfgtest {

// The page with its devices still to be listed (by the suite's SetUp, after this one's);
// the answerer takes every box but the account dialog.
class FleetPageTest : public ::testing::Test {
protected:
    FleetPageTest(int count, std::vector<std::string> kinds) : fleet(count, std::move(kinds)) {}
    void SetUp() override
    {
        ASSERT_TRUE(fleet.started);
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        host = std::make_shared<FleetHost>();
        MakeShownPage(host);
        page = host->page;
        encode = page->GetCodeVideoCfg();
        answers.Leave(W(encode->GetAccountDlg()->GetDialog()));
    }
    void TearDown() override
    {
        encode.reset();
        page.reset();
        host->page.reset();
        host->logic.reset();
        QXNet_Cleanup();
    }

    const CodeVideoCfgControls& C() const { return encode->Controls(); }
    // Nothing loading and every request answered.
    bool Quiet() { return page->IsLoading() == 0 && page->GetPendingRequests() == 0; }
    // Opens device i as the user does and waits until its Encode tab is loaded.
    void OpenDevice(int i)
    {
        ASSERT_TRUE(DoubleClickDevice(*page, fleet.Ip(i)));
        ASSERT_TRUE(pwdui::PumpUntil([&] { return page->IsLoading() == 1; }, 2000));
        ASSERT_TRUE(pwdui::PumpUntil([&] { return Quiet() && Shown(C().m_pScrollEncode); }, 20000));
    }

    App& app = TheApp();
    searchtest::TestLoop ui{LumivoBase::ML_MAIN, 0};
    searchtest::TestLoop sdk{LumivoBase::ML_SDK, 1};
    emutest::Fleet fleet;
    std::shared_ptr<FleetHost> host;
    std::shared_ptr<CDevConfigEventImp> page;
    std::shared_ptr<CCodeVideoCfgEventImp> encode;
    pwdui::BoxAnswerer answers;
};

} // namespace devcfgtest
