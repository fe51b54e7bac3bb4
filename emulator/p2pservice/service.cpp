/*
 * Runs a UDP service on one background thread. One or two instance sockets answer text requests:
 * registration, heartbeats, lookups and forwarding to registered devices. A run of probe sockets
 * answers each probe with the address it observed, and a relay server hands out pairs of agent
 * sockets that pass datagrams between a bound client and one other party. Loop polls every socket,
 * a wake pipe and a TCP control listener. Datagrams and control commands are both handled under
 * mu, and commands can change devices, fault rules, clock skew and the relay switches. Forwarded
 * requests wait in pending, keyed by serial and CSeq, so a device's answer goes back to whoever
 * asked.
 */
#include "service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <openssl/rand.h>

#include "codec.h"

namespace p2psvc {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds on everything a peer can make the service keep.
constexpr size_t kMaxDevices = 4096;
// Forwards waiting for a device answer; when the table is full, a new serial and CSeq pair gets a
// 503.
constexpr size_t kMaxPending = 1024;
constexpr size_t kMaxDelayed = 1024;
// Entries kept in memory for the log command; the oldest are dropped first.
constexpr size_t kMaxLog = 10000;
constexpr size_t kMaxControlClients = 8;
// Bytes of an unfinished control line; a connection that holds more is closed.
constexpr size_t kMaxControlLine = 64 * 1024;
// A forward not answered within this many seconds is dropped by ExpirePending.
constexpr int kPendingSeconds = 30;
// A relay request needs room for two more agents, so at most this many agent sockets are open at
// once.
constexpr size_t kMaxAgents = 512;
constexpr int kDefaultAgentIdleMs = 60000;
// Largest datagram an agent passes on.
constexpr size_t kMaxRelayed = 65535;
// Created may lie this far from the service's clock before a 401 asks for its time.
constexpr int64_t kCreatedWindowSeconds = 300;

// Returns a nonblocking UDP socket bound to ip:port, or -1 with the reason put into error when
// error is given. Port 0 lets the kernel choose.
int BindUdp(const std::string& ip, uint16_t port, uint16_t* bound, std::string* error) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = std::string("socket: ") + strerror(errno);
    return -1;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) {
    if (error) *error = "not an IPv4 address: " + ip;
    close(fd);
    return -1;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (error) *error = "bind " + ip + ":" + std::to_string(port) + ": " + strerror(errno);
    close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  // Reads back the port actually bound, which is how a request for port 0 learns its port.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (bound) *bound = ntohs(a.sin_port);
  // The kernel stamps each datagram as it arrives, so the log tells when a peer sent it
  // even when this thread gets to it late.
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  return fd;
}

// Day time "HH:MM:SS.mmm" (local) of a wall-clock instant.
std::string DayTime(std::chrono::system_clock::time_point when) {
  char text[32];
  time_t t = std::chrono::system_clock::to_time_t(when);
  struct tm tm;
  localtime_r(&t, &tm);
  // struct tm has whole seconds only, so the milliseconds come from the epoch count: a count
  // ending in ...123456 ms gives 456.
  int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000);
  snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return text;
}

// recvfrom that also gives the datagram's arrival on the wall clock: the kernel's stamp, or
// the time of reading where the socket has none.
ssize_t RecvStamped(int fd, char* buf, size_t size, sockaddr_in* from, std::chrono::system_clock::time_point* arrived) {
  iovec iov{buf, size};
  // Room for exactly one timespec control message, the SO_TIMESTAMPNS stamp.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  msghdr msg{};
  msg.msg_name = from;
  msg.msg_namelen = sizeof *from;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t got = recvmsg(fd, &msg, 0);
  *arrived = std::chrono::system_clock::now();
  if (got < 0) return got;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    // The length check ensures a whole timespec is present before it is copied out.
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS && c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
      timespec ts;
      memcpy(&ts, CMSG_DATA(c), sizeof ts);
      *arrived = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
    }
  }
  return got;
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  // Both fields are compared in network order; the family is not checked.
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// A registered device: address and instance are where forwards to it are sent, lastSeen decides
// whether it is online, and info is the last heartbeat body, returned by /info/device/.
struct Device {
  sockaddr_in address{};
  int instance = 0;
  Clock::time_point lastSeen;
  std::string info;
};

// A forwarded request waiting for the device: who asked, on which instance it came in, and when,
// for expiry.
struct Pending {
  sockaddr_in requester{};
  int instance = 0;
  Clock::time_point at;
};

// A fault for every path beginning with path. dropNth leaves unanswered only the request whose
// count in seen reaches it; a nonzero status replaces the normal answer; delayMs holds the answer
// back; silent leaves every match unanswered.
struct Rule {
  std::string path;
  int dropNth = 0;
  int seen = 0;
  int status = 0;
  std::string reason;
  int delayMs = 0;
  bool silent = false;
};

// A datagram waiting in delayed to be sent from fd.
struct Delayed {
  int fd;
  sockaddr_in to;
  std::string data;
};

// One relay agent: the client is the source of the first start or begin it answered;
// the other party is whoever else sent to it last.
struct Agent {
  int fd = -1;
  uint16_t port = 0;
  // True for the SoleAgent of a pair and false for the ReusableAgent; it is only reported by the
  // agents command.
  bool sole = false;
  // Handed to the requester in the multiagent answer and listed by the agents command.
  std::string token;
  bool bound = false;
  sockaddr_in client{};
  bool hasOther = false;
  sockaddr_in other{};
  // Moved forward by every datagram read on the socket; FreeIdleAgents closes the agent once it is
  // older than agentIdleMs.
  Clock::time_point lastActive;
  uint64_t toClient = 0, fromClient = 0;  // datagrams passed on
};

// in collects bytes until a newline ends a request, and out holds answers that send has not yet
// taken.
struct ControlConn {
  int fd;
  std::string in;
  std::string out;
};

// Statuses not listed fall back to "Status", so the 400 that AgentRequest sends goes out as "400
// Status".
std::string ReasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
  }
  return "Status";
}

}  // namespace

// Kept apart from the instance indices 0 and 1, so the inst argument alone picks
// HandleRelayServer.
constexpr int kRelayServer = 2;  // ReadDatagrams: the relay server's socket

struct P2PService::Impl {
  ServiceOptions options;
  // Held while a datagram is handled, while a control command runs, and when the loop reads
  // controlFd or agents, which other threads may change.
  std::mutex mu;
  std::thread thread;
  std::atomic<bool> running{false};
  // A byte written to wake[1] makes poll return early; Stop and ListenControlTcp use it.
  int wake[2] = {-1, -1};

