// User lists and password changes of qxnetsdk: the short list (15-character passwords)
// and the extended one (64-byte passwords) show the same accounts of the device.
#include <algorithm>
#include <cstring>

#include "internal.h"

using qxnet::CallOn;
using qxnet::Fail;
using qxnet::WrongAnswer;

namespace {

// The device cuts the short list's passwords to this, and compares and sets no more
// through it.
constexpr size_t kShortPassword = sizeof(QXNET_USER_INFO::szPassword) - 1;

// Reads and changes the device's user accounts through two named lists, "short" and "extended".
// Each query asks the device for one list through CallOn, parses the reply into UserEntry values,
// then fills the caller's fixed-size struct entry by entry. Each change builds name and password
// objects for the new and old user and sends them as "operateUser". The extended structs and the
// record-file password structs carry a dwSize that is checked before the device is asked anything.
bool QueryUsers(LONG loginId, const char* list, size_t room, int waitMs, std::vector<qxnet::UserEntry>& users) {
  Json::Value args, data;
  args["list"] = list;
  if (!CallOn(loginId, "queryUsers", args, waitMs, data)) return false;
  // A reply that CallOn accepted but that does not parse is reported through WrongAnswer, not as a
  // failed call.
  if (!qxnet::ReadUserList(data, room, users)) return WrongAnswer();
  return true;
}

// Text of a fixed field that need not be terminated.
template <size_t N>
std::string Field(const char (&f)[N]) {
  // N is the whole array, so a field filled to its last byte with no terminator still yields its
  // text.
  return qxwire::FieldText(f, N);
}

Json::Value UserArgs(const std::string& name, const std::string& password) {
  Json::Value u;
  u["name"] = name;
  u["password"] = password;
  return u;
}

BOOL OperateUser(LONG loginId, const char* list, int type, Json::Value newUser, Json::Value oldUser, int waitMs) {
  // Any other operation fails here, before anything is sent to the device.
  if (type != QXNET_USER_OP_MODIFY_PASSWORD) return Fail(QXNET_ERR_NOT_SUPPORTED);
  Json::Value args, data;
  args["list"] = list;
  args["operation"] = type;
  args["new"] = std::move(newUser);
  args["old"] = std::move(oldUser);
  // The reply data is never read: success is only what CallOn returns.
  return CallOn(loginId, "operateUser", args, waitMs, data) ? TRUE : FALSE;
}

}  // namespace

extern "C" {

BOOL QXNet_QueryUserInfo(LONG loginId, void* info, int waitMs) {
  if (!info) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  std::vector<qxnet::UserEntry> users;
  if (!QueryUsers(loginId, "short", QXNET_MAX_USERS, waitMs, users)) return FALSE;
  auto* out = static_cast<QXNET_USER_MANAGE_INFO*>(info);
  out->nUserNum = int(users.size());
  for (size_t i = 0; i < users.size(); ++i) {
    QXNET_USER_INFO& e = out->stuUsers[i];
    // Clearing first means a name shorter than the field leaves none of the caller's old bytes
    // behind it.
    memset(&e, 0, sizeof e);
    e.nId = users[i].id;
    e.nGroupId = users[i].group;
    qxwire::CopyText(e.szName, sizeof e.szName, users[i].name);
    qxwire::CopyText(e.szPassword, sizeof e.szPassword, users[i].password);
  }
  return TRUE;
}

BOOL QXNet_OperateUserInfo(LONG loginId, int type, void* newUser, void* oldUser, int waitMs) {
  if (!newUser || !oldUser) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  const auto* n = static_cast<const QXNET_USER_INFO*>(newUser);
  const auto* o = static_cast<const QXNET_USER_INFO*>(oldUser);
  // A password field filled to its end with no terminator gives sizeof szPassword characters; only
  // the first kShortPassword are sent, as the device would cut them.
  return OperateUser(loginId, "short", type, UserArgs(Field(n->szName), Field(n->szPassword).substr(0, kShortPassword)),
                     UserArgs(Field(o->szName), Field(o->szPassword).substr(0, kShortPassword)), waitMs);
}

BOOL QXNet_QueryUserInfoEx(LONG loginId, void* info, void*, int waitMs) {
  auto* out = static_cast<QXNET_USER_MANAGE_INFO_EX*>(info);
  // Every entry's dwSize is checked before the query, so a bad entry fails without out being
  // changed.
  if (!out || out->dwSize < sizeof *out) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  for (const QXNET_USER_INFO_EX& e : out->stuUsers)
    if (e.dwSize < sizeof e) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  std::vector<qxnet::UserEntry> users;
  if (!QueryUsers(loginId, "extended", QXNET_MAX_USERS_EX, waitMs, users)) return FALSE;
  out->nUserNum = int(users.size());
  for (size_t i = 0; i < users.size(); ++i) {
    QXNET_USER_INFO_EX& e = out->stuUsers[i];
    // The caller's dwSize is kept across the memset, which would otherwise zero it.
    DWORD size = e.dwSize;
    memset(&e, 0, sizeof e);
    e.dwSize = size;
    e.nId = users[i].id;
    e.nGroupId = users[i].group;
    qxwire::CopyText(e.szName, sizeof e.szName, users[i].name);
    // The whole field may hold the password: it needs no terminator there.
    memcpy(e.szPassword, users[i].password.data(), std::min(sizeof e.szPassword, users[i].password.size()));
  }
  return TRUE;
}

BOOL QXNet_OperateUserInfoEx(LONG loginId, int type, void* newUser, void* oldUser, void*, int waitMs) {
  const auto* n = static_cast<const QXNET_USER_INFO_EX*>(newUser);
  const auto* o = static_cast<const QXNET_USER_INFO_EX*>(oldUser);
  if (!n || !o || n->dwSize < sizeof *n || o->dwSize < sizeof *o) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  // The id tells apart two entries of one name.
  Json::Value before = UserArgs(Field(o->szName), Field(o->szPassword));
  // Only a positive id is sent; 0 or less leaves the old user described by name and password
  // alone.
  if (o->nId > 0) before["id"] = o->nId;
  return OperateUser(loginId, "extended", type, UserArgs(Field(n->szName), Field(n->szPassword)), std::move(before),
                     waitMs);
}

BOOL QXNet_GetRecordFilePassword(LONG loginId, const void* in, void* out, int waitMs) {
  const auto* i = static_cast<const QXNET_IN_RECORD_FILE_PASSWORD*>(in);
  auto* o = static_cast<QXNET_OUT_RECORD_FILE_PASSWORD*>(out);
  if (!i || !o || i->dwSize < sizeof *i || o->dwSize < sizeof *o) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  // The device knows its recordings by file name; the folders are the PC's.
  std::string path = Field(i->szFileName);
  size_t slash = path.find_last_of('/');
  Json::Value args, data;
  // For example, "video/cam1/a.dav" is sent as "a.dav", and a name with no '/' is sent whole.
  args["file"] = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!CallOn(loginId, "recordFilePassword", args, waitMs, data)) return FALSE;
  std::string password;
  // One byte is held back from the field for the terminator that CopyText writes.
  if (!qxnet::ReadRecordFilePassword(data, sizeof o->szPassword - 1, password)) return WrongAnswer();
  qxwire::CopyText(o->szPassword, sizeof o->szPassword, password);
  return TRUE;
}

}  // extern "C"
