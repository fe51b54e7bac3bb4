// Login, configuration, initialisation, password reset, callbacks and faults against
// the emulator.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "../emulator/emu_fixture.h"
#include "forwarder.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"
#include "sdk_fixture.h"
#include "wire.h"

namespace {

using emutest::Fleet;
using emutest::WaitFor;
using devtest::Forwarder;

using Events = devtest::SessionEvents;

// Kinds by index: 0 IPC, 1 IPC uninitialised, 2 IPC without reset support.
class DeviceTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so each test gets its own four devices and no
  // lockout, address change or setting carries over; index 3 is the NVR.
  DeviceTest() : fleet(4, {"IPC", "IPC-uninit", "IPC-noreset", "NVR"}) {}
  // Each test starts the library with the shared events as callback data, so disconnects and
  // reconnects land in events; the short wait and reconnect time keep reconnect tests brief.
  void SetUp() override {
    ASSERT_TRUE(fleet.started);
    ASSERT_TRUE(QXNet_Init(Events::OnDisconnect, &events));
    QXNet_SetAutoReconnect(Events::OnReconnect, &events);
    QXNET_PARAM p{};
    p.nWaittime = 2000;
    p.nReconnectTime = 100;
    QXNet_SetNetworkParam(&p);
  }
  // Cleanup after every test lets the next SetUp's Init start fresh; DeviceSdkUnbuilt shows that
  // calls made after Cleanup fail with QXNET_ERR_NOT_INIT.
  void TearDown() override { QXNet_Cleanup(); }
  // Returns the handle, 0 on failure, and passes the login reason out through err when it is
  // given.
  LONG Login(int i, const char* pwd = "admin123", int* err = nullptr) {
    QXNET_DEVICEINFO info{};
    int e = -1;
    LONG h = QXNet_Login(fleet.Ip(i).c_str(), 37777, "admin", pwd, &info, &e);
    if (err) *err = e;
    return h;
  }
  // Reads into a 1 MiB buffer and returns the text up to its first zero; EXPECT rather than
  // ASSERT, so a failed read yields an empty string that the caller's parse then refuses.
  std::string ReadConfig(LONG h, const char* name) {
    std::vector<char> buf(1 << 20);
    int err = -1;
    EXPECT_TRUE(QXNet_GetConfigByName(h, name, 0, buf.data(), DWORD(buf.size()), &err, 5000)) << name;
    return buf.data();
  }

  Fleet fleet;
  Events events;
};

TEST_F(DeviceTest, LoginFillsTheInformationBlockAndLogoutEndsIt) {
  QXNET_DEVICEINFO info;
  // 0xAB fill, so the serial compare proves login wrote the block.
  memset(&info, 0xAB, sizeof info);
  int err = -1;
  LONG h = QXNet_Login(fleet.Ip(3).c_str(), 37777, "admin", "admin123", &info, &err);
  ASSERT_GE(h, 1);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.sSerialNumber)), fleet.emu.Device(3)["serial"].asString());
  EXPECT_EQ(info.byChanNum, 16);
  EXPECT_TRUE(QXNet_Logout(h));
  // A handle is good for one logout; the second, and a handle of 0, fail, and the latter sets
  // QXNET_ERR_INVALID_HANDLE.
  EXPECT_FALSE(QXNet_Logout(h));
  EXPECT_FALSE(QXNet_Logout(0));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_INVALID_HANDLE);
  char buf[1004];
  int ret;
  EXPECT_FALSE(QXNet_QueryDevState(h, 15, buf, sizeof buf, &ret, 1000));
  // Exactly one logout reached the emulator, so neither failed logout sent anything.
  EXPECT_EQ(fleet.emu.Calls("logout", 3).size(), 1u);
}

// device is a fleet index, or -1 for an address with no emulated device; error is the last-error
// code and reason the value written through the login's err argument.
struct LoginCase {
  const char* name;
  int device;
  const char* user;
  const char* password;
  DWORD error;
  int reason;
};