  int instanceFd[2] = {-1, -1};
  uint16_t instancePort[2] = {0, 0};
  std::vector<int> probeFds;
  uint16_t probeBase = 0;
  int controlFd = -1;
  std::vector<ControlConn> controls;

  std::map<std::string, Device> devices;
  // Keyed by device serial and request CSeq, with 0 standing in when the request had no CSeq.
  std::map<std::pair<std::string, int32_t>, Pending> pending;
  std::vector<Rule> rules;
  std::set<std::string> stripKeys;
  bool silentAll = false;
  int64_t skewSeconds = 0;
  std::string us, ds;  // empty: the second instance (or the first without one)
  // The i-th entry replaces the port that the i-th probe socket reports.
  std::vector<int> probeReport;
  // Ordered by due time, so SendDue only ever looks at the first entry.
  std::multimap<Clock::time_point, Delayed> delayed;
  std::deque<Json::Value> log;
  FILE* logFile = nullptr;
  // Arrival of the datagram being handled, logged with the entries it makes.
  bool hasArrival = false;
  // Valid only while hasArrival is set by an Arriving guard.
  std::chrono::system_clock::time_point arrival;

  int relayFd = -1;
  uint16_t relayPort = 0;
  // Keyed by socket descriptor, so Loop can find an agent from a poll result.
  std::map<int, Agent> agents;  // by descriptor
  int agentIdleMs = kDefaultAgentIdleMs;
  // Switched by the relay command. Turning one off drops datagrams in that direction without
  // logging them.
  bool passToClient = true, passFromClient = true;

  // Wall clock plus the skew set by the set command. It is used for the Created window and the
  // Date header of a 401.
  int64_t ServerNow() const { return int64_t(time(nullptr)) + skewSeconds; }

  std::string InstanceText(int i) const { return options.ip + ":" + std::to_string(instancePort[i]); }

  // A positive delay queues the datagram for SendDue; with kMaxDelayed already waiting, it is
  // dropped without a trace.
  void Send(int fd, const sockaddr_in& to, const std::string& data, int delayMs) {
    if (delayMs > 0) {
      if (delayed.size() < kMaxDelayed)
        delayed.emplace(Clock::now() + std::chrono::milliseconds(delayMs), Delayed{fd, to, data});
      return;
    }
    // MSG_NOSIGNAL keeps a failed send from raising a signal. The result is not checked.
    sendto(fd, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  void Log(Json::Value entry) {
    // time is when the entry was written and arrived is the kernel stamp of the datagram, so the
    // two show how long handling took.
    entry["time"] = DayTime(std::chrono::system_clock::now());
    if (hasArrival) entry["arrived"] = DayTime(arrival);
    // The file gets each entry as one unindented JSON line and is flushed at once, so it can be
    // read while the service runs.
    if (logFile) {
      Json::StreamWriterBuilder w;
      w["indentation"] = "";
      fprintf(logFile, "%s\n", Json::writeString(w, entry).c_str());
      fflush(logFile);
    }
    log.push_back(std::move(entry));
    while (log.size() > kMaxLog) log.pop_front();
  }

  Rule* RuleFor(const std::string& path) {
    // The first rule in the order added whose path is a prefix wins: with "/device/" added before
    // "/device/A/", a request for "/device/A/x" uses the first.
    for (Rule& r : rules)
      if (StartsWith(path, r.path)) return &r;
    return nullptr;
  }

  bool Authorized(const Message& m) const {
    if (!m.wsse) return false;
    const std::string* key = nullptr;
    // Only the two known user names have a key; any other user is refused.
    if (m.user == kClientUser) key = &options.clientKey;
    else if (m.user == kDeviceUser) key = &options.deviceKey;
    if (!key) return false;
    // The digest is checked before Created is parsed, and the key is whichever the set command
    // left in options.
    if (WsseDigest(m.nonce, m.created, kPrefixWord, m.user, *key) != m.digest) return false;
    int64_t created;
    if (!ParseIso(m.created, created)) return false;
    // Created must lie within 300 seconds of the server's clock either way. With skewSeconds 600,
    // a client on the true clock has diff -600 and gets a 401 whose Date lets it catch up.
    int64_t diff = created - ServerNow();
    return diff <= kCreatedWindowSeconds && diff >= -kCreatedWindowSeconds;
  }

  bool Online(const Device& d) const {
    // Online while the last heartbeat, setup or registration is newer than kOnlineSeconds; the
    // register and age commands can push lastSeen back.
    return Clock::now() - d.lastSeen < std::chrono::seconds(kOnlineSeconds);
  }

  // Called only from Forward, so stale entries stay until the next forward.
  void ExpirePending() {
    auto limit = Clock::now() - std::chrono::seconds(kPendingSeconds);
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->second.at < limit) it = pending.erase(it);
      else ++it;
    }
  }

  // Every answer the service itself gives goes back from the socket the request came in on.
  void Answer(int fd, const sockaddr_in& to, const Message& req, int status, const Body* body,
              const std::string& raw, int delayMs, Json::Value& entry) {
    std::vector<std::pair<std::string, std::string>> extra;
    // Only a 401 carries WWW-Authenticate and the server's Date, from which a client can work out
    // the skew.
    if (status == 401) {
      extra.emplace_back("WWW-Authenticate", "WSSE realm=\"velmor\", profile=\"UsernameToken\"");
      extra.emplace_back("Date", FormatIsoUtc(ServerNow()));
    }
    std::string text = body ? BuildBody(*body) : raw;
    // CSeq is always written, as 0 when the request had none. A body, when given, takes the place
    // of raw.
    Send(fd, to, PackResponse(status, ReasonOf(status), true, req.hasCSeq ? req.cseq : 0, extra, text), delayMs);
    entry["status"] = status;
  }

