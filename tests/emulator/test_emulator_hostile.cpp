// The emulator under hostile requests and out of descriptors: it keeps serving.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "emu_fixture.h"
#include "qxnetsdk.h"
#include "raw_session.h"
#include "wire.h"

namespace {

using emutest::Fleet;
using emutest::RawSession;
using emutest::WaitFor;

Json::Value LoginRequest(int id) {
  Json::Value req;
  req["id"] = id;
  req["op"] = "login";
  req["user"] = "admin";
  req["password"] = "admin123";
  return req;
}

bool LoginWorks(const std::string& ip, uint16_t port = 37777) {
  RawSession s(ip, port);
  Json::Value ans;
  return s.fd >= 0 && s.Ask(LoginRequest(1), ans) && qxwire::Fields(ans).Bool("ok");
}

std::string Frame(const std::string& text) {
  uint32_t n = htonl(uint32_t(text.size()));
  return std::string(reinterpret_cast<const char*>(&n), 4) + text;
}

std::string Nested(const std::string& head, int depth) {
  return head + ",\"x\":" + std::string(size_t(depth), '[') + std::string(size_t(depth), ']') + "}";
}

TEST(EmulatorHostile, SurvivesHostileRequestsAndServesTheNextLogin) {
  Fleet fleet(1, {"IPC"});
  ASSERT_TRUE(fleet.started);
  const std::string ip = fleet.Ip(0), mac = fleet.Mac(0);
  // On a logged-in session: each frame is answered (or ends the session), never the emulator.
  const std::string frames[] = {
      R"({"id":2,"op":[]})",
      R"({"id":3,"op":"setConfig","name":"Network","config":{"Interfaces":[5]}})",
      R"({"id":4,"op":"setConfig","name":"DVRIP","config":{"TcpPort":4000000000}})",
      Nested(R"({"id":5,"op":"keepalive")", 1001),
  };
  for (const std::string& f : frames) {
    RawSession s(ip);
    Json::Value ans;
    ASSERT_TRUE(s.Ask(LoginRequest(1), ans)) << f.substr(0, 60);
    ASSERT_TRUE(qxwire::SendAll(s.fd, Frame(f), qxwire::NowMs() + 1000));
    bool timedOut = false;
    if (qxwire::ReadFrame(s.fd, s.reader, ans, qxwire::NowMs() + 1000, timedOut)) {
      qxwire::Fields a(ans);
      EXPECT_FALSE(a.Bool("ok")) << f.substr(0, 60);
      EXPECT_NE(a.Int("error", 1, 0xFFFFFFFFll), 0) << f.substr(0, 60);
    } else {
      EXPECT_FALSE(timedOut) << f.substr(0, 60);  // the session was closed
    }
  }
  // Datagrams on the device's search port and on the broadcast address.
  const std::string datagrams[] = {
      R"({"op":[],"seq":1})",
      R"({"op":"checkCode","seq":1,"mac":{}})",
      R"({"op":"modifyNet","seq":1,"mac":")" + mac + R"(","device":[]})",
      Nested(R"({"op":"search","seq":1)", 1001),
  };
  int fd = qxwire::UdpSocket("127.0.0.1", 0, false, true);
  ASSERT_GE(fd, 0);
  for (const char* to : {ip.c_str(), qxwire::kLoopbackBroadcast}) {
    sockaddr_in a;
    ASSERT_TRUE(qxwire::ToSockaddr(to, fleet.opts.searchPort, a));
    for (const std::string& d : datagrams)
      sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  close(fd);
  EXPECT_TRUE(LoginWorks(ip));
  // The device's state did not change: still the one address and port.
  Json::Value st = fleet.emu.Device(0);
  EXPECT_EQ(st["ip"].asString(), ip);
  EXPECT_EQ(st["port"].asInt(), 37777);
}

TEST(EmulatorHostile, ControlRequestsOfWrongTypesAreRefused) {
  Fleet fleet(1, {"IPC"});
  ASSERT_TRUE(fleet.started);
  const char* requests[] = {
      R"({"cmd":[]})",
      R"({"cmd":"fault","device":0,"code":"x"})",
      R"({"cmd":"set","device":0,"state":{"port":4000000000}})",
      R"({"cmd":"set","device":0,"state":{"interfaces":[5]}})",
      R"({"cmd":"log","since":-1})",
  };
  for (const char* r : requests) {
    Json::Value req;
    ASSERT_TRUE(qxwire::FromText(r, strlen(r), req)) << r;
    Json::Value ans = fleet.emu.Control(req);
    EXPECT_FALSE(ans["ok"].asBool()) << r;
    EXPECT_FALSE(ans["message"].asString().empty()) << r;
  }
  EXPECT_TRUE(LoginWorks(fleet.Ip(0)));
}

// True once the peer has closed the connection (reads drain whatever came before).
bool ClosedByPeer(int fd, int ms) {
  auto end = qxwire::NowMs() + ms;
  char buf[65536];
  while (qxwire::NowMs() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
  }
  return false;
}

TEST(EmulatorHostile, ControlLineThatNeverEndsIsCutOff) {
  Fleet fleet(1, {"IPC"});
  ASSERT_TRUE(fleet.started);
  int port = fleet.emu.ListenControlTcp(0);
  ASSERT_GT(port, 0);
  int e;
  int ctl = qxwire::ConnectTcp("127.0.0.1", uint16_t(port), 1000, e);
  ASSERT_GE(ctl, 0);
  EXPECT_TRUE(qxwire::SendAll(ctl, std::string(2 << 20, 'x'), qxwire::NowMs() + 5000));
  EXPECT_TRUE(ClosedByPeer(ctl, 5000));
  close(ctl);
  EXPECT_TRUE(LoginWorks(fleet.Ip(0)));
}

// True when the emulator's control socket at path takes a connection.
bool ControlListens(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// CPU seconds the process has used (user and system).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

TEST(EmulatorHostile, OutOfDescriptorsItRestsAndKeepsServingOpenSessions) {
  const std::string start = emutest::BaseAddress(600), port = std::to_string(emutest::FreeUdpPort());
  const std::string path = "/tmp/orvemu-fd-" + std::to_string(getpid());
  pid_t pid = fork();
  if (pid == 0) {
    // A small hard limit: the emulator raises its soft limit only up to it.
    rlimit rl{40, 40};
    setrlimit(RLIMIT_NOFILE, &rl);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl("./orvemu", "orvemu", "--count", "1", "--start", start.c_str(), "--search-port", port.c_str(), "--control",
          path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  struct Reap {
    pid_t pid;
    ~Reap() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } reap{pid};
  // Started whole: the devices answer before the control socket is made, and a flood then
  // would leave the emulator no descriptor to make it with.
  ASSERT_TRUE(WaitFor([&] { return LoginWorks(start) && ControlListens(path); }));

  RawSession open(start);
  Json::Value ans;
  ASSERT_TRUE(open.Ask(LoginRequest(1), ans));
  // More connections than descriptors are left; the kernel queues the rest.
  std::vector<std::unique_ptr<RawSession>> flood;
  for (int i = 0; i < 60; ++i) flood.push_back(std::make_unique<RawSession>(start));
  usleep(300 * 1000);
  double cpu0 = CpuSeconds(pid);
  auto t0 = std::chrono::steady_clock::now();
  usleep(1000 * 1000);
  double cpu = CpuSeconds(pid) - cpu0;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(cpu, 0.25 * wall) << "spins while out of descriptors";

  Json::Value keep;
  keep["id"] = 2;
  keep["op"] = "keepalive";
  ASSERT_TRUE(open.Ask(keep, ans));
  EXPECT_TRUE(qxwire::Fields(ans).Bool("ok"));

  flood.clear();
  EXPECT_TRUE(WaitFor([&] { return LoginWorks(start); }, 5000)) << "accepts again once descriptors are free";
}

}  // namespace
