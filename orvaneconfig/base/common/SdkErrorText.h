// User text of a device library error code (as QXNet_GetLastError reports it).
#pragma once

#include <string>

// The translated text of a known code, else "unknow error, code:" translated and
// " 0x" with the code as eight upper-case hexadecimal digits.
std::wstring GetSdkErrorText(unsigned int code);
