// The emulator on its own: control interface, fleet files, wire-level behaviour.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "emu_fixture.h"
#include "raw_session.h"
#include "qxnetsdk.h"
#include "wire.h"

namespace {

using emutest::BaseAddress;
using emutest::Fleet;
using emutest::RawSession;
using emutest::WaitFor;

// A text that fails to parse records a non-fatal failure and still returns whatever the reader
// produced, so the test continues.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(Json::Reader().parse(text, v)) << text;
  return v;
}

// One control connection speaking a JSON object per line.
class ControlClient {
 public:
  explicit ControlClient(const std::string& path) {
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // One byte is kept back so sun_path stays NUL-terminated. The zero-initialised struct already
    // holds that NUL.
    strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~ControlClient() { close(fd); }
  // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE, and a short send returns a
  // null value. The answer is read one byte at a time up to the newline, so nothing from a later
  // line is consumed. Text that is not JSON also yields null.
  Json::Value Ask(const std::string& line) {
    std::string l = line + "\n";
    if (send(fd, l.data(), l.size(), MSG_NOSIGNAL) != ssize_t(l.size())) return Json::Value();
    std::string got;
    char c;
    while (recv(fd, &c, 1, 0) == 1 && c != '\n') got += c;
    Json::Value v;
    qxwire::FromText(got.data(), got.size(), v);
    return v;
  }
  int fd;
  bool ok;
};

// The process id keeps concurrent test runs apart, and the tag keeps each test's path apart.
std::string SocketPath(const char* tag) { return "/tmp/orvemu-test-" + std::to_string(getpid()) + tag; }

TEST(Emulator, ControlSocketListsChangesAndReportsErrors) {
  Fleet fleet(3);
  ASSERT_TRUE(fleet.started);
  std::string path = SocketPath("a");
  std::string err;
  ASSERT_TRUE(fleet.emu.ListenControlUnix(path, &err)) << err;
  ControlClient c(path);
  ASSERT_TRUE(c.ok);
  Json::Value list = c.Ask(R"({"cmd":"list"})");
  ASSERT_TRUE(list["ok"].asBool());
  ASSERT_EQ(list["devices"].size(), 3u);
  // Device i sits at BaseAddress(i + 1). The offline request below, addressed to BaseAddress(1),
  // is therefore checked on Device(0).
  EXPECT_EQ(list["devices"][1]["ip"].asString(), BaseAddress(2));
  std::string mac = list["devices"][2]["mac"].asString();
  // Devices can be addressed by MAC as well as by IP. Here the MAC of the third device targets
  // Device(2).
  EXPECT_TRUE(c.Ask(R"({"cmd":"set","device":")" + mac + R"(","state":{"version":"V9.9"}})")["ok"].asBool());
  EXPECT_EQ(fleet.emu.Device(2)["version"].asString(), "V9.9");
  EXPECT_TRUE(c.Ask(R"({"cmd":"offline","device":")" + BaseAddress(1) + R"("})")["ok"].asBool());
  EXPECT_FALSE(fleet.emu.Device(0)["online"].asBool());
  struct Bad {
    const char* line;
    const char* message;
  } bad[] = {{R"({"cmd":"get","device":7})", "no such device"},
             {R"({"cmd":"dance"})", "unknown command dance"},
             {R"({"cmd":"fault","device":0,"action":"explode"})", "unknown action"},
             {"not json", "not a JSON object"}};
  // Every bad line must come back with ok false and exactly the listed message, and the connection
  // must keep answering afterwards.
  for (const Bad& b : bad) {
    Json::Value a = c.Ask(b.line);
    EXPECT_FALSE(a["ok"].asBool()) << b.line;
    EXPECT_EQ(a["message"].asString(), b.message) << b.line;
  }
  fleet.emu.Stop();
  EXPECT_NE(access(path.c_str(), F_OK), 0);  // the socket file is removed
}

TEST(Emulator, FleetFileBringsExplicitDevicesThenGeneratedOnes) {
  std::string file = SocketPath(".json");
  {
    std::ofstream f(file);
    // One explicit device plus count 2 generated ones gives the three counted below. Generated
    // devices take the file's kind and password and are numbered from o.start.
    f << R"({"count":2,"kinds":["DVR"],"password":"Other#123","devices":[)"
      << R"({"kind":"NVR","ip":")" << BaseAddress(50)
      << R"(","serial":"FIXED-1","users":[{"user":"op","password":"Pass1234"}],"initialized":true}]})";
  }
  devemu::FleetOptions o;
  std::string err;
  ASSERT_TRUE(devemu::LoadFleetFile(file, o, err)) << err;
  o.start = BaseAddress(1);
  o.searchPort = emutest::FreeUdpPort();
  devemu::Emulator emu;
  ASSERT_TRUE(emu.Start(o, &err)) << err;
  ASSERT_EQ(emu.Count(), 3);
  Json::Value d0 = emu.Device(0), d1 = emu.Device(1);
  // The explicit device keeps its own address and comes first. The first generated one takes the
  // start address, BaseAddress(1).
  EXPECT_EQ(d0["ip"].asString(), BaseAddress(50));
  EXPECT_EQ(d0["serial"].asString(), "FIXED-1");
  EXPECT_EQ(d0["kind"].asString(), "NVR");
  EXPECT_EQ(d0["users"][0]["user"].asString(), "op");
  EXPECT_EQ(d1["kind"].asString(), "DVR");
  EXPECT_EQ(d1["ip"].asString(), BaseAddress(1));
  EXPECT_EQ(d1["users"][0]["password"].asString(), "Other#123");
  std::remove(file.c_str());
  devemu::FleetOptions none;
  // Once the file is gone, loading fails and err names the cause.
  EXPECT_FALSE(devemu::LoadFleetFile(file, none, err));
  EXPECT_NE(err.find("cannot open"), std::string::npos);
}