  void HandleProbe(int fd, const sockaddr_in& from, const char* data, size_t len) {
    Message m;
    // Datagrams that do not parse, and responses, are ignored without a log entry.
    if (!ParseMessage(data, len, m, nullptr) || m.response) return;
    Json::Value entry = Entry(from, m);
    Rule* rule = RuleFor(m.path);
    int delay = 0;
    // Skip may set delay even when it lets the request through, and the delay then applies to the
    // answer.
    if (Skip(rule, entry, delay)) return Log(entry);
    // Any other path on a probe port gets 404, after the faults but before a status rule.
    if (m.path != "/p2p/stun/probe") {
      Answer(fd, from, m, 404, nullptr, "", delay, entry);
      return Log(entry);
    }
    // A status rule answers with the standard reason; the rule's reason text is used only on the
    // instance sockets.
    if (rule && rule->status) {
      Answer(fd, from, m, rule->status, nullptr, "", delay, entry);
      return Log(entry);
    }
    Body in, out;
    // If the body is not XML, in stays empty and seq is echoed as "".
    ParseBody(m.body, in);
    const std::string* seq = BodyValue(in, "seq");
    int port = ntohs(from.sin_port);
    // A scripted report names the port each probe port claims to have seen.
    for (size_t i = 0; i < probeFds.size() && i < probeReport.size(); ++i)
      if (probeFds[i] == fd) port = probeReport[i];
    char ip[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    out.emplace_back("ip", ip);
    out.emplace_back("port", std::to_string(port));
    out.emplace_back("seq", seq ? *seq : "");
    Answer(fd, from, m, 200, &out, "", delay, entry);
    Log(entry);
  }

  // status starts at 0 and stays 0 for silent, dropped and forwarded requests, which get no answer
  // from the service.
  Json::Value Entry(const sockaddr_in& from, const Message& m) {
    Json::Value e;
    e["source"] = AddressText(from);
    e["method"] = m.method;
    e["path"] = m.path;
    if (m.hasCSeq) e["cseq"] = m.cseq;
    e["nonce"] = m.nonce;
    e["created"] = m.created;
    e["status"] = 0;
    return e;
  }

  // Applies the silencing and dropping faults; true when the request gets no answer.
  bool Skip(Rule* rule, Json::Value& entry, int& delayMs) {
    // silentAll overrides every rule, and no rule's counter moves while it is on.
    if (silentAll) {
      entry["action"] = "silent";
      return true;
    }
    if (!rule) return false;
    delayMs = rule->delayMs;
    if (rule->silent) {
      entry["action"] = "silent";
      return true;
    }
    // seen counts only requests that reach this check, and the test is for equality: with drop 3
    // the third match gets no answer and the fourth and later do.
    if (rule->dropNth > 0 && ++rule->seen == rule->dropNth) {
      entry["action"] = "dropped";
      return true;
    }
    return false;
  }

  void HandleInstance(int inst, const sockaddr_in& from, const char* data, size_t len) {
    int fd = instanceFd[inst];
    bool inverted = false;
    // STUN comes first because its binary header would not parse as text. silentAll drops it
    // without even a log entry.
    if (IsStun(reinterpret_cast<const uint8_t*>(data), len, inverted)) {
      if (silentAll) return;
      std::string answer = StunBindingAnswer(reinterpret_cast<const uint8_t*>(data), len, inverted, from);
      // A malformed binding request gets no answer but is still logged, with status 0.
      if (!answer.empty()) Send(fd, from, answer, 0);
      Json::Value e;
      e["source"] = AddressText(from);
      e["method"] = inverted ? "STUN-inverted" : "STUN";
      e["status"] = answer.empty() ? 0 : 200;
      return Log(e);
    }
    Message m;
    if (!ParseMessage(data, len, m, nullptr)) return;
    // Answers from devices bypass the fault rules and go to DeviceAnswer.
    if (m.response) return DeviceAnswer(inst, from, m);
    Json::Value entry = Entry(from, m);
    Rule* rule = RuleFor(m.path);
    int delay = 0;
    if (Skip(rule, entry, delay)) return Log(entry);
    if (rule && rule->status) {
      std::vector<std::pair<std::string, std::string>> extra;
      // Unlike Answer, a status rule here uses the rule's own reason and adds no 401 headers, even
      // for status 401.
      Send(fd, from,
           PackResponse(rule->status, rule->reason.empty() ? ReasonOf(rule->status) : rule->reason, true,
                        m.hasCSeq ? m.cseq : 0, extra, ""),
           delay);
      entry["status"] = rule->status;
      return Log(entry);
    }
    // Request fills in entry's status and action before it is logged.
    Request(inst, fd, from, m, delay, entry);
    Log(entry);
  }

  void Request(int inst, int fd, const sockaddr_in& from, const Message& m, int delay, Json::Value& entry) {
    const std::string& path = m.path;
    // /online/stun and device heartbeats are answered without a token; everything below the
    // Authorized check needs one.
    if (path == "/online/stun") {
      // The client derives the probe ports from these two values: the base and the next PortNum -
      // 1 ports.
      Body b{{"PortNum", std::to_string(probeFds.size())}, {"STUN", options.ip + ":" + std::to_string(probeBase)}};
      return Answer(fd, from, m, 200, &b, "", delay, entry);
    }
    static const std::string kHeartbeat = "/heartbeat/device/";
    // An unknown serial gets 404. An empty heartbeat body leaves the stored info as it was.
    if (StartsWith(path, kHeartbeat)) {
      auto it = devices.find(path.substr(kHeartbeat.size()));
      if (it == devices.end()) return Answer(fd, from, m, 404, nullptr, "", delay, entry);
      it->second.lastSeen = Clock::now();
      if (!m.body.empty()) it->second.info = m.body;
      return Answer(fd, from, m, 200, nullptr, "", delay, entry);
    }
    if (!Authorized(m)) return Answer(fd, from, m, 401, nullptr, "", delay, entry);
    if (path == "/probe/p2psrv") return Answer(fd, from, m, 200, nullptr, "", delay, entry);
    if (path == "/online/relay") {
      Body b{{"Address", options.ip + ":" + std::to_string(relayPort)}};
      return Answer(fd, from, m, 200, &b, "", delay, entry);
    }
    static const std::string kOnline = "/online/p2psrv/", kProbe = "/probe/device/", kInfo = "/info/device/",
                             kSetup = "/setup/device/", kDevice = "/device/";
    if (StartsWith(path, kOnline) && path.size() > kOnline.size()) {
      // DS and US point to the second instance when there is one, otherwise to the first, unless
      // the set command gave them text.
      int other = instanceFd[1] >= 0 ? 1 : 0;
      Body b{{"DS", ds.empty() ? InstanceText(other) : ds}, {"US", us.empty() ? InstanceText(other) : us}};
      return Answer(fd, from, m, 200, &b, "", delay, entry);
    }
    if (StartsWith(path, kProbe)) {
      auto it = devices.find(path.substr(kProbe.size()));
      // 200 only for a registered device that is still online, otherwise 404.
      bool on = it != devices.end() && Online(it->second);
      return Answer(fd, from, m, on ? 200 : 404, nullptr, "", delay, entry);
    }
    if (StartsWith(path, kInfo)) {
      auto it = devices.find(path.substr(kInfo.size()));
      if (it == devices.end()) return Answer(fd, from, m, 404, nullptr, "", delay, entry);
      return Answer(fd, from, m, 200, nullptr, it->second.info, delay, entry);
    }
    // Setup registers the serial, or moves an existing one to this source and instance; a full
    // table refuses only new serials.
    if (StartsWith(path, kSetup) && path.size() > kSetup.size()) {
      std::string serial = path.substr(kSetup.size());
      if (devices.count(serial) == 0 && devices.size() >= kMaxDevices)
        return Answer(fd, from, m, 503, nullptr, "", delay, entry);
      Device& d = devices[serial];
      d.address = from;
      d.instance = inst;
      d.lastSeen = Clock::now();
      return Answer(fd, from, m, 200, nullptr, "", delay, entry);
    }
    if (StartsWith(path, kDevice)) {
      std::string rest = path.substr(kDevice.size());
      size_t slash = rest.find('/');
      // Needs /device/<id>/<op> with both parts non-empty. Unknown or offline devices, and other
      // shapes, fall through to the 404 below.
      if (slash != std::string::npos && slash > 0 && slash + 1 < rest.size()) {
        std::string id = rest.substr(0, slash), op = rest.substr(slash + 1);
        auto it = devices.find(id);
        if (it != devices.end() && Online(it->second)) return Forward(inst, from, m, it, op, delay, entry);
      }
    }
    Answer(fd, from, m, 404, nullptr, "", delay, entry);
  }

  void Forward(int inst, const sockaddr_in& from, const Message& m, std::map<std::string, Device>::iterator dev,
               const std::string& op, int delay, Json::Value& entry) {
    std::string body = m.body;
    Body b;
    // Only a p2p-channel body with IpEncrpt "true" is rewritten: LocalAddr is decoded, and PubAddr
    // is filled with the observed source when missing. Any other body is forwarded unchanged.
    if (op == "p2p-channel" && ParseBody(m.body, b)) {
      const std::string* enc = BodyValue(b, "IpEncrpt");
      if (enc && *enc == "true") {
        if (const std::string* local = BodyValue(b, "LocalAddr")) SetBodyValue(b, "LocalAddr", DecodeAddressList(*local));
        if (!BodyValue(b, "PubAddr")) SetBodyValue(b, "PubAddr", AddressText(from));
        body = BuildBody(b);
      }
    }
    ExpirePending();
    // A second request with the same serial and CSeq replaces the first, so the device's answer
    // goes to the latest requester.
    auto key = std::make_pair(dev->first, m.hasCSeq ? m.cseq : 0);
    if (pending.count(key) == 0 && pending.size() >= kMaxPending) {
      Answer(instanceFd[inst], from, m, 503, nullptr, "", delay, entry);
      return;
    }
    pending[key] = Pending{from, inst, Clock::now()};
    // Sent from the socket of the device's instance to its registered address, with the method and
    // path it was asked with. The requester gets no answer until the device replies.
    Send(instanceFd[dev->second.instance], dev->second.address,
         PackRequest(m.method, m.path, m.hasCSeq, m.cseq, body), delay);
    entry["action"] = "forwarded";
  }

  void DeviceAnswer(int inst, const sockaddr_in& from, const Message& m) {
    for (auto& kv : devices) {
      // The first device registered at this instance and address decides. If it has nothing
      // pending under that CSeq, the answer is dropped even when another serial shares the
      // address.
      if (kv.second.instance != inst || !SameAddress(kv.second.address, from)) continue;
      auto p = pending.find(std::make_pair(kv.first, m.cseq));
      // The pending entry is not erased here, so a repeated answer with the same CSeq is passed on
      // again until ExpirePending removes it.
      if (p == pending.end()) return;
      std::string body = m.body;
      Body b;
      // Only an XML body is rebuilt, with LocalAddr decoded and every strip key removed; any other
      // body passes through unchanged.
      if (ParseBody(m.body, b)) {
        const std::string* enc = BodyValue(b, "IpEncrpt");
        const std::string* local = BodyValue(b, "LocalAddr");
        if (enc && *enc == "true" && local) SetBodyValue(b, "LocalAddr", DecodeAddressList(*local));
        for (const std::string& k : stripKeys) EraseBodyKey(b, k);
        body = BuildBody(b);
      }
      // silentAll drops the answer after it has been matched, and no log entry is made.
      if (silentAll) return;
      // Goes out from the socket the request came in on, with the device's status and reason, and
      // never delayed.
      Send(instanceFd[p->second.instance], p->second.requester, PackResponse(m.status, m.reason, true, m.cseq, {}, body),
           0);
      Json::Value e;
      e["source"] = AddressText(from);
      e["method"] = "answer";
      e["path"] = "/device/" + kv.first;
      e["cseq"] = m.cseq;
      e["status"] = m.status;
      e["action"] = "returned";
      Log(e);
      return;
    }
  }

  // ---- relay server and agents

  std::string NewToken() {
    // Twelve random bytes become 24 hex characters. A failing random source yields "", which
    // NewAgent treats as failure.
    unsigned char bytes[12];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string t;
    for (unsigned char b : bytes) {
      t += kHex[b >> 4];
      t += kHex[b & 15];
    }
    return t;
  }

  bool NewAgent(bool sole, Agent& out) {
    uint16_t port = 0;
    // Each agent gets its own socket on a kernel-chosen port of the service address.
    int fd = BindUdp(options.ip, 0, &port, nullptr);
    if (fd < 0) return false;
    // Room for bursts both ways through the one socket.
    int size = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    out.fd = fd;
    out.port = port;
    out.sole = sole;
    out.token = NewToken();
    out.lastActive = Clock::now();
    // The token is checked after the socket exists, so a failure here closes it.
    if (out.token.empty()) {
      close(fd);
      return false;
    }
    return true;
  }

  // Shared by the relay server and the agents: faults, then the digest.
  bool RelayRequest(int fd, const sockaddr_in& from, const char* data, size_t len, Message& m, Json::Value& entry,
                    int& delay) {
    // True only for an authorized request with no fault in the way. When it returns false after
    // parsing, the entry has already been answered or logged; a datagram that does not parse is
    // not logged.
    if (!ParseMessage(data, len, m, nullptr) || m.response) return false;
    entry = Entry(from, m);
    Rule* rule = RuleFor(m.path);
    if (Skip(rule, entry, delay)) {
      Log(entry);
      return false;
    }
    if (rule && rule->status) {
      Answer(fd, from, m, rule->status, nullptr, "", delay, entry);
      Log(entry);
      return false;
    }
    if (!Authorized(m)) {
      Answer(fd, from, m, 401, nullptr, "", delay, entry);
      Log(entry);
      return false;
    }
    return true;
  }

  void HandleRelayServer(const sockaddr_in& from, const char* data, size_t len) {
    Message m;
    Json::Value entry;
    int delay = 0;
    if (!RelayRequest(relayFd, from, data, len, m, entry, delay)) return;
    if (m.path != "/relay/multiagent") {
      Answer(relayFd, from, m, 404, nullptr, "", delay, entry);
      return Log(entry);
    }
    Agent sole, reusable;
    // Room for both agents is checked before either socket opens.
    if (agents.size() + 2 > kMaxAgents || !NewAgent(true, sole)) {
      Answer(relayFd, from, m, 503, nullptr, "", delay, entry);
      return Log(entry);
    }
    if (!NewAgent(false, reusable)) {
      // When the second socket fails the first is closed, so no half pair is ever recorded.
      close(sole.fd);
      Answer(relayFd, from, m, 503, nullptr, "", delay, entry);
      return Log(entry);
    }
    // Both agents are recorded only after both sockets and tokens exist, and they start unbound.
    agents[sole.fd] = sole;
    agents[reusable.fd] = reusable;
    Body b{{"SoleAgent", options.ip + ":" + std::to_string(sole.port)},
           {"SoleAgentToken", sole.token},
           {"ReusableAgent", options.ip + ":" + std::to_string(reusable.port)},
           {"ReusableAgentToken", reusable.token}};
    Answer(relayFd, from, m, 200, &b, "", delay, entry);
    entry["action"] = "agents " + std::to_string(sole.port) + " " + std::to_string(reusable.port);
    Log(entry);
  }

  // A start or begin: answered (again, for a resend from the bound client), and the
  // first one answered binds its source as the client.
  void AgentRequest(Agent& a, const sockaddr_in& from, const char* data, size_t len) {
    Message m;
    Json::Value entry;
    int delay = 0;
    if (!RelayRequest(a.fd, from, data, len, m, entry, delay)) return;
    static const std::string kStart = "/relay/start/";
    bool ok = false;
    if (StartsWith(m.path, kStart)) {
      // A start needs something after "/relay/start/". A begin needs an XML body with a
      // ReusableAgentToken, whose value is not compared. Any other path gets 400.
      ok = m.path.size() > kStart.size();
    } else if (m.path == "/relay/begin") {
      Body b;
      ok = ParseBody(m.body, b) && BodyValue(b, "ReusableAgentToken") != nullptr;
    }
    Answer(a.fd, from, m, ok ? 200 : 400, nullptr, "", delay, entry);
    // Only the first request answered with 200 binds a client. Resends from that client are
    // answered again, and requests from others after binding never get here.
    if (ok && !a.bound) {
      a.bound = true;
      a.client = from;
      entry["action"] = "bound";
    }
    Log(entry);
  }

  static bool LooksLikeAgentRequest(const char* data, size_t len) {
    // Only the first 48 bytes are searched, a cheap test before full parsing. "POST /relay/begin
    // HTTP/1.1" matches " /relay/begin ", and other payloads are relayed.
    const std::string head(data, len < 48 ? len : 48);
    return head.find(" /relay/start/") != std::string::npos || head.find(" /relay/begin ") != std::string::npos;
  }

  // Holds a datagram's arrival for the entries logged while it is handled (under mu).
  struct Arriving {
    Impl& impl;
    Arriving(Impl& i, std::chrono::system_clock::time_point when) : impl(i) {
      impl.hasArrival = true;
      impl.arrival = when;
    }
    // The destructor clears the flag on every way out, early returns included.
    ~Arriving() { impl.hasArrival = false; }
  };

  void ReadAgent(Agent& a) {
    // static thread_local keeps the 64 KiB buffer off the stack. The extra byte lets a longer
    // datagram show up as too big.
    static thread_local char buf[kMaxRelayed + 1];
    for (int n = 0; n < 256; ++n) {  // bounded per pass, like the server's sockets
      sockaddr_in from{};
      std::chrono::system_clock::time_point arrived;
      ssize_t got = RecvStamped(a.fd, buf, sizeof buf, &from, &arrived);
      if (got < 0) return;
      if (size_t(got) > kMaxRelayed || from.sin_family != AF_INET) continue;
      std::lock_guard<std::mutex> lock(mu);
      // Every datagram counts as activity, including ones that are dropped, which keeps the agent
      // from being freed.
      a.lastActive = Clock::now();
      const bool fromClient = a.bound && SameAddress(from, a.client);
      // Before binding anyone's request is handled; after it, only the bound client's, and
      // everyone else's datagrams are passed on.
      if ((!a.bound || fromClient) && LooksLikeAgentRequest(buf, size_t(got))) {
        Arriving stamp(*this, arrived);
        AgentRequest(a, from, buf, size_t(got));
        continue;
      }
      if (!a.bound) continue;  // nobody to pass it to yet
      if (fromClient) {
        // The client's data goes to the other party only once someone else has sent to this agent.
        if (!a.hasOther || !passFromClient) continue;
        sendto(a.fd, buf, size_t(got), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a.other), sizeof a.other);
        ++a.fromClient;
      } else {
        // Any source other than the client becomes the other party, and the latest sender wins.
        a.other = from;
        a.hasOther = true;
        if (!passToClient) continue;
        sendto(a.fd, buf, size_t(got), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a.client), sizeof a.client);
        ++a.toClient;
      }
    }
  }

  void FreeIdleAgents() {
    // An agent idle longer than agentIdleMs, 60000 ms by default, is logged as freed with its port
    // as the path, then closed.
    auto limit = Clock::now() - std::chrono::milliseconds(agentIdleMs);
    for (auto it = agents.begin(); it != agents.end();) {
      if (it->second.lastActive < limit) {
        Json::Value e;
        e["method"] = "agent";
        e["path"] = std::to_string(it->second.port);
        e["action"] = "freed";
        e["status"] = 0;
        Log(e);
        close(it->first);
        it = agents.erase(it);
      } else {
        ++it;
      }
    }
  }

  void SendDue() {
    auto now = Clock::now();
    // Datagrams due at the same instant go out in the order they were queued.
    while (!delayed.empty() && delayed.begin()->first <= now) {
      const Delayed& d = delayed.begin()->second;
      sendto(d.fd, d.data.data(), d.data.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
      delayed.erase(delayed.begin());
    }
  }

  void ReadDatagrams(int fd, bool probe, int inst) {
    // One byte above kMaxDatagram, so a longer datagram comes in as kMaxDatagram + 1 bytes and is
    // skipped.
    char buf[kMaxDatagram + 1];
    for (int n = 0; n < 64; ++n) {  // bounded per pass, so a flood cannot hold the loop
      sockaddr_in from{};
      std::chrono::system_clock::time_point arrived;
      ssize_t got = RecvStamped(fd, buf, sizeof buf, &from, &arrived);
      // An empty datagram also ends the pass, as does EAGAIN once the socket is drained.
      if (got <= 0) return;
      if (size_t(got) > kMaxDatagram || from.sin_family != AF_INET) continue;
      std::lock_guard<std::mutex> lock(mu);
      Arriving stamp(*this, arrived);
      if (probe) HandleProbe(fd, from, buf, size_t(got));
      else if (inst == kRelayServer) HandleRelayServer(from, buf, size_t(got));
      else HandleInstance(inst, from, buf, size_t(got));
    }
  }

  void ServeControl(ControlConn& c) {
    char buf[4096];
    ssize_t got = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    // A read of 0 means the peer closed. The descriptor is set to -1 and the record is removed
    // after the poll pass.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      close(c.fd);
      c.fd = -1;
      return;
    }
    if (got > 0) c.in.append(buf, size_t(got));
    size_t nl;
    // Each complete line gets exactly one answer line, in the order the requests came.
    while ((nl = c.in.find('\n')) != std::string::npos) {
      std::string line = c.in.substr(0, nl);
      c.in.erase(0, nl + 1);
      Json::Value answer;
      Json::CharReaderBuilder rb;
      // stackLimit caps how deeply nested a request can be; parse errors are reported as text,
      // thrown ones included.
      rb["stackLimit"] = 20;
      std::unique_ptr<Json::CharReader> reader(rb.newCharReader());
      Json::Value req;
      std::string err;
      bool ok = false;
      try {
        ok = reader->parse(line.data(), line.data() + line.size(), &req, &err);
      } catch (const std::exception& e) {
        err = e.what();
      }
      if (!ok || !req.isObject()) {
        answer["ok"] = false;
        answer["error"] = "not a JSON object: " + err;
      } else {
        answer = Control(req);
      }
      Json::StreamWriterBuilder w;
      w["indentation"] = "";
      c.out += Json::writeString(w, answer) + "\n";
    }
    // Tested after complete lines are taken out, so only an unfinished line counts against the
    // limit.
    if (c.in.size() > kMaxControlLine) {
      close(c.fd);
      c.fd = -1;
      return;
    }
    // Whatever send does not take stays in out, and the next pass polls this connection for
    // POLLOUT as well.
    while (!c.out.empty()) {
      ssize_t sent = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent <= 0) break;
      c.out.erase(0, size_t(sent));
    }
  }

  void Loop() {
    while (running) {
      // The list is rebuilt every pass because agents and control connections come and go.
      std::vector<pollfd> fds;
      int listenFd;
      {
        std::lock_guard<std::mutex> lock(mu);
        // controlFd is read under mu because ListenControlTcp may replace it from another thread.
        listenFd = controlFd;
      }
      fds.push_back({wake[0], POLLIN, 0});
      for (int i = 0; i < 2; ++i)
        if (instanceFd[i] >= 0) fds.push_back({instanceFd[i], POLLIN, 0});
      for (int fd : probeFds) fds.push_back({fd, POLLIN, 0});
      if (relayFd >= 0) fds.push_back({relayFd, POLLIN, 0});
      {
        std::lock_guard<std::mutex> lock(mu);
        for (const auto& kv : agents) fds.push_back({kv.first, POLLIN, 0});
      }
      if (listenFd >= 0) fds.push_back({listenFd, POLLIN, 0});
      for (const ControlConn& c : controls) fds.push_back({c.fd, short(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
      // The 10 ms timeout bounds how late delayed answers go out and how late idle agents are
      // freed.
      poll(fds.data(), fds.size(), 10);
      if (!running) break;
      for (const pollfd& p : fds) {
        if (!(p.revents & (POLLIN | POLLOUT | POLLERR | POLLHUP))) continue;
        if (p.fd == wake[0]) {
          char c;
          // The pipe is nonblocking, so this loop empties it and stops at EAGAIN.
          while (read(wake[0], &c, 1) == 1) {
          }
        } else if (p.fd == instanceFd[0] || p.fd == instanceFd[1]) {
          ReadDatagrams(p.fd, false, p.fd == instanceFd[0] ? 0 : 1);
        } else if (p.fd == relayFd) {
          ReadDatagrams(p.fd, false, kRelayServer);
        } else if (agents.count(p.fd) != 0) {
          // Only this thread adds or frees agents, so the record stays while it is read.
          ReadAgent(agents[p.fd]);
        } else if (p.fd == listenFd) {
          int c = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          // Connections beyond kMaxControlClients are closed as soon as they are accepted.
          if (c >= 0 && controls.size() >= kMaxControlClients) close(c);
          else if (c >= 0) controls.push_back({c, "", ""});
        } else {
          bool isProbe = false;
          for (int fd : probeFds) isProbe = isProbe || fd == p.fd;
          if (isProbe) {
            ReadDatagrams(p.fd, true, -1);
            continue;
          }
          for (ControlConn& c : controls)
            if (c.fd == p.fd) ServeControl(c);
        }
      }
      // Closed connections are removed only after the pass, so the loop above never erases from
      // controls while it iterates.
      for (auto it = controls.begin(); it != controls.end();) {
        if (it->fd < 0) it = controls.erase(it);
        else ++it;
      }
      std::lock_guard<std::mutex> lock(mu);
      // Runs under mu after every pass, whether or not poll saw any event.
      SendDue();
      FreeIdleAgents();
    }
  }

  Json::Value Control(const Json::Value& req);
  void CloseAll();
};

namespace {

Json::Value Error(const std::string& text) {
  Json::Value v;
  v["ok"] = false;
  v["error"] = text;
  return v;
}

// A string member, or the fallback when it is missing or not a string.
std::string Str(const Json::Value& req, const char* key, const std::string& fallback = std::string()) {
  const Json::Value& v = req[key];
  return v.isString() ? v.asString() : fallback;
}

bool Int(const Json::Value& req, const char* key, int64_t lo, int64_t hi, int64_t& out) {
  const Json::Value& v = req[key];
  if (!v.isIntegral()) return false;
  // Values too big for int64 become INT64_MAX and so fail any upper bound below it.
  int64_t x = v.isInt64() ? v.asInt64() : INT64_MAX;
  if (x < lo || x > hi) return false;
  out = x;
  return true;
}

}  // namespace

Json::Value P2PService::Impl::Control(const Json::Value& req) {
  if (!req.isObject()) return Error("request must be an object");
  std::string cmd = Str(req, "cmd");
  Json::Value ok;
  ok["ok"] = true;
  // The whole command runs under mu, on the caller's thread.
  std::lock_guard<std::mutex> lock(mu);
  if (cmd == "info") {
    ok["ip"] = options.ip;
    ok["port"] = instancePort[0];
    // The second port is reported as 0 when there is no second instance.
    ok["secondPort"] = instanceFd[1] >= 0 ? instancePort[1] : 0;
    ok["probeBase"] = probeBase;
    ok["probeCount"] = Json::UInt(probeFds.size());
    ok["relayPort"] = relayPort;
    return ok;
  }
  if (cmd == "relay") {
    int64_t v;
    if (req.isMember("idleMs")) {
      if (!Int(req, "idleMs", 1, 3600000, v)) return Error("idleMs is 1-3600000");
      agentIdleMs = int(v);
    }
    // Each switch is set only when present and a bool. A bad later key returns an error after
    // earlier keys have already taken effect.
    for (const char* key : {"toClient", "fromClient"}) {
      if (!req.isMember(key)) continue;
      if (!req[key].isBool()) return Error(std::string(key) + " is true or false");
      (std::string(key) == "toClient" ? passToClient : passFromClient) = req[key].asBool();
    }
    return ok;
  }
  if (cmd == "agents") {
    Json::Value list(Json::arrayValue);
    for (const auto& kv : agents) {
      const Agent& a = kv.second;
      Json::Value e;
      e["port"] = a.port;
      e["sole"] = a.sole;
      e["token"] = a.token;
      e["client"] = a.bound ? AddressText(a.client) : "";
      e["other"] = a.hasOther ? AddressText(a.other) : "";
      e["toClient"] = Json::UInt64(a.toClient);
      e["fromClient"] = Json::UInt64(a.fromClient);
      list.append(e);
    }
    ok["agents"] = list;
    return ok;
  }
  if (cmd == "register") {
    std::string serial = Str(req, "serial"), ip = Str(req, "ip");
    int64_t port = 0, inst = 0, age = 0;
    if (serial.empty()) return Error("register needs a serial");
    if (!Int(req, "port", 1, 65535, port)) return Error("register needs a port of 1-65535");
    // Instance 1 is refused when the service runs without a second instance.
    if (req.isMember("instance") && !Int(req, "instance", 0, 1, inst)) return Error("instance is 0 or 1");
    if (inst == 1 && instanceFd[1] < 0) return Error("there is no second instance");
    if (req.isMember("ageSec") && !Int(req, "ageSec", 0, 86400 * 365, age)) return Error("ageSec out of range");
    Device d;
    d.address.sin_family = AF_INET;
    d.address.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, ip.c_str(), &d.address.sin_addr) != 1) return Error("register needs an IPv4 ip");
    if (devices.count(serial) == 0 && devices.size() >= kMaxDevices) return Error("registration table is full");
    d.instance = int(inst);
    // ageSec moves lastSeen back, so an ageSec of kOnlineSeconds or more registers a device that
    // is already offline.
    d.lastSeen = Clock::now() - std::chrono::seconds(age);
    d.info = Str(req, "info");
    // A new record replaces any earlier one for the serial.
    devices[serial] = d;
    return ok;
  }
  if (cmd == "unregister") {
    if (devices.erase(Str(req, "serial")) == 0) return Error("no such device");
    return ok;
  }
  if (cmd == "age") {
    auto it = devices.find(Str(req, "serial"));
    int64_t sec;
    if (it == devices.end()) return Error("no such device");
    if (!Int(req, "sec", 0, 86400 * 365, sec)) return Error("sec out of range");
    // sec makes the device look older than it is; a larger total than kOnlineSeconds makes it
    // offline.
    it->second.lastSeen -= std::chrono::seconds(sec);
    return ok;
  }
  if (cmd == "devices") {
    Json::Value list(Json::arrayValue);
    for (const auto& kv : devices) {
      Json::Value d;
      d["serial"] = kv.first;
      d["address"] = AddressText(kv.second.address);
      d["instance"] = kv.second.instance;
      d["online"] = Online(kv.second);
      d["info"] = kv.second.info;
      list.append(d);
    }
    ok["devices"] = list;
    return ok;
  }
  if (cmd == "log") {
    Json::Value list(Json::arrayValue);
    // A copy of at most kMaxLog entries, oldest first.
    for (const Json::Value& e : log) list.append(e);
    ok["log"] = list;
    return ok;
  }
  if (cmd == "clearLog") {
    log.clear();
    return ok;
  }
  if (cmd == "set") {
    int64_t skew;
    if (req.isMember("skewSec")) {
      // Skew is limited to about ten years either way.
      if (!Int(req, "skewSec", -86400 * 365 * 10LL, 86400 * 365 * 10LL, skew)) return Error("skewSec out of range");
      skewSeconds = skew;
    }
    if (req["clientKey"].isString()) options.clientKey = req["clientKey"].asString();
    if (req["deviceKey"].isString()) options.deviceKey = req["deviceKey"].asString();
    if (req["us"].isString()) us = req["us"].asString();
    if (req["ds"].isString()) ds = req["ds"].asString();
    if (req.isMember("probeReport")) {
      const Json::Value& p = req["probeReport"];
      // At most one port per probe socket. The list replaces the old one as a whole, and an empty
      // list turns the scripted report off.
      if (!p.isArray() || p.size() > probeFds.size()) return Error("probeReport is a list of at most one port a probe port");
      std::vector<int> ports;
      for (const Json::Value& v : p) {
        if (!v.isIntegral() || !v.isInt() || v.asInt() < 0 || v.asInt() > 65535) return Error("probeReport holds ports");
        ports.push_back(v.asInt());
      }
      probeReport = ports;
    }
    return ok;
  }
  if (cmd == "fault") {
    Rule r;
    r.path = Str(req, "path");
    if (r.path.empty()) return Error("fault needs a path");
    int64_t v;
    if (req.isMember("drop")) {
      if (!Int(req, "drop", 1, 1000000, v)) return Error("drop counts from 1");
      r.dropNth = int(v);
    }
    if (req.isMember("status")) {
      if (!Int(req, "status", 100, 999, v)) return Error("status is 100-999");
      r.status = int(v);
      r.reason = Str(req, "reason");
    }
    if (req.isMember("delayMs")) {
      if (!Int(req, "delayMs", 0, 60000, v)) return Error("delayMs is 0-60000");
      r.delayMs = int(v);
    }
    r.silent = req["silent"].isBool() && req["silent"].asBool();
    // Rules are only appended, and RuleFor takes the first match, so a later rule for a path an
    // earlier one already covers has no effect until clearFaults.
    rules.push_back(r);
    return ok;
  }
  if (cmd == "strip") {
    const Json::Value& keys = req["keys"];
    if (!keys.isArray()) return Error("strip needs a list of keys");
    // Keys add to those already stripped; non-string entries are skipped.
    for (const Json::Value& k : keys)
      if (k.isString()) stripKeys.insert(k.asString());
    return ok;
  }
  if (cmd == "silent") {
    // A missing or non-bool "on" turns silence off.
    silentAll = req["on"].isBool() && req["on"].asBool();
    return ok;
  }
  if (cmd == "clearFaults") {
    // Skew, keys, us, ds, probeReport and the relay switches are left as they are.
    rules.clear();
    stripKeys.clear();
    silentAll = false;
    return ok;
  }
  return Error("unknown cmd '" + cmd + "'");
}

