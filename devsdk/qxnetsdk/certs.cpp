// Certificate calls: the device's signing request and the imports of certificates and
// revocation lists. Their bytes travel as base64 text.
#include <openssl/evp.h>

#include <cstring>

#include "internal.h"

using qxnet::CallOn;
using qxnet::Fail;
using qxnet::WrongAnswer;

namespace {

// Largest certificate or revocation list accepted for import, in raw bytes before base64: 1 << 20,
// so 1 MiB.
constexpr int kMaxImportBytes = 1 << 20;

std::string Base64(const char* data, int len) {
  // EVP_EncodeBlock writes 4 characters for every started 3 bytes plus a terminating NUL; for len
  // 5 that is (7 / 3) * 4 + 1 = 9 bytes. A len of 0 leaves 1 byte.
  std::string out(size_t(len + 2) / 3 * 4 + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), reinterpret_cast<const unsigned char*>(data), len);
  // The returned count leaves out the NUL, so the result is 8 characters for len 5 and empty for
  // len 0.
  out.resize(size_t(n));
  return out;
}

// A piece of the device ID: at most two characters, terminated within its field.
bool Piece(const char (&field)[64], std::string& out) {
  size_t n = strnlen(field, sizeof field);
  // n equal to the field size means no terminator was found within the field.
  if (n == sizeof field || n > 2) return false;
  out.assign(field, n);
  return true;
}

}  // namespace

extern "C" {

BOOL QXNet_ExportCertRequest(LONG loginId, const void* in, void* out, int waitMs) {
  if (!in || !out) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  const auto* q = static_cast<const QXNET_IN_CERT_REQUEST*>(in);
  auto* o = static_cast<QXNET_OUT_CERT_REQUEST*>(out);
  // Both records must carry their own size in dwSize; any other value is refused before anything
  // is read.
  if (q->dwSize != sizeof *q || o->dwSize != sizeof *o) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  // A country text that fills its whole field has no terminator and is refused.
  size_t countryLen = strnlen(q->szCountry, sizeof q->szCountry);
  std::string p1, p2, p3;
  if (countryLen == sizeof q->szCountry || !Piece(q->szIdPart1, p1) || !Piece(q->szIdPart2, p2) ||
      !Piece(q->szIdPart3, p3) || (q->nNetType != 0 && q->nNetType != 1))
    return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, data;
  args["country"] = std::string(q->szCountry, countryLen);
  // The up to three pieces are joined in order, so "AB", "1" and "" give "AB1", at most six
  // characters.
  args["idPrefix"] = p1 + p2 + p3;
  args["netType"] = q->nNetType;
  if (!CallOn(loginId, "exportCertRequest", args, waitMs, data)) return FALSE;
  if (!data.isObject() || !data["request"].isString()) return WrongAnswer();
  const std::string& text = data["request"].asString();
  // A request that does not fit is refused, never cut.
  if (text.empty() || text.size() > sizeof o->szRequest) return WrongAnswer();
  // Only the text's bytes are copied, with no terminator added; nLength gives the length, which
  // may fill the whole field.
  memcpy(o->szRequest, text.data(), text.size());
  o->nLength = int(text.size());
  return TRUE;
}

BOOL QXNet_ImportCertificate(LONG loginId, const void* in, void* out, int waitMs) {
  if (!in || !out) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  const auto* q = static_cast<const QXNET_IN_IMPORT_CERT*>(in);
  const auto* o = static_cast<const QXNET_OUT_IMPORT_CERT*>(out);
  // pData may be null only when nDataLen is 0; the out record is checked but never written.
  if (q->dwSize != sizeof *q || o->dwSize != sizeof *o || q->nDataLen < 0 || q->nDataLen > kMaxImportBytes ||
      (q->nDataLen > 0 && !q->pData))
    return Fail(QXNET_ERR_ILLEGAL_PARAM);
  size_t userLen = strnlen(q->szUser, sizeof q->szUser);
  if (userLen == sizeof q->szUser) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, data;
  args["kind"] = q->nKind;
  args["user"] = std::string(q->szUser, userLen);
  args["data"] = Base64(q->pData, q->nDataLen);
  // The answer data is not read; the result is only whether the call succeeded.
  return CallOn(loginId, "importCertificate", args, waitMs, data);
}

BOOL QXNet_ImportCRL(LONG loginId, const void* in, void* out, int waitMs) {
  if (!in || !out) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  const auto* q = static_cast<const QXNET_IN_IMPORT_CRL*>(in);
  const auto* o = static_cast<const QXNET_OUT_IMPORT_CRL*>(out);
  if (q->dwSize != sizeof *q || o->dwSize != sizeof *o || q->nDataLen < 0 || q->nDataLen > kMaxImportBytes ||
      (q->nDataLen > 0 && !q->pData))
    return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, data;
  // Unlike a certificate import, no kind or user is sent, only the encoded list.
  args["data"] = Base64(q->pData, q->nDataLen);
  return CallOn(loginId, "importCRL", args, waitMs, data);
}

}  // extern "C"
