// Cloud update through qxnetsdk: the version check against the cloud service stand-in
// (in-process, over http and https, and the program orvcloud), hostile service answers,
// and the firmware entry the emulated devices report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../emulator/emu_fixture.h"
#include "qxnetsdk.h"
#include "sdk_fixture.h"
#include "service.h"
#include "wire.h"

namespace {

using emutest::Fleet;
using emutest::WaitFor;
using Clock = std::chrono::steady_clock;

constexpr DWORD kNoError = 0;

// Writes text into a fixed char field: the whole field is zeroed first and at most size - 1 bytes
// are copied, so the field always ends in a zero. With size 4 and "abcdef" the field holds "abc"
// and a zero.
void Put(char* field, size_t size, const std::string& text) {
  memset(field, 0, size);
  memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// A check request as the program builds it: the device's fields, both credentials from
// its SN (the service's default templates) and the service address.
std::unique_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK> Request(const std::string& url, const std::string& sn,
                                                        const std::string& serial, const std::string& version) {
  // Every byte is zeroed, so fields this helper does not set (vendor, build time, tags) go out as
  // zero; only the record's own size is filled in besides the texts.
  auto r = std::make_unique<tagNET_IN_CLOUD_UPGRADER_CHECK>();
  memset(r.get(), 0, sizeof *r);
  r->RequestSize = sizeof *r;
  Put(r->UpdateUrl, sizeof r->UpdateUrl, url);
  Put(r->SN, sizeof r->SN, sn);
  Put(r->Serial, sizeof r->Serial, serial);
  Put(r->SWVersion, sizeof r->SWVersion, version);
  // Both credentials are derived from the SN with the service's default templates, so the service
  // accepts them unless a case alters one afterwards.
  Put(r->CheckCredential1, sizeof r->CheckCredential1, cloudsvc::Credential1(cloudsvc::kDefaultTemplate1, sn));
  Put(r->CheckCredential2, sizeof r->CheckCredential2, cloudsvc::Credential2(cloudsvc::kDefaultTemplate2, sn));
  return r;
}

// A zeroed answer with only AnswerSize set; Untouched compares against exactly this state, so any
// byte the library writes shows up.
std::unique_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> Answer() {
  auto a = std::make_unique<tagNET_OUT_CLOUD_UPGRADER_CHECK>();
  memset(a.get(), 0, sizeof *a);
  a->AnswerSize = sizeof *a;
  return a;
}

// The answer's fields read at their byte offsets.
struct Seen {
  // Read fills these from raw byte offsets rather than named members, so the tests pin the
  // record's layout and not just its member names.
  int size, hasNew;
  std::string version, url;
};
// Byte 0 is read as the size and byte 4 as the new-version flag. The version text starts at byte 8
// and is read up to 64 bytes; the package URL starts at 1096 and is read up to 1024 bytes. Each
// text stops at its first zero.
Seen Read(const tagNET_OUT_CLOUD_UPGRADER_CHECK& a) {
  const char* raw = reinterpret_cast<const char*>(&a);
  Seen s;
  memcpy(&s.size, raw, 4);
  memcpy(&s.hasNew, raw + 4, 4);
  s.version = std::string(raw + 8, strnlen(raw + 8, 64));
  s.url = std::string(raw + 1096, strnlen(raw + 1096, 1024));
  return s;
}
// True only when no byte of the answer differs from a fresh Answer(), that is from all zeros apart
// from AnswerSize.
bool Untouched(const tagNET_OUT_CLOUD_UPGRADER_CHECK& a) {
  auto fresh = Answer();
  return memcmp(&a, fresh.get(), sizeof a) == 0;
}

// Two offers match by SN. The third matches by serial only while the running version is 1.0.0,
// which the table's serial cases rely on.
const char kCatalogue[] = R"({"offers":[
  {"sn":"SN-NEW","version":"3.0.0","file":"pkg_new.bin"},
  {"sn":"SN-CURRENT","version":"2.0.0","file":"pkg_cur.bin"},
  {"serial":"Line A","running":"1.0.0","version":"1.5.0","file":"line_a.bin"}]})";

class CloudCheck : public ::testing::Test {
 protected:
  // Port 0 lets the service take a free port; CheckUrl and BaseUrl then report the address it got.
  void SetUp() override {
    cloudsvc::ServiceOptions o;
    o.port = 0;
    ASSERT_TRUE(qxwire::FromText(kCatalogue, strlen(kCatalogue), o.catalogue));
    std::string err;
    ASSERT_TRUE(svc.Start(o, &err)) << err;
  }
  void TearDown() override { svc.Stop(); }
  // Parses one JSON control line and hands it to the in-process service, returning its reply; a
  // line that does not parse fails the current test.
  Json::Value Cmd(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(qxwire::FromText(text.data(), text.size(), v)) << text;
    return svc.Control(v);
  }
  cloudsvc::CloudService svc;
};

