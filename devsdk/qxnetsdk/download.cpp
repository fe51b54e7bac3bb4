// Cloud package downloads over HTTP(S): the requests are checked here, the transfers run
// on the HTTP side (cloudhttp.cpp, loaded at the first download).
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cloud.h"
#include "internal.h"
#include "partialfile.h"
#include "writerlock.h"

using qxnet::Fail;

namespace {

std::atomic<int64_t> g_packageLimit{qxnet::kMaxPackageBytes};
std::atomic<long> g_lowSpeedSeconds{qxnet::kLowSpeedSeconds};

// A NUL-terminated text inside its field, not empty.
bool FieldText(const char* field, size_t size, std::string& out) {
  size_t n = strnlen(field, size);
  if (n == 0 || n == size) return false;
  out.assign(field, n);
  return true;
}

using orvpartial::kPartHexDigits;
using orvpartial::kPartialMode;
using orvpartial::kPartMark;
// A partial file is made anew when a sweep took it before it was claimed.
constexpr int kMakeAttempts = 8;

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A new partial file beside the save path, open for writing and claimed for the transfer
// (writerlock.h); -1 when none could be made.
int MakePartialFile(const std::string& savePath, std::string& tempPath) {
  for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
    unsigned char r[kPartHexDigits / 2];
    if (RAND_bytes(r, sizeof r) != 1) return -1;
    char hex[kPartHexDigits + 1];
    for (size_t i = 0; i < sizeof r; ++i) snprintf(hex + 2 * i, 3, "%02x", r[i]);
    tempPath = savePath + kPartMark + hex;
    int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPartialMode);
    if (fd < 0) return -1;
    // An umask that takes an owner's bit would spoil the mark (a file system without modes
    // keeps none: nothing is swept there).
    struct stat made;
    if (fstat(fd, &made) == 0 && (made.st_mode & 07777) != kPartialMode) fchmod(fd, kPartialMode);
    if (orvlock::ClaimMade(fd, tempPath) != orvlock::Claim::Lost) return fd;
    close(fd);  // the sweep that holds it removes it
  }
  return -1;
}

// The mode a new package gets: 0644 less the umask, read from /proc (umask() would change
// it for every thread meanwhile); only the owner's bits when it cannot be read.
mode_t PackageMode() {
  unsigned mask = 077;
  if (FILE* f = fopen("/proc/self/status", "re")) {
    char line[256];
    while (fgets(line, sizeof line, f))
      if (sscanf(line, "Umask: %o", &mask) == 1) break;
    fclose(f);
  }
  return mode_t(0644 & ~mask);
}

}  // namespace

namespace qxnet {

void SetPackageByteLimit(int64_t bytes) {
  g_packageLimit = bytes > 0 && bytes < kMaxPackageBytes ? bytes : kMaxPackageBytes;
}
int64_t PackageByteLimit() { return g_packageLimit; }

void SetLowSpeedWindow(long seconds) { g_lowSpeedSeconds = seconds > 0 ? seconds : kLowSpeedSeconds; }
long LowSpeedWindow() { return g_lowSpeedSeconds; }

}  // namespace qxnet

extern "C" {

LONG QXNet_StartDownloadFile(const void* in, void* out) {
  if (!in || !out) return LONG(Fail(QXNET_ERR_ILLEGAL_PARAM));
  const auto& request = *static_cast<const QXNET_IN_DOWNLOAD_FILE*>(in);
  if (request.dwSize != sizeof request || static_cast<QXNET_OUT_DOWNLOAD_FILE*>(out)->dwSize != sizeof(QXNET_OUT_DOWNLOAD_FILE) ||
      !request.cbDownload)
    return LONG(Fail(QXNET_ERR_ILLEGAL_PARAM));
  auto t = std::make_unique<qxnet::CloudDownload>();
  if (!FieldText(request.szUrl, sizeof request.szUrl, t->url) ||
      !FieldText(request.szSavePath, sizeof request.szSavePath, t->savePath) || t->savePath.back() == '/')
    return LONG(Fail(QXNET_ERR_ILLEGAL_PARAM));
  if (!qxnet::IsCloudUrl(t->url)) return LONG(Fail(QXNET_ERR_NOT_SUPPORTED));
  for (char c : t->url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return LONG(Fail(QXNET_ERR_ILLEGAL_PARAM));
  qxnet::CloudHttp* http = qxnet::LoadCloudHttp();
  if (!http) return LONG(Fail(QXNET_ERR_SYSTEM));
  t->caFile = qxnet::CloudCaFile();
  t->maxBytes = qxnet::PackageByteLimit();
  t->lowSpeedSeconds = qxnet::LowSpeedWindow();
  t->packageMode = PackageMode();
  t->cb = request.cbDownload;
  t->user = request.pUserData;
  // What downloads killed on the way left in the folder goes first; a live download's
  // partial file, this process's or another's, is claimed and stays, and a user's file of
  // a like name lacks the mark.
  orvpartial::SweepPartialFiles(FolderOf(t->savePath));
  // The temporary name beside the save path, so the final rename stays on one file system.
  t->fd = MakePartialFile(t->savePath, t->tempPath);
  if (t->fd < 0) return LONG(Fail(QXNET_ERR_SYSTEM));
  std::string tempPath = t->tempPath;
  int fd = t->fd;
  LONG h = http->StartDownload(std::move(t));
  if (!h) {
    unlink(tempPath.c_str());  // while still claimed
    close(fd);
    return LONG(Fail(QXNET_ERR_SYSTEM));
  }
  qxnet::SetLastError(0);
  return h;
}

BOOL QXNet_StopDownloadFile(LONG downloadHandle) {
  qxnet::CloudHttp* http = downloadHandle > 1 ? qxnet::LoadCloudHttp() : nullptr;
  if (!http || !http->StopDownload(downloadHandle)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  qxnet::SetLastError(0);
  return TRUE;
}

}  // extern "C"
