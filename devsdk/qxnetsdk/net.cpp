// Exported library, login and configuration calls of qxnetsdk.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "gb_records.h"
#include "internal.h"
#include "typed_records.h"

using qxnet::Fail;
using qxnet::Library;
using qxnet::SetLastError;

namespace {

// Tells an uninitialised library apart from an unknown handle only through the last error; callers
// check just for null.
std::shared_ptr<qxnet::Session> SessionOf(LONG loginId) {
  if (!Library::Get().Inited()) {
    SetLastError(QXNET_ERR_NOT_INIT);
    return nullptr;
  }
  auto s = Library::Get().Find(loginId);
  if (!s) SetLastError(QXNET_ERR_INVALID_HANDLE);
  return s;
}


// error receives a login reason (QXNET_LOGIN_OTHER for local checks, the reason from Connect
// otherwise) while the last error receives the code; failure returns 0 because Fail returns FALSE.
LONG LoginCommon(const char* ip, WORD port, const char* user, const char* password, int mode, qxnet::LoginInfo& info,
                 int* error) {
  if (error) *error = 0;
  if (!Library::Get().Inited()) {
    if (error) *error = QXNET_LOGIN_OTHER;
    return Fail(QXNET_ERR_NOT_INIT);
  }
  // A null or empty ip, a null user or password, or port 0 is refused before connecting; empty
  // user or password strings are allowed.
  if (!ip || !*ip || !user || !password || port == 0) {
    if (error) *error = QXNET_LOGIN_OTHER;
    return Fail(QXNET_ERR_ILLEGAL_PARAM);
  }
  DWORD code = 0;
  int reason = 0;
  auto s = Library::Get().Connect(ip, port, user, password, mode, info, code, reason);
  if (!s) {
    if (error) *error = reason;
    return Fail(code);
  }
  SetLastError(0);
  // The session gets a handle only after a successful Connect; Add's result is the login id
  // returned to the caller.
  return Library::Get().Add(s);
}

}  // namespace

namespace qxnet {

// Common path of every login-bound call: find the session, send and wait through Library::Call,
// and hand back the answer's data.
bool CallOn(LONG loginId, const std::string& op, const Json::Value& args, int waitMs, Json::Value& data) {
  auto s = SessionOf(loginId);
  if (!s) return false;
  Reply r = Library::Get().Call(s, op, args, waitMs);
  if (!r.ok) return Fail(r.error);
  // data is written only when r.ok, so on failure the caller's value is left as it was.
  data = r.data;
  SetLastError(0);
  return true;
}

// Also writes the code into *error for calls that report through an int out-parameter.
BOOL WrongAnswer(int* error) {
  if (error) *error = int(QXNET_ERR_RETURN_DATA);
  return Fail(QXNET_ERR_RETURN_DATA);
}

}  // namespace qxnet

using qxnet::CallOn;
using qxnet::WrongAnswer;

