// The only test a firmware file gets before it is sent: its first 8 bytes name one of
// the kinds a device takes. Used by the batch dialog and by a row's own Browse.
#pragma once

#include <cstddef>
#include <string>

// True when the first bytes (at least 8) are those of a firmware image, a zip package,
// a U image, a C0 80 image or an RFID image.
bool IsUpgradeFileKind(const unsigned char* head, size_t size);

// Bytes a path takes in code page 936; a path with no form there counts its UTF-8 bytes.
size_t UpgradePathBytes(const std::string& utf8Path);

enum UpgradeFileCheck : int {
    UPGRADE_FILE_OK = 0,
    UPGRADE_FILE_PATH_TOO_LONG, // 260 bytes or more
    UPGRADE_FILE_OPEN_FAILED,
    UPGRADE_FILE_TOO_SHORT, // below 8 bytes
    UPGRADE_FILE_WRONG_KIND,
};
constexpr size_t kUpgradePathMaxBytes = 259;

// Checks a chosen file (UTF-8 path) by the rules above.
UpgradeFileCheck CheckUpgradeFile(const std::string& utf8Path);
// The message and its caption (language keys) of a failed check; null for success.
const wchar_t* UpgradeFileCheckText(UpgradeFileCheck result, const wchar_t** caption);
// Checks the file and shows a failed check's message over parent; true when it passed.
bool CheckUpgradeFileOrSay(const std::string& utf8Path, void* parent, UpgradeFileCheck* result = nullptr);
