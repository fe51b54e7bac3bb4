// Address texts: dotted IPv4 lists and offsets, numeric forms, subnet and syntax
// tests, IPv6 and MAC syntax, and the vendor prefix the device search ignores.
// Pure functions on narrow texts; callable from any thread.
#pragma once

#include <cstdint>
#include <string>

constexpr int kIPFieldSize = 64;

// Fills up to count fields with consecutive addresses from start (field 0 is the start
// text itself, cut to 16 characters); the list ends early past 255.255.255.255.
// 1, or 0 when start is not a dotted address (nothing written).
int BuildIPList(const char* start, int count, char (*fields)[kIPFieldSize]);
// out (64 bytes) := address + offset with carries (keep non-zero: the address
// unchanged). 1, or 0 when the address is not dotted (out holds it unchanged).
int OffsetIP(const char* address, int offset, char* out, int keep);
// Parts folded as value x 256 + part, first part most significant; no range check.
int32_t IPStrToInt(const std::string& text);
// First part in bits 24-31; 0xFFFFFFFF when the text is not an address (which is also
// the value of 255.255.255.255: use IPv4StrToUIntEx to tell them apart).
uint32_t IPv4StrToUInt(const std::string& text);
// The same with success reported separately: false when the text has fewer than three
// dots, an empty part, nothing after the third dot, or a part outside 0 to 255.
bool IPv4StrToUIntEx(const std::string& text, uint32_t* value);
// Address and gateway in one subnet under the mask; false when any text is not an address.
bool IsSameSubnet(const std::string& address, const std::string& mask, const std::string& gateway);
// Lenient: at most 16 characters, four numbers 0-255 (text after them is not examined
// unless it starts with ".").
bool IsIPv4Format(const char* text);
// Strict: four numbers of at most three digits, 0-255, nothing after them.
bool IsValidIPv4(const char* text);
bool IsValidIPv6(const char* text);
// Six groups of two ASCII digits or letters separated by ":".
bool IsValidMac(const char* text);
// MAC beginning "00:1F:55" or "00:1f:55".
bool IsIgnoredMacOui(const char* mac);
