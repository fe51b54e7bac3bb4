/*
 * Converts P2P messages between the fixed-size fields of P2PServerMessage and HTTP-like datagram
 * text, and signs requests with a WSSE UsernameToken. packMessage renders a start line, headers
 * and an optional body into the caller's buffer, and parseMessage does the reverse with
 * case-insensitive header names and truncating copies. requestToMessage and responseToMessage fill
 * a message from higher-level request and response objects, storing the XML body in a
 * caller-supplied string. The file also holds ISO time formatting and parsing, the process-wide
 * method-prefix switch, a sequence counter and random ids.
 */
#include "P2PSDK/P2PServerMessage.h"

#include "Infra3/Log.h"
#include "Infra3/Time.h"
#include "P2PSDK/P2PBody.h"
#include "Utils/Sha1.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <strings.h>

namespace Vantor {
namespace Qel {

// Leads the signing secret unless the user is a domain user.
const char kP2PPrefixWord[] = "QxP2P";

namespace {
// Process-wide: every message packed after setMethodPrefix uses the QXGET and QXPOST words when
// this is nonzero.
std::atomic<int> g_methodPrefix{0};
std::atomic<int32_t> g_sequence{0};

// Copies at most N-1 bytes of src (up to len) and terminates.
template <size_t N>
void copyField(char (&dst)[N], const char* src, size_t len)
{
    // For N = 33 and a 40-byte source, 32 bytes are copied and then terminated.
    if (len > N - 1)
        len = N - 1;
    memcpy(dst, src, len);
    dst[len] = '\0';
}

template <size_t N>
void copyField(char (&dst)[N], const char* src)
{
    // A null source yields an empty field.
    copyField(dst, src, src ? strnlen(src, N - 1) : 0);
}

template <size_t N>
std::string fieldText(const char (&f)[N])
{
    // Bounded by N, so an unterminated field never reads past its array.
    return std::string(f, strnlen(f, N));
}

// Decimal value as atoi reads it, kept within int; overflow reported through ok.
long long readDecimal(const char* text, bool* fits = nullptr)
{
    errno = 0;
    char* end = nullptr;
    // Reads like atoi: "abc" gives 0 and still fits, while "3000000000" clamps to INT_MAX with
    // fits false.
    long long v = strtoll(text, &end, 10);
    const bool inRange = errno != ERANGE && v >= INT_MIN && v <= INT_MAX;
    if (fits)
        *fits = inRange;
    if (!inRange)
        v = v < 0 ? INT_MIN : INT_MAX;
    return v;
}

void appendf(std::string& out, const char* fmt, ...) QEL_PRINTF(2, 3);
void appendf(std::string& out, const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf returns the full would-be length, so a longer expansion is cut to 1023 bytes and
    // an error (n < 0) appends nothing.
    const int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0)
        out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

void appendCommonHeaders(std::string& out, const P2PServerMessage& m)
{
    // Empty optional fields are left out, but CSeq is always written, even 0.
    if (m.host[0])
        appendf(out, "Host: %s\r\n", fieldText(m.host).c_str());
    if (m.vmpv[0])
        appendf(out, "X-VMPV: %s\r\n", fieldText(m.vmpv).c_str());
    if (m.date[0])
        appendf(out, "Date: %s\r\n", fieldText(m.date).c_str());
    appendf(out, "CSeq: %d\r\n", m.cseq);
}

// "GET" and "QXGET" and every leading part of them.
bool isGetMethod(const char* word)
{
    // A prefix test: "GE", "QX" and even an empty word count as GET, and any other word makes
    // parseMessage use POST.
    const size_t n = strlen(word);
    return strncmp(word, "GET", n) == 0 || strncmp(word, "QXGET", n) == 0;
}
} // namespace

// Zeroes every field, including the body pointer and lengths.
void P2PServerMessage::clear() { memset(static_cast<void*>(this), 0, sizeof *this); }

int packMessage(const P2PServerMessage& m, char* buf, int size)
{
    if (!buf || size <= 0)
        return -1;
    // The buffer is zeroed even when packing then fails.
    memset(buf, 0, static_cast<size_t>(size));
    // A negative length, or a length without its bytes, cannot be packed.
    if (m.contentLength < 0 || (m.contentLength > 0 && !m.body))
        return -1;

    std::string head;
    if (m.kind == P2P_MSG_RESPONSE) {
        appendf(head, "HTTP/1.1 %d %s\r\n", m.status, fieldText(m.reason).c_str());
        appendCommonHeaders(head, m);
        if (m.authenticate) {
            head += "WWW-Authenticate: WSSE realm=\"velmor\", profile=\"UsernameToken\"\r\n";
            // An answer without Date takes it from created.
            if (!m.date[0])
                appendf(head, "Date: %s\r\n", fieldText(m.created).c_str());
        }
    } else {
        // The switch is read on each pack, so flipping it changes later messages only.
        const bool on = g_methodPrefix.load() != 0;
        const char* word = m.kind == P2P_MSG_GET ? (on ? "QXGET" : "GET") : (on ? "QXPOST" : "POST");
        appendf(head, "%s %s HTTP/1.1\r\n", word, fieldText(m.uri).c_str());
        appendCommonHeaders(head, m);
        if (m.authenticate) {
            appendf(head,
                    "Authorization: WSSE profile=\"UsernameToken\"\r\nX-WSSE: UsernameToken Username=\"%s\", "
                    "PasswordDigest=\"%s\", Nonce=\"%s\", Created=\"%s\"\r\n",
                    fieldText(m.username).c_str(), fieldText(m.passwordDigest).c_str(), fieldText(m.nonce).c_str(),
                    fieldText(m.created).c_str());
        }
    }
    if (m.contentLength > 0)
        appendf(head, "Content-Type: %s\r\n", fieldText(m.contentType).c_str());
    // Every POST names its length, also 0; a GET and an answer only when they carry a body.
    if (m.contentLength > 0 || m.kind == P2P_MSG_POST)
        appendf(head, "Content-Length: %d\r\n", m.contentLength);
    head += "\r\n";

    // A message filling exactly size bytes is accepted, and any longer one returns -1 with nothing
    // copied.
    const size_t total = head.size() + static_cast<size_t>(m.contentLength);
    if (total > static_cast<size_t>(size))
        return -1;
    memcpy(buf, head.data(), head.size());
    if (m.contentLength > 0)
        memcpy(buf + head.size(), m.body, static_cast<size_t>(m.contentLength));
    return static_cast<int>(total);
}

int parseMessage(P2PServerMessage& m, const char* data, int len)
{
    m.clear();
    if (!data || len <= 0)
        return -1;
    const char* const end = data + len;
    const char* p = data;
    bool first = true;
    for (;;) {
        const char* eol = nullptr;
        // Every line must end in CRLF, so text without the blank line ending the headers returns
        // -1.
        for (const char* q = p; q + 1 < end; ++q) {
            if (q[0] == '\r' && q[1] == '\n') {
                eol = q;
                break;
            }
        }
        if (!eol)
            return -1;
        const char* next = eol + 2;
        if (first) {
            first = false;
            // The start line splits at its first two spaces: "HTTP/1.1 200 OK" gives status 200
            // and reason "OK", and "GET /x HTTP/1.1" gives uri "/x".
            const char* b1 = static_cast<const char*>(memchr(p, ' ', static_cast<size_t>(eol - p)));
            if (!b1)
                return -1;
            const char* w2 = b1 + 1;
            const char* b2 = static_cast<const char*>(memchr(w2, ' ', static_cast<size_t>(eol - w2)));
            if (!b2)
                return -1;
            char word1[33];
            char word2[1025];
            copyField(word1, p, static_cast<size_t>(b1 - p));
            copyField(word2, w2, static_cast<size_t>(b2 - w2));
            // Any first word starting with "HTTP" makes an answer.
            if (strncmp(word1, "HTTP", 4) == 0) {
                m.kind = P2P_MSG_RESPONSE;
                m.status = static_cast<int>(readDecimal(word2));
                copyField(m.reason, b2 + 1, static_cast<size_t>(eol - (b2 + 1)));
            } else {
                m.kind = isGetMethod(word1) ? P2P_MSG_GET : P2P_MSG_POST;
                copyField(m.uri, word2);
            }
        } else if (eol == p) {
            // headerLength counts through the blank line, so the body starts right after it.
            m.headerLength = static_cast<int>(next - data);
            m.body = next;
            break;
        } else {
            const char* colon = static_cast<const char*>(memchr(p, ':', static_cast<size_t>(eol - p)));
            if (colon) {
                char name[33];
                char value[1025];
                copyField(name, p, static_cast<size_t>(colon - p));
                // The value starts two characters after the colon, but never past its line.
                const char* v = colon + 2 <= eol ? colon + 2 : eol;
                copyField(value, v, static_cast<size_t>(eol - v));
                if (strcasecmp(name, "Content-type") == 0) {
                    copyField(m.contentType, value);
                } else if (strcasecmp(name, "Content-length") == 0) {
                    bool fits = true;
                    const long long n = readDecimal(value, &fits);
                    // A negative or overflowing length rejects the whole message.
                    if (!fits || n < 0)
                        return -1;
                    m.contentLength = static_cast<int>(n);
                } else if (strcasecmp(name, "Host") == 0) {
                    copyField(m.host, value);
                } else if (strcasecmp(name, "X-VMPV") == 0) {
                    copyField(m.vmpv, value);
                } else if (strcasecmp(name, "CSeq") == 0) {
                    m.cseq = static_cast<int32_t>(readDecimal(value));
                } else if (strcasecmp(name, "X-WSSE") == 0) {
                    // Marked authenticated even when the WSSE words cannot be parsed, since
                    // parseWsseHeader's result is ignored.
                    m.authenticate = 1;
                    parseWsseHeader(value, m);
                } else if (strcasecmp(name, "Date") == 0) {
                    copyField(m.date, value);
                }
            }
        }
        p = next;
    }
    // -2 means the body is incomplete; otherwise the message length is returned and trailing bytes
    // are ignored.
    if (end - m.body < m.contentLength)
        return -2;
    return m.headerLength + m.contentLength;
}

int parseWsseHeader(const char* value, P2PServerMessage& m)
{
    if (!value)
        return -1;
    // Exactly the first five words count, for example UsernameToken, Username="u",,
    // PasswordDigest="d",, Nonce="n",, Created="c".
    char words[5][64];
    int count = 0;
    const char* p = value;
    while (count < 5) {
        while (*p && isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (!*p)
            break;
        const char* start = p;
        while (*p && !isspace(static_cast<unsigned char>(*p)))
            ++p;
        // A longer word keeps its first 63 characters; the rest is not a word of its own.
        copyField(words[count], start, static_cast<size_t>(p - start));
        ++count;
    }
    // Fewer than five words return -1 with no field set.
    if (count < 5)
        return -1;
    for (auto& word : words) {
        // Quotes and commas after the first character become spaces, so Username="u", scans as key
        // "Username=" and value "u".
        for (char* c = word + 1; *c; ++c) {
            if (*c == '"' || *c == ',')
                *c = ' ';
        }
        char key[64];
        char val[64] = "";
        if (sscanf(word, "%63s %63s", key, val) < 1)
            continue;
        if (strcasecmp(key, "Username=") == 0)
            copyField(m.username, val);
        else if (strcasecmp(key, "PasswordDigest=") == 0)
            copyField(m.passwordDigest, val);
        else if (strcasecmp(key, "Nonce=") == 0)
            copyField(m.nonce, val);
        else if (strcasecmp(key, "Created=") == 0)
            copyField(m.created, val);
    }
    return 0;
}

void signUsernameToken(P2PServerMessage& m, const char* key)
{
    char secret[256];
    const std::string k = key ? key : "";
    // Prefix "QxP2P", user "u" and key "k" give secret "QxP2P:u:k"; without a prefix the secret is
    // the key alone.
    if (m.prefix[0])
        snprintf(secret, sizeof secret, "%s:%s:%s", fieldText(m.prefix).c_str(), fieldText(m.username).c_str(),
                 k.c_str());
    else
        snprintf(secret, sizeof secret, "%s", k.c_str());
    char text[256];
    // The digest input is nonce, then created, then secret, cut at 255 bytes.
    snprintf(text, sizeof text, "%s%s%s", fieldText(m.nonce).c_str(), fieldText(m.created).c_str(), secret);
    uint8_t digest[Utils::Sha1HashSize];
    Utils::CSha1 sha;
    sha.update(text, strlen(text));
    sha.final(digest, sizeof digest);
    char b64[32];
    // The 20-byte SHA-1 digest encodes to 28 characters plus a terminator, which fits in 32.
    base64Encode(digest, sizeof digest, b64);
    copyField(m.passwordDigest, b64);
}

void requestToMessage(const P2PRequest& req, P2PServerMessage& m, std::string& bodyText, int offsetSeconds)
{
    m.clear();
    m.kind = req.method;
    copyField(m.uri, req.path.c_str());
    m.cseq = req.CSeq;
    if (req.authenticate) {
        m.authenticate = 1;
        // A domain user ("dom\user") signs with the key alone.
        copyField(m.prefix, req.user.find('\\') == std::string::npos ? kP2PPrefixWord : "");
        copyField(m.username, req.user.c_str());
        // The nonce is the decimal text of a random id, which may be negative.
        snprintf(m.nonce, sizeof m.nonce, "%d", makeRandomId());
        // The time moves back by offsetSeconds, the offset learnt from a server Date.
        formatIsoTime(m.created, sizeof m.created, Infra::getCalendarSeconds() - offsetSeconds);
        signUsernameToken(m, req.key.c_str());
    }
    if (!req.body.empty()) {
        buildXmlBody(req.body, bodyText);
        // m.body points into bodyText, so bodyText must outlive the packMessage call.
        m.body = bodyText.data();
        m.contentLength = bodyText.size() > INT_MAX ? INT_MAX : static_cast<int>(bodyText.size());
    }
}

void responseToMessage(const P2PResponse& resp, P2PServerMessage& m, std::string& bodyText)
{
    m.clear();
    m.kind = P2P_MSG_RESPONSE;
    m.status = resp.status;
    copyField(m.reason, resp.reason.c_str());
    m.cseq = resp.CSeq;
    if (!resp.body.empty()) {
        buildXmlBody(resp.body, bodyText);
        m.body = bodyText.data();
        m.contentLength = bodyText.size() > INT_MAX ? INT_MAX : static_cast<int>(bodyText.size());
    }
}

void formatIsoTime(char* out, int size, int64_t t)
{
    if (!out || size <= 0)
        return;
    out[0] = '\0';
    const time_t tt = static_cast<time_t>(t);
    tm local;
    // On failure out stays empty.
    if (!localtime_r(&tt, &local))
        return;
    char stamp[64];
    if (strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        return;
    // The zone in force at t itself, so the text names the same instant across a
    // daylight-saving change.
    const int64_t offset = local.tm_gmtoff;
    if (offset == 0) {
        snprintf(out, static_cast<size_t>(size), "%sZ", stamp);
    } else {
        const int64_t a = offset < 0 ? -offset : offset;
        snprintf(out, static_cast<size_t>(size), "%s%c%02d:%02d", stamp, offset < 0 ? '-' : '+',
                 static_cast<int>(a / 3600), static_cast<int>(a % 3600 / 60));
    }
}

int64_t parseIsoTime(const char* text)
{
    // The stamp alone is 19 characters, so a zone marker is required; a bare stamp returns 0.
    if (!text || strlen(text) < 20)
        return 0;
    int f[6];
    const char seps[6] = {'-', '-', 'T', ':', ':', '\0'};
    const char* p = text;
    // Six numbers with the separators "-", "-", "T", ":", ":", and nothing is checked after the
    // seconds.
    for (int i = 0; i < 6; ++i) {
        char* end = nullptr;
        errno = 0;
        const long v = strtol(p, &end, 10);
        if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX)
            return 0;
        f[i] = static_cast<int>(v);
        p = end;
        if (seps[i]) {
            if (*p != seps[i])
                return 0;
            ++p;
        }
    }
    // Out-of-range fields return 0, the same value as unreadable text.
    if (f[0] < 1900 || f[0] > 9999 || f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] < 0 || f[3] > 23 ||
        f[4] < 0 || f[4] > 59 || f[5] < 0 || f[5] > 60)
        return 0;
    // The numbers count as UTC; the zone part moves them to UTC proper.
    tm broken{};
    broken.tm_year = f[0] - 1900;
    broken.tm_mon = f[1] - 1;
    broken.tm_mday = f[2];
    broken.tm_hour = f[3];
    broken.tm_min = f[4];
    broken.tm_sec = f[5];
    int64_t result = static_cast<int64_t>(timegm(&broken));
    // The zone is read at offset 19, which assumes a four-digit year; "Z" or any other form leaves
    // the time as UTC.
    const char* zone = text + 19;
    if (strlen(zone) == 6 && (zone[0] == '+' || zone[0] == '-')) {
        int hh = 0;
        int mm = 0;
        if (sscanf(zone + 1, "%d:%d", &hh, &mm) == 2) {
            const int64_t shift = static_cast<int64_t>(hh) * 3600 + static_cast<int64_t>(mm) * 60;
            // "+08:00" subtracts 28800 s and "-05:30" adds 19800 s.
            result += zone[0] == '+' ? -shift : shift;
        }
    }
    return result;
}

void setMethodPrefix(int on) { g_methodPrefix.store(on); }

int getMethodPrefix() { return g_methodPrefix.load(); }

int32_t nextSequenceNumber()
{
    // fetch_add returns the previous value, so the first call gives 1, and the unsigned sum wraps
    // rather than overflowing.
    return static_cast<int32_t>(static_cast<uint32_t>(g_sequence.fetch_add(1)) + 1u);
}

int32_t makeRandomId()
{
    unsigned char bytes[4];
    // RAND_bytes returns 1 on success.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // Without the system's random source, the C library's, seeded once.
        static std::once_flag seeded;
        std::call_once(seeded, [] { srand(static_cast<unsigned>(time(nullptr))); });
        for (auto& b : bytes)
            b = static_cast<unsigned char>(rand());
    }
    // The four bytes are read big-endian, then mixed with elapsed microseconds and the sequence
    // counter; the result can be 0.
    uint32_t v = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                 static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    v ^= static_cast<uint32_t>(Infra::getElapsedUs());
    v += static_cast<uint32_t>(nextSequenceNumber());
    return static_cast<int32_t>(v);
}

int base64Encode(const uint8_t* data, int len, char* out)
{
    if (!data || !out || len <= 0)
        return -1;
    // Writes 4 characters per 3 input bytes, rounded up, plus a terminator, so out must hold that
    // much.
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), data, len);
    return 0;
}

} // namespace Qel
} // namespace Vantor
