/*
 * Turns the wide application folder into a local 8-bit name by way of UTF-8, in a 256-byte buffer.
 */
#include "AppDirPath.h"

#include "backend/SFQtProcess.h"
#include "SFConfigText.h"
#include "SFStreamConvert.h"

std::string AppDirLocal8Bit(const std::wstring& appDir)
{
    const std::string utf8 = SFConfigWideToNarrow(appDir, SF_SOFT_BASE::SF_CP_UTF8);
    char local[256] = {0};
    SFUtf8ToLocal8Bit(utf8.c_str(), local, sizeof(local));
    return std::string(local);
}
