// Cloud package downloads over HTTP(S): the requests are checked here, the transfers run
// on the HTTP side (cloudhttp.cpp, loaded at the first download).
#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cloud.h"
#include "internal.h"

using qxnet::Fail;

namespace {

std::atomic<int64_t> g_packageLimit{qxnet::kMaxPackageBytes};

// A NUL-terminated text inside its field, not empty.
bool FieldText(const char* field, size_t size, std::string& out) {
  size_t n = strnlen(field, size);
  if (n == 0 || n == size) return false;
  out.assign(field, n);
  return true;
}

}  // namespace

namespace qxnet {

void SetPackageByteLimit(int64_t bytes) {
  g_packageLimit = bytes > 0 && bytes < kMaxPackageBytes ? bytes : kMaxPackageBytes;
}
int64_t PackageByteLimit() { return g_packageLimit; }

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
  LONG h = http->StartDownload(std::move(t));
  if (!h) {
    close(fd);
    unlink(tempPath.c_str());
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
