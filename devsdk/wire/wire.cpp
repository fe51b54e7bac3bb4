/*
 * Shared wire helpers: JSON text and length-prefixed framing, a frame reader over a growing
 * buffer, socket setup, deadline-bound connect, send and read, environment settings for discovery,
 * and fixed-size text field copies. A frame is a 4-byte big-endian length then the body; a set
 * kDataFrameFlag bit in the length marks a raw data frame instead of JSON. ReadFrame drives
 * FrameReader: it asks Next for a whole frame and only polls and receives when Next needs more
 * bytes, so bytes already buffered are used before waiting. Deadlines are steady-clock
 * milliseconds from NowMs.
 */
#include "wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace qxwire {

// Writes compact JSON with non-ASCII characters as raw UTF-8 bytes rather than escapes.
std::string ToText(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  return Json::writeString(b, v);
}

bool FromText(const char* data, size_t len, Json::Value& out) {
  Json::CharReaderBuilder b;
  b["collectComments"] = false;
  // Caps nesting at kMaxDepth so a deeply nested message cannot exhaust the stack.
  b["stackLimit"] = kMaxDepth;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string errs;
  Json::Value v;
  try {
    // Too deep a nesting throws instead of failing.
    if (!r->parse(data, data + len, &v, &errs) || !v.isObject()) return false;
  } catch (const std::exception&) {
    return false;
  }
  // out is assigned only on success, so a failed parse leaves the caller's value untouched.
  out = std::move(v);
  return true;
}

std::string EncodeFrame(const Json::Value& v) {
  std::string body = ToText(v);
  // The length counts the JSON body only, not the four length bytes.
  uint32_t n = htonl(static_cast<uint32_t>(body.size()));
  std::string out(reinterpret_cast<const char*>(&n), 4);
  out += body;
  return out;
}

std::string DataFrameHead(size_t n) {
  // The flag bit is ORed into the length, so n must stay below that bit to be read back as the
  // same length.
  uint32_t w = htonl(kDataFrameFlag | static_cast<uint32_t>(n));
  return std::string(reinterpret_cast<const char*>(&w), 4);
}

void FrameReader::Feed(const char* data, size_t len) {
  // Taken frames leave the buffer in bulk, not one by one (a stream of data frames
  // would move the rest of the buffer for every frame).
  if (m_pos > 0 && m_pos >= m_buf.size() / 2) {
    // With 10000 bytes buffered and 6000 taken, the 6000 are dropped before appending; with 3000
    // taken, nothing moves yet.
    m_buf.erase(0, m_pos);
    m_pos = 0;
  }
  m_buf.append(data, len);
}

// Returns 2 for a data frame, with data pointing into the buffer; that pointer holds only until
// the next Feed, which may erase or grow the buffer. A JSON frame goes to Next and returns what
// Next does.
int FrameReader::NextAny(Json::Value& out, const char*& data, size_t& len) {
  if (Buffered() < 4) return 0;
  uint32_t n;
  memcpy(&n, m_buf.data() + m_pos, 4);
  n = ntohl(n);
  if (!(n & kDataFrameFlag)) return Next(out);
  n &= ~kDataFrameFlag;
  // An empty data frame or one over kMaxDataFrame is malformed (-1).
  if (n == 0 || n > kMaxDataFrame) return -1;
  if (Buffered() < 4 + size_t(n)) return 0;
  data = m_buf.data() + m_pos + 4;
  len = n;
  m_pos += 4 + size_t(n);
  return 2;
}

int FrameReader::Next(Json::Value& out) {
  if (Buffered() < 4) return 0;
  uint32_t n;
  memcpy(&n, m_buf.data() + m_pos, 4);
  n = ntohl(n);
  // A zero or oversized length is -1 at once, without waiting for a body, so a bogus length cannot
  // make the buffer grow without bound.
  if (n == 0 || n > kMaxFrame) return -1;
  if (Buffered() < 4 + size_t(n)) return 0;
  bool ok = FromText(m_buf.data() + m_pos + 4, n, out);
  // The frame is consumed even when its JSON fails to parse.
  m_pos += 4 + size_t(n);
  return ok ? 1 : -1;
}

