// Cloud update: the firmware entry a device reports, and the version check against the
// cloud update service over HTTP(S) (the HTTP side: cloudhttp.cpp, loaded at first use).
//
// The check is a POST of one JSON object to the address in the request's UpdateUrl:
//   {"vendor","videoStandard","buildTime":{year,month,day,hour,minute,second},"devClass",
//    "serial","language","sn","version","tag1","tag2","credential1","credential2"}
// (texts in UTF-8), answered with 200 and {"hasNewVersion","newVersion","packageUrl"};
// 401/403: credentials refused; 503: the service is down.
#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <string>

#include "cloud.h"
#include "codepage.h"
#include "internal.h"

using qxnet::CallOn;
using qxnet::Fail;

namespace {

std::mutex g_caMu;
std::string g_caFile;  // empty: the system's CA store

std::string CaFile() {
  std::lock_guard<std::mutex> l(g_caMu);
  return g_caFile;
}

bool SchemeIs(const char* url, const char* scheme) { return strncasecmp(url, scheme, strlen(scheme)) == 0; }

// A code page 936 text field of the request as UTF-8; false when it is not terminated
// inside its field or does not convert.
bool TextOf(const char* field, size_t size, Json::Value& out) {
  size_t n = strnlen(field, size);
  std::string utf8;
  if (n == size || !qxwire::Cp936ToUtf8Exact(std::string(field, n), utf8)) return false;
  out = utf8;
  return true;
}

bool RequestBody(const tagNET_IN_CLOUD_UPGRADER_CHECK& in, std::string& body) {
  Json::Value j;
  j["vendor"] = in.Vendor;
  j["videoStandard"] = in.VideoStandard;
  Json::Value& t = j["buildTime"];
  t["year"] = in.BuildTime.nYear;
  t["month"] = in.BuildTime.nMonth;
  t["day"] = in.BuildTime.nDay;
  t["hour"] = in.BuildTime.nHour;
  t["minute"] = in.BuildTime.nMinute;
  t["second"] = in.BuildTime.nSecond;
#define QXNET_TEXT(key, field) TextOf(in.field, sizeof in.field, j[key])
  bool ok = QXNET_TEXT("devClass", DevClass) && QXNET_TEXT("serial", Serial) && QXNET_TEXT("language", Language) &&
            QXNET_TEXT("sn", SN) && QXNET_TEXT("version", SWVersion) && QXNET_TEXT("tag1", Tag1) &&
            QXNET_TEXT("tag2", Tag2) && QXNET_TEXT("credential1", CheckCredential1) &&
            QXNET_TEXT("credential2", CheckCredential2);
#undef QXNET_TEXT
  if (!ok) return false;
  body = qxwire::ToText(j);
  return true;
}

DWORD ErrorOfStatus(long status) {
  if (status == 401 || status == 403) return QXNET_ERR_NOT_AUTHORIZED;
  if (status == 503) return QXNET_ERR_CONNECT_HOST;
  return QXNET_ERR_RETURN_DATA;
}

}  // namespace

namespace qxnet {

bool IsCloudUrl(const std::string& url) { return SchemeIs(url.c_str(), "http://") || SchemeIs(url.c_str(), "https://"); }

CloudHttp* LoadCloudHttp() {
  static CloudHttp* http = [] {
    // By its full path beside this library: a bare name is looked up through the run path
    // of whoever calls dlopen, and a sanitizer's interceptor is then the caller. Never
    // unloaded: its download thread may run.
    const char* name = "libqxnetcloud.so";
    std::string path = name;
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&LoadCloudHttp), &self) != 0 && self.dli_fname) {
      const char* slash = std::strrchr(self.dli_fname, '/');
      if (slash) path = std::string(self.dli_fname, slash + 1) + name;
    }
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib && path != name) lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    auto* entry = lib ? reinterpret_cast<CloudHttp* (*)()>(dlsym(lib, "QXNetCloudHttp")) : nullptr;
    return entry ? entry() : nullptr;
  }();
  return http;
}

std::string CloudCaFile() { return CaFile(); }

}  // namespace qxnet

extern "C" {

void QXNet_SetCloudCaFile(const char* path) {
  std::lock_guard<std::mutex> l(g_caMu);
  g_caFile = path ? path : "";
}

BOOL QXNet_GetDevUpgradeInfo(LONG loginId, const void* in, void* out, int waitMs) {
  if (!in || !out) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  auto* answer = static_cast<QXNET_OUT_UPGRADE_INFO*>(out);
  if (static_cast<const QXNET_IN_UPGRADE_INFO*>(in)->dwSize != sizeof(QXNET_IN_UPGRADE_INFO) ||
      answer->dwSize != sizeof(QXNET_OUT_UPGRADE_INFO))
    return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value data;
  if (!CallOn(loginId, "upgradeInfo", Json::Value(Json::objectValue), waitMs, data)) return FALSE;
  QXNET_UPGRADE_INFO_ENTRY entry;
  if (!qxnet::ReadUpgradeInfoEntry(data, entry)) return qxnet::WrongAnswer();
  memset(answer->stuEntries, 0, sizeof answer->stuEntries);
  answer->stuEntries[0] = entry;
  answer->nEntries = 1;
  return TRUE;
}

BOOL QXNet_GetRemoteUpgradeInfo(LONG loginId, void* out, int waitMs) {
  auto* o = static_cast<QXNET_OUT_REMOTE_UPGRADE_INFO*>(out);
  if (!o || o->dwSize != sizeof *o || o->nMaxNum < 0 || (o->nMaxNum > 0 && !o->pEntries))
    return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value data;
  if (!CallOn(loginId, "remoteUpgradeInfo", Json::Value(Json::objectValue), waitMs, data)) return FALSE;
  int filled = 0, total = 0;
  if (!qxnet::ReadRemoteUpgradeInfo(data, o->pEntries, size_t(o->nMaxNum), filled, total)) return qxnet::WrongAnswer();
  o->nRetNum = filled;
  o->nTotalNum = total;
  return TRUE;
}

BOOL QXNet_CloudUpgradeCheck(const void* in, void* out, int waitMs) {
  if (!in || !out) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  const auto& request = *static_cast<const tagNET_IN_CLOUD_UPGRADER_CHECK*>(in);
  auto& answer = *static_cast<tagNET_OUT_CLOUD_UPGRADER_CHECK*>(out);
  if (request.RequestSize != int(sizeof request) || answer.AnswerSize != int(sizeof answer))
    return Fail(QXNET_ERR_ILLEGAL_PARAM);
  size_t urlLen = strnlen(request.UpdateUrl, sizeof request.UpdateUrl);
  if (urlLen == sizeof request.UpdateUrl) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  std::string url(request.UpdateUrl, urlLen);
  if (!qxnet::IsCloudUrl(url)) return Fail(QXNET_ERR_NOT_SUPPORTED);
  std::string body;
  if (!RequestBody(request, body)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  if (waitMs <= 0) waitMs = qxnet::Library::Get().GetWaits().generalMs;
  qxnet::CloudHttp* http = qxnet::LoadCloudHttp();
  if (!http) return Fail(QXNET_ERR_SYSTEM);
  long status = 0;
  std::string got;
  if (DWORD e = http->Post(url, body, waitMs, CaFile(), status, got)) return Fail(e);
  if (status != 200) return Fail(ErrorOfStatus(status));
  if (!qxnet::ReadCloudCheckAnswer(got.data(), got.size(), answer)) return Fail(QXNET_ERR_RETURN_DATA);
  qxnet::SetLastError(0);
  return TRUE;
}

}  // extern "C"
