#include "codepage.h"

#include <iconv.h>

namespace qxwire {

namespace {

bool Convert(const char* to, const char* from, const std::string& in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string res(in.size() * 2 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = &res[0];
  size_t dstLeft = res.size();
  // Any stop (invalid or incomplete input, no room) is a failure: the output
  // room covers the worst growth of both directions.
  bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1) && srcLeft == 0;
  iconv_close(cd);
  if (!ok) return false;
  res.resize(res.size() - dstLeft);
  out = std::move(res);
  return true;
}

}  // namespace

bool Utf8ToCp936Exact(const std::string& utf8, std::string& cp936) { return Convert("CP936", "UTF-8", utf8, cp936); }

bool Cp936ToUtf8Exact(const std::string& cp936, std::string& utf8) { return Convert("UTF-8", "CP936", cp936, utf8); }

bool FitsCp936(const std::string& utf8, size_t maxBytes, std::string* cp936) {
  std::string cp;
  if (!Utf8ToCp936Exact(utf8, cp) || cp.size() > maxBytes || cp.find('\0') != std::string::npos) return false;
  if (cp936) *cp936 = std::move(cp);
  return true;
}

}  // namespace qxwire
