// The cloud update's HTTP side on libcurl: the version check's POST and the package
// downloads (libcurl multi: every download runs on one library thread). A package is
// written to a temporary name beside its save path and renamed to it only when complete,
// so a file at the save path is always a whole package; the partial file is claimed
// (writerlock.h) while it is written, renamed or removed before its claim ends. libqxnetsdk
// loads this library at the first check or download (cloud.h says why).
#include <curl/curl.h>
#include <openssl/rand.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cloud.h"
#include "diskreserve.h"

namespace {

// Largest answer body read; more fails the check as a wrong answer.
constexpr size_t kMaxAnswerBytes = 64 * 1024;

// libcurl's global set-up, once, before any handle is made.
void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The rules of cloud.h's CloudHttp on a handle; an empty ca: the system's CA store.
void CloudHttpRules(CURL* c, const std::string& ca) {
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // straight to the service, never an environment proxy
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca.empty()) {
    // Only that CA: the system's store is not consulted. libcurl keeps its own copy.
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  }
}

struct Answer {
  std::string body;
  bool overflow = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* a = static_cast<Answer*>(user);
  size_t n = size * count;
  if (a->body.size() + n > kMaxAnswerBytes) {
    a->overflow = true;
    return 0;  // ends the transfer
  }
  a->body.append(data, n);
  return n;
}

DWORD ErrorOfCurl(CURLcode rc, const Answer& a) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return QXNET_ERR_NETWORK;
    case CURLE_UNSUPPORTED_PROTOCOL: return QXNET_ERR_NOT_SUPPORTED;
    case CURLE_WRITE_ERROR: return a.overflow ? QXNET_ERR_RETURN_DATA : QXNET_ERR_SYSTEM;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return QXNET_ERR_RETURN_DATA;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return QXNET_ERR_CONNECT_HOST;
    default: return QXNET_ERR_SYSTEM;
  }
}

// POSTs body to url within waitMs; the status and answer on a completed exchange, else
// the error.
DWORD Post(const std::string& url, const std::string& body, int waitMs, const std::string& caFile, long& status,
           Answer& answer) {
  InitCurl();
  CURL* c = curl_easy_init();
  if (!c) return QXNET_ERR_SYSTEM;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  CloudHttpRules(c, caFile);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(waitMs));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(waitMs));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(body.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  return rc == CURLE_OK ? 0 : ErrorOfCurl(rc, answer);
}

constexpr int kStateDone = 1;
constexpr int kStateProgress = 3;
constexpr int kStateNoSpace = 4;
constexpr int kStateEnded = 5;    // broken, larger than the bound, or not written
constexpr int kStateRefused = 6;  // the service answered something other than the package
// Finished handles remembered for a late stop.
constexpr size_t kMaxEnded = 4096;

struct Transfer : qxnet::CloudDownload {
  explicit Transfer(qxnet::CloudDownload d) : CloudDownload(std::move(d)) {}
  LONG handle = 0;
  CURL* easy = nullptr;
  int lastPercent = -1;
  int writeErrno = 0;
  int64_t written = 0;
  bool answerChecked = false;  // status and announced size looked at (first body bytes)
  bool refused = false;        // a status other than 200, or one without a byte
  bool tooLarge = false;       // more than maxBytes, announced or sent
  bool badLength = false;      // Content-Length headers that do not agree, or not a number
  std::string length;          // the answer's Content-Length, as the headers gave it
  bool stopRequested = false;  // under the downloader's mutex
  qxnet::RateWindow rate;      // the loop's: the low-speed bound
};

class Downloader {
 public:
  static Downloader& Get() {
    static Downloader* d = new Downloader;  // lives until exit: its thread may still run
    return *d;
  }

  LONG Start(std::unique_ptr<Transfer> t);
  bool Stop(LONG handle);

