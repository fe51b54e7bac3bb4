// The Manual Add dialog offscreen against an emulated fleet: direct adds, the fallback
// to the one-address search, refusals, edit limits, and adds by serial number through a
// double of the proxy client calls whose port leads to a device.
#include "manual_add_fixture.h"

using namespace manualadd;

namespace {

TEST_F(ManualAddTest, DirectAddBuildsTheRecordFromTheQueriesAndHeadsTheList)
{
    // Two emulated devices of different kinds; the add is aimed at the second, so a record built
    // from the wrong device's answers would fail the field checks.
    emutest::Fleet fleet(2, {"IPC", "NVR"});
    ASSERT_TRUE(fleet.started);
    DEVICE_INFO_PTR other = MakeDevice(DevSpec{"10.9.9.9", "aa:bb:cc:00:30:01"});
    other->bManualAdd = 1;
    host->logic->Task_InsertDevice(other);
    ASSERT_EQ(screens->rows, std::vector<std::string>{"10.9.9.9"});

    // Only the dialog step is scripted and the add finishes asynchronously, so events are pumped
    // until the list holds both records.
    Run({FillAddress(fleet.Ip(1), "admin123")});
    Pump([&] { return host->logic->GetDeviceList().size() == 2; });
    DEVICE_INFO_PTR d = First();
    Json::Value state = fleet.emu.Device(1);
    const DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
    // Each field of the record is compared with the emulator's own state for that device, so the
    // record must come from the device's answers and not from the dialog's input.
    EXPECT_EQ(screens->rows, (std::vector<std::string>{fleet.Ip(1), "10.9.9.9"}));
    EXPECT_EQ(std::string(r.szIP), fleet.Ip(1));
    EXPECT_EQ(std::string(r.szMac), state["mac"].asString());
    EXPECT_EQ(std::string(r.szSerialNo), state["serial"].asString());
    EXPECT_EQ(std::string(r.szDetailType), state["model"].asString());
    EXPECT_EQ(std::string(r.szDevSoftVersion), state["version"].asString());
    EXPECT_EQ(std::string(r.szDeviceType), state["type"].asString());
    EXPECT_EQ(std::string(r.szSubmask), state["mask"].asString());
    // The port and IP version are fixed expectations rather than emulator values: a direct add
    // lists port 37777 and IPv4.
    EXPECT_EQ(r.nPort, 37777);
    EXPECT_EQ(r.iIPVersion, 4);
    // wHttpPort holds 16 bits, so only the low 16 bits of the emulator's https port are compared.
    EXPECT_EQ(r.wHttpPort, state["httpsPort"].asInt() & 0xFFFF);
    EXPECT_EQ(d->bManualAdd, 1);
    EXPECT_EQ(d->bProxyLogin, 0);
    EXPECT_STREQ(d->szUserName, "admin");
    EXPECT_STREQ(d->szPassword, "admin123");
    // No search was started. The fallback test checks this same host->searches for the one-address
    // search.
    EXPECT_TRUE(host->searches.empty());
    // The logout can come after the record is listed, so the seven operations get their own wait
    // of up to 5000 ms. The expected list also fixes the order of the queries.
    Pump([&] { return Ops(fleet, 1).size() == 7; }, 5000);
    EXPECT_EQ(Ops(fleet, 1), (std::vector<std::string>{"login", "getConfig:Network", "getConfig:DVRIP",
                                                       "getConfig:Https", "queryState", "getDevConfig", "logout"}));
}

TEST_F(ManualAddTest, RefusalsKeepTheDialogOpen)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    DEVICE_INFO_PTR listed = MakeDevice(DevSpec{"10.9.9.8", "aa:bb:cc:00:30:02"});
    listed->bManualAdd = 1;
    host->logic->Task_InsertDevice(listed);
    ASSERT_EQ(host->logic->GetDeviceList().size(), 1u);
    // Clearing the address and pressing Return gives the invalid-address refusal.
    auto blankField = [this](QWidget* w) {
        dlg->GetAddressCtrl()->ClearAddress();
        QTest::keyClick(w, Qt::Key_Return);
    };
    struct Case {
        ModalScript::Step step;
        const char* message;
    } cases[] = {
        {blankField, "Invalid IP address."},
        {FillAddress("10.9.9.8", "admin123"), "IP address has existed."},
    };
    for (Case& c : cases) {
        // Three windows are expected: the dialog, the refusal's message box, and the dialog shown
        // again. Return answers the box and Escape closes the reopened dialog.
        std::vector<std::string> texts =
            Run({c.step, ModalScript::Press(Qt::Key_Return), ModalScript::Press(Qt::Key_Escape)});
        EXPECT_EQ(texts.size(), 3u) << "the dialog came back after the message" << testing::PrintToString(texts);
        EXPECT_TRUE(Contains(texts, c.message)) << c.message;
    }
    // The short wait gives any login that was started by mistake time to reach the emulator before
    // the check that none did.
    QTest::qWait(100);
    EXPECT_TRUE(fleet.emu.Calls("login").empty());
}

