/*
 * Reads and writes the text datagrams of the P2P service. ParseMessage splits a start line, CR LF
 * header lines and a Content-Length body into a Message, picking out CSeq and the X-WSSE token on
 * the way. PackRequest and PackResponse write the reverse through one shared header tail. XML
 * bodies are flat lists of child-element name and value pairs: they are read with tinyxml2 and
 * written by plain concatenation. The helpers compute the WSSE SHA-1 digest, turn ISO times into
 * epoch seconds, answer STUN binding requests in plain or bit-inverted form, and turn inverted
 * IPv4 address lists back into plain ones.
 */
#include "codec.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <strings.h>
#include <tinyxml2.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace p2psvc {

namespace {

// The STUN magic cookie, read big-endian from bytes 4 to 7 of a STUN header; its bitwise
// complement marks a datagram whose bytes are all inverted.
constexpr uint32_t kCookie = 0x2112A442;

bool IEquals(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A decimal int that fills the whole text (an optional sign, digits, nothing else).
bool ParseInt(const std::string& text, long long lo, long long hi, long long& out) {
  // Twenty characters hold any long long with its sign, so longer text is refused before strtoll
  // runs. errno catches overflow, and the end pointer must reach the terminator, so "12a" or " 12"
  // fails.
  if (text.empty() || text.size() > 20) return false;
  char* end = nullptr;
  errno = 0;
  long long v = strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Reads Key="value" pairs of an X-WSSE value; keys without regard to case.
void ParseWsse(const std::string& value, Message& m) {
  // i walks from pair to pair. With `UsernameToken Username="u", Nonce="n"` the first '=' belongs
  // to Username, and the last blank or comma before it marks where the key begins.
  size_t i = 0;
  while (i < value.size()) {
    size_t eq = value.find('=', i);
    if (eq == std::string::npos) break;
    size_t keyStart = value.find_last_of(" ,", eq);
    // The key never reaches back before i, so a comma or blank inside an earlier quoted value
    // cannot become part of this key.
    keyStart = keyStart == std::string::npos || keyStart < i ? i : keyStart + 1;
    std::string key = value.substr(keyStart, eq - keyStart);
    std::string v;
    size_t next;
    if (eq + 1 < value.size() && value[eq + 1] == '"') {
      size_t close = value.find('"', eq + 2);
      // An opening quote with no closing quote ends the scan, and keys read before it are kept.
      if (close == std::string::npos) break;
      v = value.substr(eq + 2, close - eq - 2);
      next = close + 1;
    } else {
      size_t stop = value.find_first_of(" ,", eq + 1);
      if (stop == std::string::npos) stop = value.size();
      v = value.substr(eq + 1, stop - eq - 1);
      next = stop;
    }
    // Keys that are not listed here are skipped. A repeated key overwrites the earlier one.
    if (IEquals(key, "Username")) m.user = v;
    else if (IEquals(key, "PasswordDigest")) m.digest = v;
    else if (IEquals(key, "Nonce")) m.nonce = v;
    else if (IEquals(key, "Created")) m.created = v;
    i = next;
  }
  // Set even when no key was recognised, so a bare X-WSSE header still counts as carrying a token.
  m.wsse = true;
}

// Big-endian, high byte first, as STUN fields are written.
void Put16(std::string& out, uint16_t v) {
  out += char(v >> 8);
  out += char(v & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, uint16_t(v >> 16));
  Put16(out, uint16_t(v & 0xFFFF));
}

// Days since 1970-01-01 for a proleptic Gregorian date, counting from March so that leap days fall
// at the end of a year. Worked case 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe
// 135080, and 4*146097+135080-719468 gives 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

}  // namespace

std::string Message::Header(const std::string& name) const {
  for (const auto& h : headers)
    if (IEquals(h.first, name.c_str())) return h.second;
  return std::string();
}

bool ParseMessage(const char* data, size_t len, Message& m, std::string* why) {
  auto fail = [why](const char* text) {
    if (why) *why = text;
    return false;
  };
  // Cleared first, so on failure m holds only the fields read before the failing point.
  m = Message();
  if (!data || len == 0) return fail("empty datagram");
  if (len > kMaxDatagram) return fail("datagram too long");
  std::string text(data, len);
  size_t pos = 0;
  size_t eol = text.find("\r\n");
  if (eol == std::string::npos) return fail("start line without CR LF");
  std::string start = text.substr(0, eol);
  size_t b1 = start.find(' ');
  // The start line must hold at least two blanks. Everything after the second blank is the reason
  // for a response; for a request the protocol word there is not checked.
  size_t b2 = b1 == std::string::npos ? b1 : start.find(' ', b1 + 1);
  if (b2 == std::string::npos) return fail("start line without two blanks");
  std::string w1 = start.substr(0, b1), w2 = start.substr(b1 + 1, b2 - b1 - 1);
  // A start line that begins with "HTTP/" marks a response, and its second word must be a status
  // from 100 to 999.
  if (w1.compare(0, 5, "HTTP/") == 0) {
    long long status;
    if (!ParseInt(w2, 100, 999, status)) return fail("bad status code");
    m.response = true;
    m.status = int(status);
    m.reason = start.substr(b2 + 1);
  } else {
    if (w1.empty() || w2.empty()) return fail("empty method or path");
    m.method = w1;
    m.path = w2;
  }
  pos = eol + 2;
  long long contentLength = 0;
  for (;;) {
    eol = text.find("\r\n", pos);
    if (eol == std::string::npos) return fail("header line without CR LF");
    // An empty line ends the headers, and the body starts right after its CR LF.
    if (eol == pos) {
      pos += 2;
      break;
    }
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 2;
    size_t colon = line.find(':');
    // A header line without a colon is skipped instead of failing the message.
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    std::string value = line.substr(v);
    m.headers.emplace_back(name, value);
    if (IEquals(name, "CSeq")) {
      long long c;
      if (!ParseInt(value, INT32_MIN, INT32_MAX, c)) return fail("bad CSeq");
      m.hasCSeq = true;
      m.cseq = int32_t(c);
    } else if (IEquals(name, "Content-Length")) {
      // A Content-Length above kMaxDatagram is refused, so the cast to size_t below stays in
      // range.
      if (!ParseInt(value, 0, static_cast<long long>(kMaxDatagram), contentLength)) return fail("bad Content-Length");
    } else if (IEquals(name, "X-WSSE")) {
      ParseWsse(value, m);
    }
  }
  // Without Content-Length the body is empty. Bytes after the announced length are ignored.
  if (text.size() - pos < size_t(contentLength)) return fail("body shorter than Content-Length");
  m.body = text.substr(pos, size_t(contentLength));
  return true;
}

// CSeq comes first, then Content-Type and Content-Length, which are written only with a body
// unless alwaysLength is set. The empty line always ends the headers.
static std::string Tail(bool hasCSeq, int32_t cseq, const std::string& body, bool alwaysLength) {
  std::string out;
  if (hasCSeq) out += "CSeq: " + std::to_string(cseq) + "\r\n";
  if (!body.empty()) out += "Content-Type: \r\n";
  if (!body.empty() || alwaysLength) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

std::string PackRequest(const std::string& method, const std::string& path, bool hasCSeq, int32_t cseq,
                        const std::string& body) {
  // A request always carries the HTTP/1.1 protocol word, and its Content-Length is left out when
  // the body is empty.
  return method + " " + path + " HTTP/1.1\r\n" + Tail(hasCSeq, cseq, body, false);
}

std::string PackResponse(int status, const std::string& reason, bool hasCSeq, int32_t cseq,
                         const std::vector<std::pair<std::string, std::string>>& extraHeaders,
                         const std::string& body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  // Extra headers go before CSeq in the order given.
  for (const auto& h : extraHeaders) out += h.first + ": " + h.second + "\r\n";
  return out + Tail(hasCSeq, cseq, body, false);
}

bool ParseBody(const std::string& text, Body& out) {
  out.clear();
  tinyxml2::XMLDocument doc;
  if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return false;
  const tinyxml2::XMLElement* root = doc.RootElement();
  // Only the root element's direct children are collected. A child with no text yields "", and
  // attributes are not read.
  if (!root || strcmp(root->Name(), "body") != 0) return false;
  for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const char* v = e->GetText();
    out.emplace_back(e->Name(), v ? v : "");
  }
  return true;
}

std::string BuildBody(const Body& body) {
  std::string out = "<body>";
  // Names and values are written verbatim between the tags.
  for (const auto& kv : body) out += "<" + kv.first + ">" + kv.second + "</" + kv.first + ">";
  return out + "</body>";
}

// The pointer refers into body and holds only until body is changed. The first pair with that key
// is the one returned.
const std::string* BodyValue(const Body& body, const std::string& key) {
  for (const auto& kv : body)
    if (kv.first == key) return &kv.second;
  return nullptr;
}

// Only the first pair with that key is replaced; a missing key is appended at the end.
void SetBodyValue(Body& body, const std::string& key, const std::string& value) {
  for (auto& kv : body) {
    if (kv.first == key) {
      kv.second = value;
      return;
    }
  }
  body.emplace_back(key, value);
}

// Unlike SetBodyValue, every pair with that key is removed.
void EraseBodyKey(Body& body, const std::string& key) {
  for (auto it = body.begin(); it != body.end();) {
    if (it->first == key) it = body.erase(it);
    else ++it;
  }
}

std::string WsseDigest(const std::string& nonce, const std::string& created, const std::string& prefix,
                       const std::string& user, const std::string& key) {
  std::string s = prefix.empty() ? key : prefix + ":" + user + ":" + key;
  // S is cut first and the joined text is cut again, so a long nonce and created can crowd S out
  // of the hashed bytes altogether.
  if (s.size() > 255) s.resize(255);
  std::string all = nonce + created + s;
  if (all.size() > 255) all.resize(255);
  unsigned char sha[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(all.data()), all.size(), sha);
  unsigned char b64[64];
  // A 20-byte hash encodes to 28 Base64 characters plus a terminator, which fits well inside the
  // 64-byte buffer.
  int n = EVP_EncodeBlock(b64, sha, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(b64), size_t(n));
}

std::string FormatIsoUtc(int64_t t) {
  time_t tt = time_t(t);
  struct tm tm;
  gmtime_r(&tt, &tm);
  char buf[40];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

bool ParseIso(const std::string& text, int64_t& t) {
  int y, mo, d, h, mi, s, n = 0;
  // %n records how many characters the six fields used. It must be 19, the length of
  // "YYYY-MM-DDThh:mm:ss", and whatever follows is read as the zone.
  if (sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &n) != 6 || n != 19) return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || y < 1970 || y > 9999) return false;
  // Seconds are taken as UTC first. The zone below then moves them, so "1970-01-01T02:00:00+02:00"
  // becomes 7200 - 7200 = 0.
  int64_t v = DaysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + s;
  std::string zone = text.substr(19);
  if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':' && isdigit(zone[1]) &&
      isdigit(zone[2]) && isdigit(zone[4]) && isdigit(zone[5])) {
    int off = ((zone[1] - '0') * 10 + (zone[2] - '0')) * 3600 + ((zone[4] - '0') * 10 + (zone[5] - '0')) * 60;
    v += zone[0] == '+' ? -off : off;
  } else if (!zone.empty() && zone != "Z") {
    return false;
  }
  t = v;
  return true;
}

