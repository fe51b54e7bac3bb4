// Named configurations through QXCfg_ParseConfig / QXCfg_PackConfig.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "qxconfigsdk.h"

namespace {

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
    f.bDhcpEnable = i;
    f.nMTU = 1400 + i;
    f.bValid = TRUE;
  }
  std::vector<char> text(10240);
  ASSERT_TRUE(QXCfg_PackConfig("Network", a.get(), sizeof *a, text.data(), DWORD(text.size())));
  auto b = std::make_unique<CFG_NETWORK_INFO>();
  int err = -1;
  ASSERT_TRUE(QXCfg_ParseConfig("Network", text.data(), b.get(), sizeof *b, &err));
  EXPECT_EQ(err, QXCFG_OK);
  EXPECT_EQ(memcmp(a.get(), b.get(), sizeof *a), 0);
}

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
    std::vector<char> back(c.size, 0x55);
    ASSERT_TRUE(QXCfg_ParseConfig(c.name, text, back.data(), c.size, nullptr)) << c.name;
    EXPECT_EQ(memcmp(back.data(), c.rec, c.size), 0) << c.name;
  }
}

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
  };
  for (const ParseCase& c : cases) {
    std::vector<char> rec(c.size + 8, 0x55);
    int err = -1;
    EXPECT_FALSE(QXCfg_ParseConfig(c.name, c.text, rec.data(), c.size, &err)) << c.what;
    EXPECT_EQ(err, c.error) << c.what;
  }
  int err = -1;
  EXPECT_FALSE(QXCfg_ParseConfig("Https", nullptr, &err, 4, &err));
}

// The device ID sits in its field at 356 of the 20216-byte record and comes back packed.
TEST(ConfigRecords, GbDeviceIdRoundTrips) {
  EXPECT_EQ(offsetof(CFG_VSP_GAYS_INFO, szDeviceId), 356u);
  auto rec = std::make_unique<CFG_VSP_GAYS_INFO>();
  memset(rec.get(), 0x55, sizeof *rec);
  const char* text = "{\"Servers\":[{\"DeviceID\":\"99000000001320000042\"},{\"DeviceID\":\"other\"}]}";
  int err = -1;
  ASSERT_TRUE(QXCfg_ParseConfig("VSP_GAYS", text, rec.get(), sizeof *rec, &err));
  EXPECT_EQ(err, QXCFG_OK);
  EXPECT_STREQ(rec->szDeviceId, "99000000001320000042");
  EXPECT_EQ(rec->reserved1[0], 0) << "the rest of the record is cleared";
  std::vector<char> packed(256);
  ASSERT_TRUE(QXCfg_PackConfig("VSP_GAYS", rec.get(), sizeof *rec, packed.data(), DWORD(packed.size())));
  EXPECT_STREQ(packed.data(), "{\"Servers\":[{\"DeviceID\":\"99000000001320000042\"}]}");
}

TEST(ConfigRecords, FailedParseLeavesNoHalfFilledRecord) {
  auto n = std::make_unique<CFG_NETWORK_INFO>();
  memset(n.get(), 0x55, sizeof *n);
  EXPECT_FALSE(QXCfg_ParseConfig("Network", "{\"Hostname\":\"x\",\"Interfaces\":[{\"IPAddress\":\"1.2.3.4\"},7]}",
                                 n.get(), sizeof *n, nullptr));
  EXPECT_EQ(n->szHostName[0], 0);
  EXPECT_EQ(n->stuInterfaces[0].szIP[0], 0);
}

TEST(ConfigRecords, PackRefusesSmallBuffersAndUnknownNames) {
  CFG_HTTPS_INFO h{TRUE, 443, 80, {}};
  char small[8];
  EXPECT_FALSE(QXCfg_PackConfig("Https", &h, sizeof h, small, sizeof small));
  char text[256];
  EXPECT_FALSE(QXCfg_PackConfig("Nope", &h, sizeof h, text, sizeof text));
  EXPECT_FALSE(QXCfg_PackConfig("Https", &h, 12, text, sizeof text));
}

TEST(ConfigRecords, LongTextsAreCutToTheirFields) {
  std::string longName(300, 'n');
  std::string text = "{\"Interfaces\":[{\"Name\":\"" + longName + "\",\"IPAddress\":\"127.0.0.2\"}]}";
  auto n = std::make_unique<CFG_NETWORK_INFO>();
  ASSERT_TRUE(QXCfg_ParseConfig("Network", text.c_str(), n.get(), sizeof *n, nullptr));
  EXPECT_EQ(strlen(n->stuInterfaces[0].szName), sizeof n->stuInterfaces[0].szName - 1);
  EXPECT_STREQ(n->stuInterfaces[0].szIP, "127.0.0.2");
}

}  // namespace
