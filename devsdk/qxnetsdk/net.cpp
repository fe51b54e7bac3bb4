// Exported library, login and configuration calls of qxnetsdk.
#include <algorithm>
#include <cstring>

#include "internal.h"

using qxnet::Fail;
using qxnet::Library;
using qxnet::SetLastError;

namespace {

std::shared_ptr<qxnet::Session> SessionOf(LONG loginId) {
  if (!Library::Get().Inited()) {
    SetLastError(QXNET_ERR_NOT_INIT);
    return nullptr;
  }
  auto s = Library::Get().Find(loginId);
  if (!s) SetLastError(QXNET_ERR_INVALID_HANDLE);
  return s;
}

// Sends op on the login and reports the outcome through the last error.
bool CallOn(LONG loginId, const std::string& op, const Json::Value& args, int waitMs, Json::Value& data) {
  auto s = SessionOf(loginId);
  if (!s) return false;
  qxnet::Reply r = Library::Get().Call(s, op, args, waitMs);
  if (!r.ok) return Fail(r.error);
  data = r.data;
  SetLastError(0);
  return true;
}

LONG LoginCommon(const char* ip, WORD port, const char* user, const char* password, int mode, qxnet::LoginInfo& info,
                 int* error) {
  if (error) *error = 0;
  if (!Library::Get().Inited()) {
    if (error) *error = QXNET_LOGIN_OTHER;
    return Fail(QXNET_ERR_NOT_INIT);
  }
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
  return Library::Get().Add(s);
}

// A call's answer that does not hold its results.
BOOL WrongAnswer(int* error) {
  if (error) *error = int(QXNET_ERR_RETURN_DATA);
  return Fail(QXNET_ERR_RETURN_DATA);
}

}  // namespace

extern "C" {

BOOL QXNet_Init(QXNetDisconnectCallback cbDisconnect, void* user) {
  if (!Library::Get().Init(cbDisconnect, user)) return Fail(QXNET_ERR_SYSTEM);
  SetLastError(0);
  return TRUE;
}

void QXNet_Cleanup(void) { Library::Get().Cleanup(); }

void QXNet_SetAutoReconnect(QXNetReconnectCallback cbReconnect, void* user) {
  Library::Get().SetReconnect(cbReconnect, user);
}

void QXNet_SetNetworkParam(const QXNET_PARAM* param) {
  if (param) Library::Get().SetParam(*param);
}

DWORD QXNet_GetLastError(void) { return qxnet::LastError(); }

LONG QXNet_Login(const char* ip, WORD port, const char* user, const char* password, QXNET_DEVICEINFO* info,
                 int* error) {
  qxnet::LoginInfo a;
  LONG h = LoginCommon(ip, port, user, password, EM_LOGIN_SPEC_CAP_TCP, a, error);
  if (h && info) qxnet::FillDeviceInfo(a, *info);
  return h;
}

LONG QXNet_LoginWithMode(const char* ip, WORD port, const char* user, const char* password, int mode, void*,
                         QXNET_DEVICEINFO_EX* info, int* error) {
  if (mode != EM_LOGIN_SPEC_CAP_TCP && mode != EM_LOGIN_SPEC_CAP_P2P) {
    if (error) *error = QXNET_LOGIN_OTHER;
    return Fail(QXNET_ERR_NOT_SUPPORTED);
  }
  qxnet::LoginInfo a;
  LONG h = LoginCommon(ip, port, user, password, mode, a, error);
  if (info && (h || a.hasLeftLogin)) qxnet::FillDeviceInfoEx(a, *info);
  return h;
}

BOOL QXNet_Logout(LONG loginId) {
  if (!Library::Get().Inited()) return Fail(QXNET_ERR_NOT_INIT);
  auto s = Library::Get().Remove(loginId);
  if (!s) return Fail(QXNET_ERR_INVALID_HANDLE);
  {
    // From here on a closing connection is the logout, not a drop.
    std::lock_guard<std::mutex> l(s->mu);
    s->loggedOut = true;
  }
  // Tell the device when it is still there; the login ends here either way.
  Library::Get().Call(s, "logout", Json::Value(Json::objectValue), std::min(1000, Library::Get().GetWaits().generalMs));
  Library::Get().Close(s);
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
  if (!CallOn(loginId, "getConfig", args, waitMs, data)) {
    if (error) *error = int(qxnet::LastError());
    return FALSE;
  }
  std::string text;
  if (!qxnet::ReadConfigText(data, text)) return WrongAnswer(error);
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
  if (restart) *restart = 0;
  if (!name || !text) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, data;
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
  if (!qxnet::ReadRestart(data, again)) return WrongAnswer(error);
  if (restart) *restart = again ? 1 : 0;
  return TRUE;
}

BOOL QXNet_GetDevConfig(LONG loginId, DWORD command, LONG channel, void* out, DWORD outSize, DWORD* returned,
                        int waitMs) {
  if (returned) *returned = 0;
  if (command != QXDEV_CONFIG_SYSTEM_ATTR) return Fail(QXNET_ERR_NOT_SUPPORTED);
  if (!out || outSize < sizeof(QXDEV_SYSTEM_ATTR_CFG)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, data;
  args["command"] = Json::UInt(command);
  args["channel"] = Json::Int(channel);
  if (!CallOn(loginId, "getDevConfig", args, waitMs, data)) return FALSE;
  auto* rec = static_cast<QXDEV_SYSTEM_ATTR_CFG*>(out);
  if (!qxnet::ReadSystemAttr(data, *rec)) return WrongAnswer(nullptr);
  if (returned) *returned = sizeof *rec;
  return TRUE;
}

BOOL QXNet_QueryDevState(LONG loginId, int type, char* buffer, int bufferSize, int* returned, int waitMs) {
  if (returned) *returned = 0;
  if (type != QXDEV_STATE_VERSION) return Fail(QXNET_ERR_NOT_SUPPORTED);
  if (!buffer || bufferSize < int(sizeof(QXDEV_VERSION_INFO))) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, data;
  args["type"] = type;
  if (!CallOn(loginId, "queryState", args, waitMs, data)) return FALSE;
  auto* v = reinterpret_cast<QXDEV_VERSION_INFO*>(buffer);
  if (!qxnet::ReadVersionInfo(data, *v)) return WrongAnswer(nullptr);
  if (returned) *returned = int(sizeof *v);
  return TRUE;
}

}  // extern "C"