TEST(Emulator, SecondFleetOnTakenAddressesDoesNotStart) {
  Fleet fleet(2);
  ASSERT_TRUE(fleet.started);
  devemu::FleetOptions o = fleet.opts;
  devemu::Emulator other;
  std::string err;
  // The first fleet still holds these addresses, so the second cannot listen and says which
  // address it could not take.
  EXPECT_FALSE(other.Start(o, &err));
  EXPECT_NE(err.find("cannot listen on " + BaseAddress(1)), std::string::npos) << err;
  o.start = "10.0.0.1";
  EXPECT_FALSE(other.Start(o, &err));
}

TEST(Emulator, SessionWithoutLoginIsRefusedAndClosed) {
  Fleet fleet(1);
  ASSERT_TRUE(fleet.started);
  RawSession s(fleet.Ip(0));
  ASSERT_GE(s.fd, 0);
  Json::Value req, ans;
  req["id"] = 7;
  req["op"] = "getConfig";
  req["name"] = "Network";
  ASSERT_TRUE(s.Ask(req, ans));
  EXPECT_EQ(ans["id"].asInt(), 7);
  EXPECT_FALSE(ans["ok"].asBool());
  // The answer keeps the request's id, carries the not-authorized code, and the device then closes
  // the session.
  EXPECT_EQ(ans["error"].asUInt(), QXNET_ERR_NOT_AUTHORIZED);
  EXPECT_TRUE(s.Closed());
}

TEST(Emulator, MalformedFrameEndsTheSession) {
  Fleet fleet(1);
  ASSERT_TRUE(fleet.started);
  // Each byte string goes to a fresh session, and the device must end that session rather than
  // wait or answer.
  for (std::string bytes : {std::string("\0\0\0\0", 4), std::string("\x7f\xff\xff\xff", 4),
                            std::string("\0\0\0\3abc", 7)}) {
    RawSession s(fleet.Ip(0));
    ASSERT_TRUE(qxwire::SendAll(s.fd, bytes, qxwire::NowMs() + 1000));
    EXPECT_TRUE(s.Closed());
  }
}

