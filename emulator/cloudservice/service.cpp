#include "service.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "control.h"
#include "fields.h"
#include "wire.h"

namespace cloudsvc {

namespace {

// Only the newest entries stay in memory; the log file, when one is set, gets every entry.
constexpr size_t kMaxLog = 10000;
constexpr size_t kMaxBody = 64 * 1024;
constexpr size_t kMaxOffers = 100000;
constexpr size_t kMaxScripts = 10000;
// Upper bound of a check script's delay, applied when the script is set.
constexpr int kMaxLateMs = 10 * 60 * 1000;
constexpr const char* kCheckPath = "/check";

struct Offer {
  std::string sn, serial, running, version, file;
};

// How /check answers one SN: delayed by lateMs, answered 503 when down, 401 when refuse.
struct Script {
  int lateMs = 0;
  bool refuse = false, down = false;
  bool Empty() const { return lateMs == 0 && !refuse && !down; }
  // Short text for log entries; for example, down with lateMs 500 gives "down late500".
  std::string Text() const {
    std::string t;
    if (down) t += "down ";
    if (refuse) t += "refuse ";
    if (lateMs) t += "late" + std::to_string(lateMs) + " ";
    if (!t.empty()) t.pop_back();
    return t;
  }
};

// Scripted transfers of a package: throttled to bytesPerSec (0: as fast as it goes), or
// sent in bursts of burstBytes every burstMs (a link idle between bursts), the connection
// dropped after breakAfter bytes (-1: never), answered 404, answered another
// status (a 3xx with a Location) and a short page instead of the package, sent without a
// length (chunked, or ended by closing the connection), or without an end (the package's
// bytes over and over; chunked or closing framing only). Broken answers: 200 without a
// byte (Content-Length 0), or the package (ended by closing) under two Content-Length
// headers, its own size and then secondLength.
struct PackageScript {
  enum Framing { kLength, kChunked, kClose };
  int64_t bytesPerSec = 0;
  int64_t breakAfter = -1;
  bool missing = false;
  int status = 0;
  Framing framing = kLength;
  bool endless = false;
  bool empty = false;
  int64_t secondLength = -1;
  int64_t burstBytes = 0;  // sent at once, the next ones burstMs later
  int64_t burstMs = 0;
  // True when nothing is scripted; the control command then erases the file's entry instead of
  // storing it.
  bool Empty() const {
    return bytesPerSec == 0 && breakAfter < 0 && !missing && status == 0 && framing == kLength && !endless && !empty &&
           secondLength < 0 && burstBytes == 0;
  }
  std::string Text() const {
    std::string t;
    if (missing) t += "missing ";
    if (status) t += "status" + std::to_string(status) + " ";
    if (empty) t += "empty ";
    if (secondLength >= 0) t += "lengths" + std::to_string(secondLength) + " ";
    if (framing == kChunked) t += "chunked ";
    if (framing == kClose) t += "close ";
    if (endless) t += "endless ";
    if (bytesPerSec) t += "throttle" + std::to_string(bytesPerSec) + " ";
    if (burstBytes) t += "bursts" + std::to_string(burstBytes) + "/" + std::to_string(burstMs) + "ms ";
    if (breakAfter >= 0) t += "break" + std::to_string(breakAfter) + " ";
    if (!t.empty()) t.pop_back();
    return t;
  }
};

constexpr size_t kChunk = 64 * 1024;

// A package's name on the service: a plain file name.
bool PlainFileName(const std::string& f) {
  if (f.empty() || f.size() > 255 || f[0] == '.') return false;
  for (unsigned char c : f)
    if (c < 0x21 || c > 0x7E || c == '/' || c == '\\' || c == '%' || c == '?' || c == '#') return false;
  return true;
}

// Every offer is checked before out is touched, so a rejected catalogue leaves the previous offers
// in place. An offer needs version and file, and either an SN or both serial and running.
bool ParseOffers(const Json::Value& catalogue, std::vector<Offer>& out, std::string& error) {
  qxwire::Fields c(catalogue);
  if (!c.IsObject()) {
    error = "catalogue: not a JSON object";
    return false;
  }
  std::vector<Offer> offers;
  for (const qxwire::Fields& o : c.Need({"offers"}).Objects("offers", kMaxOffers)) {
    Offer e{o.Text("sn"), o.Text("serial"), o.Text("running"), o.Need({"version", "file"}).Text("version"),
            o.Text("file")};
    // The loop stops at the first problem the reader reports; the problem becomes the error after
    // the loop.
    if (!c.Ok()) break;
    if (e.sn.empty() && (e.serial.empty() || e.running.empty())) {
      error = "catalogue: an offer names neither an SN nor a serial text and running version";
      return false;
    }
    if (e.version.empty() || e.version.size() > 63) {
      error = "catalogue: offered version empty or longer than 63 characters";
      return false;
    }
    if (!PlainFileName(e.file)) {
      error = "catalogue: not a plain file name: " + e.file;
      return false;
    }
    offers.push_back(e);
  }
  if (!c.Ok()) {
    error = "catalogue: " + c.Problem();
    return false;
  }
  out.swap(offers);
  return true;
}

Json::Value Failed(const std::string& why) {
  Json::Value r;
  r["ok"] = false;
  r["error"] = why;
  return r;
}

}  // namespace

// Parses only to validate; out receives the whole JSON value, which Start parses again.
bool LoadCatalogue(const std::string& path, Json::Value& out, std::string& error) {
  Json::Value v;
  std::vector<Offer> offers;
  if (!qxwire::ReadJsonFile(path, v, error)) return false;
  if (!ParseOffers(v, offers, error)) {
    error = path + ": " + error;
    return false;
  }
  out = v;
  return true;
}

struct CloudService::Impl {
  ServiceOptions opts;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  uint16_t port = 0;
  bool https = false;
  std::unique_ptr<LineServer> control;

