#include "ListHelper.h"

#include <QString>

#include <vector>

#include "SFControl.h"
#include "SFListTree.h"

ImageRadioBox RowCheckImages()
{
    ImageRadioBox check;
    for (int i = 0; i < 3; ++i) {
        check[i] = L"Select_Check.png";
        check[3 + i] = L"Select_unCheck.png";
    }
    check[6] = L"Select_UnableCheck.png";
    check[7] = L"Select_UnableUnCheck.png";
    return check;
}

int CountCheckedRows(CSFListCtrl* list)
{
    if (!list)
        return 0;
    int n = 0;
    for (int r = 0; r < list->GetItemCount(); ++r)
        if (list->IsCheck(r))
            ++n;
    return n;
}

std::string IpSortKey(const std::string& ip)
{
    std::string key, part;
    auto flush = [&] {
        key += std::string(part.size() < 3 ? 3 - part.size() : 0, '0') + part;
        part.clear();
    };
    for (char c : ip) {
        if (c == '.')
            flush();
        else
            part += c;
    }
    flush();
    return key;
}

std::string EditTextUtf8(const CSFEditCtrl* edit, int maxChars)
{
    if (!edit || maxChars <= 0)
        return std::string();
    std::vector<wchar_t> buf(size_t(maxChars) + 1, L'\0');
    edit->GetWindowTextW(buf.data(), maxChars + 1);
    buf[size_t(maxChars)] = L'\0';
    return QString::fromWCharArray(buf.data()).toStdString();
}