// The first request of a session: the emulated devices' default account.
Json::Value LoginRequest() {
  Json::Value req;
  req["id"] = 1;
  req["op"] = "login";
  req["user"] = "admin";
  req["password"] = "admin123";
  return req;
}

// A request that arrives together with the end of the stream is still served, like one
// before it: a client that stops waiting for an answer and closes has still asked.
TEST(Emulator, RequestsBeforeTheEndOfTheStreamAreServed) {
  Fleet fleet(1);
  ASSERT_TRUE(fleet.started);
  // Repeated five times, since the requests and the end of stream may reach the device split
  // differently from one round to the next.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    RawSession s(fleet.Ip(0));
    ASSERT_GE(s.fd, 0);
    Json::Value ans;
    ASSERT_TRUE(s.Ask(LoginRequest(), ans));
    ASSERT_TRUE(ans["ok"].asBool());
    // Clearing the log makes Calls count only this round's requests.
    fleet.emu.ClearLog();
    Json::Value info, logout;
    info["id"] = 2;
    info["op"] = "getConfig";
    info["name"] = "Network";
    logout["id"] = 3;
    logout["op"] = "logout";
    // Both requests and the end of the stream in one go: the device reads them together.
    ASSERT_TRUE(qxwire::SendAll(s.fd, qxwire::EncodeFrame(info) + qxwire::EncodeFrame(logout), qxwire::NowMs() + 1000));
    // SHUT_WR sends the end of stream while the read side stays open for the two answers.
    ASSERT_EQ(shutdown(s.fd, SHUT_WR), 0);
    // Waits up to ten seconds for the logout to be logged, then requires the earlier getConfig to
    // have been served exactly once.
    ASSERT_TRUE(WaitFor([&] { return fleet.emu.Calls("logout", 0).size() == 1; }, 10000));
    EXPECT_EQ(fleet.emu.Calls("getConfig", 0).size(), 1u);
    // Answered in order, then closed.
    for (int id : {2, 3}) {
      bool timedOut = false;
      ASSERT_TRUE(qxwire::ReadFrame(s.fd, s.reader, ans, qxwire::NowMs() + 10000, timedOut)) << id;
      EXPECT_EQ(ans["id"].asInt(), id);
      EXPECT_TRUE(ans["ok"].asBool()) << id;
    }
    EXPECT_TRUE(s.Closed());
  }
}

TEST(Emulator, FaultsApplyToTheirCountThenCallsAreServedAgain) {
  Fleet fleet(1);
  ASSERT_TRUE(fleet.started);
  // A busy error on login for a count of 2: rounds 0 and 1 fail and round 2 succeeds, as the check
  // below expects.
  ASSERT_TRUE(fleet.emu.InjectFault(0, "login", "error", QXNET_ERR_BUSY, 0, 2));
  for (int i = 0; i < 3; ++i) {
    RawSession s(fleet.Ip(0));
    Json::Value ans;
    ASSERT_TRUE(s.Ask(LoginRequest(), ans));
    EXPECT_EQ(ans["ok"].asBool(), i == 2) << i;
  }
  auto calls = fleet.emu.Calls("login", 0);
  ASSERT_EQ(calls.size(), 3u);
  // The call log stores a failed result as the numeric code and a served one as the text "ok".
  EXPECT_EQ(calls[0]["result"].asUInt(), QXNET_ERR_BUSY);
  EXPECT_EQ(calls[2]["result"].asString(), "ok");
  EXPECT_EQ(calls[2]["args"]["user"].asString(), "admin");
}

