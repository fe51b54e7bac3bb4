// Exact conversions between UTF-8 (wire texts) and code page 936 (record texts): a
// character the other side cannot hold fails the conversion instead of turning into '?'.
#pragma once

#include <string>

namespace qxwire {

bool Utf8ToCp936Exact(const std::string& utf8, std::string& cp936);
bool Cp936ToUtf8Exact(const std::string& cp936, std::string& utf8);
// A UTF-8 text that converts to at most maxBytes of code page 936 without a zero byte;
// the converted bytes in cp936 when given.
bool FitsCp936(const std::string& utf8, size_t maxBytes, std::string* cp936 = nullptr);

}  // namespace qxwire
