// The device side of the firmware upgrade: file kinds and versions, the image generator,
// and upgrade requests and data that a client gets wrong.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "emu_fixture.h"
#include "qxnetsdk.h"
#include "raw_session.h"
#include "upgrade.h"
#include "wire.h"

namespace {

using emutest::Fleet;
using emutest::RawSession;
using emutest::WaitFor;

// Builds a string from byte values, each cast to char so values from 0x80 up become single raw
// bytes; zeros stay inside the result, which lets a header such as "PK" + B({3, 4, 0, 0, 0, 0})
// keep its full eight bytes.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(char(b));
  return s;
}

// Each case pairs a header with the kind expected from FirmwareKind, with "" meaning no kind. A
// seven-byte head gets no kind even when its start matches. In these cases a head ending in "RFID"
// is judged "rfid" whatever its first four bytes, while the same starts ending in "ORVN" are
// refused.
TEST(FirmwareKind, JudgesTheFirstEightBytes) {
  struct {
    std::string head;
    const char* kind;
  } cases[] = {
      {"PK" + B({3, 4, 0, 0, 0, 0}), "zip"},  // exactly 8 bytes
      {"PK" + B({3, 4, 0, 0, 0}), ""},        // 7 bytes
      {"QX" + B({1, 0}) + "ORVN", "qx"},
      {"QK" + B({1, 0}) + "ORVN", ""},
      {"QK" + B({1, 0}) + "RFID", "rfid"},
      {"UA" + B({1, 0}) + "ORVN", "u"},
      {"U" + B({0, 1, 0}) + "ORVN", "u"},
      {"UH" + B({1, 0}) + "ORVN", ""},
      {"UK" + B({1, 0}) + "ORVN", ""},
      {"U" + B({0x80, 1, 0}) + "ORVN", ""},
      {"UK" + B({1, 0}) + "RFID", "rfid"},
      {B({0xC0, 0x80, 0, 1}) + "ORVN", "c080"},
      {B({0xC0, 0x81, 0, 1}) + "ORVN", ""},
      {B({0xFF, 0xFE, 0xFD, 0xFC}) + "RFID", "rfid"},
      {B({0xFF, 0xFE, 0xFD, 0xFC}) + "RFIX", ""},
  };
  for (auto& c : cases) {
    EXPECT_EQ(devemu::FirmwareKind(c.head), c.kind) << c.head;
    // Only eight-byte heads get the "tail" check, which shows bytes past the eighth do not change
    // the kind; on a seven-byte head the tail would supply the missing eighth byte and change the
    // case.
    if (c.head.size() == 8) {
      EXPECT_EQ(devemu::FirmwareKind(c.head + "tail"), c.kind) << c.head;
    }
  }
}

// Every head here is a valid "qx" header; only the text after it varies. The version is read from
// a "\nFWVER=" marker up to the next newline: 63 characters is the longest accepted and 64 gives
// "". An empty value, a missing newline, a space or a control byte also give "".
TEST(FirmwareVersion, ReadsOnlyAWellFormedMarker) {
  const std::string head = "QX" + B({1, 0}) + "ORVN";
  struct {
    std::string rest;
    const char* version;
  } cases[] = {
      {"\nFWVER=3.1.4-b\nxx", "3.1.4-b"},
      {"\nFWVER=" + std::string(63, 'v') + "\n", nullptr},  // longest: itself
      {"\nFWVER=" + std::string(64, 'v') + "\n", ""},
      {"\nFWVER=\n", ""},
      {"\nFWVER=1.0", ""},    // no end
      {"\nFWVER=1 0\n", ""},  // space
      {"\nFWVER=1" + B({1}) + "\n", ""},
      {"no marker", ""},
  };
  for (auto& c : cases) {
    // A null version stands for the 63-character string, because a const char* field cannot point
    // at a string built in the initializer.
    std::string want = c.version ? c.version : std::string(63, 'v');
    EXPECT_EQ(devemu::FirmwareVersion(head + c.rest), want) << c.rest;
  }
}