  std::mutex mu;  // everything below
  std::condition_variable stopCv;
  bool stopping = false;
  std::vector<Offer> offers;
  std::map<std::string, Script> scripts;  // by SN; "*" for all others
  std::map<std::string, PackageScript> packageScripts;  // by file; "*" for all others
  std::deque<Json::Value> log;
  uint64_t nextSeq = 1;
  FILE* logFile = nullptr;

  std::string BaseUrl() const {
    return std::string(https ? "https://" : "http://") + opts.ip + ":" + std::to_string(port);
  }

  // An SN's own script wins over the "*" entry; with neither, the default script changes nothing.
  Script ScriptFor(const std::string& sn) {
    auto it = scripts.find(sn);
    if (it == scripts.end()) it = scripts.find("*");
    return it == scripts.end() ? Script() : it->second;
  }

  PackageScript PackageScriptFor(const std::string& file) {
    auto it = packageScripts.find(file);
    if (it == packageScripts.end()) it = packageScripts.find("*");
    return it == packageScripts.end() ? PackageScript() : it->second;
  }

  bool Offered(const std::string& file) const {
    for (const Offer& o : offers)
      if (o.file == file) return true;
    return false;
  }

  // GET "/<file>": a package the catalogue offers, from the package folder, with its
  // Content-Length (or framed, answered or cut as scripted). Each transfer is logged with
  // where it ended.
  void Package(const httplib::Request& req, httplib::Response& res) {
    // State is held through shared pointers because httplib calls the content provider and the
    // done callback after Package has returned.
    std::string file = req.matches[1];
    auto entry = std::make_shared<Json::Value>();
    (*entry)["kind"] = "package";
    (*entry)["peer"] = req.remote_addr;
    (*entry)["file"] = file;
    PackageScript script;
    bool offered;
    {
      std::lock_guard<std::mutex> l(mu);
      script = PackageScriptFor(file);
      offered = PlainFileName(file) && Offered(file);
    }
    (*entry)["script"] = script.Text();
    // Checked before the offer, so a status script answers for any file name, even one that is not
    // offered.
    if (script.status) {
      // A page in place of the package; a redirect names where it points.
      (*entry)["status"] = script.status;
      (*entry)["ended"] = "status (scripted)";
      Record(*entry);
      res.status = script.status;
      if (script.status >= 300 && script.status < 400) res.set_header("Location", BaseUrl() + "/moved/" + file);
      res.set_content("<html><body>moved</body></html>\n", "text/html");
      return;
    }
    // Only for an offered file; an empty script on another name falls through to the 404 below.
    if (script.empty && offered) {
      // The status of a package without its bytes.
      (*entry)["status"] = 200;
      (*entry)["sent"] = 0;
      (*entry)["ended"] = "empty (scripted)";
      Record(*entry);
      res.status = 200;
      return;
    }
    auto in = std::make_shared<std::ifstream>();
    // Opened at the end (ate) so that tellg gives the size; without a package folder the stream
    // stays closed and the answer is 404.
    if (offered && !script.missing && !opts.packageDir.empty())
      in->open(opts.packageDir + "/" + file, std::ios::binary | std::ios::ate);
    if (!in->is_open()) {
      (*entry)["status"] = 404;
      (*entry)["ended"] = !offered ? "not offered" : script.missing ? "missing (scripted)" : "no such file";
      Record(*entry);
      res.status = 404;
      return;
    }
    auto size = int64_t(in->tellg());
    in->seekg(0);
    (*entry)["status"] = 200;
    (*entry)["size"] = Json::Int64(size);
    // The wrap-around below takes the offset modulo size, so an empty file is never sent as
    // endless.
    const bool endless = script.endless && size > 0;
    auto sent = std::make_shared<int64_t>(0);
    auto why = std::make_shared<std::string>("client gone");
    auto started = std::chrono::steady_clock::now();
    // The bytes from offset on, at most length of them (an endless package wraps around),
    // throttled or broken off as scripted; false ends the transfer.
    auto piece = [this, in, sent, why, script, started, size, endless](size_t offset, size_t length,
                                                                       httplib::DataSink& sink) {
      // With a rate set, a piece holds at most a twentieth of a second's bytes (at least 1); for
      // example, 100000 B/s gives pieces of 5000 bytes.
      size_t n = std::min(length, kChunk);
      if (script.bytesPerSec > 0) n = std::min(n, size_t(std::max<int64_t>(1, script.bytesPerSec / 20)));
      if (script.burstBytes > 0) {
        // The rest of this burst, not before its time.
        const int64_t burst = int64_t(offset) / script.burstBytes;
        n = std::min(n, size_t((burst + 1) * script.burstBytes - int64_t(offset)));
        auto due = started + std::chrono::milliseconds(burst * script.burstMs);
        std::unique_lock<std::mutex> l(mu);
        // wait_until releases mu while waiting; Stop's notify ends the wait early, and the
        // transfer ends as "service stopped".
        if (stopCv.wait_until(l, due, [&] { return stopping; })) {
          *why = "service stopped";
          return false;
        }
      }
      if (script.breakAfter >= 0) {
        // Example: with breakAfter 3000, offset 2500 sends 500 more bytes, and the call at offset
        // 3000 ends the transfer.
        if (int64_t(offset) >= script.breakAfter) {
          *why = "broken (scripted)";
          return false;
        }
        n = std::min(n, size_t(script.breakAfter - int64_t(offset)));
      }
      if (script.bytesPerSec > 0) {
        // Not before the time these bytes are due at the scripted rate.
        auto due = started + std::chrono::microseconds(int64_t(offset) * 1000000 / script.bytesPerSec);
        std::unique_lock<std::mutex> l(mu);
        if (stopCv.wait_until(l, due, [&] { return stopping; })) {
          *why = "service stopped";
          return false;
        }
      }
      std::vector<char> buf(n);
      for (size_t done = 0; done < n;) {
        // Example of the wrap: size 1000, offset 1800 and n 500 read 200 bytes at 800, then 300 at
        // 0.
        int64_t at = endless ? int64_t((offset + done) % uint64_t(size)) : int64_t(offset + done);
        size_t part = std::min(n - done, size_t(size - at));
        in->seekg(std::streamoff(at));
        if (!in->read(buf.data() + done, std::streamsize(part))) {
          *why = "read failed";
          return false;
        }
        done += part;
      }
      // A failed write means the client went away; why then keeps "client gone".
      if (!sink.write(buf.data(), n)) return false;
      *sent = int64_t(offset + n);
      return true;
    };
    auto logEnd = [this, entry, sent, why, size, endless](bool success) {
      (*entry)["sent"] = Json::Int64(*sent);
      (*entry)["ended"] = success && !endless && *sent == size ? "complete" : *why;
      Record(*entry);
    };
    // The plain case: httplib announces size as Content-Length and calls piece until size bytes
    // have gone out.
    if (script.framing == PackageScript::kLength && script.secondLength < 0) {
      res.set_content_provider(size_t(size), "application/octet-stream", piece, logEnd);
      return;
    }
    // These headers are set by hand, and the provider used below has no length, so the body ends
    // by closing the connection.
    if (script.secondLength >= 0) {
      // Both lengths in this order; the body is the whole package, ended by closing.
      res.set_header("Content-Length", std::to_string(size));
      res.set_header("Content-Length", std::to_string(script.secondLength));
    }
    // Without a length: the end is the last chunk, or the closed connection.
    auto unframed = [piece, size, endless](size_t offset, httplib::DataSink& sink) {
      // done ends the body: the last chunk when chunked, the close otherwise.
      if (!endless && int64_t(offset) >= size) {
        sink.done();
        return true;
      }
      // Asks for the rest of the file, or kChunk at a time when endless; piece cuts it further.
      return piece(offset, endless ? kChunk : size_t(size - int64_t(offset)), sink);
    };
    if (script.framing == PackageScript::kChunked)
      res.set_chunked_content_provider("application/octet-stream", unframed, logEnd);
    else
      res.set_content_provider("application/octet-stream", unframed, logEnd);
  }

