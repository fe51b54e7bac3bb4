/*
 * Builds the maps' key: an upper-cased MAC.
 */
#include "CloudUpgradeTypes.h"

#include <cstring>

std::string CloudMacKey(const char* mac, size_t width)
{
    // Null gives empty; reading stops at width or first NUL.
    std::string key(mac ? mac : "", mac ? strnlen(mac, width) : 0);
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return key;
}
