// Stand-in for the P2P service that Qelproxy talks to: the P2P server (two instances,
// so that "US"/"DS" can send a peer to another one), its STUN answers, the prober
// host's STUN ports and a relay server with its agents. Used in-process by tests (this class) and as the program qelp2psvc.
//
// Control requests (Control() in-process, or one JSON object per line on the control
// port), each answered with {"ok":true,...} or {"ok":false,"error":"..."}:
//   {"cmd":"info"}                                  addresses and ports
//   {"cmd":"register","serial":S,"ip":A,"port":P,"instance":0|1,"ageSec":N,"info":T}
//   {"cmd":"unregister","serial":S}
//   {"cmd":"age","serial":S,"sec":N}                make a registration look N s older
//   {"cmd":"devices"}                               the registration table
//   {"cmd":"log"} / {"cmd":"clearLog"}              the request log; each entry's "time" is when
//                                                   it was logged, "arrived" (of a datagram's
//                                                   entries) when the kernel received it
//   {"cmd":"set","clientKey":K,"deviceKey":K,"skewSec":N,"us":T,"ds":T,"probeReport":[ports]}
//   {"cmd":"fault","path":P,"drop":N}               drop the N-th request whose path starts with P
//   {"cmd":"fault","path":P,"status":C[,"reason":R]} answer those requests with C instead
//   {"cmd":"fault","path":P,"delayMs":N}            send their answers (or forwards) N ms late
//   {"cmd":"fault","path":P,"silent":true}          never answer them (heartbeats, say)
//   {"cmd":"strip","keys":[K...]}                   remove body keys from forwarded device answers
//   {"cmd":"silent","on":true|false}                answer nothing at all
//   {"cmd":"clearFaults"}
//   {"cmd":"relay","idleMs":N,"toClient":B,"fromClient":B}  agents' idle limit; stop one direction
//   {"cmd":"agents"}                                the relay agents with their parties and counts
//
// Relay: "/online/relay" names the relay server's port; its "/relay/multiagent" makes a
// sole and a reusable agent, a UDP port each. An agent answers "/relay/start/<token>" and
// "/relay/begin" and binds the source of the first one it answered as its client; it then
// passes the client's datagrams to its other party, and any other sender's to the client,
// that sender becoming the other party. Agents idle for idleMs (60 s) are freed. The
// "fault" rules apply to these paths as to the server's.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>

namespace p2psvc {

// The P2P client's access key and the user names the service knows.
constexpr const char* kClientUser = "P2PClient";
constexpr const char* kDeviceUser = "P2PDevice";
constexpr const char* kDefaultClientKey = "Kd7Rwp2v-N8t-Jq4";
constexpr const char* kDefaultDeviceKey = "emu-device-key-0001";
// The word both sides mix into the WSSE digest (the library has its own copy).
constexpr const char* kPrefixWord = "QxP2P";
// A registration counts as on line this long after its last setup or heartbeat.
constexpr int kOnlineSeconds = 75;

struct ServiceOptions {
  std::string ip = "127.0.0.1";  // the only address bound
  uint16_t port = 8800;          // 0: any free port
  bool secondInstance = true;
  uint16_t secondPort = 0;       // 0: any free port
  int probeCount = 4;            // STUN probe ports, consecutive
  uint16_t probeBase = 0;        // 0: any free run of probeCount ports
  std::string clientKey = kDefaultClientKey;
  std::string deviceKey = kDefaultDeviceKey;
  std::string logFile;           // request log lines are appended here too
  uint16_t relayPort = 0;        // the relay server; 0: any free port
};

class P2PService {
 public:
  P2PService();
  ~P2PService();
  P2PService(const P2PService&) = delete;
  P2PService& operator=(const P2PService&) = delete;

  bool Start(const ServiceOptions& options, std::string* error = nullptr);
  void Stop();

  uint16_t Port() const;
  uint16_t SecondPort() const;  // 0 without a second instance
  uint16_t ProbeBase() const;
  int ProbeCount() const;
  uint16_t RelayPort() const;

  // TCP control port on the service's address (0 = any); the port, or -1.
  int ListenControlTcp(uint16_t port, std::string* error = nullptr);
  Json::Value Control(const Json::Value& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace p2psvc