TEST_F(DeviceTest, LoginFailuresGiveTheirCodes) {
  const LoginCase cases[] = {
      {"wrong password", 0, "admin", "nope1234", QXNET_ERR_PASSWORD, QXNET_LOGIN_PASSWORD},
      {"unknown user", 0, "root", "admin123", QXNET_ERR_USER_NOT_EXIST, QXNET_LOGIN_USER},
      {"not initialised", 1, "admin", "admin123", QXNET_ERR_NOT_AUTHORIZED, QXNET_LOGIN_OTHER},
      {"nobody there", -1, "admin", "admin123", QXNET_ERR_CONNECT_HOST, QXNET_LOGIN_CONNECT},
  };
  for (const LoginCase& c : cases) {
    std::string ip = c.device < 0 ? emutest::BaseAddress(900) : fleet.Ip(c.device);
    int err = -1;
    QXNET_DEVICEINFO info{};
    // Every failed login returns handle 0, whatever the cause.
    EXPECT_EQ(QXNet_Login(ip.c_str(), 37777, c.user, c.password, &info, &err), 0) << c.name;
    EXPECT_EQ(QXNet_GetLastError(), c.error) << c.name;
    EXPECT_EQ(err, c.reason) << c.name;
  }
}

// Four wrong passwords give QXNET_ERR_PASSWORD and the fifth gives the limit error; after that
// even the right password is refused as locked.
TEST_F(DeviceTest, FifthWrongPasswordLocksTheAccount) {
  int err;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Login(0, "wrong123", &err), 0);
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_PASSWORD);
  }
  EXPECT_EQ(Login(0, "wrong123", &err), 0);
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_PASSWORD_LIMIT);
  EXPECT_EQ(Login(0, "admin123", &err), 0);  // even the right one while locked
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ACCOUNT_LOCKED);
  EXPECT_EQ(err, QXNET_LOGIN_LOCKED);
}

TEST_F(DeviceTest, BlacklistAndConnectionLimitRefuseLogins) {
  // Connections to 127.x addresses come from 127.0.0.1.
  Json::Value st;
  st["blacklist"].append("127.0.0.1");
  ASSERT_TRUE(fleet.emu.Set(3, st));
  EXPECT_EQ(Login(3), 0);
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_BLACKLISTED);
  // With one connection allowed, handle a holds it and the second login is refused until a logs
  // out.
  Json::Value lim;
  lim["maxConnections"] = 1;
  ASSERT_TRUE(fleet.emu.Set(0, lim));
  LONG a = Login(0);
  ASSERT_GE(a, 1);
  EXPECT_EQ(Login(0), 0);
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_MAX_CONNECTIONS);
  QXNet_Logout(a);
}

