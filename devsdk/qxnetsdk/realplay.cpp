// Live video: each play is a second connection to the device of its login, read by a
// thread of its own that hands pictures and focus texts to qxplay (decoding, drawing,
// play port 0) and to the play's data callback.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../qxplay/feed.h"
#include "internal.h"
#include "stream.h"

namespace qxnet {

namespace {

constexpr size_t kMaxText = 4096;  // a focus text is a few dozen bytes

struct Play {
  LONG handle = 0;
  LONG login = 0;
  int fd = -1;
  qxplay::FeedId feed = 0;
  std::atomic<bool> stop{false};
  std::thread thread;
  // Data callback; recursive so that the callback may set or clear itself.
  std::recursive_mutex cbMu;
  QXNetRealDataCallback cb = nullptr;
  void* user = nullptr;
  DWORD flag = 0;

  ~Play() {
    if (fd >= 0) close(fd);
  }
};

struct PlayTable {
  std::mutex mu;
  std::map<LONG, std::shared_ptr<Play>> plays;
};
PlayTable& Plays() {
  static PlayTable* t = new PlayTable();  // never destroyed: play threads may outlive statics
  return *t;
}

// Reads exactly n bytes before the deadline (steady ms).
bool ReadExact(int fd, char* out, size_t n, int64_t deadline) {
  size_t got = 0;
  while (got < n) {
    int64_t left = deadline - qxwire::NowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, int(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t k = recv(fd, out + got, n - got, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    got += size_t(k);
  }
  return true;
}

// The device's answer to "realPlay": one JSON frame, read byte-exact so that the stream
// behind it stays in the socket.
Reply ReadPlayAnswer(int fd, int64_t deadline) {
  Reply r;
  r.error = QXNET_ERR_NETWORK;
  uint32_t n;
  if (!ReadExact(fd, reinterpret_cast<char*>(&n), 4, deadline)) return r;
  n = ntohl(n);
  r.error = QXNET_ERR_RETURN_DATA;
  if (n == 0 || n > 65536) return r;  // an answer here is small; anything else is no answer
  std::string text(n, '\0');
  if (!ReadExact(fd, &text[0], n, deadline)) {
    r.error = QXNET_ERR_NETWORK;
    return r;
  }
  Json::Value v;
  if (!qxwire::FromText(text.data(), text.size(), v)) return r;
  return ReadReply(v);
}

// A focus text worth handing on: one JSON object without zero bytes.
bool UsableText(const std::string& t) {
  Json::Value v;
  return t.size() <= kMaxText && t.find('\0') == std::string::npos && qxwire::FromText(t.data(), t.size(), v);
}

void Deliver(Play& p, uint8_t kind, std::string& payload) {
  DWORD type = kind == qxwire::kStreamPicture ? QXNET_REAL_PICTURE : QXNET_REAL_TEXT;
  if (kind != qxwire::kStreamPicture && kind != qxwire::kStreamText) return;  // a kind we do not know
  {
    std::lock_guard<std::recursive_mutex> l(p.cbMu);
    if (p.cb && (p.flag & (1u << type)))
      p.cb(p.handle, type, reinterpret_cast<BYTE*>(&payload[0]), DWORD(payload.size()), p.user);
  }
  if (kind == qxwire::kStreamPicture)
    qxplay::FeedPicture(p.feed, payload.data(), payload.size());
  else if (UsableText(payload))
    qxplay::FeedText(p.feed, payload);
}

// Play thread: reads until stopped or the stream ends (the picture then stays).
void Run(const std::shared_ptr<Play>& p) {
  qxwire::StreamReader reader;
  std::vector<char> buf(65536);
  uint8_t kind;
  std::string payload;
  while (!p->stop) {
    pollfd pf{p->fd, POLLIN, 0};
    int r = poll(&pf, 1, 200);
    if (r <= 0) continue;
    ssize_t got = recv(p->fd, buf.data(), buf.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    reader.Feed(buf.data(), size_t(got));
    int k;
    while (!p->stop && (k = reader.Next(kind, payload)) == 1) Deliver(*p, kind, payload);
    if (k < 0) return;  // not a stream of ours: ended
  }
}

void StopPlay(const std::shared_ptr<Play>& p) {
  p->stop = true;
  shutdown(p->fd, SHUT_RDWR);
  if (p->thread.joinable()) {
    // Stopped from one of its own callbacks: the thread ends when the callback returns.
    if (p->thread.get_id() == std::this_thread::get_id())
      p->thread.detach();
    else
      p->thread.join();
  }
  qxplay::CloseFeed(p->feed);
  std::lock_guard<std::recursive_mutex> l(p->cbMu);
  p->cb = nullptr;
}

std::shared_ptr<Play> TakePlay(LONG handle) {
  std::lock_guard<std::mutex> l(Plays().mu);
  auto it = Plays().plays.find(handle);
  if (it == Plays().plays.end()) return nullptr;
  auto p = it->second;
  Plays().plays.erase(it);
  return p;
}

void StopWhere(const std::function<bool(const Play&)>& which) {
  std::vector<std::shared_ptr<Play>> gone;
  {
    std::lock_guard<std::mutex> l(Plays().mu);
    for (auto it = Plays().plays.begin(); it != Plays().plays.end();) {
      if (which(*it->second)) {
        gone.push_back(it->second);
        it = Plays().plays.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& p : gone) StopPlay(p);
}

}  // namespace

void StopPlaysOf(LONG loginId) {
  StopWhere([loginId](const Play& p) { return p.login == loginId; });
}

void StopAllPlays() {
  StopWhere([](const Play&) { return true; });
}

}  // namespace qxnet

using qxnet::Fail;
using qxnet::Library;

extern "C" {

LONG QXNet_StartRealPlay(LONG loginId, int channel, HWND window, int streamType) {
  Library& lib = Library::Get();
  if (!lib.Inited() || lib.Cleaning()) return Fail(QXNET_ERR_NOT_INIT);
  if (channel < 0 || channel > 0xFFFF || streamType < 0 || streamType > 3) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  auto s = lib.Find(loginId);
  if (!s) return Fail(QXNET_ERR_INVALID_HANDLE);
  Json::Value args, data;
  args["channel"] = channel;
  args["streamType"] = streamType;
  if (!qxnet::CallOn(loginId, "startPlay", args, 0, data)) return FALSE;
  std::string token;
  if (!qxnet::ReadPlayToken(data, token)) return qxnet::WrongAnswer();

  qxnet::Waits w = lib.GetWaits();
  auto p = std::make_shared<qxnet::Play>();
  int err = 0;
  p->fd = qxwire::ConnectTcp(s->ip, s->port, w.connectMs, err);
  if (p->fd < 0) return Fail(err == ETIMEDOUT ? QXNET_ERR_NETWORK : QXNET_ERR_CONNECT_HOST);
  Json::Value req;
  req["id"] = 1;
  req["op"] = "realPlay";
  req["token"] = token;
  int64_t deadline = qxwire::NowMs() + w.generalMs;
  if (!qxwire::SendAll(p->fd, qxwire::EncodeFrame(req), deadline)) return Fail(QXNET_ERR_NETWORK);
  qxnet::Reply r = qxnet::ReadPlayAnswer(p->fd, deadline);
  if (!r.ok) return Fail(r.error);

  p->login = loginId;
  p->handle = lib.NewHandle();
  p->feed = qxplay::OpenFeed(window);
  // The thread first, then the table: a logout that takes the play from the table must find
  // a thread to join. Listed the other way round, it found none, and the thread started
  // after it held the last reference, so the play ended on its own thread with that thread
  // still joinable (std::terminate).
  p->thread = std::thread([p] { qxnet::Run(p); });
  {
    std::lock_guard<std::mutex> l(qxnet::Plays().mu);
    qxnet::Plays().plays[p->handle] = p;
  }
  // A logout or clean-up that ran meanwhile did not see this play: it ends here.
  if (!lib.Find(loginId) || lib.Cleaning()) {
    if (auto mine = qxnet::TakePlay(p->handle)) qxnet::StopPlay(mine);
    return Fail(QXNET_ERR_INVALID_HANDLE);
  }
  qxnet::SetLastError(0);
  return p->handle;
}

BOOL QXNet_StopRealPlay(LONG realHandle) {
  auto p = qxnet::TakePlay(realHandle);
  if (!p) return Fail(QXNET_ERR_INVALID_HANDLE);
  qxnet::StopPlay(p);
  qxnet::SetLastError(0);
  return TRUE;
}

BOOL QXNet_SetRealDataCallBack(LONG realHandle, QXNetRealDataCallback cb, void* user, DWORD flag) {
  std::shared_ptr<qxnet::Play> p;
  {
    std::lock_guard<std::mutex> l(qxnet::Plays().mu);
    auto it = qxnet::Plays().plays.find(realHandle);
    if (it != qxnet::Plays().plays.end()) p = it->second;
  }
  if (!p) return Fail(QXNET_ERR_INVALID_HANDLE);
  std::lock_guard<std::recursive_mutex> l(p->cbMu);  // waits for a call in progress
  p->cb = cb;
  p->user = user;
  p->flag = flag;
  qxnet::SetLastError(0);
  return TRUE;
}

}  // extern "C"