TEST(FirmwareGenerator, WritesEveryAcceptedKindWithItsVersionAndTheRejects) {
  char tmpl[] = "/tmp/orv_fwgen_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // Runs the generator script into a fresh temporary directory with version "4.5.6-gen" and size
  // 8; the checks below show that size gives files of 8 KiB.
  std::string cmd = std::string("bash ") + FIRMWARE_SCRIPT + " " + dir + " 4.5.6-gen 8 >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto read = [&](const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  const char* accepted[][2] = {
      {"fw_qx.bin", "qx"}, {"fw_zip.bin", "zip"}, {"fw_u.bin", "u"}, {"fw_c080.bin", "c080"}, {"fw_rfid.bin", "rfid"}};
  for (auto& a : accepted) {
    std::string f = read(a[0]);
    EXPECT_EQ(f.size(), 8u * 1024) << a[0];
    EXPECT_EQ(devemu::FirmwareKind(f), a[1]) << a[0];
    // The version is searched in the first 4096 bytes only, so the generator must place the marker
    // within that head of each file.
    EXPECT_EQ(devemu::FirmwareVersion(f.substr(0, 4096)), "4.5.6-gen") << a[0];
  }
  // Each reject file is non-empty yet gets no kind: one is one byte short of the eight bytes
  // FirmwareKind needs, and the others carry headers refused in the table above.
  for (const char* r : {"reject_short.bin", "reject_uk.bin", "reject_c081.bin"}) {
    std::string f = read(r);
    EXPECT_FALSE(f.empty()) << r;
    EXPECT_EQ(devemu::FirmwareKind(f), "") << r;
  }
  EXPECT_EQ(read("reject_short.bin").size(), 7u);
  // A version containing a space makes the script exit with a non-zero status, matching the rule
  // that FirmwareVersion refuses spaces.
  EXPECT_NE(std::system(("bash " + std::string(FIRMWARE_SCRIPT) + " " + dir + " 'a b' 2>/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

Json::Value Req(int id, const char* op) {
  Json::Value r;
  r["id"] = id;
  r["op"] = op;
  return r;
}

// Prefixes raw bytes with a data-frame header, as opposed to the JSON frames that Ask sends.
std::string DataFrame(const std::string& bytes) { return qxwire::DataFrameHead(bytes.size()) + bytes; }

// Each test gets its own emulator with two "IPC" devices. The helpers log a session in, read an
// answer's error code as a 32-bit value and read a device's "upgradeState" through the control
// API.
class UpgradeWire : public ::testing::Test {
 protected:
  UpgradeWire() : fleet(2, {"IPC"}) {}
  bool LoggedIn(RawSession& s) {
    Json::Value login = Req(1, "login"), ans;
    login["user"] = "admin";
    login["password"] = "admin123";
    return s.fd >= 0 && s.Ask(login, ans) && qxwire::Fields(ans).Bool("ok");
  }
  uint32_t ErrorOf(const Json::Value& ans) { return uint32_t(qxwire::Fields(ans).Int("error", 0, 0xFFFFFFFFll)); }
  std::string State(int i) { return fleet.emu.Device(i)["upgradeState"].asString(); }
  Fleet fleet;
};

TEST_F(UpgradeWire, RefusesWrongRequestsAndDataWithoutALogin) {
  ASSERT_TRUE(fleet.started);
  RawSession s(fleet.Ip(0));
  ASSERT_TRUE(LoggedIn(s));
  // Type and size as sent (null: absent); every one is refused as a wrong request.
  const Json::Value starts[][2] = {
      {Json::Value(), Json::Value()}, {1, 0}, {1, Json::Int64(1ll << 31)}, {1, "10"}, {2, 10},
  };
  int id = 2;
  for (auto& c : starts) {
    // id rises with each request so every answer pairs with its own request.
    Json::Value req = Req(id++, "upgradeStart"), ans;
    if (!c[0].isNull()) req["type"] = c[0];
    if (!c[1].isNull()) req["size"] = c[1];
    ASSERT_TRUE(s.Ask(req, ans));
    EXPECT_FALSE(qxwire::Fields(ans).Bool("ok"));
    EXPECT_EQ(ErrorOf(ans), QXNET_ERR_ILLEGAL_PARAM) << qxwire::ToText(req);
  }
  // Data frames that belong to no upgrade are dropped; the session goes on.
  ASSERT_TRUE(qxwire::SendAll(s.fd, DataFrame("QX-not-asked-for"), qxwire::NowMs() + 1000));
  Json::Value ans;
  // An answered keepalive shows the stray data frame was dropped without ending the session.
  ASSERT_TRUE(s.Ask(Req(id++, "keepalive"), ans));
  EXPECT_TRUE(qxwire::Fields(ans).Bool("ok"));
  EXPECT_EQ(State(0), "idle");
  // Before a login, an upgrade request is refused and data ends the session.
  RawSession anon(fleet.Ip(0));
  Json::Value start = Req(1, "upgradeStart");
  start["type"] = 1;
  start["size"] = 10;
  ASSERT_TRUE(anon.Ask(start, ans));
  EXPECT_EQ(ErrorOf(ans), QXNET_ERR_NOT_AUTHORIZED);
  RawSession anon2(fleet.Ip(0));
  ASSERT_TRUE(qxwire::SendAll(anon2.fd, DataFrame("QX"), qxwire::NowMs() + 1000));
  EXPECT_TRUE(anon2.Closed());
  // A data frame longer than a data frame may be ends the session.
  RawSession big(fleet.Ip(0));
  ASSERT_TRUE(LoggedIn(big));
  // Header word with the data flag set and a length one above the maximum. Only these four bytes
  // go out, so the device must close the session on the length alone.
  uint32_t head = htonl(qxwire::kDataFrameFlag | (qxwire::kMaxDataFrame + 1));
  ASSERT_TRUE(qxwire::SendAll(big.fd, std::string(reinterpret_cast<char*>(&head), 4), qxwire::NowMs() + 1000));
  EXPECT_TRUE(big.Closed());
  // None of these refusals reaches the upgrade log.
  EXPECT_TRUE(fleet.emu.Calls("upgrade").empty());
}

TEST_F(UpgradeWire, OnlyTheStartingSessionSendsAndMoreBytesThanAnnouncedFail) {
  ASSERT_TRUE(fleet.started);
  RawSession a(fleet.Ip(0)), b(fleet.Ip(0));
  ASSERT_TRUE(LoggedIn(a));
  ASSERT_TRUE(LoggedIn(b));
  Json::Value start = Req(2, "upgradeStart"), ans;
  start["type"] = 1;
  start["size"] = 16;
  ASSERT_TRUE(a.Ask(start, ans));
  // The upgrade id from the start answer identifies this upgrade in upgradeSend; it must be
  // positive.
  int64_t up = qxwire::Fields(ans).Int("upgrade", 1, INT64_MAX);
  ASSERT_GT(up, 0);
  start["id"] = 3;
  ASSERT_TRUE(b.Ask(start, ans));
  // Device 0 already has an upgrade from session a, so b's start is refused as busy.
  EXPECT_EQ(ErrorOf(ans), QXNET_ERR_BUSY);  // one upgrade per device
  Json::Value send = Req(4, "upgradeSend");
  send["upgrade"] = Json::Int64(up);
  ASSERT_TRUE(b.Ask(send, ans));
  EXPECT_EQ(ErrorOf(ans), QXNET_ERR_ILLEGAL_PARAM);  // not b's upgrade
  ASSERT_TRUE(a.Ask(send, ans));
  ASSERT_TRUE(qxwire::Fields(ans).Bool("ok"));
  // A second upgradeSend for the same upgrade is refused.
  ASSERT_TRUE(a.Ask(send, ans));
  EXPECT_FALSE(qxwire::Fields(ans).Bool("ok"));  // once
  // 20 bytes of an announced 16: the upgrade fails and the device is free again.
  ASSERT_TRUE(qxwire::SendAll(a.fd, DataFrame("QX" + std::string(18, 'z')), qxwire::NowMs() + 1000));
  Json::Value ev;
  bool timedOut;
  // The device reports the failed upgrade with an event frame on a's session, sent without a
  // request.
  ASSERT_TRUE(qxwire::ReadFrame(a.fd, a.reader, ev, qxwire::NowMs() + 2000, timedOut));
  qxwire::Fields e(ev);
  EXPECT_EQ(e.Text("event"), "upgrade");
  EXPECT_TRUE(e.Has("result"));
  EXPECT_FALSE(e.Bool("result", true));
  auto log = fleet.emu.Calls("upgrade");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["result"].asString(), "overrun");
  EXPECT_EQ(State(0), "idle");
}

TEST_F(UpgradeWire, SettingsComeFromTheControlAndAreChecked) {
  ASSERT_TRUE(fleet.started);
  Json::Value st;
  st["upgrade"]["outcome"] = "explode";
  // st keeps its earlier keys, so the third Set sends outcome "hang", speed 1000 and at 100
  // together. Device 1 still shows its default outcome "ok".
  EXPECT_FALSE(fleet.emu.Set(0, st));
  st["upgrade"]["outcome"] = "hang";
  st["upgrade"]["speed"] = -1;
  EXPECT_FALSE(fleet.emu.Set(0, st));
  st["upgrade"]["speed"] = 1000;
  st["upgrade"]["at"] = 100;
  EXPECT_TRUE(fleet.emu.Set(0, st));
  Json::Value u = fleet.emu.Device(0)["upgrade"];
  EXPECT_EQ(u["outcome"].asString(), "hang");
  EXPECT_EQ(u["speed"].asInt(), 1000);
  EXPECT_EQ(u["at"].asInt(), 100);
  EXPECT_EQ(fleet.emu.Device(1)["upgrade"]["outcome"].asString(), "ok");
}

}  // namespace

namespace {

TEST(UpgradeFleet, TheFleetsUpgradeStateComesBeforeEachDevicesOwn) {
  devemu::FleetOptions opts;
  opts.start = emutest::BaseAddress(1);
  opts.searchPort = emutest::FreeUdpPort();
  // count 1 plus one explicit device yields two devices. The explicit device is index 0 and takes
  // fleet-level values such as speed for fields it does not set itself.
  opts.count = 1;
  opts.kinds = {"IPC"};
  opts.upgrade["speed"] = 2048;
  opts.upgrade["installMs"] = 7;
  Json::Value own;
  own["kind"] = "NVR";
  own["upgrade"]["installMs"] = 9;
  opts.devices.append(own);
  devemu::Emulator emu;
  std::string err;
  ASSERT_TRUE(emu.Start(opts, &err)) << err;
  EXPECT_EQ(emu.Device(0)["upgrade"]["installMs"].asInt(), 9);  // the explicit device
  EXPECT_EQ(emu.Device(0)["upgrade"]["speed"].asInt(), 2048);
  EXPECT_EQ(emu.Device(1)["upgrade"]["installMs"].asInt(), 7);
  emu.Stop();
  // An unknown outcome in the fleet options makes Start fail with a message naming the field; Stop
  // runs first so the same Emulator object can be started again.
  opts.upgrade["outcome"] = "sometimes";
  EXPECT_FALSE(emu.Start(opts, &err));
  EXPECT_NE(err.find("outcome"), std::string::npos) << err;
  // The demo fleet is slow enough to watch.
  devemu::FleetOptions demo;
  // The demo fleet file's install time above one second and positive speed are what make an
  // upgrade slow enough to watch.
  ASSERT_TRUE(devemu::LoadFleetFile(DEMO_FLEET_FILE, demo, err)) << err;
  EXPECT_GT(demo.upgrade["installMs"].asInt(), 1000);
  EXPECT_GT(demo.upgrade["speed"].asInt(), 0);
}

}  // namespace
