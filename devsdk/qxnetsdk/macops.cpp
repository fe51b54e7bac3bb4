// Calls that reach a device without a login, naming it by its MAC address: network
// change by multicast, initialisation and password reset.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "internal.h"

namespace qxnet {

// Broadcasts one UDP request and waits for the first reply that ReadMacAnswer does not class as
// kNotOurs; other replies are skipped while time remains.
bool MacRequest(const std::string& op, const std::string& mac, Json::Value args, DWORD waitMs, const char* localIp,
                Json::Value& answer) {
  Library& lib = Library::Get();
  if (!lib.Inited()) return Fail(QXNET_ERR_NOT_INIT);
  // An empty MAC is refused before any socket is opened.
  if (mac.empty()) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  // local keeps the caller's address for picking the broadcast address, while the bind address is
  // picked from the raw pointer by UdpBindAddress.
  std::string local = localIp ? localIp : "";
  int fd = qxwire::UdpSocket(UdpBindAddress(localIp), 0, false, true);
  if (fd < 0) return Fail(QXNET_ERR_SYSTEM);
  // The sequence number, op and MAC are all handed to ReadMacAnswer, which matches replies against
  // them.
  uint32_t seq = NewSeq();
  args["op"] = op;
  args["seq"] = seq;
  args["mac"] = mac;
  std::string text = qxwire::ToText(args);
  sockaddr_in to;
  qxwire::ToSockaddr(qxwire::BroadcastAddressFor(local), qxwire::SearchPort(), to);
  // Counted as blocking from here to LeaveBlocking so Cleanup can wait for it; every path after
  // the loop reaches LeaveBlocking.
  lib.EnterBlocking();
  bool got = false;
  MacAnswer outcome = MacAnswer::kNotOurs;
  DWORD error = 0;
  // If sendto fails the loop is skipped, got stays false and the call ends as a network error.
  if (sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0) {
    // Example: waitMs 3000 puts the deadline 3000 ms ahead; each poll waits at most 50 ms, so
    // Cleaning() is rechecked at least that often.
    int64_t deadline = qxwire::NowMs() + int64_t(waitMs);
    while (!got && !lib.Cleaning()) {
      int64_t left = deadline - qxwire::NowMs();
      if (left <= 0) break;
      pollfd p{fd, POLLIN, 0};
      // A timeout or poll error just loops back to recompute the time left.
      if (poll(&p, 1, int(std::min<int64_t>(left, 50))) <= 0) continue;
      char buf[65536];
      // MSG_DONTWAIT keeps recv from blocking if readiness was spurious; the 65536-byte buffer
      // holds any UDP datagram.
      ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) continue;
      outcome = ReadMacAnswer(buf, size_t(n), op, seq, mac, answer, error);
      got = outcome != MacAnswer::kNotOurs;
    }
  }
  close(fd);
  lib.LeaveBlocking();
  // A wait that timed out or was cut short by cleanup both end here as a network error.
  if (!got) return Fail(QXNET_ERR_NETWORK);
  // kFailed carries the device's own error code, which ReadMacAnswer stored in error.
  if (outcome == MacAnswer::kFailed) return Fail(error);
  SetLastError(0);
  return true;
}

}  // namespace qxnet

using qxnet::Fail;
using qxwire::FieldText;

namespace {
template <class T>
bool SizeOk(const T* rec) {
  // Any dwSize of at least the struct size passes, so larger records are accepted; a null record
  // fails.
  return rec && rec->dwSize >= sizeof(T);
}
// The output record is optional: null passes, and only a given one must report a large enough
// size.
bool OutOk(const QXNET_OUT_SIZE_ONLY* out) { return !out || out->dwSize >= sizeof *out; }
// TEXT must be given an array, not a pointer, since sizeof of a pointer would give the pointer's
// size, not the field's.
#define TEXT(field) FieldText(field, sizeof(field))
}  // namespace