TEST_F(DeviceTest, StateAndSystemAttributesCarryTheDeviceFields) {
  LONG h = Login(3);
  ASSERT_GE(h, 1);
  Json::Value d = fleet.emu.Device(3);
  QXDEV_VERSION_INFO v;
  int ret = 0;
  // The device reports 1004 bytes, and a 1000-byte buffer is refused with QXNET_ERR_ILLEGAL_PARAM,
  // so the buffer must hold the whole answer.
  ASSERT_TRUE(QXNet_QueryDevState(h, 15, reinterpret_cast<char*>(&v), sizeof v, &ret, 1000));
  EXPECT_EQ(ret, 1004);
  EXPECT_STREQ(v.szDevSerialNo, d["serial"].asCString());
  EXPECT_STREQ(v.szDevType, "NVR");
  EXPECT_STREQ(v.szSoftWareVersion, d["version"].asCString());
  EXPECT_EQ(v.dwSoftwareBuildDate, d["buildDate"].asInt());
  EXPECT_STREQ(v.szDetailType, d["model"].asCString());
  EXPECT_FALSE(QXNet_QueryDevState(h, 15, reinterpret_cast<char*>(&v), 1000, &ret, 1000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  QXDEV_SYSTEM_ATTR_CFG a{};
  a.dwSize = sizeof a;
  DWORD got = 0;
  // The system attributes need dwSize set; the device reports 212 bytes and counts of 16, 16 and 6
  // taken from the NVR.
  ASSERT_TRUE(QXNet_GetDevConfig(h, 1, 0, &a, sizeof a, &got, 5000));
  EXPECT_EQ(got, 212u);
  EXPECT_EQ(a.byVideoCaptureNum, 16);
  EXPECT_EQ(a.byAlarmInNum, 16);
  EXPECT_EQ(a.byAlarmOutNum, 6);
  QXNet_Logout(h);
}

// Read, parse, edit, pack and set: the device moves to BaseAddress(700), answers there, and its
// old address gives a connect error.
TEST_F(DeviceTest, NetworkChangeThroughParseAndPackMovesTheDevice) {
  std::string oldIp = fleet.Ip(0), newIp = emutest::BaseAddress(700);
  LONG h = Login(0);
  ASSERT_GE(h, 1);
  std::string text = ReadConfig(h, "Network");
  auto net = std::make_unique<CFG_NETWORK_INFO>();
  int perr = -1;
  ASSERT_TRUE(QXCfg_ParseConfig("Network", text.c_str(), net.get(), sizeof *net, &perr));
  ASSERT_GE(net->nInterfaceNum, 1);
  EXPECT_STREQ(net->stuInterfaces[0].szIP, oldIp.c_str());
  EXPECT_STREQ(net->stuInterfaces[0].szMacAddress, fleet.Mac(0).c_str());
  strcpy(net->stuInterfaces[0].szIP, newIp.c_str());
  strcpy(net->stuInterfaces[0].szSubnetMask, "255.255.0.0");
  std::vector<char> packed(10240, 0);
  ASSERT_TRUE(QXCfg_PackConfig("Network", net.get(), sizeof *net, packed.data(), DWORD(packed.size())));
  int err = -1, restart = -1;
  // The length passed is the whole 10240-byte buffer, not the packed text's length; the zeroes
  // after the text end it.
  ASSERT_TRUE(QXNet_SetConfigByName(h, "Network", 0, packed.data(), 10240, &err, &restart, 3000));
  QXNet_Logout(h);
  EXPECT_EQ(fleet.Ip(0), newIp);
  EXPECT_EQ(fleet.emu.Device(0)["mask"].asString(), "255.255.0.0");
  LONG h2 = QXNet_Login(newIp.c_str(), 37777, "admin", "admin123", nullptr, &err);
  EXPECT_GE(h2, 1);
  QXNet_Logout(h2);
  EXPECT_EQ(QXNet_Login(oldIp.c_str(), 37777, "admin", "admin123", nullptr, &err), 0);
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_CONNECT_HOST);
}

TEST_F(DeviceTest, NetworkChangeToAnAddressOutsideTheEmulatedNetworkIsRefused) {
  LONG h = Login(0);
  ASSERT_GE(h, 1);
  std::string text = ReadConfig(h, "Network");
  auto rec = std::make_unique<CFG_NETWORK_INFO>();
  ASSERT_TRUE(QXCfg_ParseConfig("Network", text.c_str(), rec.get(), sizeof *rec, nullptr));
  // Packing does not check addresses, so each bad one packs; the device refuses it with
  // QXNET_ERR_SET_NETCFG and keeps its address.
  for (const char* bad : {"999.1.1.1", "127.255.255.255", ""}) {
    strcpy(rec->stuInterfaces[0].szIP, bad);
    std::vector<char> packed(10240, 0);
    ASSERT_TRUE(QXCfg_PackConfig("Network", rec.get(), sizeof *rec, packed.data(), 10240));
    int err = 0, restart = 0;
    EXPECT_FALSE(QXNet_SetConfigByName(h, "Network", 0, packed.data(), 10240, &err, &restart, 3000)) << bad;
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_SET_NETCFG) << bad;
  }
  EXPECT_EQ(fleet.Ip(0), emutest::BaseAddress(1));
  QXNet_Logout(h);
}