void P2PService::Impl::CloseAll() {
  // Used after a failed Start and by Stop. Each descriptor is set to -1 once closed, so a second
  // call does nothing to them.
  for (int& fd : instanceFd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  for (int fd : probeFds) close(fd);
  probeFds.clear();
  if (relayFd >= 0) close(relayFd);
  relayFd = -1;
  for (auto& kv : agents) close(kv.first);
  agents.clear();
  if (controlFd >= 0) close(controlFd);
  controlFd = -1;
  for (ControlConn& c : controls) close(c.fd);
  controls.clear();
  for (int& fd : wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (logFile) fclose(logFile);
  logFile = nullptr;
}

P2PService::P2PService() : d_(new Impl) {}

P2PService::~P2PService() { Stop(); }

bool P2PService::Start(const ServiceOptions& options, std::string* error) {
  if (d_->running) {
    if (error) *error = "already running";
    return false;
  }
  // Checked before the pipe opens, so nothing needs closing on this error.
  if (options.probeCount < 0 || options.probeCount > 64) {
    if (error) *error = "probe count is 0-64";
    return false;
  }
  Impl& d = *d_;
  d.options = options;
  // Closes whatever was opened so far, the wake pipe included.
  auto fail = [&]() {
    d.CloseAll();
    return false;
  };
  if (pipe2(d.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    if (error) *error = "pipe failed";
    return false;
  }
  d.instanceFd[0] = BindUdp(options.ip, options.port, &d.instancePort[0], error);
  if (d.instanceFd[0] < 0) return fail();
  if (options.secondInstance) {
    d.instanceFd[1] = BindUdp(options.ip, options.secondPort, &d.instancePort[1], error);
    if (d.instanceFd[1] < 0) return fail();
  }
  if (options.probeCount > 0) {
    // A run of consecutive ports: the prober derives them from the base and the count.
    for (int attempt = 0; attempt < 50 && d.probeFds.empty(); ++attempt) {
      uint16_t base = options.probeBase;
      if (base == 0) {
        int fd = BindUdp(options.ip, 0, &base, nullptr);
        if (fd < 0) break;
        d.probeFds.push_back(fd);
      } else {
        int fd = BindUdp(options.ip, base, nullptr, error);
        // A fixed base that cannot be bound fails Start with the bind error.
        if (fd < 0) return fail();
        d.probeFds.push_back(fd);
      }
      for (int i = 1; i < options.probeCount; ++i) {
        // A run that would pass 65535 counts as a failed bind.
        int fd = base + i > 65535 ? -1 : BindUdp(options.ip, uint16_t(base + i), nullptr, nullptr);
        if (fd < 0) {
          for (int f : d.probeFds) close(f);
          d.probeFds.clear();
          break;
        }
        d.probeFds.push_back(fd);
      }
      if (!d.probeFds.empty()) d.probeBase = base;
      else if (options.probeBase != 0) break;
    }
    if (d.probeFds.empty()) {
      if (error) *error = "no run of " + std::to_string(options.probeCount) + " free probe ports";
      return fail();
    }
  }
  d.relayFd = BindUdp(options.ip, options.relayPort, &d.relayPort, error);
  if (d.relayFd < 0) return fail();
  // Opened in append mode. If it cannot be opened, entries are kept in memory only.
  if (!options.logFile.empty()) d.logFile = fopen(options.logFile.c_str(), "a");
  // Set before the thread starts, so Loop's first test sees it.
  d.running = true;
  d.thread = std::thread([&d]() { d.Loop(); });
  return true;
}

void P2PService::Stop() {
  if (!d_->running) return;
  d_->running = false;
  char c = 1;
  // A failed write is ignored; poll's 10 ms timeout still lets Loop see running turn false.
  if (write(d_->wake[1], &c, 1) < 0) {
  }
  if (d_->thread.joinable()) d_->thread.join();
  // Closed only after the join, so Loop never polls a closed descriptor.
  d_->CloseAll();
}

uint16_t P2PService::Port() const { return d_->instancePort[0]; }
uint16_t P2PService::SecondPort() const { return d_->instanceFd[1] >= 0 ? d_->instancePort[1] : 0; }
uint16_t P2PService::ProbeBase() const { return d_->probeBase; }
// The number of probe sockets actually bound, 0 when the count was 0.
int P2PService::ProbeCount() const { return int(d_->probeFds.size()); }
uint16_t P2PService::RelayPort() const { return d_->relayPort; }

int P2PService::ListenControlTcp(uint16_t port, std::string* error) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  // SO_REUSEADDR lets a fixed control port be bound again soon after an earlier listener on it was
  // closed.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, d_->options.ip.c_str(), &a.sin_addr);
  socklen_t len = sizeof a;
  // A failed socket call is caught here too, and errno gives the reason.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (error) *error = std::string("control port: ") + strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(d_->mu);
    // A new listener replaces the old one, and connections already accepted stay open.
    if (d_->controlFd >= 0) close(d_->controlFd);
    d_->controlFd = fd;
  }
  char c = 1;
  // The wake byte makes Loop add the new listener at once instead of after the poll timeout.
  if (d_->wake[1] >= 0 && write(d_->wake[1], &c, 1) < 0) {
  }
  return ntohs(a.sin_port);
}

// Runs on the caller's thread and takes mu, so it can be called while the loop runs.
Json::Value P2PService::Control(const Json::Value& request) { return d_->Control(request); }

}  // namespace p2psvc