  // One log entry naming every offered package with its size, or as missing.
  void RecordPackages() {
    Json::Value entry;
    entry["kind"] = "packages";
    entry["folder"] = opts.packageDir;
    entry["served"] = Json::arrayValue;
    entry["missing"] = Json::arrayValue;
    // Each file is listed once, even when several offers name it.
    std::vector<std::string> seen;
    {
      std::lock_guard<std::mutex> l(mu);
      for (const Offer& o : offers)
        if (std::find(seen.begin(), seen.end(), o.file) == seen.end()) seen.push_back(o.file);
    }
    // Files are opened after the lock is released; a file that cannot be opened is listed as
    // missing.
    for (const std::string& f : seen) {
      std::ifstream in(opts.packageDir + "/" + f, std::ios::binary | std::ios::ate);
      if (!in.is_open()) {
        entry["missing"].append(f);
        continue;
      }
      Json::Value p;
      p["file"] = f;
      p["size"] = Json::Int64(in.tellg());
      entry["served"].append(p);
    }
    Record(entry);
  }

  const Offer* Match(const std::string& sn, const std::string& serial, const std::string& version) const {
    if (!sn.empty())
      for (const Offer& o : offers)
        if (o.sn == sn) return &o;
    if (!serial.empty() && !version.empty())
      for (const Offer& o : offers)
        if (o.sn.empty() && o.serial == serial && o.running == version) return &o;
    return nullptr;
  }

