/*
 * Checks a chosen upgrade file before it is used. It tests the path's length in code page 936
 * bytes, then whether the file opens, then whether its first 8 bytes match a known kind.
 * CheckUpgradeFile returns at the first test that fails, so a path that is too long is never
 * opened. A failed result becomes a language key and a caption, which CheckUpgradeFileOrSay looks
 * up and shows in a box.
 */
#include "UpgradeFileCheck.h"

#include <QString>

#include <cstdio>
#include <cstring>

#include "SFStreamConvert.h"
#include "common/LangText.h"
#include "common/MsgBox.h"

using SF_SOFT_BASE::CSFStreamConvert;

bool IsUpgradeFileKind(const unsigned char* b, size_t size)
{
    // Fewer than 8 bytes cannot hold the RFID mark at offsets 4 to 7, so short input is rejected
    // before any byte is read.
    if (!b || size < 8)
        return false;
    if (b[0] == 'Q' && b[1] == 'X')
        return true;
    if (b[0] == 'P' && b[1] == 'K')
        return true;
    // A leading U counts unless the second byte is H, K or 0x80: U followed by A passes, while U
    // followed by K falls through to the RFID test.
    if (b[0] == 'U' && b[1] != 'H' && b[1] != 'K' && b[1] != 0x80)
        return true;
    if (b[0] == 0xC0 && b[1] == 0x80)
        return true;
    return b[4] == 'R' && b[5] == 'F' && b[6] == 'I' && b[7] == 'D';
}

size_t UpgradePathBytes(const std::string& utf8Path)
{
    const std::wstring wide = QString::fromStdString(utf8Path).toStdWString();
    CSFStreamConvert narrow(wide.c_str(), SF_SOFT_BASE::SF_CP_GBK);
    const std::string gbk = narrow.GetMultiByteString();
    // Characters the code page lacks come back as "?": then the UTF-8 form counts.
    CSFStreamConvert back(gbk.c_str(), SF_SOFT_BASE::SF_CP_GBK);
    const wchar_t* again = back.GetWideChar();
    // If the round trip does not give back the same wide string, some character was replaced, so
    // the UTF-8 length is returned instead of the GBK count.
    if (!again || wide != again)
        return utf8Path.size();
    return gbk.size();
}

UpgradeFileCheck CheckUpgradeFile(const std::string& utf8Path)
{
    if (UpgradePathBytes(utf8Path) > kUpgradePathMaxBytes)
        return UPGRADE_FILE_PATH_TOO_LONG;
    // An empty path gives OPEN_FAILED without calling fopen, and binary mode keeps the header
    // bytes as stored.
    FILE* f = utf8Path.empty() ? nullptr : std::fopen(utf8Path.c_str(), "rb");
    if (!f)
        return UPGRADE_FILE_OPEN_FAILED;
    unsigned char head[8] = {0};
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // A 5-byte file gives got 5 and TOO_SHORT, which shows the same text as WRONG_KIND.
    if (got < sizeof head)
        return UPGRADE_FILE_TOO_SHORT;
    return IsUpgradeFileKind(head, got) ? UPGRADE_FILE_OK : UPGRADE_FILE_WRONG_KIND;
}

const wchar_t* UpgradeFileCheckText(UpgradeFileCheck result, const wchar_t** caption)
{
    const wchar_t* text = nullptr;
    const wchar_t* title = L"Error";
    switch (result) {
    case UPGRADE_FILE_OK:
        break;
    case UPGRADE_FILE_PATH_TOO_LONG:
        text = L"Path Length too Long.";
        title = L"Attention";
        break;
    case UPGRADE_FILE_OPEN_FAILED:
        text = L"Failed to open file.";
        break;
    case UPGRADE_FILE_TOO_SHORT:
    case UPGRADE_FILE_WRONG_KIND:
        text = L"Not BIOS upgrade file.";
        break;
    }
    if (caption)
        *caption = title;
    return text;
}

bool CheckUpgradeFileOrSay(const std::string& utf8Path, void* parent, UpgradeFileCheck* result)
{
    const UpgradeFileCheck checked = CheckUpgradeFile(utf8Path);
    if (result)
        *result = checked;
    const wchar_t* caption = nullptr;
    const wchar_t* key = UpgradeFileCheckText(checked, &caption);
    // A null key means the check passed, so no box is shown and true is returned.
    if (!key)
        return true;
    std::wstring text = GetLangText(key);
    std::wstring title = GetLangText(caption);
    ShowMessageBox(text.c_str(), title.c_str(), parent, MSGBOX_OK);
    return false;
}