extern "C" {

BOOL QXNet_ModifyNetByMulticast(const QXNET_IN_MODIFY_NET* in, QXNET_OUT_MODIFY_NET* out, DWORD waitMs) {
  if (!SizeOk(in) || !OutOk(out)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  const DEVICE_SEARCH_INFO& d = in->stuDevice;
  Json::Value args, a;
  Json::Value& dev = args["device"];
  dev["ip"] = TEXT(d.szIP);
  dev["mask"] = TEXT(d.szSubmask);
  dev["gateway"] = TEXT(d.szGateway);
  dev["dhcp"] = d.byDhcp != 0;
  dev["kind"] = TEXT(d.szAnswerKind);
  dev["user"] = TEXT(d.szUserName);
  dev["password"] = TEXT(d.szPassWord);
  // This call passes no local address, so the bind address comes from UdpBindAddress(nullptr) and
  // the broadcast address from an empty local string.
  return qxnet::MacRequest("modifyNet", TEXT(d.szMac), args, waitMs, nullptr, a);
}

BOOL QXNet_InitDevAccount(const tagNET_IN_INIT_DEVICE_ACCOUNT* in, QXNET_OUT_SIZE_ONLY* out, DWORD waitMs,
                          const char* localIp) {
  if (!SizeOk(in) || !OutOk(out)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, a;
  args["user"] = TEXT(in->szUserName);
  args["password"] = TEXT(in->szPwd);
  args["phone"] = TEXT(in->szCellPhone);
  args["mail"] = TEXT(in->szMail);
  args["resetWay"] = in->byPwdResetWay;
  return qxnet::MacRequest("initAccount", TEXT(in->szMac), args, waitMs, localIp, a);
}

BOOL QXNet_SetInitParams(const DEVICE_INIT_PARAMS* in, QXNET_OUT_SIZE_ONLY* out, DWORD waitMs, const char* localIp) {
  if (!SizeOk(in) || !OutOk(out)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, a;
  args["user"] = TEXT(in->szUserName);
  args["password"] = TEXT(in->szPwd);
  args["cloud"] = in->byCloudAccess;
  args["autoCheck"] = in->byAutoCheck;
  args["videoStandard"] = in->emVideoStandard;
  return qxnet::MacRequest("initParams", TEXT(in->szMac), args, waitMs, localIp, a);
}

BOOL QXNet_GetPwdResetDescription(const QXNET_IN_DESCRIPTION_FOR_RESET_PWD* in,
                                  tagNET_OUT_DESCRIPTION_FOR_RESET_PWD* out, DWORD waitMs, const char* localIp) {
  if (!SizeOk(in) || !SizeOk(out)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value a;
  // An empty JSON object is sent, so the request holds only the op, seq and mac that MacRequest
  // adds.
  if (!qxnet::MacRequest("resetDescription", TEXT(in->szMac), Json::Value(Json::objectValue), waitMs, localIp, a))
    return FALSE;
  std::string phone, mail, qr;
  int fileWay = 0;
  // An unreadable description fails with QXNET_ERR_RETURN_DATA, the same code WrongAnswer would
  // set.
  if (!qxnet::ReadResetDescription(a, phone, mail, qr, &fileWay)) return Fail(QXNET_ERR_RETURN_DATA);
  out->nResetByFile = fileWay;
  qxwire::CopyText(out->szCellPhone, sizeof out->szCellPhone, phone);
  qxwire::CopyText(out->szMailAddr, sizeof out->szMailAddr, mail);
  // nQrCodeLenRet is zeroed first so it reads 0 when no QR buffer is given; with one it is the
  // strlen of what was copied into it.
  out->nQrCodeLenRet = 0;
  if (out->pQrCode && out->nQrCodeLen > 0) {
    qxwire::CopyText(out->pQrCode, out->nQrCodeLen, qr);
    out->nQrCodeLenRet = DWORD(strlen(out->pQrCode));
  }
  return TRUE;
}

BOOL QXNet_CheckSecurityCode(const QXNET_IN_CHECK_SECURITY_CODE* in, QXNET_OUT_SIZE_ONLY* out, DWORD waitMs,
                             const char* localIp) {
  if (!SizeOk(in) || !OutOk(out)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, a;
  args["code"] = TEXT(in->szSecurity);
  args["phone"] = TEXT(in->szCellPhone);
  return qxnet::MacRequest("checkCode", TEXT(in->szMac), args, waitMs, localIp, a);
}

BOOL QXNet_ResetPassword(const QXNET_IN_RESET_PWD* in, QXNET_OUT_SIZE_ONLY* out, DWORD waitMs, const char* localIp) {
  if (!SizeOk(in) || !OutOk(out)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, a;
  args["user"] = TEXT(in->szUserName);
  args["password"] = TEXT(in->szPwd);
  args["code"] = TEXT(in->szSecurity);
  args["phone"] = TEXT(in->szCellPhone);
  // Any nonzero bSetCellPhone becomes JSON true.
  args["setPhone"] = in->bSetCellPhone != 0;
  return qxnet::MacRequest("resetPassword", TEXT(in->szMac), args, waitMs, localIp, a);
}

}  // extern "C"