bool IsStun(const uint8_t* data, size_t len, bool& inverted) {
  // Twenty bytes is the fixed STUN header, so shorter datagrams never count as STUN.
  if (!data || len < 20) return false;
  uint32_t c = uint32_t(data[4]) << 24 | uint32_t(data[5]) << 16 | uint32_t(data[6]) << 8 | data[7];
  if (c == kCookie) {
    inverted = false;
    return true;
  }
  if (c == ~kCookie) {
    inverted = true;
    return true;
  }
  return false;
}

std::string StunBindingAnswer(const uint8_t* data, size_t len, bool inverted, const sockaddr_in& observed) {
  if (!data || len < 20 || len > kMaxDatagram) return std::string();
  std::string req(reinterpret_cast<const char*>(data), len);
  // An inverted request is turned back first, so the checks and the echoed transaction id read
  // plain bytes.
  if (inverted)
    for (char& c : req) c = char(~c);
  uint16_t type = uint16_t(uint8_t(req[0]) << 8 | uint8_t(req[1]));
  uint16_t length = uint16_t(uint8_t(req[2]) << 8 | uint8_t(req[3]));
  // The request must be a binding request (type 1) whose length field covers exactly the bytes
  // after the header and is a multiple of 4.
  if (type != 0x0001 || size_t(length) + 20 != len || (length & 3) != 0) return std::string();
  uint32_t ip = ntohl(observed.sin_addr.s_addr);
  uint16_t port = ntohs(observed.sin_port);
  std::string attrs;
  Put16(attrs, 0x0001);  // MAPPED-ADDRESS
  Put16(attrs, 8);
  // Family 1 is IPv4. Each attribute takes 4 bytes of type and length plus 8 of value, so attrs
  // ends up 24 bytes long.
  Put16(attrs, 0x0001);
  Put16(attrs, port);
  Put32(attrs, ip);
  Put16(attrs, 0x0020);  // XOR-MAPPED-ADDRESS
  Put16(attrs, 8);
  Put16(attrs, 0x0001);
  // XOR-MAPPED-ADDRESS scrambles the port with the top 16 bits of the cookie and the address with
  // the whole cookie.
  Put16(attrs, uint16_t(port ^ (kCookie >> 16)));
  Put32(attrs, ip ^ kCookie);
  std::string out;
  // 0x0101 is the binding success type.
  Put16(out, 0x0101);
  Put16(out, uint16_t(attrs.size()));
  out += req.substr(4, 16);  // cookie and transaction id
  out += attrs;
  if (inverted)
    for (char& c : out) c = char(~c);
  return out;
}

std::string DecodeAddressList(const std::string& value) {
  size_t colon = value.rfind(':');
  std::string list = colon == std::string::npos ? value : value.substr(0, colon);
  std::string rest = colon == std::string::npos ? std::string() : value.substr(colon);
  std::string out;
  size_t start = 0;
  // The loop uses <= so an empty list and a trailing comma still yield an empty last piece and
  // keep their commas.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string piece = list.substr(start, comma - start);
    in_addr a;
    if (inet_pton(AF_INET, piece.c_str(), &a) == 1) {
      a.s_addr = ~a.s_addr;
      char buf[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &a, buf, sizeof buf);
      piece = buf;
    }
    // start > 0 keeps the separator even when the pieces before were empty, so "a,,b" keeps both
    // commas.
    if (!out.empty() || start > 0) out += ",";
    out += piece;
    start = comma + 1;
  }
  return out + rest;
}

std::string AddressText(const sockaddr_in& a) {
  char buf[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
  return std::string(buf) + ":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace p2psvc