TEST_F(DeviceTest, ServicePortsReadThroughParse) {
  LONG h = Login(0);
  ASSERT_GE(h, 1);
  auto dvrip = std::make_unique<CFG_DVRIP_INFO>();
  ASSERT_TRUE(QXCfg_ParseConfig("DVRIP", ReadConfig(h, "DVRIP").c_str(), dvrip.get(), sizeof *dvrip, nullptr));
  EXPECT_EQ(dvrip->nTcpPort, 37777);
  CFG_HTTPS_INFO https{};
  ASSERT_TRUE(QXCfg_ParseConfig("Https", ReadConfig(h, "Https").c_str(), &https, sizeof https, nullptr));
  EXPECT_EQ(https.nPort, 443);
  CFG_PWDRESET_INFO pr{};
  ASSERT_TRUE(QXCfg_ParseConfig("PwdReset", ReadConfig(h, "PwdReset").c_str(), &pr, sizeof pr, nullptr));
  EXPECT_EQ(pr.bEnable, TRUE);
  char small[8];
  int err = 0;
  // An 8-byte buffer can't hold the Network text, and an unknown name gives
  // QXNET_ERR_NOT_SUPPORTED.
  EXPECT_FALSE(QXNet_GetConfigByName(h, "Network", 0, small, sizeof small, &err, 3000));
  EXPECT_FALSE(QXNet_GetConfigByName(h, "NoSuchThing", -1, small, sizeof small, &err, 3000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NOT_SUPPORTED);
  QXNet_Logout(h);
}

TEST_F(DeviceTest, UninitialisedDeviceIsInitialisedByMac) {
  tagNET_IN_INIT_DEVICE_ACCOUNT in{};
  in.dwSize = sizeof in;
  strcpy(in.szMac, fleet.Mac(1).c_str());
  strcpy(in.szUserName, "admin");
  // A weak password is refused first; the call still reaches the device, since the emulator logs
  // three initAccount calls below.
  strcpy(in.szPwd, "short");
  strcpy(in.szCellPhone, "13912345678");
  QXNET_OUT_SIZE_ONLY out{sizeof out};
  EXPECT_FALSE(QXNet_InitDevAccount(&in, &out, 3000, nullptr));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_PASSWORD_FORMAT);
  strcpy(in.szPwd, "Start#2024");
  ASSERT_TRUE(QXNet_InitDevAccount(&in, &out, 3000, nullptr));
  // A second init of an initialised device fails with QXNET_ERR_DEVICE_INITIALIZED.
  EXPECT_FALSE(QXNet_InitDevAccount(&in, &out, 3000, nullptr));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_DEVICE_INITIALIZED);
  DEVICE_INIT_PARAMS p{};
  p.dwSize = sizeof p;
  strcpy(p.szMac, fleet.Mac(1).c_str());
  strcpy(p.szUserName, "admin");
  strcpy(p.szPwd, "Start#2024");
  p.byCloudAccess = 2;
  p.byAutoCheck = 1;
  p.emVideoStandard = 2;
  ASSERT_TRUE(QXNet_SetInitParams(&p, &out, 3000, nullptr));
  Json::Value d = fleet.emu.Device(1);
  EXPECT_TRUE(d["initialized"].asBool());
  EXPECT_EQ(d["resetPhone"].asString(), "13912345678");
  EXPECT_EQ(d["cloudAccess"].asInt(), 2);
  EXPECT_EQ(d["videoStandard"].asInt(), 2);
  int err;
  LONG h = QXNet_Login(fleet.Ip(1).c_str(), 37777, "admin", "Start#2024", nullptr, &err);
  EXPECT_GE(h, 1);
  QXNet_Logout(h);
  // The emulator logged exactly what was sent.
  auto calls = fleet.emu.Calls("initAccount", 1);
  // Three calls: the refused weak password, the success, and the repeat; calls[1] is the
  // successful one.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1]["args"]["password"].asString(), "Start#2024");
  EXPECT_EQ(calls[1]["args"]["phone"].asString(), "13912345678");
}

TEST_F(DeviceTest, MacCallsWithoutAnAnsweringDeviceTimeOut) {
  QXNET_IN_CHECK_SECURITY_CODE in{};
  in.dwSize = sizeof in;
  strcpy(in.szMac, "02:00:00:00:00:99");
  QXNET_OUT_SIZE_ONLY out{sizeof out};
  // No device has this MAC, so the 200 ms wait runs out with QXNET_ERR_NETWORK; a dwSize of 10 is
  // refused before anything is sent.
  EXPECT_FALSE(QXNet_CheckSecurityCode(&in, &out, 200, nullptr));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NETWORK);
  in.dwSize = 10;
  EXPECT_FALSE(QXNet_CheckSecurityCode(&in, &out, 200, nullptr));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
}

