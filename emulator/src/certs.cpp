/*
 * Serves a device's certificate ops on a logged-in session: a signing request for a key the device
 * makes once and keeps as PEM in its state, and imports of certificates and revocation lists.
 * Imported bytes arrive as base64 text and are parsed as PEM first, then as DER. Only name texts
 * are kept in the device's lists, not the certificates. Each op checks its Fields before it
 * touches the device, then checks that the device has a certificate state at all. CertsJson shows
 * the stored lists in the device's state.
 */
#include "certs.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "fields.h"
#include "qxnetsdk.h"

namespace devemu {

using qxwire::Fields;

namespace {

// Per-device caps on stored certificates and revocation lists; the next import past them fails as
// full.
constexpr size_t kMaxCerts = 16;
constexpr size_t kMaxCrls = 16;
// Largest decoded import, 1 MiB, checked on the text before anything is allocated.
constexpr size_t kMaxBytes = 1 << 20;

// Deleter that calls the given OpenSSL free function, so each handle below frees itself on every
// return path.
template <class T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};
using Bio = std::unique_ptr<BIO, Free<BIO, BIO_free_all>>;
using Key = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY, EVP_PKEY_free>>;
using Req = std::unique_ptr<X509_REQ, Free<X509_REQ, X509_REQ_free>>;
using Cert = std::unique_ptr<X509, Free<X509, X509_free>>;
using Crl = std::unique_ptr<X509_CRL, Free<X509_CRL, X509_CRL_free>>;

// The bytes of an import travel as base64 text; false when the text is not that.
bool Decode(const std::string& text, std::string& out) {
  // Base64 comes in groups of 4 characters, each giving 3 bytes, so any other length is refused.
  if (text.size() % 4 != 0 || text.size() / 4 * 3 > kMaxBytes) return false;
  out.assign(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                          reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts padding as output bytes: an 8-character text ending in one '=' gives 6,
  // of which 5 are real.
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
  out.resize(size_t(n) - pad);
  return true;
}

Bio Memory(const std::string& bytes) { return Bio(BIO_new_mem_buf(bytes.data(), int(bytes.size()))); }

// PEM is tried first; if that fails, the same bytes are read as DER.
Cert ParseCert(const std::string& bytes) {
  Bio b = Memory(bytes);
  Cert c(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr));
  if (c) return c;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return Cert(d2i_X509(nullptr, &p, long(bytes.size())));
}

Crl ParseCrl(const std::string& bytes) {
  Bio b = Memory(bytes);
  Crl c(PEM_read_bio_X509_CRL(b.get(), nullptr, nullptr, nullptr));
  if (c) return c;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return Crl(d2i_X509_CRL(nullptr, &p, long(bytes.size())));
}

// Empty when the name is null or has no common name.
std::string CommonName(X509_NAME* name) {
  char cn[256] = {};
  if (!name || X509_NAME_get_text_by_NID(name, NID_commonName, cn, sizeof cn) < 0) return std::string();
  return cn;
}

// One-line form of the whole name, cut to 511 characters.
std::string NameText(X509_NAME* name) {
  char text[512] = {};
  if (name) X509_NAME_oneline(name, text, sizeof text);
  return text;
}

// The device's own request key, made once and kept with the device.
Key DeviceKey(Device& d) {
  // A key already kept is read back, so every request carries the same public key.
  if (!d.certKeyPem.empty()) {
    Bio b = Memory(d.certKeyPem);
    return Key(PEM_read_bio_PrivateKey(b.get(), nullptr, nullptr, nullptr));
  }
  // The first request makes a P-256 key and stores it as PEM in the device before any later step
  // can fail.
  Key k(EVP_EC_gen("P-256"));
  if (!k) return k;
  Bio out(BIO_new(BIO_s_mem()));
  if (!out || !PEM_write_bio_PrivateKey(out.get(), k.get(), nullptr, nullptr, 0, nullptr, nullptr)) return Key();
  char* data = nullptr;
  long n = BIO_get_mem_data(out.get(), &data);
  d.certKeyPem.assign(data, size_t(n));
  return k;
}

// Only devices with a certificate state (set by kind) take certificate calls.
bool HasCertCapability(const Device& d) { return !d.certState.empty(); }

}  // namespace