// A silent device logs in, then takes requests without answering them; its session stays
// open, and once the fault's count is used up it answers again.
TEST(Emulator, SilentDeviceLogsInThenAnswersNothing) {
  Fleet fleet(1);
  ASSERT_TRUE(fleet.started);
  // The fault covers every operation with a count of 2. The login is still answered, and the third
  // request is too, so the count is used by the two unanswered getDevConfig calls.
  ASSERT_TRUE(fleet.emu.InjectFault(0, "*", "silent", 0, 0, 2));
  RawSession s(fleet.Ip(0));
  Json::Value ans;
  ASSERT_TRUE(s.Ask(LoginRequest(), ans));
  ASSERT_TRUE(ans["ok"].asBool()) << "the login itself is answered";
  const Json::Value time = Parse(R"({"id":2,"op":"getDevConfig","command":8,"channel":-1})");
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(qxwire::SendAll(s.fd, qxwire::EncodeFrame(time), qxwire::NowMs() + 1000));
    pollfd p{s.fd, POLLIN, 0};
    // A poll timing out with 0 means no answer and no end of stream. A closed session would have
    // made the socket readable.
    EXPECT_EQ(poll(&p, 1, 300), 0) << "no answer, and the session is not closed: " << i;
  }
  ASSERT_TRUE(s.Ask(time, ans));
  EXPECT_EQ(ans["id"].asInt(), 2);
  auto calls = fleet.emu.Calls("getDevConfig", 0);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0]["result"].asString(), "unanswered");
  EXPECT_EQ(calls[1]["result"].asString(), "unanswered");
  EXPECT_NE(calls[2]["result"].asString(), "unanswered");
}

