// Inside of qxnetsdk: library state, sessions, the I/O and callback threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "answers.h"
#include "qxnetsdk.h"
#include "wire.h"

namespace qxnet {

void SetLastError(DWORD code);
DWORD LastError();
// Sets the error and returns FALSE / 0, for the common "fail with code" path.
inline BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Waits of the library (QXNet_SetNetworkParam), defaults filled in.
struct Waits {
  int connectMs = 5000;
  int connectTries = 1;
  int connectPauseMs = 0;
  int reconnectMs = 1000;
  int generalMs = 7000;
};

// One login: a TCP session to a device. Answers are read by the I/O thread and handed
// to the waiting caller by request id.
struct Session {
  LONG handle = 0;
  std::string ip;
  uint16_t port = 0;
  std::string user, password;
  int mode = 0;

  std::mutex mu;
  std::condition_variable cv;
  int fd = -1;
  bool connected = false;
  bool loggedOut = false;
  bool badData = false;  // dropped because the device sent something unreadable
  uint64_t nextId = 1;
  std::map<uint64_t, std::shared_ptr<Json::Value>> answers;  // filled by the I/O thread
  std::mutex sendMu;
  int64_t reconnectDueMs = 0;
  qxwire::FrameReader reader;  // I/O thread only
};

class Library {
 public:
  static Library& Get();

  bool Init(QXNetDisconnectCallback cb, void* user);
  void Cleanup();
  bool Inited() const { return m_inited; }
  bool Cleaning() const { return m_cleaning; }
  void SetReconnect(QXNetReconnectCallback cb, void* user);
  void SetParam(const QXNET_PARAM& p);
  Waits GetWaits();

  // Connects and logs in; returns the session or null with the error and reason set.
  // info holds what the device told, also of a refused login.
  std::shared_ptr<Session> Connect(const std::string& ip, uint16_t port, const std::string& user,
                                   const std::string& password, int mode, LoginInfo& info, DWORD& error,
                                   int& reason);
  LONG Add(std::shared_ptr<Session> s);
  std::shared_ptr<Session> Find(LONG handle);
  std::shared_ptr<Session> Remove(LONG handle);
  // Sends op with args and waits for the answer (waitMs <= 0: the general wait).
  Reply Call(const std::shared_ptr<Session>& s, const std::string& op, Json::Value args, int waitMs);
  void Close(const std::shared_ptr<Session>& s);

  LONG NewHandle() { return m_nextHandle.fetch_add(1); }
  // Runs fn on the callback thread unless the library is being cleaned up.
  void PostCallback(std::function<void()> fn);
  // Disconnect and reconnect callbacks share one shape: (handle, ip, port, user).
  void PostSessionCallback(void (*cb)(LONG, const char*, LONG, void*), const Session& s, void* user);
  // Counts blocking searches, so Cleanup can wait for them.
  void EnterBlocking() { ++m_blocking; }
  void LeaveBlocking();

  // Network-card searches (search.cpp).
  struct NicSearch;
  LONG StartNicSearch(const QXNET_IN_STARTSERACH_DEVICE& in);
  bool StopNicSearch(LONG handle);

 private:
  Library() = default;
  void IoLoop();
  void ReconnectLoop();
  void CallbackLoop();
  void Disconnected(const std::shared_ptr<Session>& s);
  void Watch(const std::shared_ptr<Session>& s);
  void WakeIo();
  bool Reconnect(const std::shared_ptr<Session>& s);

  std::mutex m_mu;
  std::atomic<bool> m_inited{false};
  std::atomic<bool> m_cleaning{false};
  QXNetDisconnectCallback m_disconnect = nullptr;
  void* m_disconnectUser = nullptr;
  QXNetReconnectCallback m_reconnect = nullptr;
  void* m_reconnectUser = nullptr;
  Waits m_waits;
  std::map<LONG, std::shared_ptr<Session>> m_sessions;
  std::map<LONG, std::shared_ptr<NicSearch>> m_searches;
  std::atomic<LONG> m_nextHandle{1};

  // I/O thread: reads every connected session.
  std::thread m_io;
  int m_wake[2] = {-1, -1};
  std::vector<std::shared_ptr<Session>> m_watched;  // under m_mu
  // Reconnect thread.
  std::thread m_reconnector;
  std::condition_variable m_reconnectCv;
  // Callback thread.
  std::thread m_callbacks;
  std::mutex m_cbMu;
  std::condition_variable m_cbCv;
  std::deque<std::function<void()>> m_cbQueue;
  // Blocking searches in progress.
  std::atomic<int> m_blocking{0};
  std::mutex m_blockMu;
  std::condition_variable m_blockCv;
};

// Helpers shared by the call files.
// Sends op on the login (waitMs <= 0: the general wait) and reports the outcome through
// the last error: cleared on success, the failure's code otherwise.
bool CallOn(LONG loginId, const std::string& op, const Json::Value& args, int waitMs, Json::Value& data);
// A call's answer that does not hold its results: QXNET_ERR_RETURN_DATA (also into *error).
BOOL WrongAnswer(int* error = nullptr);
// Sends a request naming a device by MAC to the emulated network and waits for that
// device's answer (UDP). False with the last error set on failure.
bool MacRequest(const std::string& op, const std::string& mac, Json::Value args, DWORD waitMs,
                const char* localIp, Json::Value& answer);
// Firmware upgrades (upgrade.cpp).
// An event frame the device of loginId pushed (I/O thread).
void UpgradeEventArrived(LONG loginId, const Json::Value& frame);
// The login's connection dropped: its upgrades end without a result. post (the disconnect
// callback) is taken to run after their earlier reports; false when none took it.
bool UpgradesDropped(LONG loginId, const std::function<void()>& post);
// Ends the upgrades of a login (logout), or all of them and waits for their threads.
void StopUpgradesOf(LONG loginId);
void StopAllUpgrades();

// Number of a search probe or MAC request, echoed by the devices that answer it.
uint32_t NewSeq();
// Live video (realplay.cpp): ends the plays of a login (logout), or all (clean-up).
void StopPlaysOf(LONG loginId);
void StopAllPlays();
// Picks a source address for UDP requests: the named local address when it is
// usable from here, else any.
std::string UdpBindAddress(const char* localIp);
// Signals every stop handle of IP-list searches (clean-up: blocking searches end at once).
void SignalAllSearchStops();

}  // namespace qxnet