TEST_F(DeviceTest, PasswordIsResetWithTheDevicesSecurityCode) {
  QXNET_IN_DESCRIPTION_FOR_RESET_PWD din{};
  din.dwSize = sizeof din;
  strcpy(din.szMac, fleet.Mac(0).c_str());
  tagNET_OUT_DESCRIPTION_FOR_RESET_PWD dout{};
  dout.dwSize = sizeof dout;
  // The QR buffer holds 1000 bytes; the returned length must equal the text's strlen and the text
  // must carry the serial.
  std::vector<char> qr(1000, 0);
  dout.pQrCode = qr.data();
  dout.nQrCodeLen = 1000;
  ASSERT_TRUE(QXNet_GetPwdResetDescription(&din, &dout, 3000, "127.0.0.1"));
  EXPECT_GT(dout.nQrCodeLenRet, 0u);
  EXPECT_EQ(strlen(qr.data()), dout.nQrCodeLenRet);
  EXPECT_NE(std::string(qr.data()).find(fleet.emu.Device(0)["serial"].asString()), std::string::npos);
  EXPECT_STREQ(dout.szCellPhone, "138****1234");
  // The emulator's control interface hands out the code the device expects.
  std::string code = fleet.emu.SecurityCode(0);
  ASSERT_FALSE(code.empty());

  QXNET_IN_CHECK_SECURITY_CODE cin{};
  cin.dwSize = sizeof cin;
  strcpy(cin.szMac, fleet.Mac(0).c_str());
  strcpy(cin.szSecurity, "WRONG");
  QXNET_OUT_SIZE_ONLY out{sizeof out};
  EXPECT_FALSE(QXNet_CheckSecurityCode(&cin, &out, 3000, nullptr));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_SECURITY_CODE);
  strcpy(cin.szSecurity, code.c_str());
  // Checking the right code does not use it up: the reset below still accepts it, and only then is
  // it spent.
  EXPECT_TRUE(QXNet_CheckSecurityCode(&cin, &out, 3000, nullptr));

  QXNET_IN_RESET_PWD rin{};
  rin.dwSize = sizeof rin;
  strcpy(rin.szMac, fleet.Mac(0).c_str());
  strcpy(rin.szUserName, "admin");
  strcpy(rin.szPwd, "Fresh#9876");
  strcpy(rin.szSecurity, code.c_str());
  ASSERT_TRUE(QXNet_ResetPassword(&rin, &out, 3000, nullptr));
  EXPECT_FALSE(QXNet_ResetPassword(&rin, &out, 3000, nullptr));  // the code is used up
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_SECURITY_CODE);
  EXPECT_EQ(Login(0, "admin123"), 0);
  LONG h = Login(0, "Fresh#9876");
  EXPECT_GE(h, 1);
  QXNet_Logout(h);
}

// Reset is switched off on device 0 through the packed PwdReset config; device 2's kind has no
// reset, and both give QXNET_ERR_PWDRESET_DISABLED.
TEST_F(DeviceTest, ResetIsRefusedWhereSwitchedOffOrUnsupported) {
  LONG h = Login(0);
  ASSERT_GE(h, 1);
  CFG_PWDRESET_INFO off{FALSE};
  char text[256];
  ASSERT_TRUE(QXCfg_PackConfig("PwdReset", &off, sizeof off, text, sizeof text));
  int err, restart;
  ASSERT_TRUE(QXNet_SetConfigByName(h, "PwdReset", -1, text, sizeof text, &err, &restart, 3000));
  QXNet_Logout(h);
  for (int dev : {0, 2}) {
    QXNET_IN_DESCRIPTION_FOR_RESET_PWD din{};
    din.dwSize = sizeof din;
    strcpy(din.szMac, fleet.Mac(dev).c_str());
    tagNET_OUT_DESCRIPTION_FOR_RESET_PWD dout{};
    dout.dwSize = sizeof dout;
    EXPECT_FALSE(QXNet_GetPwdResetDescription(&din, &dout, 3000, nullptr)) << dev;
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_PWDRESET_DISABLED) << dev;
  }
}

TEST_F(DeviceTest, MulticastChangeMovesTheDeviceWithoutLogin) {
  QXNET_IN_MODIFY_NET in{};
  in.dwSize = sizeof in;
  strcpy(in.stuDevice.szMac, fleet.Mac(3).c_str());
  std::string newIp = emutest::BaseAddress(800);
  strcpy(in.stuDevice.szIP, newIp.c_str());
  strcpy(in.stuDevice.szSubmask, "255.255.255.0");
  strcpy(in.stuDevice.szGateway, "127.0.0.254");
  // A wrong password here still lets the change through, and the test expects it to.
  strcpy(in.stuDevice.szPassWord, "not-the-password");
  strcpy(in.stuDevice.szAnswerKind, "Multicast");
  QXNET_OUT_MODIFY_NET out{sizeof out};
  ASSERT_TRUE(QXNet_ModifyNetByMulticast(&in, &out, 3000));
  EXPECT_EQ(fleet.Ip(3), newIp);
  int err;
  LONG h = QXNet_Login(newIp.c_str(), 37777, "admin", "admin123", nullptr, &err);
  EXPECT_GE(h, 1);
  QXNet_Logout(h);
}

