// What the suites of the scheduler's jobs against the emulator share: the application, the
// UI loop the test runs on its own thread, the worker loop, the SDK, and a batch run to
// its end.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ConfigLogic.h"
#include "ConfigUILogic.h"
#include "backend/SFQtProcess.h"
#include "qxnetsdk.h"
#include "search_test_util.h"
#include "sysconfig_marks.h"
#include "sysconfig_pump.h"

namespace sysconfigtest {

// Asks the device with this MAC for its reset description, as the reset ways do before a
// security code is issued; whether it answered.
inline bool AskResetDescription(const std::string& mac)
{
    QXNET_IN_DESCRIPTION_FOR_RESET_PWD in;
    std::memset(&in, 0, sizeof in);
    in.dwSize = sizeof in;
    std::strncpy(in.szMac, mac.c_str(), sizeof in.szMac - 1);
    tagNET_OUT_DESCRIPTION_FOR_RESET_PWD out;
    std::memset(&out, 0, sizeof out);
    out.dwSize = sizeof out;
    return QXNet_GetPwdResetDescription(&in, &out, 2000, nullptr) != 0;
}

// A login as user / password to the device at ip; its handle, 0 when refused.
inline LONG Login(const std::string& ip, const char* user = "admin", const char* password = "admin123")
{
    QXNET_DEVICEINFO info;
    std::memset(&info, 0, sizeof info);
    int error = 0;
    return QXNet_Login(ip.c_str(), 37777, user, password, &info, &error);
}

// Whether that login is taken (logged out again).
inline bool LogsIn(const std::string& ip, const char* user, const char* password)
{
    const LONG h = Login(ip, user, password);
    if (h)
        QXNet_Logout(h);
    return h != 0;
}

// App: QApplication where a job reads the language files beside the program. Host: what
// the scheduler reports to, the marks by default.
template <class App = QCoreApplication, class Host = Marks> class JobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if constexpr (std::is_same_v<App, QApplication>)
            SFSetApplication(&app);
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        CConfigLogic::JobWaits().connectMs = 2000;
        logic = CConfigUILogic::Create(host);
    }
    void TearDown() override
    {
        // Whatever is still queued finishes before the library goes.
        sdk.reset();
        QXNet_Cleanup();
        if constexpr (std::is_same_v<App, QApplication>)
            SFSetApplication(nullptr);
    }
    // Runs the UI loop until done, noting the most jobs in flight; false when the bound
    // passes first.
    bool Pump(const std::function<bool()>& done, int ms = 30000)
    {
        return PumpLoop(ui, done, ms, [&] { peak = std::max(peak, logic->InFlight()); });
    }
    // Starts a batch of type over the jobs added and runs it to its end.
    bool RunBatch(int type)
    {
        logic->SetConfigType(type);
        logic->StartConfig(1, type);
        return Pump([&] { return !logic->IsConfiguring(); });
    }
    // The jobs' results in the order they were added.
    std::vector<int> Results()
    {
        std::vector<int> results;
        for (const auto& job : logic->GetJobs())
            results.push_back(job->result);
        return results;
    }

    int argc = 1;
    char name[16] = "sysconfig_test";
    char* argv[2] = {name, nullptr};
    App app{argc, argv};
    // The UI loop runs on this thread when Pump asks (not through Qt's event delivery,
    // which ThreadSanitizer cannot follow).
    searchtest::TestLoop ui{LumivoBase::ML_MAIN, 2};
    std::unique_ptr<searchtest::TestLoop> sdk = std::make_unique<searchtest::TestLoop>(LumivoBase::ML_SDK, 1);
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<CConfigUILogic> logic;
    int peak = 0;
};

} // namespace sysconfigtest
