// Check credentials of the cloud update service. Both come from a device's SN and one
// template each, a text with one place "%s" for a text:
//   credential 1: template 1 with the SN in its place (a fixed prefix, "\" and the SN);
//   credential 2: MD5 (upper hex) of template 2 with the MD5 (upper hex) of the SN in
//   its place.
// The place is replaced as text (the first "%s" only; the rest of the template stays as it
// is, "%n" included), and a filled template is cut to 127 bytes, as the 128-byte request
// fields hold it.
#pragma once

#include <string>

namespace cloudsvc {

// The service operator's templates, compiled in; orvcloud takes others on its command line.
constexpr const char* kDefaultTemplate1 = "ORVCLOUD\\%s";
constexpr const char* kDefaultTemplate2 = "orvcloud-check:%s:2026";

// 32 upper-case hexadecimal digits of the MD5 digest (RFC 1321) of data.
std::string MD5HexUpper(const std::string& data);
std::string FillTemplate(const std::string& tmpl, const std::string& text);
std::string Credential1(const std::string& tmpl1, const std::string& sn);
std::string Credential2(const std::string& tmpl2, const std::string& sn);

}  // namespace cloudsvc
