// Cloud package downloads over HTTP(S) (libcurl multi): every download runs on one library
// thread. A package is written to a temporary name beside its save path and renamed to it
// only when complete, so a file at the save path is always a whole package.
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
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
#include "internal.h"

using qxnet::Fail;

namespace {

constexpr int kStateDone = 1;
constexpr int kStateProgress = 3;
constexpr int kStateNoSpace = 4;
constexpr int kStateEnded = 5;  // broken, refused by the service, or not written
// A package larger than this is refused (firmware is far smaller).
constexpr curl_off_t kMaxPackageBytes = curl_off_t(4) << 30;
// Finished handles remembered for a late stop.
constexpr size_t kMaxEnded = 4096;
// A transfer slower than 1 byte/s for this long has broken.
constexpr long kStallSeconds = 60;

struct Transfer {
  LONG handle = 0;
  std::string url, savePath, tempPath;
  QXNetDownloadCallback cb = nullptr;
  void* user = nullptr;
  int fd = -1;
  CURL* easy = nullptr;
  int lastPercent = -1;
  int writeErrno = 0;
  bool stopRequested = false;  // under the downloader's mutex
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
  static int Progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t);

  std::mutex m_mu;
  std::condition_variable m_cv;
  std::thread::id m_loopId;
  bool m_running = false;
  CURLM* m_multi = nullptr;
  std::deque<std::unique_ptr<Transfer>> m_incoming;
  std::map<LONG, Transfer*> m_live;       // started and not yet dropped (queued or the loop's)
  std::set<LONG> m_ended;                 // finished, kept for late stops
  std::deque<LONG> m_endedOrder;
  LONG m_inCallback = 0;                  // the handle whose callback runs now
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
    qxnet::InitCurl();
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
    close((*it)->fd);
    unlink((*it)->tempPath.c_str());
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

size_t Downloader::Write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count, done = 0;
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
    qxnet::CloudHttpRules(c);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, kMaxPackageBytes);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, t);
  }
  if (!c || curl_multi_add_handle(m_multi, c) != CURLM_OK) Finish(t, CURLE_OUT_OF_MEMORY);
}

void Downloader::Finish(Transfer* t, CURLcode rc) {
  bool stopped;
  {
    std::lock_guard<std::mutex> l(m_mu);
    stopped = t->stopRequested;
  }
  bool complete = rc == CURLE_OK && !stopped;
  if (complete && fsync(t->fd) != 0) {
    t->writeErrno = errno;
    complete = false;
  }
  if (close(t->fd) != 0 && complete) {
    t->writeErrno = errno;
    complete = false;
  }
  t->fd = -1;
  if (complete && rename(t->tempPath.c_str(), t->savePath.c_str()) != 0) {
    t->writeErrno = errno;
    complete = false;
  }
  if (!complete) unlink(t->tempPath.c_str());
  if (complete) {
    if (t->lastPercent != 100) Report(t, kStateProgress, 100);
    Report(t, kStateDone, 100);
  } else if (!stopped) {
    Report(t, t->writeErrno == ENOSPC ? kStateNoSpace : kStateEnded, unsigned(std::max(t->lastPercent, 0)));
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
      if (t->fd >= 0) close(t->fd);
      unlink(t->tempPath.c_str());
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
    curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
  }
}

// A NUL-terminated text inside its field, not empty.
bool FieldText(const char* field, size_t size, std::string& out) {
  size_t n = strnlen(field, size);
  if (n == 0 || n == size) return false;
  out.assign(field, n);
  return true;
}

}  // namespace

extern "C" {

LONG QXNet_StartDownloadFile(const void* in, void* out) {
  if (!in || !out) return LONG(Fail(QXNET_ERR_ILLEGAL_PARAM));
  const auto& request = *static_cast<const QXNET_IN_DOWNLOAD_FILE*>(in);
  if (request.dwSize != sizeof request || static_cast<QXNET_OUT_DOWNLOAD_FILE*>(out)->dwSize != sizeof(QXNET_OUT_DOWNLOAD_FILE) ||
      !request.cbDownload)
    return LONG(Fail(QXNET_ERR_ILLEGAL_PARAM));
  auto t = std::make_unique<Transfer>();
  if (!FieldText(request.szUrl, sizeof request.szUrl, t->url) ||
      !FieldText(request.szSavePath, sizeof request.szSavePath, t->savePath) || t->savePath.back() == '/')
    return LONG(Fail(QXNET_ERR_ILLEGAL_PARAM));
  if (!qxnet::IsCloudUrl(t->url)) return LONG(Fail(QXNET_ERR_NOT_SUPPORTED));
  for (char c : t->url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return LONG(Fail(QXNET_ERR_ILLEGAL_PARAM));
  t->cb = request.cbDownload;
  t->user = request.pUserData;
  // The temporary name beside the save path, so the final rename stays on one file system.
  unsigned char r[8];
  if (RAND_bytes(r, sizeof r) != 1) return LONG(Fail(QXNET_ERR_SYSTEM));
  char hex[17];
  for (int i = 0; i < 8; ++i) snprintf(hex + 2 * i, 3, "%02x", r[i]);
  t->tempPath = t->savePath + ".part-" + hex;
  t->fd = open(t->tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (t->fd < 0) return LONG(Fail(QXNET_ERR_SYSTEM));
  std::string tempPath = t->tempPath;
  int fd = t->fd;
  LONG h = Downloader::Get().Start(std::move(t));
  if (!h) {
    close(fd);
    unlink(tempPath.c_str());
    return LONG(Fail(QXNET_ERR_SYSTEM));
  }
  qxnet::SetLastError(0);
  return h;
}

BOOL QXNet_StopDownloadFile(LONG downloadHandle) {
  if (downloadHandle <= 1 || !Downloader::Get().Stop(downloadHandle)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  qxnet::SetLastError(0);
  return TRUE;
}

}  // extern "C"
