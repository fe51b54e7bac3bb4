// What the cloud check and the package downloads share: the service's address rules and
// the HTTP side, which lives in a library of its own (libqxnetcloud.so, on libcurl).
// libcurl and the libraries it brings (TLS, Kerberos, LDAP, SSH, ...) are dozens of
// files for the loader; a program that links this library would load them all at its
// start, though only the cloud update uses them. They are loaded at the first check or
// download instead.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "qxnetsdk.h"

namespace qxnet {

// http:// or https:// (any case).
bool IsCloudUrl(const std::string& url);
// The file of QXNet_SetCloudCaFile; empty: the system's CA store.
std::string CloudCaFile();

// The largest package a download takes: 4 GiB (firmware is far smaller).
constexpr int64_t kMaxPackageBytes = int64_t(4) << 30;
// The bound downloads started from now on take; tests lower it, as they cannot send 4 GiB.
void SetPackageByteLimit(int64_t bytes);
int64_t PackageByteLimit();

// A download slower than this over a whole window has broken: even a link that slow for
// a minute on end would take a day for a package, while a trickle of a few bytes a second
// would hold the download, one of the five, for ever.
constexpr long kLowSpeedBytesPerSec = 1024;
constexpr long kLowSpeedSeconds = 60;
// The window downloads started from now on take (0: kLowSpeedSeconds); tests shorten it,
// as they cannot wait minutes.
void SetLowSpeedWindow(long seconds);
long LowSpeedWindow();

// The low-speed bound over a sliding window: a download has broken once its last whole
// window brought fewer than kLowSpeedBytesPerSec times its seconds. A rate averaged over a
// few seconds (libcurl's) is lifted above the bound by every burst of a trickle that
// sends a few KiB a minute. Samples a sixteenth of the window apart: at most 18 held.
class RateWindow {
 public:
  using Clock = std::chrono::steady_clock;
  RateWindow() = default;
  RateWindow(long seconds, Clock::time_point start) : m_window(std::chrono::seconds(seconds > 0 ? seconds : 1)) {
    m_samples.emplace_back(start, 0);
  }
  // bytes: all the download has brought by now. True once the window ending now (or at
  // most a sixteenth of it earlier) brought too few.
  bool TooSlow(Clock::time_point now, int64_t bytes) {
    if (m_samples.empty()) return false;
    if (now - m_samples.back().first >= m_window / 16) m_samples.emplace_back(now, bytes);
    // The newest sample a whole window old: what came since is the window's.
    while (m_samples.size() > 1 && now - m_samples[1].first >= m_window) m_samples.pop_front();
    if (now - m_samples.front().first < m_window) return false;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_window).count();
    return bytes - m_samples.front().second < int64_t(kLowSpeedBytesPerSec) * seconds;
  }
  size_t Samples() const { return m_samples.size(); }

 private:
  Clock::duration m_window{};
  std::deque<std::pair<Clock::time_point, int64_t>> m_samples;
};

// One package download as the HTTP side takes it: the temporary file is open for writing.
struct CloudDownload {
  std::string url, savePath, tempPath;
  std::string caFile;  // empty: the system's CA store
  QXNetDownloadCallback cb = nullptr;
  void* user = nullptr;
  int fd = -1;
  int64_t maxBytes = kMaxPackageBytes;  // more, announced or sent, fails the download
  long lowSpeedSeconds = kLowSpeedSeconds;
  mode_t packageMode = 0600;  // the package's mode once whole (the partial file has its mark)
};

// The cloud update's HTTP(S): http and https only, no redirects, never an environment
// proxy; https verifies the peer against the system's CA store, or only caFile.
class CloudHttp {
 public:
  // POSTs the JSON body to url within waitMs: 0 with the status and the answer of a
  // completed exchange, else the SDK error (an answer over its limit is a wrong answer).
  virtual DWORD Post(const std::string& url, const std::string& body, int waitMs, const std::string& caFile,
                     long& status, std::string& answer) = 0;
  // Queues a download; its handle, or 0 (the download's file is then left to the caller).
  virtual LONG StartDownload(std::unique_ptr<CloudDownload> download) = 0;
  // False for a handle that was never started.
  virtual bool StopDownload(LONG handle) = 0;

 protected:
  ~CloudHttp() = default;
};

// The HTTP side, loaded at the first call; null when its library cannot be loaded.
CloudHttp* LoadCloudHttp();

}  // namespace qxnet

// The HTTP library's one entry: its CloudHttp, which lives until the process ends.
extern "C" qxnet::CloudHttp* QXNetCloudHttp();
