/*
 * Computes MD5 digests as upper-case hex through OpenSSL's EVP interface and fills credential
 * templates from a device SN. Credential2 nests two digests: it hashes the SN, fills that into the
 * template, then hashes the result.
 */
#include "credentials.h"

#include <openssl/evp.h>

#include <memory>

namespace cloudsvc {

namespace {
// Room of a credential field, its terminating zero excluded.
constexpr size_t kFieldText = 127;
}  // namespace

std::string MD5HexUpper(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Any EVP failure gives an empty string, never a partial digest.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
    return std::string();
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// Example: a 120-byte template whose "%s" takes a 20-byte SN gives 138 bytes, which are cut to the
// first 127.
std::string FillTemplate(const std::string& tmpl, const std::string& text) {
  std::string out = tmpl;
  size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, text);
  if (out.size() > kFieldText) out.resize(kFieldText);
  return out;
}

std::string Credential1(const std::string& tmpl1, const std::string& sn) { return FillTemplate(tmpl1, sn); }

std::string Credential2(const std::string& tmpl2, const std::string& sn) {
  return MD5HexUpper(FillTemplate(tmpl2, MD5HexUpper(sn)));
}

}  // namespace cloudsvc