TEST_F(CloudCheck, Table) {
  // A port nobody listens on: the service's, once it is stopped.
  cloudsvc::CloudService gone;
  // An empty catalogue is enough, since this service is started only to obtain an address and is
  // stopped before any request reaches it.
  cloudsvc::ServiceOptions o;
  o.port = 0;
  o.catalogue["offers"] = Json::arrayValue;
  ASSERT_TRUE(gone.Start(o));
  std::string deadUrl = gone.CheckUrl();
  gone.Stop();

  const std::string url = svc.CheckUrl(), base = svc.BaseUrl();
  struct Case {
    const char* name;
    std::string url, sn, serial, version;
    int badCredential;   // 0 none, 1 or 2: that credential is wrong
    std::string script;  // control line run first
    BOOL result;
    DWORD error;
    int hasNew;
    std::string newVersion, packageUrl;
  };
  // The expected answers follow the catalogue. SN-CURRENT already runs 2.0.0, so there is no new
  // version, yet 2.0.0 is still reported. SN-OTHER on Line A gets 1.5.0 only from 1.0.0, and from
  // 1.2.0 gets nothing. Refused, down or unreachable services fail with their own errors, and a
  // URL whose scheme is neither http nor https is refused as unsupported.
  const Case cases[] = {
      {"newer by SN", url, "SN-NEW", "Line A", "1.0.0", 0, "", TRUE, kNoError, 1, "3.0.0", base + "/pkg_new.bin"},
      {"current by SN", url, "SN-CURRENT", "", "2.0.0", 0, "", TRUE, kNoError, 0, "2.0.0", ""},
      {"by serial and version", url, "SN-OTHER", "Line A", "1.0.0", 0, "", TRUE, kNoError, 1, "1.5.0",
       base + "/line_a.bin"},
      {"serial, other version", url, "SN-OTHER", "Line A", "1.2.0", 0, "", TRUE, kNoError, 0, "", ""},
      {"unknown SN", url, "SN-UNKNOWN", "Line B", "1.0.0", 0, "", TRUE, kNoError, 0, "", ""},
      {"wrong credential 1", url, "SN-NEW", "", "1.0.0", 1, "", FALSE, QXNET_ERR_NOT_AUTHORIZED, 0, "", ""},
      {"wrong credential 2", url, "SN-NEW", "", "1.0.0", 2, "", FALSE, QXNET_ERR_NOT_AUTHORIZED, 0, "", ""},
      {"refused by script", url, "SN-NEW", "", "1.0.0", 0, R"({"cmd":"script","sn":"SN-NEW","refuse":true})", FALSE,
       QXNET_ERR_NOT_AUTHORIZED, 0, "", ""},
      {"other SN not refused", url, "SN-CURRENT", "", "2.0.0", 0, R"({"cmd":"script","sn":"SN-NEW","refuse":true})",
       TRUE, kNoError, 0, "2.0.0", ""},
      {"service down", url, "SN-NEW", "", "1.0.0", 0, R"({"cmd":"script","sn":"*","down":true})", FALSE,
       QXNET_ERR_CONNECT_HOST, 0, "", ""},
      {"nobody listening", deadUrl, "SN-NEW", "", "1.0.0", 0, "", FALSE, QXNET_ERR_CONNECT_HOST, 0, "", ""},
      {"ftp", "ftp://127.0.0.1:21/check", "SN-NEW", "", "1.0.0", 0, "", FALSE, QXNET_ERR_NOT_SUPPORTED, 0, "", ""},
      {"file", "file:///etc/passwd", "SN-NEW", "", "1.0.0", 0, "", FALSE, QXNET_ERR_NOT_SUPPORTED, 0, "", ""},
      {"no scheme", "127.0.0.1:1/check", "SN-NEW", "", "1.0.0", 0, "", FALSE, QXNET_ERR_NOT_SUPPORTED, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Scripts are cleared before each case, so a refusal or outage scripted for one case never
    // carries into the next.
    Cmd(R"({"cmd":"clearScripts"})");
    if (!c.script.empty()) {
      ASSERT_TRUE(Cmd(c.script)["ok"].asBool());
    }
    auto req = Request(c.url, c.sn, c.serial, c.version);
    // Flipping the low bit of the first byte makes credential 1 differ from what the service
    // derives from the SN.
    if (c.badCredential == 1) req->CheckCredential1[0] ^= 1;
    // Byte 31 of credential 2 is set to a letter other than the one it holds, so the value changes
    // whatever it was before.
    if (c.badCredential == 2) req->CheckCredential2[31] = req->CheckCredential2[31] == 'A' ? 'B' : 'A';
    auto ans = Answer();
    EXPECT_EQ(QXNet_CloudUpgradeCheck(req.get(), ans.get(), 3000), c.result);
    EXPECT_EQ(QXNet_GetLastError(), c.error);
    Seen s = Read(*ans);
    // Answer() set AnswerSize to the record's size, so 2184 pins that size on every path, success
    // or failure.
    EXPECT_EQ(s.size, 2184);
    EXPECT_EQ(s.hasNew, c.hasNew);
    EXPECT_EQ(s.version, c.newVersion);
    EXPECT_EQ(s.url, c.packageUrl);
    // On success the fields must hold the expected values; on failure every byte must stay as
    // Answer() left it.
    if (!c.result) {
      EXPECT_TRUE(Untouched(*ans)) << "a failed check leaves the answer as it was";
    }
  }
}

TEST_F(CloudCheck, LogShowsTheVerifiedCredentialsAndTheAnswer) {
  auto req = Request(svc.CheckUrl(), "SN-NEW", "", "1.0.0");
  auto ans = Answer();
  ASSERT_TRUE(QXNet_CloudUpgradeCheck(req.get(), ans.get(), 3000)) << std::hex << QXNet_GetLastError();
  // The same request is sent again with one credential bit flipped. The service's log should then
  // hold exactly two entries that differ in verification and status.
  req->CheckCredential1[0] ^= 1;
  EXPECT_FALSE(QXNet_CloudUpgradeCheck(req.get(), ans.get(), 3000));
  Json::Value entries = Cmd(R"({"cmd":"log"})")["entries"];
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["sn"].asString(), "SN-NEW");
  // As the service logs it, credential 1 reads ORVCLOUD, a backslash, then the SN.
  EXPECT_EQ(entries[0]["credential1"].asString(), "ORVCLOUD\\SN-NEW");
  EXPECT_EQ(entries[0]["credential2"].asString(), cloudsvc::Credential2(cloudsvc::kDefaultTemplate2, "SN-NEW"));
  EXPECT_TRUE(entries[0]["verified"].asBool());
  EXPECT_EQ(entries[0]["status"].asInt(), 200);
  EXPECT_EQ(entries[0]["answer"]["newVersion"].asString(), "3.0.0");
  EXPECT_EQ(entries[0]["answer"]["packageUrl"].asString(), svc.BaseUrl() + "/pkg_new.bin");
  EXPECT_FALSE(entries[1]["verified"].asBool());
  EXPECT_EQ(entries[1]["status"].asInt(), 401);
}

