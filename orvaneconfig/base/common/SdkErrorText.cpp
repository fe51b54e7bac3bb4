/*
 * Turns a device library error code into translated user text by searching a fixed table whose
 * texts are also the language keys. An unknown code gets a translated prefix followed by the code
 * in hexadecimal.
 */
#include "SdkErrorText.h"

#include <cwchar>

#include "LangText.h"

namespace {

struct ErrorRow {
    unsigned int code;
    const wchar_t* text;
};

// The texts are also the language files' keys.
const ErrorRow kErrors[] = {
    {0, L"Success"},
    {100, L"Allocate memory failed"},
    {101, L"Device network card ip not match"},
    {102, L"Not initialized"},
    {103, L"Reset password mode not match"},
    {104, L"Network settings could not be read or written."},
    {0x80000001u, L"System error"},
    {0x80000002u, L"network error, maybe timeout"},
    {0x80000007u, L"Illegal parameter"},
    {0x80000015u, L"return data error"},
    {0x80000019u, L"not authorized"},
    {0x80000038u, L"set network config failed"},
    {0x80000056u, L"password error,it has exceeded the limit number of times"},
    {0x80000064u, L"password error"},
    {0x80000065u, L"user not exist"},
    {0x80000066u, L"login time out"},
    {0x80000067u, L"account logged"},
    {0x80000068u, L"acount locked"},
    {0x80000069u, L"acount is blacklisted"},
    {0x8000006Au, L"insufficient resources,the system is busy"},
    {0x8000006Bu, L"login time out"},
    {0x8000006Cu, L"network error, maybe timeout"},
    {0x8000006Eu, L"exceed the maximum number of connections"},
    {0x8000006Fu, L"only supports the third generation protocol"},
    {0x80000093u, L"user not exist"},
    {0x80000094u, L"user permissions beyond group permissions"},
    {0x80000096u, L"password error"},
    {0x80000097u, L"password error"},
    {0x80000098u, L"account is being used"},
    {0x800003F2u, L"Serialize error"},
    {0x800003F3u, L"Deserialize error"},
    {0x800003F7u, L"Failed to load data"},
    {0x800003F8u, L"New password format incorrect"},
    {0x800003F9u, L"Device initialized"},
    {0x800003FAu, L"Security code error"},
    {0x90002002u, L"Connect Host error"},
};

} // namespace

std::wstring GetSdkErrorText(unsigned int code)
{
    for (const ErrorRow& row : kErrors) {
        if (row.code == code)
            return GetLangText(row.text);
    }
    wchar_t digits[16];
    // For code 0x1234 this gives " 0x00001234": twelve characters with the zero, which fit in 16.
    std::swprintf(digits, 16, L" 0x%08X", code);
    return std::wstring(GetLangText(L"unknow error, code:")) + digits;
}
