// The Manual Add dialog offscreen: its host, the list's screens, a double of the proxy
// client calls and the fixture that drives the dialog as a user would.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../search/search_test_util.h"
#include "ModifyIPUILogic.h"
#include "SFConfigRegistry.h"
#include "SFControl.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "emu_fixture.h"
#include "login/LoginDevEventImp.h"
#include "modal_script.h"
#include "relay.h"
#include "search/DeviceListUILogic.h"

namespace manualadd {

using namespace searchtest;
using modaltest::App;
using modaltest::Contains;
using modaltest::InSuiteLanguage;
using modaltest::ModalScript;
using modaltest::Shot;

// Records each requested manual-add search and forwards it to the list logic as a one-address
// range search.
class Host : public ILoginDevHost {
public:
    CSFDialog* GetMainWnd() const override { return nullptr; }
    void OnModuleStopped(int) override {}
    std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const override { return logic; }
    void StartManualAddSearch(std::string ip) override
    {
        searches.push_back(ip);
        logic->StartSearch_ManulAdd(SF_SEARCH_IPRANGE, 1, ip);
    }
    std::shared_ptr<CDeviceListUILogic> logic;
    std::vector<std::string> searches;
};

// The home list as the list logic fills it, and the dialog's credentials.
class Screens : public IDeviceListScreens {
public:
    // rows keeps the IP text of each inserted device, in order. The filter accepts every device.
    void Home_ResetDeviceList() override { rows.clear(); }
    bool Home_IsMatchFilter(const DEVICE_SEARCH_INFO*) override { return true; }
    void Home_InsertDevice(const DEVICE_SEARCH_INFO* r, bool) override { rows.push_back(r->szIP); }
    bool LoginDlg_GetUserPwd(std::string& user, std::string& password) override
    {
        // The dialog is held weakly. Once it is gone, no credentials are given and the call
        // returns false.
        std::shared_ptr<CLoginDevEventImp> d = dialog.lock();
        return d && d->GetLoginUserPwd(user, password);
    }
    void Frame_PostMessage(const std::wstring& text, const std::wstring&) override
    {
        messages.push_back(QString::fromStdWString(text).toStdString());
    }
    std::vector<std::string> rows, messages;
    std::weak_ptr<CLoginDevEventImp> dialog;
};

// The proxy client calls: states and mapping answers as the test sets them; a mapping
// that works hands out the port of a relay to a device.
class ProxyDouble : public IProxyClientApi {
public:
    void* ClientInit(const char* host, int port, const char* key) override
    {
        // Records "host:port:key" and returns the address of token as the client handle.
        inits.push_back(std::string(host) + ":" + std::to_string(port) + ":" + key);
        return &token;
    }
    int ClientState(void* client, int* state) override
    {
        ++clientStateCalls;
        *state = client == &token ? serverState : 0;
        return 0;
    }
    int ServerState(void* client, const char* serial, int* state) override
    {
        ++deviceStateCalls;
        serials.push_back(serial);
        *state = client == &token ? deviceState : 0;
        return 0;
    }
    int AddPortSync(void*, const char*, int remotePort, int* localPort, int timeoutMs) override
    {
        timeouts.push_back(timeoutMs);
        remotePorts.push_back(remotePort);
        // The first failMappings calls fail, then each call gives mappedPort. For example, with
        // failMappings = 2, calls 1 and 2 return -1 and call 3 succeeds.
        if (failMappings-- > 0)
            return -1;
        *localPort = mappedPort;
        return 0;
    }
    // Waits are added up instead of slept, so a test can check the total without taking that long.
    void Pause(int ms) override { paused += ms; }