TEST_F(CloudCheck, LateAnswerTimesOutAfterTheWait) {
  // The service holds its answer for 4000 ms, while the call waits only 600 ms.
  ASSERT_TRUE(Cmd(R"({"cmd":"script","sn":"SN-NEW","lateMs":4000})")["ok"].asBool());
  auto req = Request(svc.CheckUrl(), "SN-NEW", "", "1.0.0");
  auto ans = Answer();
  auto t0 = Clock::now();
  EXPECT_FALSE(QXNet_CloudUpgradeCheck(req.get(), ans.get(), 600));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NETWORK);
  // The lower bound leaves 50 ms of timer slack. The upper bound sits well below the 4000 ms
  // delay, which shows the call gave up and did not wait for the reply.
  EXPECT_GE(ms, 550);
  EXPECT_LT(ms, 3500) << "must not wait for the late answer";
  EXPECT_TRUE(Untouched(*ans));
  // The error belongs to the calling thread.
  DWORD other = 1;
  // The new thread makes no earlier library call, so the network error just set on this thread
  // must not show there.
  std::thread([&] { other = QXNet_GetLastError(); }).join();
  EXPECT_NE(other, QXNET_ERR_NETWORK);
}

// Malformed records must be refused before anything is sent; the service's empty log at the end
// shows that no request reached it.
TEST_F(CloudCheck, RefusesWrongRecords) {
  auto req = Request(svc.CheckUrl(), "SN-NEW", "", "1.0.0");
  auto ans = Answer();
  EXPECT_FALSE(QXNet_CloudUpgradeCheck(nullptr, ans.get(), 1000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  // For a null answer record only the failure is checked, not the error code.
  EXPECT_FALSE(QXNet_CloudUpgradeCheck(req.get(), nullptr, 1000));
  ans->AnswerSize = 0;
  EXPECT_FALSE(QXNet_CloudUpgradeCheck(req.get(), ans.get(), 1000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  ans = Answer();
  // The URL field is filled to its end with no terminating zero, so the library cannot find where
  // the text ends.
  memset(req->UpdateUrl, 'h', sizeof req->UpdateUrl);  // no end inside the field
  EXPECT_FALSE(QXNet_CloudUpgradeCheck(req.get(), ans.get(), 1000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  // The request is rebuilt so that only Tag1 is wrong this time; the answer from the previous step
  // is still fresh.
  req = Request(svc.CheckUrl(), "SN-NEW", "", "1.0.0");
  // Tag1 gets no terminating zero either, and is refused like the URL even though Request leaves
  // the tags empty.
  memset(req->Tag1, 'x', sizeof req->Tag1);
  EXPECT_FALSE(QXNet_CloudUpgradeCheck(req.get(), ans.get(), 1000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  EXPECT_TRUE(Cmd(R"({"cmd":"log"})")["entries"].empty()) << "nothing was sent";
}

// A service that answers every request with the same bytes and closes.
class CannedHttp {
 public:
  // Binds a loopback socket to port 0 and learns the chosen port from getsockname. On any failure
  // port stays 0 and no thread starts, and the tests assert port != 0 before using the server.
  explicit CannedHttp(std::string reply) : m_reply(std::move(reply)) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    qxwire::ToSockaddr("127.0.0.1", 0, a);
    socklen_t len = sizeof a;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_fd, 8) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port = ntohs(a.sin_port);
    m_thread = std::thread([this] { Run(); });
  }
  // The loop sees the stop flag within one 50 ms poll. The join is guarded because the thread
  // never starts when setup failed.
  ~CannedHttp() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    close(m_fd);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/check"; }
  uint16_t port = 0;

 private:
  // Handles one connection at a time: it reads the request, sends the fixed reply whatever the
  // request said, and closes. The 50 ms poll lets the destructor's stop flag end the loop.
  void Run() {
    while (!m_stop) {
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // A 2 s receive time-out stops a client that sends less than it announced from blocking the
      // loop for good; read then fails and the reply still goes out.
      timeval tv{2, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      // The request: head, then as many body bytes as it names.
      std::string in;
      char buf[4096];
      // need stays npos until the end of the head is found. It then becomes the head plus the
      // announced body. For example, a blank line found at offset 120 with Content-Length: 300
      // gives need = 120 + 4 + 300 = 424. Without that header, the head alone is awaited.
      size_t need = std::string::npos;
      while (need == std::string::npos || in.size() < need) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, size_t(n));
        size_t head = in.find("\r\n\r\n");
        if (need == std::string::npos && head != std::string::npos) {
          size_t cl = in.find("Content-Length: ");
          need = head + 4 + (cl == std::string::npos ? 0 : size_t(atoi(in.c_str() + cl + 16)));
        }
      }
      size_t off = 0;
      // send may write only part of the reply, so the loop continues from off. It stops early on
      // an error, such as the client having closed.
      while (off < m_reply.size()) {
        ssize_t w = send(c, m_reply.data() + off, m_reply.size() - off, MSG_NOSIGNAL);
        if (w <= 0) break;
        off += size_t(w);
      }
      close(c);
    }
  }
  std::string m_reply;
  int m_fd = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Builds a whole HTTP/1.1 reply. A negative length uses the body's real size, while a given length
// lets a reply promise more bytes than it carries, as the truncated case does.
std::string Http(const std::string& body, int status = 200, long length = -1) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(length < 0 ? long(body.size()) : length) + "\r\nConnection: close\r\n\r\n" + body;
}

// Each hostile reply must fail the call with an error other than the network time-out. The library
// must therefore reject the reply itself rather than wait out the 3000 ms, and the answer record
// must stay as zeroed.
TEST(CloudCheckHostile, WrongAnswersFailAndLeaveTheAnswerAlone) {
  const std::string good = R"({"hasNewVersion":true,"newVersion":"3.0.0","packageUrl":"http://127.0.0.1:1/p.bin"})";
  const std::pair<const char*, std::string> cases[] = {
      {"truncated", Http(good.substr(0, 20), 200, long(good.size()))},
      {"oversized", Http("{\"hasNewVersion\":false,\"newVersion\":\"\",\"x\":\"" + std::string(1 << 20, 'a') + "\"}")},
      {"not JSON", Http("<html>hello</html>")},
      {"array", Http("[1,2]")},
      {"wrong types", Http(R"({"hasNewVersion":"yes","newVersion":3})")},
      {"missing version", Http(R"({"hasNewVersion":false})")},
      {"version too long", Http("{\"hasNewVersion\":false,\"newVersion\":\"" + std::string(64, '9') + "\"}")},
      {"url too long", Http("{\"hasNewVersion\":true,\"newVersion\":\"3\",\"packageUrl\":\"http://h/" +
                            std::string(1020, 'p') + "\"}")},
      {"new version without package", Http(R"({"hasNewVersion":true,"newVersion":"3.0.0"})")},
      {"package of another scheme",
       Http(R"({"hasNewVersion":true,"newVersion":"3","packageUrl":"file:///etc/passwd"})")},
      {"control bytes in the package",
       Http("{\"hasNewVersion\":true,\"newVersion\":\"3\",\"packageUrl\":\"http://h/a\\nb\"}")},
      {"server error", Http(good, 500)},
      {"nothing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // Each case gets a new server, which is destroyed before the next case starts.
    CannedHttp server(c.second);
    ASSERT_NE(server.port, 0);
    auto req = Request(server.Url(), "SN-NEW", "", "1.0.0");
    auto ans = Answer();
    EXPECT_FALSE(QXNet_CloudUpgradeCheck(req.get(), ans.get(), 3000));
    EXPECT_NE(QXNet_GetLastError(), kNoError);
    EXPECT_NE(QXNet_GetLastError(), QXNET_ERR_NETWORK) << "not a time-out";
    EXPECT_TRUE(Untouched(*ans));
  }
  // The same service's well-formed answer is taken.
  CannedHttp server(Http(good));
  auto req = Request(server.Url(), "SN-NEW", "", "1.0.0");
  auto ans = Answer();
  ASSERT_TRUE(QXNet_CloudUpgradeCheck(req.get(), ans.get(), 3000)) << std::hex << QXNet_GetLastError();
  EXPECT_EQ(Read(*ans).url, "http://127.0.0.1:1/p.bin");
}

// ---- https with a test CA made here -------------------------------------------------

class TempDir {
 public:
  // mkdtemp replaces the X's with a unique name and creates the directory. The destructor removes
  // it through the shell, and only when a path was set.
  TempDir() {
    char tmpl[] = "/tmp/orv_cloud_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    if (!path.empty()) (void)!system(("rm -rf '" + path + "'").c_str());
  }
  std::string path;
};

// Runs a shell command with all its output discarded; returns true only for exit status 0.
bool Run(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// A CA and a certificate for 127.0.0.1 signed by it; another CA that signed nothing.
bool MakeCertificates(const std::string& dir) {
  // Options shared by every key: a new prime256v1 EC key written without a passphrase.
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  std::ofstream(dir + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  // The && chain stops at the first failing command. It makes the test CA, then the other CA, then
  // the server key and request, and last signs that request with the test CA. Two days of validity
  // is enough for files that live only for the test.
  return Run("openssl req -x509" + key + " -keyout " + dir + "/ca.key -out " + dir +
             "/ca.pem -days 2 -subj '/CN=Orv Test Cloud CA'") &&
         Run("openssl req -x509" + key + " -keyout " + dir + "/other.key -out " + dir +
             "/other.pem -days 2 -subj '/CN=Orv Other CA'") &&
         Run("openssl req" + key + " -keyout " + dir + "/srv.key -out " + dir + "/srv.csr -subj '/CN=127.0.0.1'") &&
         Run("openssl x509 -req -in " + dir + "/srv.csr -CA " + dir + "/ca.pem -CAkey " + dir +
             "/ca.key -CAcreateserial -out " + dir + "/srv.pem -days 2 -extfile " + dir + "/ext.cnf");
}

// The https service presents the server certificate, and a check succeeds only while the CA file
// given to the library names the CA that signed it.
TEST(CloudCheckHttps, TrustsOnlyTheGivenCa) {
  TempDir dir;
  ASSERT_TRUE(MakeCertificates(dir.path));
  cloudsvc::CloudService svc;
  cloudsvc::ServiceOptions o;
  o.port = 0;
  o.certFile = dir.path + "/srv.pem";
  o.keyFile = dir.path + "/srv.key";
  ASSERT_TRUE(qxwire::FromText(kCatalogue, strlen(kCatalogue), o.catalogue));
  std::string err;
  ASSERT_TRUE(svc.Start(o, &err)) << err;
  ASSERT_EQ(svc.CheckUrl().substr(0, 8), "https://");
  auto req = Request(svc.CheckUrl(), "SN-NEW", "", "1.0.0");

  // Each answer or refusal comes at the handshake; the wait only has to outlast a loaded
  // machine (reading the system's whole store under the thread sanitizer is slow), as a
  // time-out here would read as a network fault.
  const int waitMs = 30000;
  // The CA setting governs the checks made after it, so it is set before each check it must apply
  // to.
  QXNet_SetCloudCaFile((dir.path + "/ca.pem").c_str());
  auto ans = Answer();
  EXPECT_TRUE(QXNet_CloudUpgradeCheck(req.get(), ans.get(), waitMs)) << std::hex << QXNet_GetLastError();
  EXPECT_EQ(Read(*ans).url, svc.BaseUrl() + "/pkg_new.bin");

  // Both the other CA and the empty string, which the loop's note calls the system's store, must
  // fail at the handshake with CONNECT_HOST and leave the answer untouched.
  for (std::string ca : {dir.path + "/other.pem", std::string()}) {  // another CA; the system's store
    SCOPED_TRACE(ca);
    QXNet_SetCloudCaFile(ca.c_str());
    ans = Answer();
    EXPECT_FALSE(QXNet_CloudUpgradeCheck(req.get(), ans.get(), waitMs));
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_CONNECT_HOST);
    EXPECT_TRUE(Untouched(*ans));
  }
  // Passing nullptr clears the CA setting so it does not carry over to later tests.
  QXNet_SetCloudCaFile(nullptr);
  // Plain http to the https service is no answer either.
  std::string plain = "http://" + svc.CheckUrl().substr(8);
  req = Request(plain, "SN-NEW", "", "1.0.0");
  ans = Answer();
  EXPECT_FALSE(QXNet_CloudUpgradeCheck(req.get(), ans.get(), 3000));
  EXPECT_NE(QXNet_GetLastError(), kNoError);
  svc.Stop();
}

// ---- The devices' firmware entry ----------------------------------------------------

struct Entry {
  int vendor, standard, year, month, day;
  std::string serial, language, sn, version, tag1, tag2;
};
// Entry i starts 4 + 2108 * i bytes into the record. Within an entry, five ints sit at offsets 0
// to 16, and each text is read at its fixed offset up to its width, stopping at its first zero.
Entry EntryAt(const QXNET_OUT_UPGRADE_INFO& out, int i) {
  const char* e = reinterpret_cast<const char*>(&out) + 4 + 2108 * i;
  Entry r;
  memcpy(&r.vendor, e, 4);
  memcpy(&r.standard, e + 4, 4);
  memcpy(&r.year, e + 8, 4);
  memcpy(&r.month, e + 12, 4);
  memcpy(&r.day, e + 16, 4);
  auto text = [&](int off, size_t n) { return std::string(e + off, strnlen(e + off, n)); };
  r.serial = text(60, 256);
  r.language = text(316, 128);
  r.sn = text(444, 64);
  r.version = text(508, 64);
  r.tag1 = text(572, 256);
  r.tag2 = text(828, 256);
  return r;
}
// The count sits at 16868 = 4 + 2108 * 8, right after eight entries. The dwSize check expects
// 16872 = 16868 + 4, so the record ends there.
int EntriesOf(const QXNET_OUT_UPGRADE_INFO& out) {
  int n;
  memcpy(&n, reinterpret_cast<const char*>(&out) + 16868, 4);
  return n;
}

// Zeroed, with dwSize set; a count of 0 after a failed call therefore shows that nothing was
// written.
std::unique_ptr<QXNET_OUT_UPGRADE_INFO> InfoOut() {
  auto o = std::make_unique<QXNET_OUT_UPGRADE_INFO>();
  memset(o.get(), 0, sizeof *o);
  o->dwSize = sizeof *o;
  return o;
}

class UpgradeInfo : public devtest::SdkTest {
 protected:
  static LONG InstallAndComeBack(Fleet& f, int device, LONG login, const std::string& version);
};

TEST_F(UpgradeInfo, FirstEntryAtItsOffsets) {
  // Device 1 has its vendor, tags and language changed through the emulator's state, while device
  // 0 keeps its defaults. Every field is compared with the emulator's own view of the device.
  Fleet f(2, {"SD", "IPC-foreign"});
  ASSERT_TRUE(f.started);
  Json::Value set;
  set["upgradeInfo"]["vendor"] = 7;
  set["upgradeInfo"]["tag1"] = "tag one";
  set["upgradeInfo"]["tag2"] = "tag two";
  set["upgradeInfo"]["language"] = "Deutsch";
  ASSERT_TRUE(f.emu.Set(1, set));
  // The input record carries only its size, which the library checks (see the size-8 case below).
  QXNET_IN_UPGRADE_INFO in{sizeof(QXNET_IN_UPGRADE_INFO)};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    LONG login = Login(f, i);
    ASSERT_NE(login, 0);
    auto out = InfoOut();
    ASSERT_TRUE(QXNet_GetDevUpgradeInfo(login, &in, out.get(), 5000)) << std::hex << QXNet_GetLastError();
    EXPECT_EQ(QXNet_GetLastError(), kNoError);
    Json::Value dev = f.emu.Device(i);
    Entry e = EntryAt(*out, 0);
    EXPECT_EQ(out->dwSize, 16872u);
    EXPECT_EQ(EntriesOf(*out), 1);
    EXPECT_EQ(e.sn, dev["serial"].asString());
    EXPECT_EQ(e.version, dev["version"].asString());
    EXPECT_EQ(e.standard, dev["videoStandard"].asInt());
    // buildDate packs the year above bit 16, the month in bits 8 to 15 and the day in the low
    // byte; year 1, month 2, day 3 would be 0x010203.
    EXPECT_EQ(e.year, dev["buildDate"].asInt() >> 16);
    EXPECT_EQ(e.month, (dev["buildDate"].asInt() >> 8) & 255);
    EXPECT_EQ(e.day, dev["buildDate"].asInt() & 255);
    if (i == 0) {
      EXPECT_EQ(e.serial, "Demo SD Heron");
      EXPECT_EQ(e.vendor, 1);
      EXPECT_EQ(e.language, "English");
      EXPECT_EQ(e.tag1, "");
    } else {
      EXPECT_EQ(e.serial, "Quillmoor QC-100");
      EXPECT_EQ(e.vendor, 7);
      EXPECT_EQ(e.language, "Deutsch");
      EXPECT_EQ(e.tag1, "tag one");
      EXPECT_EQ(e.tag2, "tag two");
    }
    // Only the first entry is filled; the other seven must stay zeroed.
    for (int k = 1; k < 8; ++k) EXPECT_EQ(EntryAt(*out, k).sn, "") << "entry " << k;
    QXNet_Logout(login);
  }
}

TEST_F(UpgradeInfo, FailsWhenTheDeviceDoes) {
  Fleet f(1, {"IPC"});
  ASSERT_TRUE(f.started);
  QXNET_IN_UPGRADE_INFO in{sizeof(QXNET_IN_UPGRADE_INFO)};
  LONG login = Login(f, 0);
  ASSERT_NE(login, 0);
  auto out = InfoOut();
  // Wrong record sizes.
  QXNET_IN_UPGRADE_INFO badIn{8};
  EXPECT_FALSE(QXNet_GetDevUpgradeInfo(login, &badIn, out.get(), 2000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  out->dwSize = 4;
  EXPECT_FALSE(QXNet_GetDevUpgradeInfo(login, &in, out.get(), 2000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  out = InfoOut();
  // The device refuses the call.
  ASSERT_TRUE(f.emu.InjectFault(0, "upgradeInfo", "error", QXNET_ERR_NOT_SUPPORTED));
  EXPECT_FALSE(QXNet_GetDevUpgradeInfo(login, &in, out.get(), 2000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NOT_SUPPORTED);
  // Its answer does not fit the record: refused whole, never cut.
  Json::Value set;
  // 256 characters cannot fit the 256-byte serial field with its zero, so the whole answer is
  // refused and the count stays 0. 255 characters plus the zero fill the field exactly and are
  // taken.
  set["upgradeInfo"]["serial"] = std::string(256, 's');
  ASSERT_TRUE(f.emu.Set(0, set));
  EXPECT_FALSE(QXNet_GetDevUpgradeInfo(login, &in, out.get(), 2000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_RETURN_DATA);
  EXPECT_EQ(EntriesOf(*out), 0);
  set["upgradeInfo"]["serial"] = std::string(255, 's');
  ASSERT_TRUE(f.emu.Set(0, set));
  EXPECT_TRUE(QXNet_GetDevUpgradeInfo(login, &in, out.get(), 2000));
  // Gone: off line, then logged out.
  ASSERT_TRUE(f.emu.SetOnline(0, false));
  out = InfoOut();
  EXPECT_FALSE(QXNet_GetDevUpgradeInfo(login, &in, out.get(), 2000));
  EXPECT_NE(QXNet_GetLastError(), kNoError);
  EXPECT_EQ(EntriesOf(*out), 0);
  QXNet_Logout(login);
  EXPECT_FALSE(QXNet_GetDevUpgradeInfo(login, &in, out.get(), 2000));
  EXPECT_NE(QXNet_GetLastError(), kNoError);
}

// The callback signals the end with total 0. A sent value of -1 at that point is taken as success
// (1), and anything else as failure (-1). Earlier calls leave the result at 0, which keeps WaitFor
// polling.
int OnProgress(LONG, LONG, LONG total, LONG sent, void* user) {
  if (total == 0) static_cast<std::atomic<int>*>(user)->store(sent == -1 ? 1 : -1);
  return 0;
}

// Upgrades the device of login with an invented image naming version and waits for its
// success; the login is closed and the device logged in to again once back from its
// reboot: that login (0 when it did not come back).
LONG UpgradeInfo::InstallAndComeBack(Fleet& f, int device, LONG login, const std::string& version) {
  // The image is the header bytes, an FWVER line naming the version, then 64 KiB of filler.
  TempDir dir;
  std::string file = dir.path + "/fw.bin";
  std::ofstream(file, std::ios::binary) << std::string("QX\x01\x00ORVN", 8) + "\nFWVER=" + version + "\n" +
                                               std::string(64 * 1024, 'o');
  std::atomic<int> result{0};
  LONG up = QXNet_StartUpgrade(login, QXNET_UPGRADE_TYPE_FIRMWARE, file.c_str(), OnProgress, &result);
  EXPECT_GT(up, 1) << std::hex << QXNet_GetLastError();
  EXPECT_TRUE(QXNet_SendUpgrade(up));
  // Waits up to 15 s for the callback to report the end.
  EXPECT_TRUE(WaitFor([&] { return result.load() != 0; }, 15000));
  EXPECT_EQ(result.load(), 1);
  // The upgrade handle is released and the old login closed. A new login is then tried for up to
  // 10 s until the rebooted device accepts one.
  QXNet_StopUpgrade(up);
  QXNet_Logout(login);
  LONG again = 0;
  EXPECT_TRUE(WaitFor([&] { return (again = Login(f, device)) != 0; }, 10000));
  return again;
}

TEST_F(UpgradeInfo, VersionFollowsAnInstalledUpgrade) {
  // The fleet is built from explicit descriptions; short install and reboot times keep the upgrade
  // wait brief.
  Json::Value devices(Json::arrayValue);
  devices[0]["kind"] = "IPC";
  devices[0]["upgrade"]["installMs"] = 100;
  devices[0]["upgrade"]["rebootMs"] = 300;
  Fleet f(0, {}, devices);
  ASSERT_TRUE(f.started);
  TempDir dir;
  std::string file = dir.path + "/fw.bin";
  std::ofstream(file, std::ios::binary) << std::string("QX\x01\x00ORVN", 8) + "\nFWVER=7.7.7-cloud\n" +
                                               std::string(64 * 1024, 'o');
  QXNET_IN_UPGRADE_INFO in{sizeof(QXNET_IN_UPGRADE_INFO)};
  LONG login = Login(f, 0);
  ASSERT_NE(login, 0);
  auto out = InfoOut();
  ASSERT_TRUE(QXNet_GetDevUpgradeInfo(login, &in, out.get(), 2000));
  // Reading the version first shows that the later match is a change and not the device's own
  // default.
  std::string before = EntryAt(*out, 0).version;
  EXPECT_NE(before, "7.7.7-cloud");
  // Back from its reboot, the device reports the version it installed.
  LONG again = InstallAndComeBack(f, 0, login, "7.7.7-cloud");
  ASSERT_NE(again, 0);
  out = InfoOut();
  ASSERT_TRUE(QXNet_GetDevUpgradeInfo(again, &in, out.get(), 2000));
  EXPECT_EQ(EntryAt(*out, 0).version, "7.7.7-cloud");
  QXNet_Logout(again);
}

// ---- The devices behind a recorder ---------------------------------------------------

struct RemoteOut {
  // Holds room + 1 entries, each marked "untouched". nMaxNum offers the library only the first
  // room entries, so any write into the last one shows.
  explicit RemoteOut(int room) : entries(size_t(room) + 1) {
    memset(&out, 0, sizeof out);
    out.dwSize = sizeof out;
    out.nMaxNum = room;
    out.pEntries = entries.data();
    for (auto& e : entries) snprintf(e.szSN, sizeof e.szSN, "untouched");
  }
  QXNET_OUT_REMOTE_UPGRADE_INFO out;
  std::vector<QXNET_REMOTE_UPGRADE_ENTRY> entries;  // one more than the room, never written
};

// A recorder lists its cameras with their firmware; an installed upgrade of the recorder
// gives the ones it upgrades their new version. A room smaller than the list takes its
// first ones, and a device with nothing behind it answers none.
TEST_F(UpgradeInfo, RemoteDevicesAndTheirFirmware) {
  // An NVR with three remotes; only index 1 has an empty afterUpgrade, so a recorder upgrade
  // leaves it at 2.0.1 while the others move to 2.1.0. The second device is a camera with nothing
  // behind it.
  Json::Value devices(Json::arrayValue);
  devices[0]["kind"] = "NVR";
  devices[0]["upgrade"]["installMs"] = 100;
  devices[0]["upgrade"]["rebootMs"] = 300;
  for (int c = 0; c < 3; ++c) {
    Json::Value r;
    r["deviceId"] = "channel-" + std::to_string(c + 1);
    r["sn"] = "REMOTE" + std::to_string(c);
    r["version"] = "2.0." + std::to_string(c);
    r["afterUpgrade"] = c == 1 ? "" : "2.1.0";
    devices[0]["remotes"].append(r);
  }
  devices[1]["kind"] = "IPC";
  Fleet f(0, {}, devices);
  ASSERT_TRUE(f.started);
  LONG login = Login(f, 0);
  ASSERT_NE(login, 0);
  RemoteOut all(8);
  ASSERT_TRUE(QXNet_GetRemoteUpgradeInfo(login, &all.out, 2000)) << std::hex << QXNet_GetLastError();
  // nRetNum counts the entries written and nTotalNum the devices the recorder has.
  ASSERT_EQ(all.out.nRetNum, 3);
  EXPECT_EQ(all.out.nTotalNum, 3);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(std::string(all.entries[size_t(c)].szDeviceID), "channel-" + std::to_string(c + 1));
    EXPECT_EQ(std::string(all.entries[size_t(c)].szSN), "REMOTE" + std::to_string(c));
    EXPECT_EQ(std::string(all.entries[size_t(c)].szSWVersion), "2.0." + std::to_string(c));
  }
  EXPECT_STREQ(all.entries[3].szSN, "untouched");
  // A room of 2 takes the first two devices, the total still reads 3, and the third slot stays
  // untouched.
  RemoteOut two(2);
  ASSERT_TRUE(QXNet_GetRemoteUpgradeInfo(login, &two.out, 2000));
  EXPECT_EQ(two.out.nRetNum, 2);
  EXPECT_EQ(two.out.nTotalNum, 3);
  EXPECT_STREQ(two.entries[1].szSN, "REMOTE1");
  EXPECT_STREQ(two.entries[2].szSN, "untouched");

  LONG again = InstallAndComeBack(f, 0, login, "7.7.8-recorder");
  ASSERT_NE(again, 0);
  RemoteOut after(8);
  ASSERT_TRUE(QXNet_GetRemoteUpgradeInfo(again, &after.out, 2000));
  ASSERT_EQ(after.out.nRetNum, 3);
  EXPECT_STREQ(after.entries[0].szSWVersion, "2.1.0");
  EXPECT_STREQ(after.entries[1].szSWVersion, "2.0.1") << "not one the recorder upgrades";
  EXPECT_STREQ(after.entries[2].szSWVersion, "2.1.0");
  QXNet_Logout(again);

  LONG camera = Login(f, 1);
  ASSERT_NE(camera, 0);
  // The camera answers an empty list, and no entry is written.
  RemoteOut none(4);
  ASSERT_TRUE(QXNet_GetRemoteUpgradeInfo(camera, &none.out, 2000));
  EXPECT_EQ(none.out.nRetNum, 0);
  EXPECT_EQ(none.out.nTotalNum, 0);
  EXPECT_STREQ(none.entries[0].szSN, "untouched");
  QXNet_Logout(camera);
}

// Wrong records are refused, and an answer that is not a whole list of devices fails the
// call with nothing written.
TEST_F(UpgradeInfo, RemoteDevicesRefusedWhole) {
  Fleet f(1, {"NVR"});
  ASSERT_TRUE(f.started);
  LONG login = Login(f, 0);
  ASSERT_NE(login, 0);
  // A wrong record size, a null entry array and a null record are each refused before any request;
  // for the null record only the failure is checked.
  RemoteOut bad(2);
  bad.out.dwSize = 8;
  EXPECT_FALSE(QXNet_GetRemoteUpgradeInfo(login, &bad.out, 2000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  RemoteOut noArray(2);
  noArray.out.pEntries = nullptr;
  EXPECT_FALSE(QXNet_GetRemoteUpgradeInfo(login, &noArray.out, 2000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  EXPECT_FALSE(QXNet_GetRemoteUpgradeInfo(login, nullptr, 2000));

  auto entry = [](const std::string& sn, const Json::Value& version) {
    Json::Value e;
    e["sn"] = sn;
    e["version"] = version;
    return e;
  };
  Json::Value many(Json::arrayValue);
  // 4097 entries, one list the library is expected to refuse as too long.
  for (int i = 0; i < 4097; ++i) many.append(entry("R" + std::to_string(i), "1"));
  struct Case {
    const char* name;
    Json::Value remotes;  // null: the member is left out
  };
  // Each case makes the emulator answer remoteUpgradeInfo with the given data; a null remotes
  // value leaves the member out of the data.
  std::vector<Case> cases = {
      {"no list", Json::Value()},
      {"an object", Json::Value(Json::objectValue)},
      {"more devices than any recorder has", many},
  };
  Json::Value list(Json::arrayValue);
  list.append(entry("R0", "1.0"));
  list.append(5);
  cases.push_back({"a device that is a number", list});
  list = Json::Value(Json::arrayValue);
  list.append(entry("R0", "1.0"));
  list.append(entry("R1", 7));
  cases.push_back({"a version that is a number", list});
  list = Json::Value(Json::arrayValue);
  list.append(entry(std::string(64, 's'), "1.0"));
  cases.push_back({"a serial number past its field", list});
  list = Json::Value(Json::arrayValue);
  Json::Value noVersion;
  noVersion["sn"] = "R0";
  list.append(noVersion);
  cases.push_back({"a device without its version", list});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value fault;
    fault["cmd"] = "fault";
    fault["device"] = 0;
    fault["op"] = "remoteUpgradeInfo";
    fault["action"] = "answer";
    fault["data"] = Json::Value(Json::objectValue);
    if (!c.remotes.isNull()) fault["data"]["remotes"] = c.remotes;
    ASSERT_TRUE(f.emu.Control(fault)["ok"].asBool());
    RemoteOut out(2);
    // nRetNum is preset to -7 and the first entry keeps its marker, so any write by a refused call
    // shows.
    out.out.nRetNum = -7;
    // A wait a loaded race-checked run meets with the 4097-device answer: a time-out is
    // its own error, not the one this case looks for.
    EXPECT_FALSE(QXNet_GetRemoteUpgradeInfo(login, &out.out, 15000));
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_RETURN_DATA);
    EXPECT_EQ(out.out.nRetNum, -7);
    EXPECT_STREQ(out.entries[0].szSN, "untouched");
  }
  // A serial number that just fits is taken.
  list = Json::Value(Json::arrayValue);
  // 63 characters plus the zero just fit, where 64 were refused above.
  list.append(entry(std::string(63, 's'), "1.0"));
  Json::Value fault;
  fault["cmd"] = "fault";
  fault["device"] = 0;
  fault["op"] = "remoteUpgradeInfo";
  fault["action"] = "answer";
  fault["data"]["remotes"] = list;
  ASSERT_TRUE(f.emu.Control(fault)["ok"].asBool());
  RemoteOut fits(2);
  ASSERT_TRUE(QXNet_GetRemoteUpgradeInfo(login, &fits.out, 2000));
  EXPECT_EQ(fits.out.nRetNum, 1);
  EXPECT_EQ(std::string(fits.entries[0].szSN), std::string(63, 's'));
  QXNet_Logout(login);
}

// ---- End to end: the program orvcloud with the demo catalogue ----------------------

TEST_F(UpgradeInfo, ProgramAnswersADemoDeviceFromItsCatalogue) {
  // Runs orvcloud as a child on port 0 with its stdout on a pipe. Its first line gives the check
  // URL, and a demo SD device's firmware entry is then checked against it end to end.
  TempDir dir;
  std::string logFile = dir.path + "/orvcloud.log";
  int pipeFds[2];
  // O_CLOEXEC keeps the pipe out of other children. dup2 gives fd 1 without that flag, so the
  // program can still write to it after exec.
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    execl(ORVCLOUD_PROGRAM, "orvcloud", "--ip", "127.0.0.1", "--port", "0", "--catalogue", CLOUD_DEMO_CATALOGUE,
          "--log", logFile.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails.
    _exit(127);
  }
  // The parent closes its write end, so a child that exits without writing gives end of file,
  // which ends the read at once.
  close(pipeFds[1]);
  // Its first line names the check address.
  std::string line;
  char c;
  // The next loop reads one byte at a time until a newline, end of file, or 5 s without data.
  pollfd p{pipeFds[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && poll(&p, 1, 5000) > 0 && read(pipeFds[0], &c, 1) == 1) line += c;
  close(pipeFds[0]);
  const std::string prefix = "orvcloud: ";
  // The line must start with the prefix and carry at least one character beyond it plus the
  // newline. The URL is the rest without that newline; the prefix is 10 characters, so a
  // 12-character line gives a 1-character URL.
  bool started = line.compare(0, prefix.size(), prefix) == 0 && line.size() > prefix.size() + 1;
  std::string url = started ? line.substr(prefix.size(), line.size() - prefix.size() - 1) : "";

  Fleet f(1, {"SD"});
  // Each step runs only if the one before it succeeded, and the asserts wait until the child is
  // stopped, so a failure never returns with the program still running.
  LONG login = f.started && started ? Login(f, 0) : 0;
  auto info = InfoOut();
  QXNET_IN_UPGRADE_INFO in{sizeof(QXNET_IN_UPGRADE_INFO)};
  bool gotInfo = login && QXNet_GetDevUpgradeInfo(login, &in, info.get(), 5000);
  if (login) QXNet_Logout(login);
  // The request from the device's entry, as the cloud worker fills it.
  Entry e = EntryAt(*info, 0);
  // Filled as the cloud worker does: texts from the entry, then vendor and build time copied raw
  // from the same entry.
  auto req = Request(url, e.sn, e.serial, e.version);
  memcpy(&req->Vendor, &info->stuEntries[0].nVendor, 4);
  memcpy(&req->BuildTime, &info->stuEntries[0].stuBuildTime, sizeof req->BuildTime);
  auto ans = Answer();
  BOOL checked = gotInfo && QXNet_CloudUpgradeCheck(req.get(), ans.get(), 5000);
  DWORD error = QXNet_GetLastError();
  // The child gets SIGTERM and is reaped; the check below expects it to exit with status 0.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);

  ASSERT_TRUE(started) << line;
  ASSERT_TRUE(gotInfo);
  ASSERT_TRUE(checked) << std::hex << error;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  Seen s = Read(*ans);
  EXPECT_EQ(s.hasNew, 1);
  EXPECT_EQ(s.version, "2.800.0000003.1.R");
  // The package is expected beside the check URL: everything after the last '/' replaced by the
  // file name.
  EXPECT_EQ(s.url, url.substr(0, url.rfind('/')) + "/SD_Heron_2.800.0000003.1.R.bin");
  // The program's log: the credentials it verified and the answer it gave.
  std::ifstream log(logFile);
  // Only the last non-empty log line is kept; it is the entry for this check and is parsed as
  // JSON.
  std::string last, l;
  while (std::getline(log, l))
    if (!l.empty()) last = l;
  Json::Value entry;
  ASSERT_TRUE(qxwire::FromText(last.data(), last.size(), entry)) << last;
  EXPECT_EQ(entry["sn"].asString(), e.sn);
  EXPECT_EQ(entry["credential1"].asString(), "ORVCLOUD\\" + e.sn);
  EXPECT_EQ(entry["credential2"].asString(), cloudsvc::Credential2(cloudsvc::kDefaultTemplate2, e.sn));
  EXPECT_TRUE(entry["verified"].asBool());
  EXPECT_EQ(entry["answer"]["newVersion"].asString(), "2.800.0000003.1.R");
  EXPECT_EQ(entry["answer"]["packageUrl"].asString(), s.url);
}

}  // namespace