// Taking device 0 off line gives one disconnect callback with the login handle and address; while
// off line there is no reconnect, and once back the reconnect carries the same handle.
TEST_F(DeviceTest, DisconnectAndReconnectCallbacksCarryTheSameHandle) {
  LONG h = Login(0);
  ASSERT_GE(h, 1);
  ASSERT_TRUE(fleet.emu.SetOnline(0, false));
  ASSERT_TRUE(WaitFor([&] { return events.Count(false) == 1; }));
  {
    std::lock_guard<std::mutex> l(events.mu);
    EXPECT_EQ(events.disconnects[0].first, h);
    EXPECT_EQ(events.disconnects[0].second, fleet.Ip(0));
  }
  char buf[1004];
  int ret;
  EXPECT_FALSE(QXNet_QueryDevState(h, 15, buf, sizeof buf, &ret, 500));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NETWORK);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(events.Count(true), 0u);  // still off line: no reconnect
  ASSERT_TRUE(fleet.emu.SetOnline(0, true));
  ASSERT_TRUE(WaitFor([&] { return events.Count(true) == 1; }));
  {
    std::lock_guard<std::mutex> l(events.mu);
    EXPECT_EQ(events.reconnects[0].first, h);
  }
  EXPECT_TRUE(QXNet_QueryDevState(h, 15, buf, sizeof buf, &ret, 1000));
  EXPECT_TRUE(QXNet_Logout(h));
  // A logged-out device that drops reports nothing.
  ASSERT_TRUE(fleet.emu.SetOnline(0, false));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(events.Count(false), 1u);
}

TEST_F(DeviceTest, RebootedDeviceComesBackOnItsOwn) {
  LONG h = Login(3);
  ASSERT_GE(h, 1);
  // A reboot gives one disconnect and one reconnect without the test logging in again.
  ASSERT_TRUE(fleet.emu.Reboot(3, 300));
  ASSERT_TRUE(WaitFor([&] { return events.Count(false) == 1 && events.Count(true) == 1; }));
  QXNet_Logout(h);
}

TEST_F(DeviceTest, LoginWithMode19GoesThroughALocalForwarder) {
  // The forwarder relays a local port to device 3, so the login reaches the device through
  // 127.0.0.1.
  Forwarder fwd(fleet.Ip(3), 37777);
  QXNET_DEVICEINFO_EX info{};
  int err = -1;
  LONG h = QXNet_LoginWithMode("127.0.0.1", fwd.localPort, "admin", "admin123", 19, nullptr, &info, &err);
  ASSERT_GE(h, 1);
  EXPECT_EQ(info.nChanNum, 16);
  EXPECT_EQ(info.nAlarmInPortNum, 16);
  auto dvrip = std::make_unique<CFG_DVRIP_INFO>();
  EXPECT_TRUE(QXCfg_ParseConfig("DVRIP", ReadConfig(h, "DVRIP").c_str(), dvrip.get(), sizeof *dvrip, nullptr));
  QXNet_Logout(h);
  auto logins = fleet.emu.Calls("login", 3);
  ASSERT_EQ(logins.size(), 1u);
  // The emulator saw exactly one login, carrying mode 19; mode 7 is refused with
  // QXNET_ERR_NOT_SUPPORTED.
  EXPECT_EQ(logins[0]["args"]["mode"].asInt(), 19);
  EXPECT_EQ(QXNet_LoginWithMode("127.0.0.1", fwd.localPort, "admin", "admin123", 7, nullptr, &info, &err), 0);
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NOT_SUPPORTED);
}

TEST_F(DeviceTest, DelayedAnswerTimesOutWithinTheWaitTime) {
  LONG h = Login(0);
  ASSERT_GE(h, 1);
  ASSERT_TRUE(fleet.emu.InjectFault(0, "queryState", "delay", 0, 3000));
  char buf[1004];
  int ret;
  // Longer than the margin, so a doubled wait crosses the bound; the answer comes later still.
  const int kWaitMs = 1200;
  const int kMarginMs = 1000;  // only a fault takes this long, even on a loaded machine
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(QXNet_QueryDevState(h, 15, buf, sizeof buf, &ret, kWaitMs));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NETWORK);
  EXPECT_GE(ms, kWaitMs - 1) << "gave up before the wait";  // the library counts whole milliseconds
  EXPECT_LT(ms, kWaitMs + kMarginMs) << "waited past the wait";
  // The delay hit only the timed-out call; a fresh query with a 1000 ms wait is answered.
  EXPECT_TRUE(QXNet_QueryDevState(h, 15, buf, sizeof buf, &ret, 1000));  // next call is served
  QXNet_Logout(h);
}

