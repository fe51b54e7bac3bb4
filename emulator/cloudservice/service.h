// Stand-in for the maker's cloud update service: the version check that the device
// library's QXNet_CloudUpgradeCheck sends. Used in-process by tests (this class) and as
// the program orvcloud.
//
// HTTP/1.1 (https with a certificate and key), served with cpp-httplib:
//   POST /check  {"vendor","videoStandard","buildTime":{..},"devClass","serial","language",
//                 "sn","version","tag1","tag2","credential1","credential2"} (UTF-8)
//     200 {"hasNewVersion":b,"newVersion":V,"packageUrl":U}
//     400 not such an object; 401 credentials refused; 503 service down (scripted)
//   Both credentials are verified against the SN (credentials.h). The answer comes from
//   the catalogue: the first offer naming the request's SN, else the first naming its
//   "serial" text and running version; a matched device whose version differs from the
//   offer's gets hasNewVersion, the offer's version and packageUrl
//   "<service address>/<file>"; a matched device running the offered version gets the
//   version and no package; an unknown device gets neither.
//
// Catalogue (JSON): {"offers":[{"sn":S,"version":V,"file":F} |
//                              {"serial":T,"running":R,"version":V,"file":F}]}
// A file name is a plain name (no '/', no "..", not hidden): the package's address on
// this service.
//
//   GET /<file>  the offered package read from the package folder, 200 with Content-Length
//                (or as scripted: chunked, or ended by closing the connection, and then
//                also endless); 404 for a file no offer names, one missing from the folder,
//                or as scripted; any other status scripted (a 3xx with a Location) with a
//                short page
//
// Control requests (Control() in-process, or one JSON object per line on the control
// socket), each answered with {"ok":true,...} or {"ok":false,"error":"..."}:
//   {"cmd":"info"}                                  -> port, checkUrl, baseUrl
//   {"cmd":"script","sn":S|"*","lateMs":n,"refuse":b,"down":b}
//        scripts the checks of that SN ("*": of every SN without its own script): answer
//        lateMs late, refuse the credentials (401), be down (503); all false/0 clears it
//   {"cmd":"packageScript","file":F|"*","bytesPerSec":n,"breakAfter":n,"missing":b,
//    "status":n,"framing":"length"|"chunked"|"close","endless":b,"empty":b,"secondLength":n,
//    "burstBytes":n,"burstMs":n}
//        scripts the transfers of that package ("*": of every other one): at most n bytes/s,
//        or bursts of burstBytes at once every burstMs,
//        the connection dropped after n bytes, answered 404, answered status n with a page,
//        sent without a length, sent for ever (chunked or close only), answered 200 without
//        a byte (Content-Length 0), sent (ended by closing) under two Content-Length headers,
//        its size and then n; all 0/-1/false/"length" clears it
//   {"cmd":"clearScripts"}                          (both kinds)
//   {"cmd":"catalogue","offers":[...]}              -> replaces the catalogue
//   {"cmd":"log","since":seq}                       -> {"entries":[..],"next":seq}
//   {"cmd":"clearLog"}
// Log, one JSON object per event: at the start the packages served {seq, kind "packages",
// folder, served:[{file,size}], missing:[file]}; every check {seq, peer, sn, serial,
// version, credential1, credential2, verified, script, status, answer}; every package
// transfer {seq, kind "package", peer, file, script, status, size, sent, ended: "complete"
// or why not}. The last 10000 are kept and, with a log file, appended to it as one line.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>

#include "credentials.h"

namespace cloudsvc {

struct ServiceOptions {
  std::string ip = "127.0.0.1";  // the only address bound
  uint16_t port = 18080;         // 0: any free port
  Json::Value catalogue{Json::objectValue};
  std::string template1 = kDefaultTemplate1;
  std::string template2 = kDefaultTemplate2;
  std::string packageDir;         // the offered packages; empty: none served
  std::string logFile;            // check log lines are appended here too
  std::string certFile, keyFile;  // both given: https
};

// Reads a catalogue file into out; false with a message when it is not one.
bool LoadCatalogue(const std::string& path, Json::Value& out, std::string& error);

class CloudService {
 public:
  CloudService();
  ~CloudService();
  CloudService(const CloudService&) = delete;
  CloudService& operator=(const CloudService&) = delete;

  bool Start(const ServiceOptions& options, std::string* error = nullptr);
  void Stop();

  uint16_t Port() const;
  // "http://127.0.0.1:18080" (https with a certificate); the check is at BaseUrl() + "/check".
  std::string BaseUrl() const;
  std::string CheckUrl() const;

  // Control socket: a Unix socket path, or a TCP port on the service's address (0 = any;
  // the port is returned, -1 on failure).
  bool ListenControlUnix(const std::string& path, std::string* error = nullptr);
  int ListenControlTcp(uint16_t port, std::string* error = nullptr);
  Json::Value Control(const Json::Value& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace cloudsvc