  // seq starts at 1 and rises by one per entry under the lock, so control clients can ask for
  // entries since a given seq. The log file gets each entry as one JSON line, flushed at once.
  void Record(Json::Value entry) {
    std::lock_guard<std::mutex> l(mu);
    entry["seq"] = Json::UInt64(nextSeq++);
    if (logFile) {
      fprintf(logFile, "%s\n", qxwire::ToText(entry).c_str());
      fflush(logFile);
    }
    log.push_back(std::move(entry));
    if (log.size() > kMaxLog) log.pop_front();
  }

  void Check(const httplib::Request& req, httplib::Response& res) {
    Json::Value entry;
    entry["peer"] = req.remote_addr;
    Json::Value body;
    // A body that is not one JSON object is logged and answered 400, with no script applied and no
    // credential check.
    if (!qxwire::FromText(req.body.data(), req.body.size(), body)) {
      entry["status"] = 400;
      entry["error"] = "not a JSON object";
      Record(entry);
      res.status = 400;
      return;
    }
    qxwire::Fields f(body);
    std::string sn = f.Text("sn"), serial = f.Text("serial"), version = f.Text("version");
    std::string c1 = f.Text("credential1"), c2 = f.Text("credential2");
    entry["sn"] = sn;
    entry["serial"] = serial;
    entry["version"] = version;
    entry["credential1"] = c1;
    entry["credential2"] = c2;
    // The fields are logged even when one is of the wrong type, so the entry shows what was sent.
    if (!f.Ok()) {
      entry["status"] = 400;
      entry["error"] = f.Problem();
      Record(entry);
      res.status = 400;
      return;
    }
    Script script;
    {
      std::unique_lock<std::mutex> l(mu);
      script = ScriptFor(sn);
      entry["script"] = script.Text();
      // The delay comes before the credential check. wait_for releases mu, so other requests and
      // control commands go on meanwhile, and Stop cuts the delay short.
      if (script.lateMs > 0) stopCv.wait_for(l, std::chrono::milliseconds(script.lateMs), [&] { return stopping; });
    }
    bool verified = c1 == Credential1(opts.template1, sn) && c2 == Credential2(opts.template2, sn);
    entry["verified"] = verified;
    // down answers 503 even to a verified device; verified is still logged.
    if (script.down) {
      entry["status"] = 503;
      Record(entry);
      res.status = 503;
      return;
    }
    if (!verified || script.refuse) {
      entry["status"] = 401;
      Record(entry);
      res.status = 401;
      return;
    }
    Json::Value answer;
    {
      std::lock_guard<std::mutex> l(mu);
      const Offer* o = Match(sn, serial, version);
      // Example: an offer of version V2 and a device reporting V2 give hasNewVersion false,
      // newVersion V2 and an empty packageUrl.
      answer["hasNewVersion"] = o && o->version != version;
      answer["newVersion"] = o ? o->version : "";
      // The package URL uses this service's own scheme, address and port.
      answer["packageUrl"] = o && o->version != version ? BaseUrl() + "/" + o->file : "";
    }
    entry["status"] = 200;
    entry["answer"] = answer;
    Record(entry);
    res.set_content(qxwire::ToText(answer), "application/json");
  }