TEST_F(ManualAddTest, WrongPasswordSaysLoginFailed)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    // The dialog, then the message that follows the login.
    EXPECT_TRUE(Contains(Run({FillAddress(fleet.Ip(0), "wrong-password"), ModalScript::Press(Qt::Key_Return)}),
                         "Login Failed"));
    // A failed login leaves no record behind.
    EXPECT_TRUE(host->logic->GetDeviceList().empty());
}

TEST_F(ManualAddTest, AddressCarriedByNoInterfaceFallsBackToTheOneAddressSearch)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    // The relay forwards a local port to the device's port 37777, so the device can be reached at
    // an address its own interfaces do not carry.
    devtest::Relay relay(fleet.Ip(0), 37777);
    auto viaRelay = [this, &relay](QWidget* w) {
        dlg->GetAddressCtrl()->SetAddress(127, 0, 0, 1);
        Type(dlg->GetUserEdit(), "admin");
        Type(dlg->GetPasswordEdit(), "admin123");
        Type(dlg->GetPortEdit(), QString::number(relay.Port()));
        QTest::keyClick(w, Qt::Key_Return);
    };
    Run({viaRelay});
    Pump([&] { return !host->searches.empty(); });
    // Exactly one search is expected, and it is for the typed address only.
    EXPECT_EQ(host->searches, std::vector<std::string>{"127.0.0.1"});
    // The search then finds nothing at 127.0.0.1 and says so.
    Pump([&] { return !screens->messages.empty(); });
    EXPECT_EQ(screens->messages, std::vector<std::string>{"Failed to add device:127.0.0.1"});
    EXPECT_TRUE(host->logic->GetDeviceList().empty());
}