// Channel, clock and list state through the control interface; wrong values change nothing.
TEST(Emulator, DeviceInformationStateIsCheckedAndKeptPerChannel) {
  // Kinds are given one per device: a six-channel recorder, an uninitialised three-channel camera,
  // and a third device whose stream mask is checked below.
  Fleet fleet(3, {"DVR-ch6", "IPC-uninit-ch3", "SD"});
  ASSERT_TRUE(fleet.started);
  Json::Value d = fleet.emu.Device(0);
  EXPECT_EQ(d["channels"].asInt(), 6);
  EXPECT_EQ(d["videoStandards"], Parse("[0,0,0,1,1,1]"));  // a recorder mixes both
  ASSERT_EQ(d["watermarks"].size(), 6u);
  EXPECT_EQ(d["devClass"].asInt(), 20);
  EXPECT_EQ(fleet.emu.Device(1)["channels"].asInt(), 3);
  EXPECT_FALSE(fleet.emu.Device(1)["initialized"].asBool());
  EXPECT_EQ(fleet.emu.Device(2)["streamMask"].asInt(), 2);  // the alarm stream only
  // The hidden account of a made device, and none on an uninitialised one.
  EXPECT_TRUE(d["users"][1]["hidden"].asBool());
  EXPECT_EQ(fleet.emu.Device(1)["users"].size(), 0u);

  for (const char* bad : {R"({"clock":"2023-02-30 12:00:00"})", R"({"clock":"2023-01-01 12:00"})",
                          R"({"clock":5})", R"({"videoStandards":[0,"1"]})", R"({"videoStandards":3})",
                          R"({"watermarks":[{"select":-2}]})", R"({"clockFrozen":"yes"})"}) {
    // Each object is refused as a whole: Feb 30, a time without seconds, non-string clock, mixed
    // or scalar list, negative select, non-boolean flag. The checks after the loop confirm that
    // nothing was changed.
    EXPECT_FALSE(fleet.emu.Set(0, Parse(bad))) << bad;
  }
  EXPECT_EQ(fleet.emu.Device(0)["videoStandards"], d["videoStandards"]);
  EXPECT_FALSE(fleet.emu.Device(0)["clockFrozen"].asBool());

  ASSERT_TRUE(fleet.emu.Set(0, Parse(R"({"clock":"2031-07-04 08:09:10","clockFrozen":true,)"
                                               R"("videoStandards":[1],"channels":8})")));
  d = fleet.emu.Device(0);
  EXPECT_EQ(d["clock"].asString(), "2031-07-04 08:09:10");
  // [1] replaces channel 0 only. Channels 1 to 5 keep 0,0,1,1,1, and the new channels 6 and 7 get
  // 1 from the device's kind, giving [1,0,0,1,1,1,1,1].
  EXPECT_EQ(d["videoStandards"], Parse("[1,0,0,1,1,1,1,1]"));  // new channels by kind
  ASSERT_TRUE(fleet.emu.Set(0, Parse(R"({"channels":2})")));
  // Shrinking to two channels trims the per-channel watermark list to match.
  EXPECT_EQ(fleet.emu.Device(0)["watermarks"].size(), 2u);

  // On the wire: channels past the device and dates past the calendar are refused.
  RawSession s(fleet.Ip(0));
  Json::Value ans;
  ASSERT_TRUE(s.Ask(Parse(R"({"id":1,"op":"login","user":"admin","password":"admin123"})"), ans));
  ASSERT_TRUE(ans["ok"].asBool());
  const struct {
    const char* request;
    uint32_t error;
  } rows[] = {
      {R"({"id":2,"op":"getDevConfig","command":20,"channel":2})", QXNET_ERR_ILLEGAL_PARAM},
      {R"({"id":3,"op":"getDevConfig","command":20,"channel":-1})", QXNET_ERR_ILLEGAL_PARAM},
      {R"({"id":4,"op":"getDevConfig","command":1,"channel":"0"})", QXNET_ERR_ILLEGAL_PARAM},
      {R"({"id":5,"op":"setDevConfig","command":8,"time":{"year":2024,"month":2,"day":30,"hour":0,"minute":0,"second":0}})",
       QXNET_ERR_ILLEGAL_PARAM},
      {R"({"id":6,"op":"setDevConfig","command":8,"time":{"year":2024}})", QXNET_ERR_ILLEGAL_PARAM},
      {R"({"id":7,"op":"setDevConfig","command":1})", QXNET_ERR_NOT_SUPPORTED},
      {R"({"id":8,"op":"queryUsers","list":"all"})", QXNET_ERR_ILLEGAL_PARAM},
      {R"({"id":9,"op":"operateUser","list":"short","operation":6,"new":{"name":"x"},"old":{"name":"admin"}})",
       QXNET_ERR_ILLEGAL_PARAM},
      {R"({"id":10,"op":"operateUser","list":"short","operation":3,"new":{},"old":{}})", QXNET_ERR_NOT_SUPPORTED},
  };
  for (auto& r : rows) {
    ASSERT_TRUE(s.Ask(Parse(r.request), ans)) << r.request;
    EXPECT_FALSE(ans["ok"].asBool()) << r.request;
    EXPECT_EQ(ans["error"].asUInt(), r.error) << r.request;
  }
  // None of the refused requests may change the clock or the admin password.
  EXPECT_EQ(fleet.emu.Device(0)["clock"].asString(), "2031-07-04 08:09:10");
  EXPECT_EQ(fleet.emu.Device(0)["users"][0]["password"].asString(), "admin123");
}