TEST_F(DeviceTest, InjectedErrorsAndDroppedSessionsReachTheCaller) {
  LONG h = Login(0);
  ASSERT_GE(h, 1);
  // An injected error code comes back both as the last error and through err.
  ASSERT_TRUE(fleet.emu.InjectFault(0, "getConfig", "error", QXNET_ERR_BUSY));
  std::vector<char> buf(4096);
  int err = 0;
  EXPECT_FALSE(QXNet_GetConfigByName(h, "Network", 0, buf.data(), DWORD(buf.size()), &err, 2000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_BUSY);
  EXPECT_EQ(DWORD(err), QXNET_ERR_BUSY);
  // A dropped answer ends the session: the call fails, then a disconnect and a reconnect follow.
  ASSERT_TRUE(fleet.emu.InjectFault(0, "queryState", "drop"));
  int ret;
  EXPECT_FALSE(QXNet_QueryDevState(h, 15, buf.data(), 1004, &ret, 2000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NETWORK);
  EXPECT_TRUE(WaitFor([&] { return events.Count(false) == 1; }));
  EXPECT_TRUE(WaitFor([&] { return events.Count(true) == 1; }));  // the device is still there
  QXNet_Logout(h);
  // The login answer is delayed past the 300 ms wait now set, so the login fails with
  // QXNET_ERR_NETWORK and the reason QXNET_LOGIN_TIMEOUT.
  ASSERT_TRUE(fleet.emu.InjectFault(0, "login", "delay", 0, 3000));
  QXNET_PARAM p{};
  p.nWaittime = 300;
  QXNet_SetNetworkParam(&p);
  int reason;
  EXPECT_EQ(Login(0, "admin123", &reason), 0);
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NETWORK);
  EXPECT_EQ(reason, QXNET_LOGIN_TIMEOUT);
}

// Operations that are not built fail with QXNET_ERR_NOT_SUPPORTED after Init; after Cleanup, login
// fails with QXNET_ERR_NOT_INIT.
TEST(DeviceSdkUnbuilt, OperationsNotBuiltFailHonestly) {
  ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
  EXPECT_FALSE(QXNet_CloseTransferHandle(1));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NOT_SUPPORTED);
  EXPECT_FALSE(QXNet_QueryStreamParam(1, nullptr, nullptr, 0));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NOT_SUPPORTED);
  QXNet_Cleanup();
  int err = -1;
  EXPECT_EQ(QXNet_Login("127.0.0.1", 37777, "a", "b", nullptr, &err), 0);
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NOT_INIT);
}

// A new thread starts with last error 0, and its own error leaves the main thread's
// QXNET_ERR_INVALID_HANDLE in place.
TEST(DeviceSdkLastError, IsKeptPerThread) {
  ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
  EXPECT_FALSE(QXNet_Logout(12345));
  std::thread([] {
    EXPECT_EQ(QXNet_GetLastError(), 0u);
    QXNet_CloseTransferHandle(1);
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NOT_SUPPORTED);
  }).join();
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_INVALID_HANDLE);
  QXNet_Cleanup();
}

}  // namespace

namespace {

// The record sizes default to 8 and 20, the sizes checked at 833 and 834; szLevel is filled with
// 'x' so a level is read only up to a zero, or the whole field if none.
bool QueryCertLevel(LONG h, std::string& level, int inSize = 8, int outSize = 20, int type = 1) {
  QXNET_IN_CERT_STATE in{};
  in.dwSize = DWORD(inSize);
  in.nType = type;
  QXNET_OUT_CERT_STATE out{};
  out.dwSize = DWORD(outSize);
  memset(out.szLevel, 'x', sizeof out.szLevel);
  if (!QXNet_QueryCertState(h, &in, &out, 2000)) return false;
  level.assign(out.szLevel, strnlen(out.szLevel, sizeof out.szLevel));
  return true;
}

}  // namespace