namespace {

// Asks getDevConfig for command on channel; the answer's reader fills rec only when
// the whole answer is right.
template <class Rec>
BOOL GetDevRecord(LONG loginId, DWORD command, LONG channel, void* out, DWORD outSize, DWORD* returned,
                  int waitMs, bool (*read)(const Json::Value&, Rec&)) {
  // outSize may exceed the record; only sizeof(Rec) bytes are filled and reported.
  if (!out || outSize < sizeof(Rec)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, data;
  args["command"] = Json::UInt(command);
  args["channel"] = Json::Int(channel);
  if (!CallOn(loginId, "getDevConfig", args, waitMs, data)) return FALSE;
  if (!read(data, *static_cast<Rec*>(out))) return WrongAnswer();
  // returned is set only after the reader accepted; QXNet_GetDevConfig has already zeroed it for
  // every other outcome.
  if (returned) *returned = sizeof(Rec);
  return TRUE;
}

// Asks queryState (or queryAbility) of type into buffer, which must hold size bytes.
template <class Read>
BOOL QueryRecord(LONG loginId, const char* op, int type, char* buffer, int bufferSize, size_t size, int* returned,
                 int waitMs, Read read) {
  // The negative check comes first so the size_t cast cannot turn a negative size into a huge one:
  // bufferSize -1 fails here instead of passing as SIZE_MAX.
  if (!buffer || bufferSize < 0 || size_t(bufferSize) < size) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, data;
  args["type"] = type;
  if (!CallOn(loginId, op, args, waitMs, data)) return FALSE;
  if (!read(data)) return WrongAnswer();
  // returned reports the fixed record size, not bufferSize.
  if (returned) *returned = int(size);
  return TRUE;
}

}  // namespace

extern "C" {

BOOL QXNet_Init(QXNetDisconnectCallback cbDisconnect, void* user) {
  // An Init failure is reported as a system error.
  if (!Library::Get().Init(cbDisconnect, user)) return Fail(QXNET_ERR_SYSTEM);
  SetLastError(0);
  return TRUE;
}

void QXNet_Cleanup(void) { Library::Get().Cleanup(); }

void QXNet_SetAutoReconnect(QXNetReconnectCallback cbReconnect, void* user) {
  Library::Get().SetReconnect(cbReconnect, user);
}

namespace {
// Holds a copy of the last parameters given to QXNet_SetNetworkParam, guarded by g_lastParamMu, so
// QXNetTest_LastNetworkParam can read them back.
std::mutex g_lastParamMu;
QXNET_PARAM g_lastParam{};
}  // namespace

void QXNet_SetNetworkParam(const QXNET_PARAM* param) {
  // A null param is ignored without setting any error.
  if (!param) return;
  {
    std::lock_guard<std::mutex> l(g_lastParamMu);
    // The copy is stored before the library applies the parameters; both happen for every non-null
    // param.
    memcpy(&g_lastParam, param, sizeof g_lastParam);
  }
  Library::Get().SetParam(*param);
}

void QXNetTest_LastNetworkParam(QXNET_PARAM* out) {
  if (!out) return;
  std::lock_guard<std::mutex> l(g_lastParamMu);
  memcpy(out, &g_lastParam, sizeof *out);
}

DWORD QXNet_GetLastError(void) { return qxnet::LastError(); }

LONG QXNet_Login(const char* ip, WORD port, const char* user, const char* password, QXNET_DEVICEINFO* info,
                 int* error) {
  qxnet::LoginInfo a;
  LONG h = LoginCommon(ip, port, user, password, EM_LOGIN_SPEC_CAP_TCP, a, error);
  // info is filled only when the login succeeded (h nonzero).
  if (h && info) qxnet::FillDeviceInfo(a, *info);
  return h;
}

LONG QXNet_LoginWithMode(const char* ip, WORD port, const char* user, const char* password, int mode, void*,
                         QXNET_DEVICEINFO_EX* info, int* error) {
  // Only TCP and P2P modes are accepted; others fail here, before the library init check in
  // LoginCommon.
  if (mode != EM_LOGIN_SPEC_CAP_TCP && mode != EM_LOGIN_SPEC_CAP_P2P) {
    if (error) *error = QXNET_LOGIN_OTHER;
    return Fail(QXNET_ERR_NOT_SUPPORTED);
  }
  qxnet::LoginInfo a;
  LONG h = LoginCommon(ip, port, user, password, mode, a, error);
  // Unlike QXNet_Login, info is also filled after a failed login when a.hasLeftLogin is set.
  if (info && (h || a.hasLeftLogin)) qxnet::FillDeviceInfoEx(a, *info);
  return h;
}

BOOL QXNet_Logout(LONG loginId) {
  if (!Library::Get().Inited()) return Fail(QXNET_ERR_NOT_INIT);
  // Removing first means other calls no longer find the handle for the rest of the logout.
  auto s = Library::Get().Remove(loginId);
  if (!s) return Fail(QXNET_ERR_INVALID_HANDLE);
  // Upgrades of this login end first, before loggedOut is set and the connection is closed.
  qxnet::StopUpgradesOf(loginId);
  {
    // From here on a closing connection is the logout, not a drop.
    std::lock_guard<std::mutex> l(s->mu);
    s->loggedOut = true;
  }
  // Tell the device when it is still there; the login ends here either way.
  Library::Get().Call(s, "logout", Json::Value(Json::objectValue), std::min(1000, Library::Get().GetWaits().generalMs));
  Library::Get().Close(s);
  // Plays of the login stop only after the connection is closed.
  qxnet::StopPlaysOf(loginId);
  // Succeeds even when the device never answered the logout.
  SetLastError(0);
  return TRUE;
}

BOOL QXNet_GetConfigByName(LONG loginId, const char* name, int channel, char* buffer, DWORD bufferSize, int* error,
                           int waitMs) {
  if (error) *error = 0;
  if (!name || !buffer || bufferSize == 0) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, data;
  args["name"] = name;
  args["channel"] = channel;
  // On a failed call *error copies the last error that CallOn set.
  if (!CallOn(loginId, "getConfig", args, waitMs, data)) {
    if (error) *error = int(qxnet::LastError());
    return FALSE;
  }
  std::string text;
  if (!qxnet::ReadConfigText(data, text)) return WrongAnswer(error);
  // Room is needed for the terminator: a 10-character text needs bufferSize 11; with 10 nothing is
  // copied and both error and last error become illegal parameter.
  if (text.size() + 1 > bufferSize) {
    if (error) *error = int(QXNET_ERR_ILLEGAL_PARAM);
    return Fail(QXNET_ERR_ILLEGAL_PARAM);
  }
  memcpy(buffer, text.c_str(), text.size() + 1);
  return TRUE;
}

BOOL QXNet_SetConfigByName(LONG loginId, const char* name, int channel, const char* text, DWORD textSize,
                           int* error, int* restart, int waitMs) {
  if (error) *error = 0;
  // Both outputs are cleared first, so every failure leaves restart at 0.
  if (restart) *restart = 0;
  if (!name || !text) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, data;
  // The config text is parsed locally before sending, up to textSize bytes or the first
  // terminator; unparsable text is never sent.
  if (!qxwire::FromText(text, strnlen(text, textSize), args["config"])) {
    if (error) *error = int(QXNET_ERR_DESERIALIZE);
    return Fail(QXNET_ERR_DESERIALIZE);
  }
  args["name"] = name;
  args["channel"] = channel;
  if (!CallOn(loginId, "setConfig", args, waitMs, data)) {
    if (error) *error = int(qxnet::LastError());
    return FALSE;
  }
  bool again = false;
  // An answer without a readable restart flag counts as wrong data even though the write was
  // already sent.
  if (!qxnet::ReadRestart(data, again)) return WrongAnswer(error);
  if (restart) *restart = again ? 1 : 0;
  return TRUE;
}

// Checks a typed record handed in: a built type, a size that is the record's, and a first
// int and (per profile) a profile index that agree with it.
static const qxwire::TypedRecord* CheckTyped(DWORD type, const void* record, DWORD size, int& profile) {
  // An unknown type fails as not supported; a known type with a bad record fails as illegal
  // parameter below.
  const qxwire::TypedRecord* t = qxwire::FindTypedRecord(int(type));
  if (!t) {
    qxnet::SetLastError(QXNET_ERR_NOT_SUPPORTED);
    return nullptr;
  }
  int32_t head[2] = {0, 0};
  // The size must equal the type's int count times 4 exactly: a type of 10 ints needs size 40.
  if (!record || size != DWORD(t->ints * 4))
    t = nullptr;
  else
    memcpy(head, record, sizeof head);
  // The first int must hold the record's own size: 40 in the example above.
  if (t && head[0] != int32_t(size)) t = nullptr;
  // For per-profile types the second int picks the profile, which must lie in [0, kProfiles);
  // other types use profile 0.
  profile = t && t->perProfile ? head[1] : 0;
  if (t && t->perProfile && (profile < 0 || profile >= qxwire::kProfiles)) t = nullptr;
  if (!t) qxnet::SetLastError(QXNET_ERR_ILLEGAL_PARAM);
  return t;
}

// Type 9001: a record of this layout with one or two servers, each array count within
// bounds and backed by its array.
static bool CheckGb28181Ex(const void* record, DWORD size) {
  auto* g = static_cast<const QXNET_GB28181_EX*>(record);
  if (!g || size != sizeof *g || g->dwSize != sizeof *g || g->nServers < 1 || g->nServers > 2) return false;
  for (int i = 0; i < g->nServers; ++i) {
    const QXNET_GB28181_SERVER_EX& e = g->stuServers[i];
    // Counts and arrays are checked in step, so a count of 0 allows a null array.
    const int counts[3] = {e.nChannels, e.nAlarms, e.nAudioOuts};
    const void* arrays[3] = {e.pChannels, e.pAlarms, e.pAudioOuts};
    for (int k = 0; k < 3; ++k)
      if (counts[k] < 0 || counts[k] > QXNET_GB_ARRAY_MAX || (counts[k] && !arrays[k])) return false;
  }
  return true;
}

// The device fills the data fields of each server and the first element of each array;
// the rest of the arrays is cleared.
static BOOL GetGb28181Ex(LONG loginId, void* record, DWORD size, int waitMs) {
  if (!CheckGb28181Ex(record, size)) return qxnet::Fail(QXNET_ERR_ILLEGAL_PARAM);
  auto* g = static_cast<QXNET_GB28181_EX*>(record);
  Json::Value args, data;
  args["type"] = QXNET_CFG_GB28181_EX;
  args["channel"] = -1;
  if (!CallOn(loginId, "getConfigByType", args, waitMs, data)) return FALSE;
  // Read into a copy: a refused answer leaves the caller's record as it was.
  auto copy = std::make_unique<QXNET_GB28181_EX>(*g);
  // The reader gets scratch arrays of one element per nonempty caller array, so it never writes
  // into the caller's arrays; the vectors own that memory until the function returns.
  std::vector<QXNET_GB28181_CHANNEL> first[2][2];
  std::vector<QXNET_GB28181_AUDIO_OUT> audio[2];
  for (int i = 0; i < g->nServers; ++i) {
    QXNET_GB28181_SERVER_EX& e = copy->stuServers[i];
    // Zeroes the copy's server bytes up to pChannels, the same span later copied back to the
    // caller.
    memset(&e, 0, offsetof(QXNET_GB28181_SERVER_EX, pChannels));
    first[i][0].assign(e.nChannels ? 1 : 0, QXNET_GB28181_CHANNEL());
    first[i][1].assign(e.nAlarms ? 1 : 0, QXNET_GB28181_CHANNEL());
    audio[i].assign(e.nAudioOuts ? 1 : 0, QXNET_GB28181_AUDIO_OUT());
    // The copy's pointers now aim at the scratch vectors; a zero count gives an empty vector.
    e.pChannels = first[i][0].data();
    e.pAlarms = first[i][1].data();
    e.pAudioOuts = audio[i].data();
  }
  // On a refused answer nothing in the caller's record has been touched.
  if (!qxnet::ReadGbServersEx(data, *copy)) return WrongAnswer();
  for (int i = 0; i < g->nServers; ++i) {
    QXNET_GB28181_SERVER_EX& e = g->stuServers[i];
    const QXNET_GB28181_SERVER_EX& c = copy->stuServers[i];
    // Only the span before pChannels is copied back, so the caller's array pointers stay in place.
    memcpy(&e, &c, offsetof(QXNET_GB28181_SERVER_EX, pChannels));
    if (e.nChannels) {
      // Each array is cleared across its whole count, then element 0 takes the device's value:
      // nChannels 4 clears four entries and sets entry 0.
      memset(e.pChannels, 0, sizeof *e.pChannels * size_t(e.nChannels));
      e.pChannels[0] = first[i][0][0];
    }
    if (e.nAlarms) {
      memset(e.pAlarms, 0, sizeof *e.pAlarms * size_t(e.nAlarms));
      e.pAlarms[0] = first[i][1][0];
    }
    if (e.nAudioOuts) {
      memset(e.pAudioOuts, 0, sizeof *e.pAudioOuts * size_t(e.nAudioOuts));
      e.pAudioOuts[0] = audio[i][0];
    }
  }
  return TRUE;
}

// The device's answer to a write: whether it restarts.
static BOOL WriteAnswer(LONG loginId, const Json::Value& args, int waitMs, int* restart) {
  // Shared by the GB28181, server-address and typed writes: sends setConfigByType and turns the
  // answer's restart flag into 0 or 1.
  Json::Value data;
  if (!CallOn(loginId, "setConfigByType", args, waitMs, data)) return FALSE;
  bool again = false;
  if (!qxnet::ReadRestart(data, again)) return WrongAnswer();
  if (restart) *restart = again ? 1 : 0;
  return TRUE;
}

static BOOL SetGb28181Ex(LONG loginId, const void* record, DWORD size, int waitMs, int* restart) {
  if (!CheckGb28181Ex(record, size)) return qxnet::Fail(QXNET_ERR_ILLEGAL_PARAM);
  auto* g = static_cast<const QXNET_GB28181_EX*>(record);
  Json::Value args;
  args["type"] = QXNET_CFG_GB28181_EX;
  args["channel"] = -1;
  // servers holds one object per server, in record order.
  Json::Value& servers = args["servers"] = Json::arrayValue;
  for (int i = 0; i < g->nServers; ++i) {
    const QXNET_GB28181_SERVER_EX& e = g->stuServers[i];
    Json::Value s;
    using Texts = qxwire::GbTexts<QXNET_GB28181_SERVER_EX>;
    // Each text field goes out under its key; a field TextOut refuses fails the whole call before
    // anything is sent.
    for (size_t k = 0; k < qxwire::kGbServerTextCount; ++k)
      if (!qxwire::TextOut(Texts::At(e, k), Texts::fields[k].size, s[qxwire::kGbServerTexts[k].key]))
        return qxnet::Fail(QXNET_ERR_ILLEGAL_PARAM);
    const int64_t ints[] = {e.nAccessMode,  e.wLocalSipPort, e.wSipServerPort, e.nRegExpires,
                            e.nRegInterval, e.nKeepAlive,    e.nMaxTimeouts};
    // The seven ints above are keyed by kGbServerInts at the same index.
    for (size_t k = 0; k < 7; ++k) s[qxwire::kGbServerInts[k].key] = Json::Int64(ints[k]);
    // The device takes the first element of each array.
    Json::Value& channels = s[qxwire::kGbChannels] = Json::arrayValue;
    Json::Value& alarms = s[qxwire::kGbAlarms] = Json::arrayValue;
    Json::Value& outs = s[qxwire::kGbAudioOuts] = Json::arrayValue;
    // A zero count leaves its JSON array empty instead of sending a first entry.
    const QXNET_GB28181_CHANNEL* firsts[2] = {e.nChannels ? e.pChannels : nullptr, e.nAlarms ? e.pAlarms : nullptr};
    Json::Value* lists[2] = {&channels, &alarms};
    for (int k = 0; k < 2; ++k) {
      if (!firsts[k]) continue;
      Json::Value entry;
      if (!qxwire::TextOut(firsts[k]->szId, sizeof firsts[k]->szId, entry[qxwire::kGbEntryId]))
        return qxnet::Fail(QXNET_ERR_ILLEGAL_PARAM);
      entry[qxwire::kGbEntryLevel] = firsts[k]->nLevel;
      lists[k]->append(entry);
    }
    // An audio output is sent as its id text alone, with no level.
    if (e.nAudioOuts) {
      Json::Value id;
      if (!qxwire::TextOut(e.pAudioOuts->szId, sizeof e.pAudioOuts->szId, id))
        return qxnet::Fail(QXNET_ERR_ILLEGAL_PARAM);
      outs.append(id);
    }
    servers.append(s);
  }
  // Nothing is sent until every server's texts passed TextOut.
  return WriteAnswer(loginId, args, waitMs, restart);
}

// Type 9002: a 72-byte record whose size field says so.
static bool CheckServerAddress(const void* record, DWORD size) {
  // Both the passed size and the record's own dwSize must equal the struct size exactly.
  return record && size == sizeof(QXNET_SERVER_ADDRESS) &&
         static_cast<const QXNET_SERVER_ADDRESS*>(record)->dwSize == sizeof(QXNET_SERVER_ADDRESS);
}

static BOOL GetServerAddress(LONG loginId, void* record, DWORD size, int waitMs) {
  if (!CheckServerAddress(record, size)) return qxnet::Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, data;
  args["type"] = QXNET_CFG_SERVER_ADDRESS;
  args["channel"] = -1;
  if (!CallOn(loginId, "getConfigByType", args, waitMs, data)) return FALSE;
  QXNET_SERVER_ADDRESS read;
  // Read into a zeroed local record with dwSize set; it is copied to the caller only on success.
  memset(&read, 0, sizeof read);
  read.dwSize = sizeof read;
  if (!qxnet::ReadServerAddress(data, read)) return WrongAnswer();
  memcpy(record, &read, sizeof read);
  return TRUE;
}

static BOOL SetServerAddress(LONG loginId, const void* record, DWORD size, int waitMs, int* restart) {
  if (!CheckServerAddress(record, size)) return qxnet::Fail(QXNET_ERR_ILLEGAL_PARAM);
  auto* r = static_cast<const QXNET_SERVER_ADDRESS*>(record);
  Json::Value args;
  args["type"] = QXNET_CFG_SERVER_ADDRESS;
  args["channel"] = -1;
  // An address text TextOut refuses fails before sending.
  if (!qxwire::TextOut(r->szAddress, sizeof r->szAddress, args["server"][qxwire::kServerAddress]))
    return qxnet::Fail(QXNET_ERR_ILLEGAL_PARAM);
  args["server"][qxwire::kServerPort] = r->nPort;
  return WriteAnswer(loginId, args, waitMs, restart);
}

BOOL QXNet_GetConfigByType(LONG loginId, DWORD type, int channel, void* record, DWORD size, int waitMs, void*) {
  // These two types have their own layouts and skip the generic typed-record check.
  if (type == QXNET_CFG_GB28181_EX) return GetGb28181Ex(loginId, record, size, waitMs);
  if (type == QXNET_CFG_SERVER_ADDRESS) return GetServerAddress(loginId, record, size, waitMs);
  int profile = 0;
  const qxwire::TypedRecord* t = CheckTyped(type, record, size, profile);
  if (!t) return FALSE;
  Json::Value args, data;
  args["type"] = Json::UInt(type);
  args["channel"] = channel;
  // profile is 0 for types that are not per-profile.
  args["profile"] = profile;
  if (!CallOn(loginId, "getConfigByType", args, waitMs, data)) return FALSE;
  // The answer fills a local int array and is copied over the caller's record only if the reader
  // accepts it; after CheckTyped, size equals ints times 4.
  std::vector<int32_t> ints(size_t(t->ints));
  if (!qxnet::ReadTypedRecord(data, t->type, profile, ints.data(), ints.size())) return WrongAnswer();
  memcpy(record, ints.data(), size);
  return TRUE;
}

BOOL QXNet_SetConfigByType(LONG loginId, DWORD type, int channel, void* record, DWORD size, int waitMs, int* restart,
                           void*) {
  // restart is cleared for every type before dispatch.
  if (restart) *restart = 0;
  if (type == QXNET_CFG_GB28181_EX) return SetGb28181Ex(loginId, record, size, waitMs, restart);
  if (type == QXNET_CFG_SERVER_ADDRESS) return SetServerAddress(loginId, record, size, waitMs, restart);
  int profile = 0;
  const qxwire::TypedRecord* t = CheckTyped(type, record, size, profile);
  if (!t) return FALSE;
  std::vector<int32_t> ints(size_t(t->ints));
  // The record is copied into an int vector rather than read in place as int32 values.
  memcpy(ints.data(), record, size);
  Json::Value args;
  args["type"] = Json::UInt(type);
  args["channel"] = channel;
  // Each int, including the leading size int, goes under its name from the type's table at the
  // same index.
  for (int i = 0; i < t->ints; ++i) args["record"][t->names[i]] = ints[size_t(i)];
  return WriteAnswer(loginId, args, waitMs, restart);
}

BOOL QXNet_GetDevConfig(LONG loginId, DWORD command, LONG channel, void* out, DWORD outSize, DWORD* returned,
                        int waitMs) {
  // returned is zeroed for every command, so an unsupported or failed call reports 0.
  if (returned) *returned = 0;
  switch (command) {
    case QXDEV_CONFIG_SYSTEM_ATTR:
      return GetDevRecord<QXDEV_SYSTEM_ATTR_CFG>(loginId, command, channel, out, outSize, returned, waitMs,
                                                 qxnet::ReadSystemAttr);
    case QXDEV_CONFIG_TIME:
      return GetDevRecord<QXDEV_TIME>(loginId, command, channel, out, outSize, returned, waitMs, qxnet::ReadDevTime);
    case QXDEV_CONFIG_WATERMARK:
      // The record's own size field must cover it too.
      if (out && outSize >= sizeof(__QXDEV_WATERMAKE_CFG) &&
          static_cast<__QXDEV_WATERMAKE_CFG*>(out)->dwSize < sizeof(__QXDEV_WATERMAKE_CFG))
        return Fail(QXNET_ERR_ILLEGAL_PARAM);
      return GetDevRecord<__QXDEV_WATERMAKE_CFG>(loginId, command, channel, out, outSize, returned, waitMs,
                                                 qxnet::ReadWatermark);
    default:
      return Fail(QXNET_ERR_NOT_SUPPORTED);
  }
}

BOOL QXNet_SetDevConfig(LONG loginId, DWORD command, LONG channel, void* in, DWORD inSize, int waitMs) {
  // Only the time command can be written.
  if (command != QXDEV_CONFIG_TIME) return Fail(QXNET_ERR_NOT_SUPPORTED);
  if (!in || inSize < sizeof(QXDEV_TIME)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  const auto* t = static_cast<const QXDEV_TIME*>(in);
  Json::Value args, data;
  args["command"] = Json::UInt(command);
  args["channel"] = Json::Int(channel);
  Json::Value& time = args["time"];
  time["year"] = t->nYear;
  time["month"] = t->nMonth;
  time["day"] = t->nDay;
  time["hour"] = t->nHour;
  time["minute"] = t->nMinute;
  time["second"] = t->nSecond;
  // No answer fields are read; a successful call is enough.
  return CallOn(loginId, "setDevConfig", args, waitMs, data) ? TRUE : FALSE;
}

BOOL QXNet_QueryDevState(LONG loginId, int type, char* buffer, int bufferSize, int* returned, int waitMs) {
  // returned is zeroed for every type, so an unsupported or failed query reports 0.
  if (returned) *returned = 0;
  switch (type) {
    case QXDEV_STATE_VERSION:
      return QueryRecord(loginId, "queryState", type, buffer, bufferSize, sizeof(QXDEV_VERSION_INFO), returned,
                         waitMs, [buffer](const Json::Value& d) {
                           return qxnet::ReadVersionInfo(d, *reinterpret_cast<QXDEV_VERSION_INFO*>(buffer));
                         });
    case QXDEV_STATE_DSP_CAP:
      return QueryRecord(loginId, "queryState", type, buffer, bufferSize, sizeof(QXDEV_DSP_ENCODECAP), returned,
                         waitMs, [buffer](const Json::Value& d) {
                           return qxnet::ReadDspCap(d, *reinterpret_cast<QXDEV_DSP_ENCODECAP*>(buffer));
                         });
    case QXDEV_STATE_TYPE_TEXT:
      // The type text reader is bounded by QXDEV_TYPE_TEXT_LEN, the same size QueryRecord required
      // of the buffer.
      return QueryRecord(loginId, "queryState", type, buffer, bufferSize, QXDEV_TYPE_TEXT_LEN, returned, waitMs,
                         [buffer](const Json::Value& d) { return qxnet::ReadTypeText(d, buffer, QXDEV_TYPE_TEXT_LEN); });
    default:
      return Fail(QXNET_ERR_NOT_SUPPORTED);
  }
}

BOOL QXNet_QueryDevAbility(LONG loginId, int type, char* buffer, int bufferSize, int* returned, int waitMs) {
  if (returned) *returned = 0;
  // Only the enable ability type is served; returned stays 0 otherwise.
  if (type != QXDEV_ABILITY_ENABLE) return Fail(QXNET_ERR_NOT_SUPPORTED);
  return QueryRecord(loginId, "queryAbility", type, buffer, bufferSize, sizeof(QX_DEV_ENABLE_INFO), returned, waitMs,
                     [buffer](const Json::Value& d) {
                       return qxnet::ReadEnableInfo(d, *reinterpret_cast<QX_DEV_ENABLE_INFO*>(buffer));
                     });
}

}  // extern "C"