// An unset, empty, non-numeric or out-of-range value gives kDefaultSearchPort: "0", "abc" and
// "70000" all fall back.
uint16_t SearchPort() {
  const char* e = getenv("QXSDK_SEARCH_PORT");
  if (e && *e) {
    long v = strtol(e, nullptr, 10);
    if (v > 0 && v < 65536) return static_cast<uint16_t>(v);
  }
  return kDefaultSearchPort;
}

bool UseRealNic() {
  const char* e = getenv("QXSDK_REAL_NIC");
  // Only the exact text "1" turns it on; "true" or "yes" do not.
  return e && strcmp(e, "1") == 0;
}

// Gives the loopback broadcast address without QXSDK_REAL_NIC, and also when getifaddrs fails or
// no IPv4 interface holds localIp.
std::string BroadcastAddressFor(const std::string& localIp) {
  if (!UseRealNic()) return kLoopbackBroadcast;
  std::string result = kLoopbackBroadcast;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return result;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
    auto* a = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
    if (IpOf(*a) != localIp) continue;
    auto* m = reinterpret_cast<sockaddr_in*>(i->ifa_netmask);
    sockaddr_in b{};
    b.sin_family = AF_INET;
    b.sin_addr.s_addr = a->sin_addr.s_addr | ~m->sin_addr.s_addr;
    result = IpOf(b);
    break;
  }
  freeifaddrs(list);
  return result;
}

bool ToSockaddr(const std::string& ip, uint16_t port, sockaddr_in& out) {
  memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  // false for any text that is not a dotted IPv4 address; out is zeroed first either way.
  return inet_pton(AF_INET, ip.c_str(), &out.sin_addr) == 1;
}

std::string IpOf(const sockaddr_in& a) {
  char buf[INET_ADDRSTRLEN] = {0};
  inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
  return buf;
}

bool IsValidV4(const std::string& ip) {
  in_addr a;
  return inet_pton(AF_INET, ip.c_str(), &a) == 1;
}

bool IsLoopbackV4(const std::string& ip) {
  in_addr a;
  if (inet_pton(AF_INET, ip.c_str(), &a) != 1) return false;
  return (ntohl(a.s_addr) >> 24) == 127;
}