 private:
  void Loop();
  void Adopt(std::unique_ptr<Transfer> t);
  void Finish(Transfer* t, CURLcode rc);
  void Drop(Transfer* t);
  void RememberEnded(LONG handle);  // under m_mu
  // Calls the transfer's callback unless it was stopped; a stop waits for a running call.
  void Report(Transfer* t, int state, unsigned long percent);
  static size_t Write(char* data, size_t size, size_t count, void* user);
  // Each header line: the Content-Length values of the last answer, which must agree.
  static size_t Header(char* data, size_t size, size_t count, void* user);
  // Before the first byte is written: the status, the framing, and whether the announced
  // size fits the bound and the download folder's room above the reserve
  // (diskreserve.h). False ends the transfer.
  static bool TakeAnswer(Transfer* t);
  static int Progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t);

  std::mutex m_mu;
  std::condition_variable m_cv;
  std::thread::id m_loopId;
  bool m_running = false;
  CURLM* m_multi = nullptr;
  std::deque<std::unique_ptr<Transfer>> m_incoming;
  std::map<LONG, Transfer*> m_live;  // started and not yet dropped (queued or the loop's)
  std::set<LONG> m_ended;            // finished, kept for late stops
  std::deque<LONG> m_endedOrder;
  LONG m_inCallback = 0;  // the handle whose callback runs now
};

LONG NewDownloadHandle(const std::map<LONG, Transfer*>& live, const std::set<LONG>& ended,
                       const std::deque<std::unique_ptr<Transfer>>& incoming) {
  for (;;) {
    uint32_t v = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) return 0;
    LONG h = LONG(v & 0x7FFFFFFF);
    if (h <= 1 || live.count(h) || ended.count(h)) continue;
    bool queued = false;
    for (const auto& t : incoming) queued = queued || t->handle == h;
    if (!queued) return h;
  }
}

LONG Downloader::Start(std::unique_ptr<Transfer> t) {
  std::lock_guard<std::mutex> l(m_mu);
  if (!m_running) {
    InitCurl();
    m_multi = curl_multi_init();
    if (!m_multi) return 0;
    m_running = true;
    std::thread loop([this] { Loop(); });
    m_loopId = loop.get_id();
    loop.detach();
  }
  t->handle = NewDownloadHandle(m_live, m_ended, m_incoming);
  if (!t->handle) return 0;
  LONG h = t->handle;
  m_live[h] = t.get();
  m_incoming.push_back(std::move(t));
  curl_multi_wakeup(m_multi);
  return h;
}

bool Downloader::Stop(LONG handle) {
  std::unique_lock<std::mutex> l(m_mu);
  if (m_ended.count(handle)) return true;
  for (auto it = m_incoming.begin(); it != m_incoming.end(); ++it) {
    if ((*it)->handle != handle) continue;
    unlink((*it)->tempPath.c_str());
    close((*it)->fd);
    m_incoming.erase(it);
    m_live.erase(handle);
    RememberEnded(handle);
    return true;
  }
  auto it = m_live.find(handle);
  if (it == m_live.end()) return false;
  it->second->stopRequested = true;
  curl_multi_wakeup(m_multi);
  // From a callback the loop drops the transfer after the callback returns.
  if (std::this_thread::get_id() == m_loopId) return true;
  // Until the loop has dropped it (partial file removed) and no callback of it runs.
  m_cv.wait(l, [&] { return !m_live.count(handle) && m_inCallback != handle; });
  return true;
}

void Downloader::Report(Transfer* t, int state, unsigned long percent) {
  {
    std::lock_guard<std::mutex> l(m_mu);
    if (t->stopRequested) return;
    m_inCallback = t->handle;
  }
  t->cb(t->handle, state, 0, 0, percent, t->user);
  {
    std::lock_guard<std::mutex> l(m_mu);
    m_inCallback = 0;
  }
  m_cv.notify_all();
}

bool Downloader::TakeAnswer(Transfer* t) {
  t->answerChecked = true;
  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  // Only the package itself: redirects are not followed and nothing is resumed, so no
  // other status (a 3xx page, a 206 part) is one.
  if (status != 200) {
    t->refused = true;
    return false;
  }
  // libcurl takes the last of several lengths: two that differ frame no package.
  if (t->badLength) return false;
  curl_off_t announced = -1;
  curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced > t->maxBytes) {
    t->tooLarge = true;
    return false;
  }
  struct statvfs fs;
  if (announced > 0 && fstatvfs(t->fd, &fs) == 0 && uint64_t(announced) > orvdisk::RoomAboveReserve(fs)) {
    t->writeErrno = ENOSPC;  // refused before a byte takes the folder's space
    return false;
  }
  return true;
}

