// The application folder as a local 8-bit file name, as the program's XML files are opened.
#pragma once

#include <string>

// appDir (wide) through UTF-8 into the local code page, at most 255 bytes.
std::string AppDirLocal8Bit(const std::wstring& appDir);