TEST(Emulator, ProbeOnTheDeviceAddressIsAnsweredAndOtherMacsAreIgnored) {
  Fleet fleet(2, {"SD-v6"});
  ASSERT_TRUE(fleet.started);
  int fd = qxwire::UdpSocket("127.0.0.1", 0, false, false);
  sockaddr_in to;
  qxwire::ToSockaddr(fleet.Ip(1), fleet.opts.searchPort, to);
  // Both datagrams go to the second device's address. The search is answered, and the checkCode
  // naming another MAC must get no reply.
  for (const char* req : {R"({"op":"search","seq":5})", R"({"op":"checkCode","seq":6,"mac":"02:00:00:00:00:01"})"}) {
    sendto(fd, req, strlen(req), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  std::vector<Json::Value> got;
  pollfd p{fd, POLLIN, 0};
  // Collects answers until 300 ms pass in silence.
  while (poll(&p, 1, 300) == 1) {
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    Json::Value v;
    if (n > 0 && qxwire::FromText(buf, size_t(n), v)) got.push_back(v);
  }
  close(fd);
  // Both answers echo the search's seq and name the one device's MAC. Their ipVersion values must
  // differ.
  ASSERT_EQ(got.size(), 2u);  // IPv4 and IPv6 answer of the one device, nothing for the other MAC
  for (auto& a : got) {
    EXPECT_EQ(a["seq"].asInt(), 5);
    EXPECT_EQ(a["device"]["mac"].asString(), fleet.Mac(1));
  }
  EXPECT_NE(got[0]["device"]["ipVersion"].asInt(), got[1]["device"]["ipVersion"].asInt());
}

TEST(Emulator, SetMovesTheDeviceButNotOntoATakenAddress) {
  Fleet fleet(2);
  ASSERT_TRUE(fleet.started);
  Json::Value st;
  st["ip"] = fleet.Ip(1);
  // Moving onto the other device's address is refused. A free address is accepted, and afterwards
  // only the new one accepts TCP.
  EXPECT_FALSE(fleet.emu.Set(0, st));
  st["ip"] = BaseAddress(300);
  ASSERT_TRUE(fleet.emu.Set(0, st));
  RawSession moved(BaseAddress(300));
  EXPECT_GE(moved.fd, 0);
  RawSession old(BaseAddress(1));
  EXPECT_LT(old.fd, 0);
}

TEST(Emulator, ProgramServesAFleetUntilTerminated) {
  std::string path = SocketPath("p");
  std::string start = BaseAddress(400), port = std::to_string(emutest::FreeUdpPort());
  // The child sends stdout to /dev/null and exits with 127 if exec fails, so a missing program
  // shows up as a failed status.
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl("./orvemu", "orvemu", "--count", "5", "--start", start.c_str(), "--search-port", port.c_str(), "--control",
          path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // The file appears at bind, but connects can fail until the program listens. So the client is
  // recreated until one connects.
  ASSERT_TRUE(WaitFor([&] { return access(path.c_str(), F_OK) == 0; }));
  {
    // The block closes the control connection before SIGTERM is sent.
    std::unique_ptr<ControlClient> c;
    ASSERT_TRUE(WaitFor([&] {
      c = std::make_unique<ControlClient>(path);
      return c->ok;
    }));
    Json::Value list = c->Ask(R"({"cmd":"list"})");
    EXPECT_EQ(list["devices"].size(), 5u);
    EXPECT_EQ(list["devices"][0]["ip"].asString(), start);
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  // SIGTERM must lead to a normal exit with status 0, not death by the signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Recording file passwords are a map of texts; a wrong one changes nothing.
TEST(Emulator, RecordingFilePasswordsAreCheckedAsTheyAreSet) {
  Fleet fleet(1, {"NVR"});
  ASSERT_TRUE(fleet.started);
  // Each bad form that follows is refused: a list, a number as a password, and a bare text. The
  // map set here stays as it was.
  ASSERT_TRUE(fleet.emu.Set(0, Parse(R"({"recordPasswords":{"a.dav":"Pass-A-1","b.dav":"Pass-B-2"}})")));
  for (const char* bad :
       {R"({"recordPasswords":["a.dav"]})", R"({"recordPasswords":{"a.dav":5}})", R"({"recordPasswords":"a.dav"})"}) {
    EXPECT_FALSE(fleet.emu.Set(0, Parse(bad))) << bad;
  }
  EXPECT_EQ(fleet.emu.Device(0)["recordPasswords"], Parse(R"({"a.dav":"Pass-A-1","b.dav":"Pass-B-2"})"));
  // An empty object is accepted and clears every password.
  ASSERT_TRUE(fleet.emu.Set(0, Parse(R"({"recordPasswords":{}})")));
  EXPECT_EQ(fleet.emu.Device(0)["recordPasswords"].size(), 0u);
}

}  // namespace
