/*
 * Builds and fills the device lists of the activation pages. MakeList creates a skinned list over
 * a background panel, both with placeholder rectangles; PlaceList later sizes both and splits the
 * columns. SetDeviceColumns writes a row's five device texts from a search record.
 */
#include "DevInitRows.h"

#include <QString>

#include <cstring>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFListTree.h"
#include "SearchDevUninitEventImp.h"
#include "common/DevTypeHelper.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/TextHelper.h"

namespace devinitrows {

namespace {

// Record texts are UTF-8 and need not be terminated inside their field.
std::wstring Wide(const char* utf8, size_t width)
{
    // Because strnlen is bounded by width, the read stays inside the field when the field holds no
    // terminator.
    return QString::fromUtf8(utf8, int(strnlen(utf8, width))).toStdWString();
}

constexpr unsigned kPanel = 0xF5EFED; // (237, 239, 245)

} // namespace

std::string DeviceClass(const DEVICE_SEARCH_INFO& r)
{
    return GetDevClass(FieldString(r.szDeviceType, sizeof r.szDeviceType),
                       FieldString(r.szDetailType, sizeof r.szDetailType));
}

void SetDeviceColumns(CSFListCtrl* list, int row, int firstCol, const DEVICE_SEARCH_INFO& r,
                      const std::string& deviceClass)
{
    if (!list)
        return;
    // The version column stays empty when the record has no version, instead of showing a lone
    // "V".
    const std::wstring texts[5]
        = {Wide(deviceClass.c_str(), deviceClass.size()), Wide(r.szDetailType, sizeof r.szDetailType),
           Wide(r.szIP, sizeof r.szIP), Wide(r.szMac, sizeof r.szMac),
           r.szDevSoftVersion[0] ? L"V" + Wide(r.szDevSoftVersion, sizeof r.szDevSoftVersion) : std::wstring()};
    for (int i = 0; i < 5; ++i) {
        list->SetItemText(row, firstCol + i, texts[i].c_str());
        // A narrow column shortens its text; the whole of it on hovering.
        list->SetToolTipText(row, firstCol + i, texts[i].c_str());
    }
}

CSFListCtrl* MakeList(ISFListCtrlEvent* sink, void* parent, unsigned id, const wchar_t* const* headers, int columns,
                      CSFView** panel)
{
    *panel = CreateSFView(nullptr);
    (*panel)->SetBGClr(kPanel);
    (*panel)->Create(nullptr, L"", dlgkit::kChild | dlgkit::kVisible, RECT{0, 0, 10, 10}, parent, 0);
    CSFListCtrl* list = CreateSFListCtrl(sink);
    list->Create(dlgkit::kChild | dlgkit::kVisible, RECT{0, 0, 10, 10}, parent, id, false);
    ListCtrlStyle style;
    CSearchDevUninitEventImp::InitListStyle(style);
    list->SetSkin(&style);
    list->SetShowGrid(0);
    list->SetExtendedStyle(32);
    for (int c = 0; c < columns; ++c)
        list->InsertColumn(c, headers[c][0] ? GetLangText(headers[c]) : L"", 0, 50, c);
    return list;
}

void PlaceList(CSFView* panel, CSFListCtrl* list, const RECT& rect, const int* shares, int columns)
{
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    // The panel starts one pixel above and to the left of rect and ends two pixels past its right
    // and bottom edges.
    panel->MoveWindow(rect.left - 1, rect.top - 1, width + 3, height + 3);
    list->MoveWindow(rect.left, rect.top, width, height);
    int used = 0;
    // Each share is truncated on its own. For example, width 500 with shares 20 and 30 over three
    // columns gives 100, 150 and 500 - 250 - 4 = 246 for the last. columns must be at least 1, and
    // shares needs columns - 1 entries.
    for (int c = 0; c + 1 < columns; ++c) {
        list->SetColumnWidth(c, width * shares[c] / 100);
        used += width * shares[c] / 100;
    }
    // A little short of the rest, so the frame never needs a horizontal scroll bar.
    list->SetColumnWidth(columns - 1, width - used - 4);
}

} // namespace devinitrows