size_t Downloader::Header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.compare(0, 5, "HTTP/") == 0) {  // a new answer (after a 1xx) starts afresh
    t->length.clear();
    t->badLength = false;
    return n;
  }
  static const char kName[] = "content-length:";
  const size_t nameLength = sizeof kName - 1;
  if (line.size() < nameLength || strncasecmp(line.c_str(), kName, nameLength) != 0) return n;
  // One value, or a list of the same value ("42, 42"); each must be digits.
  size_t at = nameLength;
  while (at <= line.size()) {
    size_t comma = line.find(',', at);
    if (comma == std::string::npos) comma = line.size();
    std::string value = line.substr(at, comma - at);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    bool digits = !value.empty() && value.size() <= 19;
    for (char c : value) digits = digits && c >= '0' && c <= '9';
    if (!digits || (!t->length.empty() && value != t->length)) t->badLength = true;
    if (t->length.empty()) t->length = value;
    at = comma + 1;
  }
  return n;
}

size_t Downloader::Write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count, done = 0;
  if (!t->answerChecked && !TakeAnswer(t)) return 0;  // ends the transfer
  // Bounded also when no length was announced (chunked, or ended by closing).
  if (int64_t(n) > t->maxBytes - t->written) {
    t->tooLarge = true;
    return 0;
  }
  // Other writers share the disk: the download stops where its folder's free space would
  // fall under the reserve, whatever was announced.
  struct statvfs fs;
  if (fstatvfs(t->fd, &fs) == 0 && n > orvdisk::RoomAboveReserve(fs)) {
    t->writeErrno = ENOSPC;
    return 0;
  }
  t->written += int64_t(n);
  while (done < n) {
    ssize_t w = write(t->fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      t->writeErrno = w < 0 ? errno : EIO;
      return 0;  // ends the transfer
    }
    done += size_t(w);
  }
  return n;
}

int Downloader::Progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  Downloader& d = Get();
  {
    std::lock_guard<std::mutex> l(d.m_mu);
    if (t->stopRequested) return 1;  // aborts the transfer
  }
  if (total <= 0 || now < 0 || now > total) return 0;
  int percent = int(now * 100 / total);
  if (percent != t->lastPercent) {
    t->lastPercent = percent;
    d.Report(t, kStateProgress, unsigned(percent));
  }
  return 0;
}

void Downloader::Adopt(std::unique_ptr<Transfer> owned) {
  Transfer* t = owned.release();
  CURL* c = curl_easy_init();
  t->easy = c;
  if (c) {
    curl_easy_setopt(c, CURLOPT_URL, t->url.c_str());
    curl_easy_setopt(c, CURLOPT_PRIVATE, t);
    CloudHttpRules(c, t->caFile);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(t->maxBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, t);
  }
  t->rate = qxnet::RateWindow(t->lowSpeedSeconds, qxnet::RateWindow::Clock::now());
  if (!c || curl_multi_add_handle(m_multi, c) != CURLM_OK) Finish(t, CURLE_OUT_OF_MEMORY);
}

