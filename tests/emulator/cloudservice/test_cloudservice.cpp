// The cloud update service stand-in on its own: the check credentials, the catalogue,
// the control interface, spoken to over its Unix control socket, and the broken package
// answers it is scripted to give, read off the wire.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <vector>

#include <cstdlib>
#include <cstring>
#include <string>

#include "credentials.h"
#include "service.h"
#include "wire.h"

namespace {

using cloudsvc::Credential1;
using cloudsvc::Credential2;
using cloudsvc::FillTemplate;
using cloudsvc::MD5HexUpper;

// Each pair is an input and its digest as upper-case hex. The list runs from the empty string to
// an 80-byte input, so inputs that fill more than one 64-byte MD5 block are covered as well.
TEST(CloudCredentials, Md5MatchesTheRfc1321Vectors) {
  const std::pair<std::string, const char*> vectors[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  // The input is streamed into the failure message in quotes, so a failing vector names itself,
  // including the empty one.
  for (const auto& v : vectors) EXPECT_EQ(MD5HexUpper(v.first), v.second) << '"' << v.first << '"';
}

TEST(CloudCredentials, BuiltFromTheSerialNumber) {
  // Credential 1: prefix, backslash, SN.
  EXPECT_EQ(Credential1(cloudsvc::kDefaultTemplate1, "DEMOIP7F0A0001"), "ORVCLOUD\\DEMOIP7F0A0001");
  // Credential 2: MD5 of template 2 holding the MD5 of the SN, worked out by hand.
  std::string inner = MD5HexUpper("DEMOIP7F0A0001");
  EXPECT_EQ(Credential2("x%sy", "DEMOIP7F0A0001"), MD5HexUpper("x" + inner + "y"));
  // The serials cover empty, non-ASCII bytes and a long text. For each one, the second credential
  // must be exactly 32 upper-case hex digits and must come out the same on a second call.
  for (const char* sn : {"", "DEMOIP7F0A0001", "\xff\x01 odd bytes", "a very long serial number indeed"}) {
    std::string c2 = Credential2(cloudsvc::kDefaultTemplate2, sn);
    ASSERT_EQ(c2.size(), 32u);
    for (char c : c2) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << c2;
    EXPECT_EQ(c2, Credential2(cloudsvc::kDefaultTemplate2, sn)) << "same SN, same credential";
  }
  // Two serials one letter apart must give different credentials, so the SN really enters the
  // digest.
  EXPECT_NE(Credential2(cloudsvc::kDefaultTemplate2, "A"), Credential2(cloudsvc::kDefaultTemplate2, "B"));
}

TEST(CloudCredentials, TemplatesAreTakenAsText) {
  // A template is never a format: "%n" and a second "%s" stay as they are.
  EXPECT_EQ(FillTemplate("%s%n", "SN1"), "SN1%n");
  // Only the first "%s" is replaced. Any later "%s", and any other conversion before or after it,
  // is copied as it stands.
  EXPECT_EQ(FillTemplate("%d%s%s%x", "SN1"), "%dSN1%s%x");
  // A template with no "%s" comes back unchanged and the SN is left out.
  EXPECT_EQ(FillTemplate("no place", "SN1"), "no place");
  EXPECT_EQ(Credential1("%s%n", "SN1"), "SN1%n");
  // Credential2 fills the template with the SN's digest, not the SN, and then hashes the result,
  // as the custom-template case shows.
  EXPECT_EQ(Credential2("%n%s", "SN1"), MD5HexUpper("%n" + MD5HexUpper("SN1")));
  // Cut as the 128-byte field holds it.
  EXPECT_EQ(FillTemplate("P\\%s", std::string(300, 'z')), "P\\" + std::string(125, 'z'));
}

// The service with a catalogue, and its control socket as a client sees it.
class CloudControl : public ::testing::Test {
 protected:
  void SetUp() override {
    // The socket path carries the process id, so test processes running side by side do not meet
    // on one socket.
    path = "/tmp/orvcloud-test-" + std::to_string(getpid()) + ".sock";
    cloudsvc::ServiceOptions o;
    // Port 0 leaves the HTTP port to the service. Tests read it back through Port() and
    // CheckUrl().
    o.port = 0;
    std::string err;
    // An ASSERT failing in SetUp ends the test before its body runs. Start comes before
    // ListenControlUnix, so the control socket only opens on a started service.
    ASSERT_TRUE(cloudsvc::LoadCatalogue(CLOUD_DEMO_CATALOGUE, o.catalogue, err)) << err;
    ASSERT_TRUE(svc.Start(o, &err)) << err;
    ASSERT_TRUE(svc.ListenControlUnix(path, &err)) << err;
  }
  void TearDown() override { svc.Stop(); }

  // Sends lines on one connection and reads as many answer lines.
  std::vector<Json::Value> Talk(const std::string& lines, size_t answers) {
    // out stays empty when the connect or the send fails, so callers see fewer answers than they
    // asked for and their size checks fail.
    std::vector<Json::Value> out;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Copying at most sizeof - 1 bytes keeps the zero that a{} put at the end, even for an
    // overlong path.
    strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    // A 5-second receive timeout makes read fail on a silent service, which ends the loop instead
    // of hanging the test.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // A short send counts as a failure too, because the service would only see part of the lines.
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        send(fd, lines.data(), lines.size(), MSG_NOSIGNAL) != ssize_t(lines.size())) {
      close(fd);
      return out;
    }
    std::string got;
    char buf[4096];
    // Complete lines already in got are taken out before anything more is read. Several answers
    // arriving in one read are therefore all parsed, one per pass.
    while (out.size() < answers) {
      size_t nl = got.find('\n');
      if (nl != std::string::npos) {
        Json::Value v;
        // A line that does not parse records a failure, but its value is still pushed. This keeps
        // answer i lined up with request line i.
        EXPECT_TRUE(qxwire::FromText(got.data(), nl, v)) << got.substr(0, nl);
        out.push_back(v);
        got.erase(0, nl + 1);
        continue;
      }
      ssize_t n = read(fd, buf, sizeof buf);
      // Zero or less means the peer closed, an error, or the timeout. Whatever has been parsed so
      // far is returned.
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    close(fd);
    return out;
  }

  std::string path;
  cloudsvc::CloudService svc;
};

// Each line gets its own answer on one connection, and a refused line does not end the connection.
// The checks also show what is refused: a negative lateMs, a file name holding "../", an offer
// without sn, an unknown command, and a non-numeric since.
TEST_F(CloudControl, AnswersEveryLineAndRefusesBadOnes) {
  auto a = Talk(
      "{\"cmd\":\"info\"}\n"
      "not json\n"
      "{\"cmd\":\"script\",\"sn\":\"S1\",\"lateMs\":-5}\n"
      "{\"cmd\":\"script\",\"sn\":\"S1\",\"lateMs\":100,\"refuse\":true}\n"
      "{\"cmd\":\"catalogue\",\"offers\":[{\"sn\":\"S1\",\"version\":\"2\",\"file\":\"../etc/passwd\"}]}\n"
      "{\"cmd\":\"catalogue\",\"offers\":[{\"version\":\"2\",\"file\":\"a.bin\"}]}\n"
      "{\"cmd\":\"catalogue\",\"offers\":[{\"sn\":\"S1\",\"version\":\"2\",\"file\":\"a.bin\"}]}\n"
      "{\"cmd\":\"nonsense\"}\n"
      "{\"cmd\":\"log\",\"since\":\"x\"}\n",
      9);
  ASSERT_EQ(a.size(), 9u);
  EXPECT_TRUE(a[0]["ok"].asBool());
  EXPECT_EQ(a[0]["checkUrl"].asString(), svc.CheckUrl());
  EXPECT_EQ(a[0]["port"].asInt(), int(svc.Port()));
  // Indices follow the request lines: info, non-JSON, negative lateMs, lateMs with refuse, the
  // "../" file, the offer without sn, the good offer, the unknown command, and the bad since.
  const bool expected[] = {true, false, false, true, false, false, true, false, false};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(a[i]["ok"].asBool(), expected[i]) << i << ": " << qxwire::ToText(a[i]);
}

TEST_F(CloudControl, PackageScriptsRefuseBadValues) {
  // Rules the expectations bear out: a file name is required, and "*" with a negative rate is
  // refused. breakAfter must not be negative, flags must be booleans, and status 42 and 600 are
  // refused while 302 is taken. Framing "gzip" is refused, and endless is taken only with framing
  // "close".
  auto a = Talk(
      "{\"cmd\":\"packageScript\",\"file\":\"*\",\"bytesPerSec\":-1}\n"
      "{\"cmd\":\"packageScript\",\"breakAfter\":5}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"breakAfter\":-2}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"missing\":\"yes\"}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"breakAfter\":0,\"bytesPerSec\":10}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"status\":42}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"status\":600}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"framing\":\"gzip\"}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"endless\":true}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"framing\":\"close\",\"endless\":true}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"status\":302}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"empty\":true}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"empty\":true,\"status\":500}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"secondLength\":5}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"secondLength\":-2}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"secondLength\":5,\"framing\":\"chunked\"}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"secondLength\":5,\"empty\":true}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"burstBytes\":6144}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"burstBytes\":6144,\"burstMs\":-1}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"burstBytes\":6144,\"burstMs\":9,\"bytesPerSec\":10}\n"
      "{\"cmd\":\"packageScript\",\"file\":\"a.bin\",\"burstBytes\":6144,\"burstMs\":58000}\n",
      21);
  ASSERT_EQ(a.size(), 21u);
  // Continuing the rules: empty is taken alone but refused with status 500. secondLength must be
  // positive and is refused with chunked framing or with empty. burstBytes needs a burstMs that is
  // not negative, and cannot be combined with bytesPerSec.
  const bool expected[] = {false, false, false, false, true,  false, false, false, false, true, true,
                           true,  false, true,  false, false, false, false, false, false, true};
  for (size_t i = 0; i < 21; ++i) EXPECT_EQ(a[i]["ok"].asBool(), expected[i]) << i << ": " << qxwire::ToText(a[i]);
}

TEST_F(CloudControl, OverlongLineDropsTheClientAndTheServiceGoesOn) {
  // 100 KiB with no newline is never a complete line. The service drops this client, so Talk gets
  // no answer at all.
  auto a = Talk(std::string(100 * 1024, 'x'), 1);
  EXPECT_TRUE(a.empty());
  // A new connection after the dropped one is still answered, so one bad client does not stop the
  // control listener.
  a = Talk("{\"cmd\":\"info\"}\n", 1);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_TRUE(a[0]["ok"].asBool());
}

TEST_F(CloudControl, SecondStartIsRefusedAndTheServiceGoesOn) {
  cloudsvc::ServiceOptions o;
  o.port = 0;
  o.catalogue["offers"] = Json::arrayValue;
  std::string err;
  // A second Start on a running service fails and fills err. The running service keeps its
  // catalogue and its control socket.
  EXPECT_FALSE(svc.Start(o, &err));
  EXPECT_FALSE(err.empty());
  auto a = Talk("{\"cmd\":\"info\"}\n", 1);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_TRUE(a[0]["ok"].asBool());
}

TEST(CloudCatalogue, RefusesFilesThatAreNoCatalogue) {
  char dir[] = "/tmp/orvcloud-cat-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  // Accepted: an empty offers array, and an offer keyed by "serial" that also gives "running".
  // Refused: a top-level array, an object without offers, offers given as an object, a serial
  // offer without running, an empty or numeric version, and a file name with a slash, a leading
  // dot or a space.
  const std::pair<const char*, bool> cases[] = {
      {"{\"offers\":[]}", true},
      {"{\"offers\":[{\"serial\":\"T\",\"running\":\"1\",\"version\":\"2\",\"file\":\"f.bin\"}]}", true},
      {"[]", false},
      {"{}", false},
      {"{\"offers\":{}}", false},
      {"{\"offers\":[{\"serial\":\"T\",\"version\":\"2\",\"file\":\"f.bin\"}]}", false},  // no running version
      {"{\"offers\":[{\"sn\":\"S\",\"version\":\"\",\"file\":\"f.bin\"}]}", false},
      {"{\"offers\":[{\"sn\":\"S\",\"version\":2,\"file\":\"f.bin\"}]}", false},
      {"{\"offers\":[{\"sn\":\"S\",\"version\":\"2\",\"file\":\"sub/f.bin\"}]}", false},
      {"{\"offers\":[{\"sn\":\"S\",\"version\":\"2\",\"file\":\".hidden\"}]}", false},
      {"{\"offers\":[{\"sn\":\"S\",\"version\":\"2\",\"file\":\"a b\"}]}", false},
  };
  // One file is rewritten for each case, so every load reads only that case's text.
  std::string file = std::string(dir) + "/c.json";
  for (const auto& c : cases) {
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    fputs(c.first, f);
    fclose(f);
    Json::Value out;
    std::string err;
    EXPECT_EQ(cloudsvc::LoadCatalogue(file, out, err), c.second) << c.first << ": " << err;
    // Every refusal must come with an error text, not only a false result.
    if (!c.second) {
      EXPECT_FALSE(err.empty());
    }
  }
  Json::Value out;
  std::string err;
  // A path that does not exist is refused as well.
  EXPECT_FALSE(cloudsvc::LoadCatalogue(std::string(dir) + "/missing.json", out, err));
  unlink(file.c_str());
  rmdir(dir);
}

// The broken package answers as they go out: a 200 without a byte (Content-Length 0),
// and the whole package under two Content-Length headers, its size first, ended by
// closing the connection.
TEST(CloudPackages, BrokenAnswersAreSentAsScripted) {
  char dir[] = "/tmp/orvcloud-pkg-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  // The package is 5000 bytes of 'k', so the expected Content-Length is "5000".
  const std::string bytes(5000, 'k');
  std::ofstream(std::string(dir) + "/a.bin", std::ios::binary) << bytes;
  cloudsvc::ServiceOptions o;
  o.port = 0;
  o.packageDir = dir;
  Json::Value offer;
  offer["sn"] = "S1";
  offer["version"] = "2";
  offer["file"] = "a.bin";
  // The offer names a.bin, which was written into packageDir above.
  o.catalogue["offers"].append(offer);
  cloudsvc::CloudService svc;
  std::string err;
  ASSERT_TRUE(svc.Start(o, &err)) << err;
  // The status line, the Content-Length values in order, and the body up to the close.
  auto get = [&](std::string& status, std::vector<std::string>& lengths, std::string& body) {
    // Connection: close together with reading to end of file makes the close the only end of the
    // body. This matters because the "two lengths" answer carries two different Content-Length
    // headers.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(svc.Port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{10, 0};
    // The 10-second receive timeout bounds a hang, and it also lets the slow burst case finish.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::string request = "GET /a.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(ssize_t(request.size()), send(fd, request.data(), request.size(), MSG_NOSIGNAL));
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    close(fd);
    size_t end = got.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, end) << got;
    // The body is everything after the blank line, however many bytes any header claimed.
    body = got.substr(end + 4);
    status = got.substr(0, got.find("\r\n"));
    lengths.clear();
    // Each CRLF before the blank line starts a header line. For "Content-Length: 5000", find(':')
    // + 2 skips the colon and one space and yields "5000". Names are matched regardless of case,
    // and the values are kept in the order they were sent.
    for (size_t at = got.find("\r\n"); at < end; at = got.find("\r\n", at + 2)) {
      std::string line = got.substr(at + 2, got.find("\r\n", at + 2) - at - 2);
      if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) lengths.push_back(line.substr(line.find(':') + 2));
    }
  };
  const struct {
    const char* name;
    const char* script;
    std::vector<std::string> lengths;
    std::string body;
    int atLeastMs;  // bursts come no sooner than their time
  } cases[] = {
      {"as it is", "{}", {"5000"}, bytes, 0},
      {"empty", "{\"empty\":true}", {"0"}, "", 0},
      {"two lengths", "{\"secondLength\":2500}", {"5000", "2500"}, bytes, 0},
      {"in bursts", "{\"burstBytes\":2000,\"burstMs\":300}", {"5000"}, bytes, 600},
  };
  // For "in bursts", 5000 bytes in 2000-byte bursts go out as 2000, 2000 and 1000. That leaves at
  // least two 300 ms gaps, hence the 600 ms floor.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value r;
    ASSERT_TRUE(qxwire::FromText(c.script, strlen(c.script), r));
    // Every case installs its script through Control directly, not through the socket, with cmd
    // and file filled in before the fetch.
    r["cmd"] = "packageScript";
    r["file"] = "a.bin";
    ASSERT_TRUE(svc.Control(r)["ok"].asBool());
    std::string status, body;
    std::vector<std::string> lengths;
    const auto asked = std::chrono::steady_clock::now();
    get(status, lengths, body);
    // The elapsed time covers the connect, the whole read and the close.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(c.atLeastMs));
    EXPECT_EQ("HTTP/1.1 200 OK", status);
    EXPECT_EQ(c.lengths, lengths);
    // The comparison uses == rather than EXPECT_EQ, so a mismatch prints only the body's size and
    // not 5000 bytes.
    EXPECT_TRUE(c.body == body) << body.size() << " bytes";
  }
  // The service is stopped before the package and the directory are removed.
  svc.Stop();
  unlink((std::string(dir) + "/a.bin").c_str());
  rmdir(dir);
}

}  // namespace
