// Named configurations through QXCfg_ParseConfig / QXCfg_PackConfig.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "qxconfigsdk.h"

namespace {

// Packs a two-interface record and parses it back; the record starts zeroed because the memcmp at
// the end also covers every unused interface slot, which the parse must leave zeroed too.
TEST(ConfigRecords, NetworkRoundTripsThroughPackAndParse) {
  auto a = std::make_unique<CFG_NETWORK_INFO>();
  memset(a.get(), 0, sizeof *a);
  strcpy(a->szHostName, "cam-1");
  strcpy(a->szDefInterface, "eth0");
  a->nInterfaceNum = 2;
  const char* ips[] = {"127.3.0.9", "192.168.254.1"};
  for (int i = 0; i < 2; ++i) {
    CFG_NETWORK_INTERFACE& f = a->stuInterfaces[i];
    snprintf(f.szName, sizeof f.szName, "eth%d", i);
    strcpy(f.szIP, ips[i]);
    strcpy(f.szSubnetMask, "255.255.255.0");
    strcpy(f.szDefGateway, "127.3.0.254");
    strcpy(f.szMacAddress, i ? "06:7f:03:00:00:09" : "02:7f:03:00:00:09");
    strcpy(f.szDnsServers[0], "127.0.0.53");
    // DHCP flag, MTU and MAC differ per index, so a parse that swapped or repeated interfaces
    // would fail the memcmp.
    f.bDhcpEnable = i;
    f.nMTU = 1400 + i;
    f.bValid = TRUE;
  }
  std::vector<char> text(10240);
  ASSERT_TRUE(QXCfg_PackConfig("Network", a.get(), sizeof *a, text.data(), DWORD(text.size())));
  auto b = std::make_unique<CFG_NETWORK_INFO>();
  int err = -1;
  // b comes from make_unique with value-initialisation, so it starts zeroed like a, and any byte
  // the parse leaves alone still matches.
  ASSERT_TRUE(QXCfg_ParseConfig("Network", text.data(), b.get(), sizeof *b, &err));
  EXPECT_EQ(err, QXCFG_OK);
  EXPECT_EQ(memcmp(a.get(), b.get(), sizeof *a), 0);
}

// One pack-and-parse loop covers three records of different sizes; the name picks the record
// layout and the size must match it.
TEST(ConfigRecords, SmallRecordsRoundTrip) {
  CFG_HTTPS_INFO h{TRUE, 8443, 8080, {}};
  CFG_PWDRESET_INFO p{FALSE};
  auto d = std::make_unique<CFG_DVRIP_INFO>();
  memset(d.get(), 0, sizeof *d);
  d->nTcpPort = 40000;
  d->nSSLPort = 39999;
  d->nUDPPort = 40001;
  d->nMaxConnections = 7;
  struct Case {
    const char* name;
    void* rec;
    DWORD size;
  } cases[] = {{"Https", &h, sizeof h}, {"PwdReset", &p, sizeof p}, {"DVRIP", d.get(), sizeof *d}};
  for (const Case& c : cases) {
    char text[512];
    ASSERT_TRUE(QXCfg_PackConfig(c.name, c.rec, c.size, text, sizeof text)) << c.name;
    // The target is filled with 0x55, so the memcmp passes only if the parse writes every byte of
    // the record.
    std::vector<char> back(c.size, 0x55);
    ASSERT_TRUE(QXCfg_ParseConfig(c.name, text, back.data(), c.size, nullptr)) << c.name;
    EXPECT_EQ(memcmp(back.data(), c.rec, c.size), 0) << c.name;
  }
}

// One refusal case: the config name, the text to parse, the record size passed in, and the error
// code expected through the last argument.
struct ParseCase {
  const char* what;
  const char* name;
  const char* text;
  DWORD size;
  int error;
};

TEST(ConfigRecords, ParseRefusesWhatItCannotRead) {
  const ParseCase cases[] = {
      {"unknown name", "Encode", "{}", 4, QXCFG_ERR_NAME},
      {"wrong size", "PwdReset", "{\"Enable\":true}", 8, QXCFG_ERR_SIZE},
      {"empty text (failed read)", "Https", "", sizeof(CFG_HTTPS_INFO), QXCFG_ERR_JSON},
      {"not JSON", "Https", "Port=443", sizeof(CFG_HTTPS_INFO), QXCFG_ERR_JSON},
      {"an array", "PwdReset", "[1]", 4, QXCFG_ERR_JSON},
      {"missing field", "DVRIP", "{\"SSLPort\":1}", sizeof(CFG_DVRIP_INFO), QXCFG_ERR_JSON},
      {"interfaces not a list", "Network", "{\"Interfaces\":5}", sizeof(CFG_NETWORK_INFO), QXCFG_ERR_JSON},
      {"no GB28181 server", "VSP_GAYS", "{\"Servers\":[]}", sizeof(CFG_VSP_GAYS_INFO), QXCFG_ERR_JSON},
      {"GB28181 server without ID", "VSP_GAYS", "{\"Servers\":[{}]}", sizeof(CFG_VSP_GAYS_INFO), QXCFG_ERR_JSON},
      {"GB28181 ID over its field", "VSP_GAYS",
       "{\"Servers\":[{\"DeviceID\":\"1234567890123456789012345678901234567890123456789012345678901234\"}]}",
       sizeof(CFG_VSP_GAYS_INFO), QXCFG_ERR_JSON},
      {"GB28181 channel entry not an object", "VSP_GAYS", "{\"Servers\":[{\"DeviceID\":\"1\",\"Channels\":[5]}]}",
       sizeof(CFG_VSP_GAYS_INFO), QXCFG_ERR_JSON},
      {"GB28181 port out of range", "VSP_GAYS", "{\"Servers\":[{\"DeviceID\":\"1\",\"SipServerPort\":65536}]}",
       sizeof(CFG_VSP_GAYS_INFO), QXCFG_ERR_JSON},
  };
  // Each buffer is 8 bytes longer than the size passed, so the "wrong size" case (PwdReset given
  // 8) is refused for the size alone and not for a short buffer.
  for (const ParseCase& c : cases) {
    std::vector<char> rec(c.size + 8, 0x55);
    int err = -1;
    EXPECT_FALSE(QXCfg_ParseConfig(c.name, c.text, rec.data(), c.size, &err)) << c.what;
    EXPECT_EQ(err, c.error) << c.what;
  }
  int err = -1;
  EXPECT_FALSE(QXCfg_ParseConfig("Https", nullptr, &err, 4, &err));
}

// The first server of "VSP_GAYS" fills its fields at their offsets and packs back to the
// same record; the entries go up to the last one in use, and the second server stays out.
TEST(ConfigRecords, GbRecordRoundTrips) {
  // Pins the device ID at byte 356, so the raw offsets checked below test the record layout and
  // not only the field names.
  EXPECT_EQ(offsetof(CFG_VSP_GAYS_INFO, szDeviceId), 356u);
  auto rec = std::make_unique<CFG_VSP_GAYS_INFO>();
  // The 0x55 fill shows what the parse clears: entries past the last one given and the end of each
  // text field must read zero afterwards.
  memset(rec.get(), 0x55, sizeof *rec);
  const char* text =
      "{\"Enable\":1,\"DeviceMode\":-7,\"Servers\":[{\"DeviceID\":\"99000000001320000042\",\"SipServerId\":\"s1\","
      "\"Domain\":\"d1\",\"SipServerIp\":\"192.0.2.1\",\"Password\":\"p1\",\"LocalSipPort\":5061,"
      "\"SipServerPort\":65535,\"RegExpires\":3600,\"KeepAlive\":30,\"MaxTimeouts\":4,\"CivilCode\":\"c1\","
      "\"IntervideoId\":\"i1\",\"AccessMode\":3,\"RegInterval\":9,"
      "\"Channels\":[{\"ID\":\"ch1\",\"Level\":1},{\"ID\":\"\",\"Level\":0},{\"ID\":\"ch3\",\"Level\":3}],"
      "\"Alarms\":[{\"ID\":\"al1\",\"Level\":2}],\"AudioOuts\":[\"a1\"]},{\"DeviceID\":\"other\"}]}";
  int err = -1;
  // Only the first server is read; the second, "other", is dropped and must not show up when
  // packing.
  ASSERT_TRUE(QXCfg_ParseConfig("VSP_GAYS", text, rec.get(), sizeof *rec, &err));
  EXPECT_EQ(err, QXCFG_OK);
  const char* bytes = reinterpret_cast<const char*>(rec.get());
  EXPECT_STREQ(bytes + 356, "99000000001320000042");
  EXPECT_STREQ(bytes + 4, "s1");
  EXPECT_STREQ(bytes + 68, "d1");
  EXPECT_STREQ(bytes + 324, "192.0.2.1");
  EXPECT_STREQ(bytes + 420, "p1");
  EXPECT_STREQ(bytes + 500, "c1");
  EXPECT_STREQ(bytes + 564, "i1");
  // The channel array starts at 632 with 68-byte entries, so the third entry "ch3" sits at 632 + 2
  // * 68 = 768; the empty second entry still takes index 1.
  EXPECT_STREQ(bytes + 632 + 2 * 68, "ch3");
  EXPECT_STREQ(bytes + 18040, "al1");
  // 65535 is accepted here, while 65536 is refused in ParseRefusesWhatItCannotRead.
  EXPECT_EQ(rec->wSipServerPort, 65535);
  EXPECT_EQ(rec->nDeviceMode, -7);
  EXPECT_EQ(rec->stuChannels[2].nLevel, 3);
  EXPECT_EQ(rec->stuChannels[3].szId[0], 0) << "the rest of the record is cleared";
  EXPECT_EQ(rec->szDeviceId[63], 0);

  // Packing the parsed record and parsing it again into a zeroed record must give the same bytes,
  // cleared tail included.
  std::vector<char> packed(4096);
  ASSERT_TRUE(QXCfg_PackConfig("VSP_GAYS", rec.get(), sizeof *rec, packed.data(), DWORD(packed.size())));
  auto back = std::make_unique<CFG_VSP_GAYS_INFO>();
  ASSERT_TRUE(QXCfg_ParseConfig("VSP_GAYS", packed.data(), back.get(), sizeof *back, &err));
  EXPECT_EQ(memcmp(rec.get(), back.get(), sizeof *rec), 0);
  const std::string out(packed.data());
  EXPECT_EQ(out.find("other"), std::string::npos) << out;
  EXPECT_EQ(out.find("AccessMode"), std::string::npos) << "not in the record: the device keeps it";
  EXPECT_NE(out.find("\"ch3\""), std::string::npos) << out;
  // A text that fills its field without an end is not packed.
  memset(rec->szDomain, 'x', sizeof rec->szDomain);
  EXPECT_FALSE(QXCfg_PackConfig("VSP_GAYS", rec.get(), sizeof *rec, packed.data(), DWORD(packed.size())));
}

// The first interface entry is valid and the second is the number 7, so the parse fails after it
// could have written the host name and first IP; both must read zero and not 0x55.
TEST(ConfigRecords, FailedParseLeavesNoHalfFilledRecord) {
  auto n = std::make_unique<CFG_NETWORK_INFO>();
  memset(n.get(), 0x55, sizeof *n);
  EXPECT_FALSE(QXCfg_ParseConfig("Network", "{\"Hostname\":\"x\",\"Interfaces\":[{\"IPAddress\":\"1.2.3.4\"},7]}",
                                 n.get(), sizeof *n, nullptr));
  EXPECT_EQ(n->szHostName[0], 0);
  EXPECT_EQ(n->stuInterfaces[0].szIP[0], 0);
}

// Three refusals: an 8-byte output too small for the text, an unknown name, and a record size of
// 12 given for "Https".
TEST(ConfigRecords, PackRefusesSmallBuffersAndUnknownNames) {
  CFG_HTTPS_INFO h{TRUE, 443, 80, {}};
  char small[8];
  EXPECT_FALSE(QXCfg_PackConfig("Https", &h, sizeof h, small, sizeof small));
  char text[256];
  EXPECT_FALSE(QXCfg_PackConfig("Nope", &h, sizeof h, text, sizeof text));
  EXPECT_FALSE(QXCfg_PackConfig("Https", &h, 12, text, sizeof text));
}

// A 300-character name is cut to its field with the terminator kept (length is the field size
// minus one), and the fields after it are still read.
TEST(ConfigRecords, LongTextsAreCutToTheirFields) {
  std::string longName(300, 'n');
  std::string text = "{\"Interfaces\":[{\"Name\":\"" + longName + "\",\"IPAddress\":\"127.0.0.2\"}]}";
  auto n = std::make_unique<CFG_NETWORK_INFO>();
  ASSERT_TRUE(QXCfg_ParseConfig("Network", text.c_str(), n.get(), sizeof *n, nullptr));
  EXPECT_EQ(strlen(n->stuInterfaces[0].szName), sizeof n->stuInterfaces[0].szName - 1);
  EXPECT_STREQ(n->stuInterfaces[0].szIP, "127.0.0.2");
}

}  // namespace