  // Answers {ok:true,...} or {ok:false,error}; each command checks its arguments before it changes
  // any state.
  Json::Value ControlLocal(const Json::Value& request) {
    qxwire::Fields r(request);
    std::string cmd = r.Text("cmd");
    if (!r.Ok()) return Failed(r.Problem());
    Json::Value a;
    a["ok"] = true;
    if (cmd == "info") {
      a["port"] = port;
      a["baseUrl"] = BaseUrl();
      a["checkUrl"] = BaseUrl() + kCheckPath;
    } else if (cmd == "script") {
      std::string sn = r.Need({"sn"}).Text("sn");
      Script s;
      s.lateMs = int(r.Int("lateMs", 0, kMaxLateMs));
      s.refuse = r.Bool("refuse");
      s.down = r.Bool("down");
      if (!r.Ok()) return Failed(r.Problem());
      std::lock_guard<std::mutex> l(mu);
      // A script that changes nothing removes the SN's entry. A new SN is refused once kMaxScripts
      // are kept, but an existing one can still be replaced.
      if (s.Empty())
        scripts.erase(sn);
      else if (scripts.size() >= kMaxScripts && !scripts.count(sn))
        return Failed("too many scripts");
      else
        scripts[sn] = s;
    } else if (cmd == "packageScript") {
      std::string file = r.Need({"file"}).Text("file");
      PackageScript s;
      s.bytesPerSec = r.Int("bytesPerSec", 0, INT64_MAX);
      s.breakAfter = r.Int("breakAfter", -1, INT64_MAX, -1);
      s.missing = r.Bool("missing");
      s.status = int(r.Int("status", 0, 599));
      std::string framing = r.Text("framing", "length");
      s.endless = r.Bool("endless");
      s.empty = r.Bool("empty");
      s.secondLength = r.Int("secondLength", -1, INT64_MAX, -1);
      s.burstBytes = r.Int("burstBytes", 0, INT64_MAX);
      s.burstMs = r.Int("burstMs", 0, 24 * 3600 * 1000);
      if (!r.Ok()) return Failed(r.Problem());
      // Bursts and a byte rate exclude each other, and bursts need a period.
      if (s.burstBytes > 0 && (s.bytesPerSec > 0 || s.burstMs <= 0))
        return Failed("burstBytes: with burstMs, and not with bytesPerSec");
      if (s.status != 0 && s.status < 100) return Failed("status: not an HTTP status");
      if (framing == "chunked")
        s.framing = PackageScript::kChunked;
      else if (framing == "close")
        s.framing = PackageScript::kClose;
      else if (framing != "length")
        return Failed("framing: length, chunked or close");
      // These rules match Package's branches: endless needs chunked or close framing, two lengths
      // need the plain framing and a finite body, and empty excludes every other answer.
      if (s.endless && s.framing == PackageScript::kLength) return Failed("endless: only without a length");
      if (s.secondLength >= 0 && (s.framing != PackageScript::kLength || s.endless))
        return Failed("secondLength: only with the package's own length");
      if (s.empty && (s.status || s.missing || s.secondLength >= 0)) return Failed("empty: a 200 answer of its own");
      std::lock_guard<std::mutex> l(mu);
      if (s.Empty())
        packageScripts.erase(file);
      else if (packageScripts.size() >= kMaxScripts && !packageScripts.count(file))
        return Failed("too many scripts");
      else
        packageScripts[file] = s;
    } else if (cmd == "clearScripts") {
      std::lock_guard<std::mutex> l(mu);
      scripts.clear();
      packageScripts.clear();
    } else if (cmd == "catalogue") {
      std::vector<Offer> o;
      std::string err;
      // Parses the request itself, so its "offers" array replaces the catalogue whole, or not at
      // all on error; the package list is not logged again.
      if (!ParseOffers(request, o, err)) return Failed(err);
      std::lock_guard<std::mutex> l(mu);
      offers.swap(o);
    } else if (cmd == "log") {
      // Returns the entries with seq >= since, plus next, the seq the following entry will get.
      // Passing next back returns only newer entries; entries pushed out past kMaxLog are gone.
      uint64_t since = uint64_t(r.Int("since", 0, INT64_MAX));
      if (!r.Ok()) return Failed(r.Problem());
      std::lock_guard<std::mutex> l(mu);
      a["entries"] = Json::arrayValue;
      for (const Json::Value& e : log)
        if (e["seq"].asUInt64() >= since) a["entries"].append(e);
      a["next"] = Json::UInt64(nextSeq);
    } else if (cmd == "clearLog") {
      std::lock_guard<std::mutex> l(mu);
      log.clear();
    } else {
      return Failed("unknown command: " + cmd);
    }
    return a;
  }
};

CloudService::CloudService() : d_(new Impl) {}
CloudService::~CloudService() { Stop(); }

bool CloudService::Start(const ServiceOptions& options, std::string* error) {
  // Every failure after the already-running check calls Stop, which undoes whatever part had
  // started.
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    Stop();
    return false;
  };
  if (d_->server) {
    if (error) *error = "already running";
    return false;
  }
  d_->opts = options;
  std::string err;
  std::vector<Offer> offers;
  if (!ParseOffers(options.catalogue, offers, err)) return fail(err);
  if (!qxwire::IsValidV4(options.ip)) return fail("not an IPv4 address: " + options.ip);
  {
    std::lock_guard<std::mutex> l(d_->mu);
    d_->offers = offers;
    d_->stopping = false;
    if (!options.logFile.empty()) {
      // "a" appends to an existing log; "e" is glibc's close-on-exec flag.
      d_->logFile = fopen(options.logFile.c_str(), "ae");
      if (!d_->logFile) return fail("cannot open the log " + options.logFile);
    }
  }
  // Either file turns on HTTPS; SSLServer must then find both usable.
  d_->https = !options.certFile.empty() || !options.keyFile.empty();
  if (d_->https) {
    auto ssl = std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
    if (!ssl->is_valid()) return fail("cannot use certificate " + options.certFile + " with key " + options.keyFile);
    d_->server = std::move(ssl);
  } else {
    d_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& s = *d_->server;
  s.set_payload_max_length(kMaxBody);
  // One request per connection: a stop never waits for an idle keep-alive.
  s.set_keep_alive_max_count(1);
  s.set_read_timeout(5, 0);
  s.set_write_timeout(5, 0);
  Impl* d = d_.get();
  s.Post(kCheckPath, [d](const httplib::Request& req, httplib::Response& res) { d->Check(req, res); });
  // Packages are served beside the check as GET "/<file name>".
  s.Get(R"(/([^/]+))", [d](const httplib::Request& req, httplib::Response& res) { d->Package(req, res); });
  if (options.port == 0) {
    // Port 0 lets the kernel choose; the chosen port is kept for the URLs.
    int p = s.bind_to_any_port(options.ip);
    if (p <= 0) return fail("cannot bind " + options.ip);
    d_->port = uint16_t(p);
  } else {
    if (!s.bind_to_port(options.ip, options.port))
      return fail("cannot bind " + options.ip + ":" + std::to_string(options.port));
    d_->port = options.port;
  }
  // Logged before the server runs, so the package list comes before any request entry.
  if (!options.packageDir.empty()) d_->RecordPackages();
  d_->thread = std::thread([d] { d->server->listen_after_bind(); });
  // Running before Start returns, so that an early Stop is not lost.
  for (int i = 0; i < 5000 && !s.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!s.is_running()) return fail("the server did not start");
  return true;
}

void CloudService::Stop() {
  // The control server stops first, so no command runs during teardown. Setting stopping and
  // notifying ends the late and throttle waits, which would otherwise keep server threads busy.
  if (d_->control) d_->control->Stop();
  {
    std::lock_guard<std::mutex> l(d_->mu);
    d_->stopping = true;
  }
  d_->stopCv.notify_all();
  if (d_->server) d_->server->stop();
  if (d_->thread.joinable()) d_->thread.join();
  d_->server.reset();
  d_->control.reset();
  std::lock_guard<std::mutex> l(d_->mu);
  if (d_->logFile) fclose(d_->logFile);
  d_->logFile = nullptr;
}

uint16_t CloudService::Port() const { return d_->port; }
std::string CloudService::BaseUrl() const { return d_->BaseUrl(); }
std::string CloudService::CheckUrl() const { return d_->BaseUrl() + kCheckPath; }

// The LineServer is made on first use and shared by both listen calls; it answers each line with
// ControlLocal.
bool CloudService::ListenControlUnix(const std::string& path, std::string* error) {
  if (!d_->control) {
    Impl* d = d_.get();
    d_->control = std::make_unique<LineServer>([d](const Json::Value& r) { return d->ControlLocal(r); });
  }
  return d_->control->ListenUnix(path, error);
}

int CloudService::ListenControlTcp(uint16_t port, std::string* error) {
  if (!d_->control) {
    Impl* d = d_.get();
    d_->control = std::make_unique<LineServer>([d](const Json::Value& r) { return d->ControlLocal(r); });
  }
  // Binds to the address from the options given to Start.
  return d_->control->ListenTcp(d_->opts.ip, port, error);
}

// The same commands without a socket, run on the caller's thread.
Json::Value CloudService::Control(const Json::Value& request) { return d_->ControlLocal(request); }

}  // namespace cloudsvc