void Downloader::Finish(Transfer* t, CURLcode rc) {
  bool stopped;
  {
    std::lock_guard<std::mutex> l(m_mu);
    stopped = t->stopRequested;
  }
  // An answer without body bytes (a bare redirect, an empty page) is looked at here.
  if (rc == CURLE_OK && !t->answerChecked && !TakeAnswer(t)) rc = CURLE_WRITE_ERROR;
  if (rc == CURLE_HTTP_RETURNED_ERROR) t->refused = true;
  if (rc == CURLE_FILESIZE_EXCEEDED) t->tooLarge = true;
  // A 200 without a byte holds no package.
  if (rc == CURLE_OK && t->written == 0) t->refused = true;
  bool complete = rc == CURLE_OK && !stopped && !t->refused;
  if (complete && fsync(t->fd) != 0) {
    t->writeErrno = errno;
    complete = false;
  }
  // Renamed or removed while the file is still claimed, so no sweep takes it between.
  if (complete && rename(t->tempPath.c_str(), t->savePath.c_str()) != 0) {
    t->writeErrno = errno;
    complete = false;
  }
  if (!complete) unlink(t->tempPath.c_str());
  // Whole and in place: its plain mode instead of the partial file's mark (a kill before
  // this leaves a whole package of the marked mode, never an unmarked partial file).
  if (complete) fchmod(t->fd, t->packageMode);
  close(t->fd);  // the package, if any, is in place and on the disk
  t->fd = -1;
  if (complete) {
    if (t->lastPercent != 100) Report(t, kStateProgress, 100);
    Report(t, kStateDone, 100);
  } else if (!stopped) {
    int state = t->refused ? kStateRefused : t->writeErrno == ENOSPC && !t->tooLarge ? kStateNoSpace : kStateEnded;
    Report(t, state, unsigned(std::max(t->lastPercent, 0)));
  }
  Drop(t);
}

void Downloader::Drop(Transfer* t) {
  if (t->easy) {
    curl_multi_remove_handle(m_multi, t->easy);
    curl_easy_cleanup(t->easy);
  }
  {
    std::lock_guard<std::mutex> l(m_mu);
    m_live.erase(t->handle);
    RememberEnded(t->handle);
  }
  m_cv.notify_all();
  delete t;
}

void Downloader::RememberEnded(LONG handle) {
  m_ended.insert(handle);
  m_endedOrder.push_back(handle);
  if (m_endedOrder.size() > kMaxEnded) {
    m_ended.erase(m_endedOrder.front());
    m_endedOrder.pop_front();
  }
}

void Downloader::Loop() {
  for (;;) {
    std::deque<std::unique_ptr<Transfer>> incoming;
    {
      std::lock_guard<std::mutex> l(m_mu);
      incoming.swap(m_incoming);
    }
    for (auto& t : incoming) Adopt(std::move(t));
    std::vector<Transfer*> stopped;
    {
      std::lock_guard<std::mutex> l(m_mu);
      for (auto& e : m_live)
        if (e.second->stopRequested) stopped.push_back(e.second);
    }
    for (Transfer* t : stopped) {
      unlink(t->tempPath.c_str());
      if (t->fd >= 0) close(t->fd);
      Drop(t);
    }
    int running = 0;
    curl_multi_perform(m_multi, &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(m_multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
      if (t) Finish(t, m->data.result);
    }
    // The low-speed bound, looked at here: the loop runs at least once a second whatever
    // a transfer does. A transfer too slow over its window has broken (5).
    const auto now = qxnet::RateWindow::Clock::now();
    std::vector<Transfer*> slow;
    {
      std::lock_guard<std::mutex> l(m_mu);
      for (auto& e : m_live) {
        Transfer* t = e.second;
        if (t->easy && !t->stopRequested && t->rate.TooSlow(now, t->written)) slow.push_back(t);
      }
    }
    for (Transfer* t : slow) Finish(t, CURLE_OPERATION_TIMEDOUT);
    curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
  }
}

class Http final : public qxnet::CloudHttp {
 public:
  DWORD Post(const std::string& url, const std::string& body, int waitMs, const std::string& caFile, long& status,
             std::string& answer) override {
    Answer got;
    DWORD e = ::Post(url, body, waitMs, caFile, status, got);
    answer.swap(got.body);
    return e;
  }
  LONG StartDownload(std::unique_ptr<qxnet::CloudDownload> d) override {
    return Downloader::Get().Start(std::make_unique<Transfer>(std::move(*d)));
  }
  bool StopDownload(LONG handle) override { return Downloader::Get().Stop(handle); }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) qxnet::CloudHttp* QXNetCloudHttp() {
  static Http* http = new Http;  // lives until exit: the download thread may still run
  return http;
}