TEST_F(ManualAddTest, RecordChecksRefuseWithTheirMessages)
{
    // No fleet is used here. The dialog's query callbacks are called directly with built records,
    // so each check sees exact field values, and all five answers are delivered for every case.
    auto network = std::make_shared<CFG_NETWORK_INFO>();
    network->nInterfaceNum = 1;
    auto version = std::make_shared<QXDEV_VERSION_INFO>();
    strcpy(version->szDevSerialNo, "SN-DEMO-0001");
    strcpy(version->szDetailType, "Demo IPC Pebble");
    struct Case {
        const char *ip, *mac, *type, *message;
    } cases[] = {
        {"10.7.7.7", "aa:bb:cc", "IPC-DEMO", "MAC Error"},
        {"0.0.0.0", "aa:bb:cc:00:40:01", "IPC-DEMO", "IP Error"},
        {"10.7.7.7", "aa:bb:cc:00:40:01", "PQA-DEMO",
         "Failed to add device:10.7.7.7, please try to use other tool in Vavozuz Udidiz."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        strcpy(network->stuInterfaces[0].szIP, c.ip);
        strcpy(network->stuInterfaces[0].szMacAddress, c.mac);
        strcpy(version->szDevType, c.type);
        // The script is created before the callbacks run, so the message box they open is answered
        // with Return instead of blocking the test.
        ModalScript box({ModalScript::Press(Qt::Key_Return)});
        dlg->Task_QueryNetworkInfo_Ret(network, 1, 0);
        dlg->Task_QueryDVRIPInfo_Ret(std::make_shared<CFG_DVRIP_INFO>(), 1);
        dlg->Task_QueryHttpsInfo_Ret(std::make_shared<CFG_HTTPS_INFO>(), 1);
        dlg->Task_QuerySysInfo_Ret(std::make_shared<QXDEV_SYSTEM_ATTR_CFG>(), 1);
        dlg->Task_QueryVesInfo_Ret(version, 1);
        EXPECT_TRUE(Contains(WaitScript(box), c.message));
        EXPECT_TRUE(host->logic->GetDeviceList().empty());
    }
}

TEST_F(ManualAddTest, EditsKeepTheirLimits)
{
    dlg->GetDialog()->ShowWindow(1);
    struct Case {
        CSFEditCtrl* edit;
        QString typed, shown;
    } cases[] = {
        {dlg->GetPortEdit(), "00080", "80"},
        {dlg->GetPortEdit(), "123456", "65535"},
        {dlg->GetPortEdit(), "70000", "65535"},
        {dlg->GetPortEdit(), "8a", "0"},
        {dlg->GetPortEdit(), "-1", "0"},
        {dlg->GetUserEdit(), QString(40, 'u'), QString(31, 'u')},
        {dlg->GetPasswordEdit(), QString(40, QChar(0x00E4)), QString(31, QChar(0x00E4))}, // 2 bytes each
        {dlg->GetPasswordEdit(), QString(30, QChar(0x4E2D)), QString(21, QChar(0x4E2D))}, // 3 bytes each
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        Paste(c.edit, c.typed);
        EXPECT_EQ(Edit(c.edit)->text(), c.shown);
    }
    dlg->GetDialog()->ShowWindow(0);
}

TEST_F(ManualAddTest, LimitsOfTheFunctions)
{
    // Empty port text stays empty rather than becoming "0".
    EXPECT_EQ(LimitPortText(L""), L"");
    // Sixty-three 'x' plus a two-byte character is 65 bytes, so the whole last character is
    // dropped and never split.
    EXPECT_EQ(LimitUtf8Bytes(std::wstring(63, L'x') + L"\u00e4", 63), std::wstring(63, L'x'));
}

TEST(P2PServer, ChosenByLanguageOrTheOverride)
{
    // Language 0 picks the first host and other languages the second. An empty override counts as
    // none. An override host alone keeps port 8800, "host:port" takes its port, and a port that
    // does not parse falls back to 8800 while the host is kept.
    struct Case {
        int language;
        const char* override;
        std::string host;
        int port;
    } cases[] = {
        {0, nullptr, "p2p-a.invalid", 8800},
        {1, nullptr, "p2p-b.invalid", 8800},
        {2, "", "p2p-b.invalid", 8800},
        {0, "127.0.0.1", "127.0.0.1", 8800},
        {1, "127.0.0.1:9911", "127.0.0.1", 9911},
        {0, "relay.invalid:notaport", "relay.invalid", 8800},
    };
    for (const Case& c : cases) {
        P2PServerAddress a = ChooseP2PServer(c.language, "p2p-a.invalid", "p2p-b.invalid", c.override);
        EXPECT_EQ(a.host, c.host) << c.language << (c.override ? c.override : "");
        EXPECT_EQ(a.port, c.port);
    }
}

TEST_F(ManualAddTest, SerialNumberAddsThroughTheProxyPortAndModifiesThroughItToo)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    devtest::Relay relay(fleet.Ip(0), 37777);
    // The proxy double reports the relay's port as the mapped local port, so a login through that
    // port reaches the emulated device.
    proxy->mappedPort = relay.Port();
    Run({FillSerial("SN-DEMO-P2P-7")});
    Pump([&] { return !host->logic->GetDeviceList().empty(); });
    DEVICE_INFO_PTR d = First();
    // Exactly one client initialisation is recorded, with the string the test pins.
    EXPECT_EQ(proxy->inits, std::vector<std::string>{"127.0.0.1:9911:Kd7Rwp2v-N8t-Jq4"});
    // A single mapping is requested, to the device's port 37777 with a timeout of 15000.
    EXPECT_EQ(proxy->remotePorts, std::vector<int>{37777});
    EXPECT_EQ(proxy->timeouts, std::vector<int>{15000});
    EXPECT_EQ(proxy->serials.back(), "SN-DEMO-P2P-7");
    // The record keeps the local mapped port, while its IP is the device's real address taken from
    // its answers.
    EXPECT_EQ(d->stuSearchInfo.nPort, relay.Port());
    EXPECT_EQ(d->bProxyLogin, 1);
    EXPECT_EQ(std::string(d->stuSearchInfo.szIP), fleet.Ip(0));
    std::vector<Json::Value> logins = fleet.emu.Calls("login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]["args"]["mode"].asInt(), 19);
    // The relay counts one connection, so the login went through the mapped port.
    EXPECT_EQ(relay.Connections(), 1);

    // A later IP modification logs in through the same local port.
    class Page : public IModifyIPPage {
    public:
        // The modify logic is only given a page, so every page call is a no-op stub.
        CSFListCtrl* GetListCtrl() const override { return nullptr; }
        void* GetModifyIPParentWnd() const override { return nullptr; }
        void EnableHeaderSort(bool) override {}
        void StopDeviceSearch() override {}
        void OnModifyIPStopped() override {}
        void StartModifyIP(std::string, std::string, std::string, int, int) override {}
    };
    auto page = std::make_shared<Page>();
    std::shared_ptr<CModifyIPUILogic> modify = CModifyIPUILogic::Create(page);
    const std::string next = emutest::BaseAddress(500);
    modify->SetModifyParam(next, "255.0.0.0", "127.0.0.254", 0, 0);
    // The modify job uses d, whose port is the mapped local one. The relay counting a second
    // connection shows that the modify logged in through it.
    modify->AddDevice(d, 0);
    modify->StartModifyIP();
    Pump([&] { return !modify->IsModifying(); });
    EXPECT_TRUE(modify->GetJobs()[0]->bSucceed);
    EXPECT_EQ(relay.Connections(), 2);
    EXPECT_EQ(fleet.emu.Device(0)["ip"].asString(), next);

    // A second add reuses the client of the same server. The relay still leads to the
    // device's old address, so its login fails: the box is answered, not left open for
    // whatever runs next.
    host->logic->GetDeviceList().clear();
    EXPECT_TRUE(Contains(Run({FillSerial("SN-DEMO-P2P-8"), ModalScript::Press(Qt::Key_Return)}), "Login Failed"));
    // Waits until the second mapping has been requested; an init count still at one means the
    // client of the same server was reused.
    Pump([&] { return proxy->remotePorts.size() == 2; });
    EXPECT_EQ(proxy->inits.size(), 1u);
}

TEST_F(ManualAddTest, ProxyFailuresEndInLoginFailedWithoutBlockingDeviceWork)
{
    // The server and device values are states fed to the double. From the expected counts: a
    // server that never comes online is polled 10 times and the device is never asked; an offline
    // device is polled 10 times after one server check; failing mappings are tried 10 times.
    struct Case {
        const char* name;
        int server, device, failMappings;
        int clientChecks, deviceChecks, mappings;
    } cases[] = {
        {"server never on line", 2, 3, 0, 10, 0, 0},
        {"device off line", 3, 2, 0, 1, 10, 0},
        {"every mapping fails", 3, 3, 10, 1, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *proxy = ProxyDouble{};
        proxy->serverState = c.server;
        proxy->deviceState = c.device;
        proxy->failMappings = c.failMappings;
        EXPECT_TRUE(Contains(Run({FillSerial("SN-DEMO-P2P-9"), ModalScript::Press(Qt::Key_Return)}), "Login Failed"));
        EXPECT_EQ(proxy->clientStateCalls, c.clientChecks);
        EXPECT_EQ(proxy->deviceStateCalls, c.deviceChecks);
        EXPECT_EQ(int(proxy->timeouts.size()), c.mappings);
        // Every mapping attempt uses the same 15000 timeout.
        for (int t : proxy->timeouts)
            EXPECT_EQ(t, 15000);
        EXPECT_TRUE(host->logic->GetDeviceList().empty());
    }
}

TEST_F(ManualAddTest, SerialNumberAddWithoutNetworkAnswerSaysWhichDeviceFailed)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    devtest::Relay relay(fleet.Ip(0), 37777);
    proxy->mappedPort = relay.Port();
    // The device's getConfig is made to fail as not supported, so the network answer never arrives
    // and the message names the serial number, since there is no address to name.
    ASSERT_TRUE(fleet.emu.InjectFault(0, "getConfig", "error", QXNET_ERR_NOT_SUPPORTED, 0, 1));
    EXPECT_TRUE(
        Contains(Run({FillSerial("SN-DEMO-P2P-5"), ModalScript::Press(Qt::Key_Return)}), "Failed to add device:SN-DEMO-P2P-5"));
    EXPECT_TRUE(host->logic->GetDeviceList().empty());
}

TEST_F(ManualAddTest, Screenshots)
{
    // Skipped unless a folder for pictures is given. Each language of the suite is pictured with
    // its own suffix.
    if (!modaltest::ShotsWanted())
        GTEST_SKIP() << "ORV_SHOT_DIR not set";
    InSuiteLanguage([&](const QString& suffix) {
        std::shared_ptr<CLoginDevEventImp> d = CLoginDevEventImp::Create(host, proxy);
        auto* w = dynamic_cast<QWidget*>(d->GetDialog());
        d->GetDialog()->ShowWindow(1);
        d->GetAddressCtrl()->SetAddress(127, 10, 0, 7);
        Paste(d->GetPasswordEdit(), "vivez");
        QTest::qWait(100);
        Shot(w, "manual_add_ip" + suffix);
        // Index 1 of the add-type combo switches the dialog to entry by serial number.
        dynamic_cast<QComboBox*>(d->GetAddTypeCombo())->setCurrentIndex(1);
        Paste(d->GetSerialEdit(), "SN-DEMO-0007");
        QTest::qWait(100);
        Shot(w, "manual_add_sn" + suffix);
        d->GetDialog()->ShowWindow(0);
    });
}

} // namespace
