/*
 * Builds the shared skin pieces of the device list pages, plus two helpers for their contents: an
 * IPv4 sort key padded with zeros, and an edit's text read as UTF-8.
 */
#include "ListHelper.h"

#include <QString>

#include <vector>

#include "SFControl.h"
#include "SFListTree.h"

ImageRadioBox RowCheckImages()
{
    ImageRadioBox check;
    // Slots 0-2 show the tick, slots 3-5 the empty box, and slots 6-7 the disabled forms.
    for (int i = 0; i < 3; ++i) {
        check[i] = L"Select_Check.png";
        check[3 + i] = L"Select_unCheck.png";
    }
    check[6] = L"Select_UnableCheck.png";
    check[7] = L"Select_UnableUnCheck.png";
    return check;
}

void InitDeviceListStyle(ListCtrlStyle& s, const wchar_t* colour43)
{
    s[41] = L"f6f7fa";
    s[42] = L"FcFcFc";
    s[43] = colour43;
    s[44] = L"FAB400";
    s[45] = L"000000";
    s.nValue[0] = 13;
    s.nValue[1] = 13;
    s.nValue[2] = 40;
    s.nValue[3] = 30;
}

ImageButtonStyle FilterButtonImages()
{
    ImageButtonStyle button;
    button[0] = L"btn_filter_nor.png";
    button[1] = L"btn_filter_over.png";
    button[2] = L"btn_filter_nor.png";
    button[3] = L"btn_filter_nor.png";
    return button;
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
    // One extra slot, forced to zero after the read, ends the text even when the control fills all
    // maxChars.
    std::vector<wchar_t> buf(size_t(maxChars) + 1, L'\0');
    edit->GetWindowTextW(buf.data(), maxChars + 1);
    buf[size_t(maxChars)] = L'\0';
    return QString::fromWCharArray(buf.data()).toStdString();
}