std::string MacLower(const std::string& mac) {
  std::string s = mac;
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool SetNonBlocking(int fd) {
  int f = fcntl(fd, F_GETFL, 0);
  return f >= 0 && fcntl(fd, F_SETFL, f | O_NONBLOCK) == 0;
}

void SetBigBuffers(int fd) {
  // Asks for 4 MiB each way; failures are ignored, so the socket keeps whatever size the system
  // grants.
  int size = 4 * 1024 * 1024;
  // Root may exceed rmem_max; others get what the system allows.
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

// An empty bindIp binds every interface. On failure errno is saved across close so the caller sees
// the error of the failing call.
int UdpSocket(const std::string& bindIp, uint16_t port, bool reuse, bool broadcast) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (broadcast) setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  sockaddr_in a;
  if (!ToSockaddr(bindIp.empty() ? "0.0.0.0" : bindIp, port, a) ||
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int TcpListen(const std::string& ip, uint16_t port, std::string& error) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a;
  if (!ToSockaddr(ip, port, a) || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(fd, 128) != 0) {
    // error names the address and the system reason, and the descriptor is closed.
    error = "cannot listen on " + ip + ":" + std::to_string(port) + ": " + strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t LocalPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // 0 when the address cannot be read.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// The file must hold one JSON object; a top-level array or scalar is reported as not a JSON
// object.
bool ReadJsonFile(const std::string& path, Json::Value& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  if (!FromText(text.data(), text.size(), out)) {
    error = path + " is not a JSON object";
    return false;
  }
  return true;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Clamps to 0 once the deadline has passed, so poll returns at once, and to 2^30 so the int cannot
// overflow.
static int RemainingMs(int64_t deadline) {
  int64_t r = deadline - NowMs();
  return r < 0 ? 0 : static_cast<int>(std::min<int64_t>(r, 1 << 30));
}

// Returns -1 with errOut set: EINVAL for an unparsable ip, ETIMEDOUT when poll times out,
// otherwise the socket's own error.
int ConnectTcp(const std::string& ip, uint16_t port, int timeoutMs, int& errOut) {
  errOut = 0;
  sockaddr_in a;
  if (!ToSockaddr(ip, port, a)) {
    errOut = EINVAL;
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    errOut = errno;
    return -1;
  }
  SetNonBlocking(fd);
  int rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (rc != 0 && errno != EINPROGRESS) {
    errOut = errno;
    close(fd);
    return -1;
  }
  if (rc != 0) {
    pollfd p{fd, POLLOUT, 0};
    rc = poll(&p, 1, timeoutMs);
    int soerr = 0;
    socklen_t len = sizeof soerr;
    if (rc <= 0) {
      errOut = rc == 0 ? ETIMEDOUT : errno;
      close(fd);
      return -1;
    }
    // Writability alone does not mean connected; SO_ERROR tells a refused or unreachable connect
    // apart.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
    if (soerr != 0) {
      errOut = soerr;
      close(fd);
      return -1;
    }
  }
  // The socket stays non-blocking, so callers must poll around reads and writes as SendAll and
  // ReadFrame do; TCP_NODELAY sends small frames without waiting.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, 1 /* TCP_NODELAY */, &one, sizeof one);
  return fd;
}

// MSG_NOSIGNAL makes a closed peer fail the send instead of raising SIGPIPE. On false, when the
// deadline passes or send fails, an unknown part of data may already have gone out.
bool SendAll(int fd, const std::string& data, int64_t deadlineMs) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n > 0) {
      off += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      int rc = poll(&p, 1, RemainingMs(deadlineMs));
      if (rc <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool ReadFrame(int fd, FrameReader& reader, Json::Value& out, int64_t deadlineMs, bool& timedOut,
               bool* malformed) {
  // On false, timedOut marks a passed deadline, *malformed (when asked for) a bad frame, and
  // neither a closed or failed socket.
  timedOut = false;
  if (malformed) *malformed = false;
  for (;;) {
    int r = reader.Next(out);
    if (r == 1) return true;
    if (r < 0) {
      if (malformed) *malformed = true;
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    int rc = poll(&p, 1, RemainingMs(deadlineMs));
    if (rc == 0) {
      timedOut = true;
      return false;
    }
    if (rc < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // At most 16 KiB per wakeup; the loop asks Next again before polling once more.
    char buf[16384];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      reader.Feed(buf, size_t(n));
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return false;  // closed or failed
  }
}

// Truncates to size - 1 bytes and zero-fills the rest, so dst always ends in a zero byte: "abcdef"
// into 4 bytes gives "abc".
void CopyText(char* dst, size_t size, const std::string& src) {
  if (!dst || size == 0) return;
  memset(dst, 0, size);
  memcpy(dst, src.data(), std::min(src.size(), size - 1));
}

// Refuses instead of truncating: src must fit with its terminator and hold no zero byte, and dst
// is left unchanged on false. "abc" fits 4 bytes, "abcd" does not.
bool FitText(char* dst, size_t size, const std::string& src) {
  if (src.size() >= size || src.find('\0') != std::string::npos) return false;
  memcpy(dst, src.data(), src.size());
  memset(dst + src.size(), 0, size - src.size());
  return true;
}

// Fails when the field has no zero byte within size, that is when it is completely filled.
bool TextOut(const char* src, size_t size, Json::Value& out) {
  size_t n = strnlen(src, size);
  if (n == size) return false;
  out = std::string(src, n);
  return true;
}

// Like TextOut but never fails: a field with no zero byte gives all size bytes.
std::string FieldText(const char* src, size_t size) {
  size_t n = 0;
  while (n < size && src[n]) ++n;
  return std::string(src, n);
}

}  // namespace qxwire