    int token = 0;
    int serverState = 3, deviceState = 3, failMappings = 0, mappedPort = 0;
    int clientStateCalls = 0, deviceStateCalls = 0, paused = 0;
    std::vector<std::string> inits, serials;
    std::vector<int> timeouts, remotePorts;
};

class ManualAddTest : public ::testing::Test {
protected:
    // The proxy client calls the dialog uses: the double unless a suite says otherwise.
    virtual std::shared_ptr<IProxyClientApi> Api() { return proxy; }
    void SetUp() override
    {
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        CConfigRegistry::Instance().User = L"admin";
        CConfigRegistry::Instance().Port = 37777;
        // The server address is set before the dialog is created, and is removed again in
        // TearDown.
        setenv("ORV_P2P_SERVER", "127.0.0.1:9911", 1);
        host->logic = CDeviceListUILogic::Create(screens);
        dlg = CLoginDevEventImp::Create(host, Api());
        // Set after creation, so the screens can read the dialog's credentials.
        screens->dialog = dlg;
        ASSERT_NE(dlg->GetDialog(), nullptr);
    }
    void TearDown() override
    {
        unsetenv("ORV_P2P_SERVER");
        // The dialog goes before the list logic, and both go before the network layer is cleaned
        // up.
        dlg.reset();
        host->logic.reset();
        QXNet_Cleanup();
    }
    void Pump(const std::function<bool()>& done, int ms = 15000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "timed out";
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // The result is null if the control is not a QLineEdit.
    static QLineEdit* Edit(CSFEditCtrl* e) { return dynamic_cast<QLineEdit*>(e); }
    // Types into the edit as a user would (after clearing it).
    static void Type(CSFEditCtrl* e, const QString& text)
    {
        QLineEdit* line = Edit(e);
        line->clear();
        // Each character goes through key events, as typing does. Paste below inserts the whole
        // text at once instead.
        QTest::keyClicks(line, text);
    }
    // Pastes the whole text into the cleared edit.
    static void Paste(CSFEditCtrl* e, const QString& text)
    {
        QLineEdit* line = Edit(e);
        line->clear();
        line->insert(text);
    }
    ModalScript::Step FillAddress(const std::string& ip, const std::string& password)
    {
        return [this, ip, password](QWidget* w) {
            unsigned a, b, c, d;
            sscanf(ip.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
            // Choice 0 is the address form. FillSerial picks choice 1, the serial form.
            dlg->GetAddTypeCombo()->SetCurSel(0);
            // Each part is cut to a byte, so the text must be a valid dotted address.
            dlg->GetAddressCtrl()->SetAddress((unsigned char)a, (unsigned char)b, (unsigned char)c,
                                              (unsigned char)d);
            Type(dlg->GetUserEdit(), "admin");
            Type(dlg->GetPasswordEdit(), QString::fromStdString(password));
            Type(dlg->GetPortEdit(), "37777");
            // Return submits the form from inside the modal loop.
            QTest::keyClick(w, Qt::Key_Return);
        };
    }
    ModalScript::Step FillSerial(const std::string& serial)
    {
        return [this, serial](QWidget* w) {
            auto* combo = dynamic_cast<QComboBox*>(dlg->GetAddTypeCombo());
            combo->setCurrentIndex(1);
            Type(dlg->GetSerialEdit(), QString::fromStdString(serial));
            Type(dlg->GetUserEdit(), "admin");
            Type(dlg->GetPasswordEdit(), "admin123");
            QTest::keyClick(w, Qt::Key_Return);
        };
    }
    std::vector<std::string> Run(std::vector<ModalScript::Step> steps)
    {
        ModalScript script(std::move(steps));
        // The dialog runs modally, and WaitScript then lets any remaining script steps finish.
        dlg->GetDialog()->DoModalDlg();
        return WaitScript(script);
    }
    std::vector<std::string> WaitScript(ModalScript& script, int ms = 15000)
    {
        Pump([&] { return script.Done(); }, ms);
        // One more pass handles events posted as the last step ended.
        QApplication::processEvents();
        return script.texts;
    }
    DEVICE_INFO_PTR First() { return host->logic->GetDeviceList().empty() ? nullptr : host->logic->GetDeviceList()[0]; }
    std::vector<std::string> Ops(emutest::Fleet& fleet, int index)
    {
        std::vector<std::string> ops;
        Json::Value log = fleet.emu.Log();
        // Only TCP entries are kept. An op with a name argument is shown as "op:name", so reads
        // and writes of different settings can be told apart.
        for (const Json::Value& e : log["entries"])
            if (e["device"].asInt() == index && e["transport"].asString() == "tcp")
                ops.push_back(e["op"].asString() +
                              (e["args"].isMember("name") ? ":" + e["args"]["name"].asString() : ""));
        return ops;
    }

    App app;
    TestLoop ui{ML_MAIN, 0};
    TestLoop sdk{ML_SDK, 1};
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<Screens> screens = std::make_shared<Screens>();
    std::shared_ptr<ProxyDouble> proxy = std::make_shared<ProxyDouble>();
    std::shared_ptr<CLoginDevEventImp> dlg;
};

} // namespace manualadd