TEST_F(DeviceTest, CertificateStateCarriesTheLevelOfTheDeviceAndItsFaults) {
  // The kind's level, then one set through the control interface.
  for (int i : {0, 3}) {
    LONG h = Login(i);
    ASSERT_GE(h, 1);
    std::string level;
    ASSERT_TRUE(QueryCertLevel(h, level)) << i;
    EXPECT_EQ(level, "V3") << i;
    QXNet_Logout(h);
  }
  EXPECT_EQ(sizeof(QXNET_IN_CERT_STATE), 8u);
  EXPECT_EQ(sizeof(QXNET_OUT_CERT_STATE), 20u);
  LONG h = Login(0);
  ASSERT_GE(h, 1);
  Json::Value s;
  s["certState"] = "V7";
  ASSERT_TRUE(fleet.emu.Set(0, s));
  std::string level;
  ASSERT_TRUE(QueryCertLevel(h, level));
  EXPECT_EQ(level, "V7");
  // Two calls reached device 0: one from the loop and one after setting V7.
  EXPECT_EQ(fleet.emu.Calls("queryCertState", 0).size(), 2u);

  // Wrong record sizes or type never reach the device.
  struct Bad {
    int in, out, type;
  } bad[] = {{0, 20, 1}, {8, 16, 1}, {8, 20, 2}, {12, 20, 1}};
  // Input size 0 or 12, output size 16, and type 2 are each refused with QXNET_ERR_ILLEGAL_PARAM.
  for (const Bad& b : bad) {
    EXPECT_FALSE(QueryCertLevel(h, level, b.in, b.out, b.type)) << b.in << " " << b.out << " " << b.type;
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  }
  // The count is still two, so every bad record was refused before sending.
  EXPECT_EQ(fleet.emu.Calls("queryCertState", 0).size(), 2u);

  // A level that does not fit the record is refused, not cut.
  s["certState"] = std::string(16, 'V');
  ASSERT_TRUE(fleet.emu.Set(0, s));
  EXPECT_FALSE(QueryCertLevel(h, level));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_RETURN_DATA);

  ASSERT_TRUE(fleet.emu.InjectFault(0, "queryCertState", "error", QXNET_ERR_BUSY));
  EXPECT_FALSE(QueryCertLevel(h, level));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_BUSY);
  QXNet_Logout(h);
}

// The device keys its passwords by bare file name, so leading folders are dropped and a trailing
// slash leaves no name to match.
TEST_F(DeviceTest, RecordingFilePasswordsAreFoundByTheFileName) {
  Json::Value s;
  s["recordPasswords"]["ch01_0815.dav"] = "Vid-Pass-77";
  ASSERT_TRUE(fleet.emu.Set(3, s));
  LONG h = Login(3);
  ASSERT_GT(h, 0);
  struct Case {
    const char* path;
    bool found;
  } cases[] = {
      {"/home/demo/Videos/ch01_0815.dav", true},  // the PC's folders are not the device's
      {"ch01_0815.dav", true},
      {"/home/demo/Videos/ch01_0815.dav/", false},
      {"/home/demo/ch02_0815.dav", false},
      {"", false},
  };
  for (const Case& c : cases) {
    QXNET_IN_RECORD_FILE_PASSWORD in{};
    in.dwSize = sizeof in;
    strcpy(in.szFileName, c.path);
    QXNET_OUT_RECORD_FILE_PASSWORD out{};
    out.dwSize = sizeof out;
    EXPECT_EQ(QXNet_GetRecordFilePassword(h, &in, &out, 2000) != FALSE, c.found) << c.path;
    EXPECT_STREQ(out.szPassword, c.found ? "Vid-Pass-77" : "") << c.path;
  }
  std::vector<Json::Value> calls = fleet.emu.Calls("recordFilePassword", 3);
  // All five cases reach the device, the empty name too, and the first went as the bare name
  // without the PC's folders.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0]["args"]["file"].asString(), "ch01_0815.dav");
  // Records of a wrong size never reach the device.
  QXNET_IN_RECORD_FILE_PASSWORD in{};
  in.dwSize = 100;
  QXNET_OUT_RECORD_FILE_PASSWORD out{};
  out.dwSize = sizeof out;
  // A dwSize of 100 is refused with QXNET_ERR_ILLEGAL_PARAM and the call count stays at five.
  EXPECT_FALSE(QXNet_GetRecordFilePassword(h, &in, &out, 2000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  EXPECT_EQ(fleet.emu.Calls("recordFilePassword", 3).size(), 5u);
  QXNet_Logout(h);
}

TEST_F(DeviceTest, DescriptionTellsWhetherTheRequestFileWayIsOffered) {
  // nResetByFile starts at 7, so the call must write it: 1 when bit 0x04 is set (0x15, 0x04) and 0
  // otherwise (0x11, 0x03).
  for (int ways : {0x15, 0x04, 0x11, 0x03}) {
    Json::Value s;
    s["resetWays"] = ways;
    ASSERT_TRUE(fleet.emu.Set(0, s));
    QXNET_IN_DESCRIPTION_FOR_RESET_PWD in{};
    in.dwSize = sizeof in;
    strcpy(in.szMac, fleet.Mac(0).c_str());
    tagNET_OUT_DESCRIPTION_FOR_RESET_PWD out{};
    out.dwSize = sizeof out;
    out.nResetByFile = 7;
    ASSERT_TRUE(QXNet_GetPwdResetDescription(&in, &out, 3000, nullptr)) << ways;
    EXPECT_EQ(out.nResetByFile, (ways & 0x04) ? 1 : 0) << ways;
  }
}