OpResult ExportCertRequest(Device& d, SessionCtx&, const Fields& req, const AddressCheck&) {
  std::string country = req.Need({"country"}).Text("country");
  int net = int(req.Need({"netType"}).Int("netType", 0, 1));
  // The country must be exactly two characters; netType 0 gives OU "public" and 1 gives "private".
  if (!req.Ok() || country.size() != 2) return OpResult::Failed(QXNET_ERR_ILLEGAL_PARAM);
  if (!HasCertCapability(d)) return OpResult::Failed(QXNET_ERR_NOT_SUPPORTED);
  // The request names the start of the device's own ID; anything else is not this device's.
  std::string prefix = req.Text("idPrefix");
  // The first 6 characters of the device ID must equal idPrefix.
  if (d.GbId().empty() || d.GbId().compare(0, 6, prefix) != 0) return OpResult::Failed(QXNET_ERR_CERT_NO_DEVICE_ID);
  Key key = DeviceKey(d);
  Req r(X509_REQ_new());
  X509_NAME* name = r ? X509_REQ_get_subject_name(r.get()) : nullptr;
  auto add = [&](const char* field, const std::string& v) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(v.c_str()), -1,
                                      -1, 0) == 1;
  };
  Bio out(BIO_new(BIO_s_mem()));
  // A version-0 request with C, OU and CN (the device ID), signed with SHA-256; a failure at any
  // step gives the internal error.
  if (!key || !name || !out || X509_REQ_set_version(r.get(), 0) != 1 || !add("C", country) ||
      !add("OU", net == 0 ? "public" : "private") || !add("CN", d.GbId()) ||
      X509_REQ_set_pubkey(r.get(), key.get()) != 1 || X509_REQ_sign(r.get(), key.get(), EVP_sha256()) <= 0 ||
      PEM_write_bio_X509_REQ(out.get(), r.get()) != 1)
    return OpResult::Failed(QXNET_ERR_CERT_INTERNAL);
  char* data = nullptr;
  long n = BIO_get_mem_data(out.get(), &data);
  OpResult res;
  res.data["request"] = std::string(data, size_t(n));
  return res;
}

OpResult ImportCertificate(Device& d, SessionCtx&, const Fields& req, const AddressCheck&) {
  // Both "kind" and "data" are required; "user" is optional text.
  int kind = int(req.Need({"kind", "data"}).Int("kind", 0, 255));
  std::string user = req.Text("user");
  std::string bytes;
  if (!req.Ok() || !Decode(req.Text("data"), bytes)) return OpResult::Failed(QXNET_ERR_ILLEGAL_PARAM);
  bool known = kind == QXNET_CERT_KIND_CA || kind == QXNET_CERT_KIND_USER || kind == QXNET_CERT_KIND_ENCRYPTION ||
               kind == QXNET_CERT_KIND_REMOTE;
  if (!known || !HasCertCapability(d)) return OpResult::Failed(QXNET_ERR_NOT_SUPPORTED);
  Cert c = ParseCert(bytes);
  if (!c) return OpResult::Failed(QXNET_ERR_CERT_ILLEGAL);
  std::string cn = CommonName(X509_get_subject_name(c.get()));
  // An encryption certificate's common name must begin with the device ID.
  if (kind == QXNET_CERT_KIND_ENCRYPTION && (d.GbId().empty() || cn.compare(0, d.GbId().size(), d.GbId()) != 0))
    return OpResult::Failed(QXNET_ERR_CERT_NAME);
  if (d.certs.size() >= kMaxCerts) return OpResult::Failed(QXNET_ERR_CERT_FULL);
  // Only the kind, the subject text and the user are kept.
  d.certs.push_back(Device::Cert{kind, NameText(X509_get_subject_name(c.get())), user});
  return OpResult{};
}

OpResult ImportCRL(Device& d, SessionCtx&, const Fields& req, const AddressCheck&) {
  std::string bytes;
  // Checked in the same order as certificates: parameters, capability, parse, then room.
  if (!req.Need({"data"}).Ok() || !Decode(req.Text("data"), bytes)) return OpResult::Failed(QXNET_ERR_ILLEGAL_PARAM);
  if (!HasCertCapability(d)) return OpResult::Failed(QXNET_ERR_NOT_SUPPORTED);
  Crl c = ParseCrl(bytes);
  if (!c) return OpResult::Failed(QXNET_ERR_CERT_ILLEGAL);
  if (d.crls.size() >= kMaxCrls) return OpResult::Failed(QXNET_ERR_CERT_FULL);
  // A revocation list is kept as its issuer's name text.
  d.crls.push_back(NameText(X509_CRL_get_issuer(c.get())));
  return OpResult{};
}

// Certificates as kind, subject and user; revocation lists as issuer texts.
Json::Value CertsJson(const Device& d) {
  Json::Value j(Json::objectValue);
  Json::Value& list = j["certificates"] = Json::Value(Json::arrayValue);
  for (const auto& c : d.certs) {
    Json::Value e;
    e["kind"] = c.kind;
    e["subject"] = c.subject;
    e["user"] = c.user;
    list.append(e);
  }
  Json::Value& crls = j["crls"] = Json::Value(Json::arrayValue);
  for (const auto& c : d.crls) crls.append(c);
  return j;
}

}  // namespace devemu
