/*
 * Creates the device list pages' backdrop views and lists, and ties list rows back to the device
 * vector. A row and a device match by IP text plus case-insensitive MAC. That match gives the
 * display order, which can then be sorted by address, and the first row with an address can be
 * highlighted.
 */
#include "ListPageKit.h"

#include <QString>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "SFFactory.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/TextHelper.h"

CSFView* CreateBackdropView(void* wnd, int colour, unsigned long style, const RECT& rect)
{
    CSFView* view = CreateSFView(nullptr);
    if (!view)
        return nullptr;
    // The colour is set before Create.
    view->SetBGClr(colour);
    view->Create(nullptr, L"", style, rect, wnd, 0);
    return view;
}

CSFListCtrl* CreateDeviceList(ISFListCtrlEvent* sink, void* wnd, const RECT& rect, ListCtrlStyle& skin,
                              const DeviceListSetup& setup)
{
    CSFListCtrl* list = CreateSFListCtrl(sink);
    if (!list)
        return nullptr;
    list->Create(setup.style, rect, wnd, setup.id, setup.reserved);
    list->SetSkin(&skin);
    list->SetShowGrid(0);
    list->SetExtendedStyle(32);
    ImageRadioBox check = setup.checkImages;
    // The check column goes in first as column 0. Each setup column follows: an empty key gives an
    // empty title, formatColumn gets format 1 and the others 0.
    list->InsertColumnCheck(0, check);
    for (int c = 0; c < setup.columnCount; ++c) {
        const wchar_t* key = setup.columnKeys[c];
        list->InsertColumn(c, key[0] ? GetLangText(key) : L"", c == setup.formatColumn ? 1 : 0, setup.width,
                           setup.subItemIsColumn ? c : -1);
    }
    for (int c : setup.sortable)
        list->SetColumnSortEnable(c, 1);
    return list;
}

std::string ListCellUtf8(const CSFListCtrl* list, int row, int column, int maxChars)
{
    // The extra slot is zeroed so the text always ends; with no list the result is empty.
    std::vector<wchar_t> buf(size_t(maxChars) + 1, L'\0');
    if (list)
        list->GetItemText(row, column, buf.data(), maxChars);
    buf[size_t(maxChars)] = L'\0';
    return QString::fromWCharArray(buf.data()).toStdString();
}

int FindListedDevice(const std::vector<DEVICE_INFO>& devices, const std::string& ip, const std::string& mac)
{
    const std::string lower = LowerCopy(mac);
    for (size_t i = 0; i < devices.size(); ++i) {
        const DEVICE_SEARCH_INFO& r = devices[i].stuSearchInfo;
        if (FieldString(r.szIP) != ip)
            continue;
        const std::string stored = LowerCopy(FieldString(r.szMac));
        // The MAC is compared ignoring case, and an empty MAC on either side accepts any device
        // with that IP. The first such device wins, and -1 means none.
        if (stored.empty() || lower.empty() || stored == lower)
            return int(i);
    }
    return -1;
}

std::vector<size_t> ListedDeviceOrder(const CSFListCtrl* list, int ipColumn, int macColumn,
                                      const std::vector<DEVICE_INFO>& devices)
{
    // The key is the IP, a newline, then the lowercase MAC; emplace keeps the first index when two
    // devices share a key.
    auto key = [](const std::string& ip, const std::string& mac) { return ip + '\n' + LowerCopy(mac); };
    std::unordered_map<std::string, size_t> firstOf;
    firstOf.reserve(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        const DEVICE_SEARCH_INFO& r = devices[i].stuSearchInfo;
        firstOf.emplace(key(FieldString(r.szIP, sizeof r.szIP), FieldString(r.szMac, sizeof r.szMac)), i);
    }
    std::vector<size_t> order;
    if (!list)
        return order;
    order.reserve(devices.size());
    // Rows with no matching device are left out, so the order follows the list's rows but can be
    // shorter than devices.
    for (int row = 0; row < list->GetItemCount(); ++row) {
        const auto it
            = firstOf.find(key(ListCellUtf8(list, row, ipColumn, 64), ListCellUtf8(list, row, macColumn, 64)));
        if (it != firstOf.end())
            order.push_back(it->second);
    }
    return order;
}

void SortListedByAddress(const std::vector<DEVICE_INFO>& devices, std::vector<size_t>& order, bool ascending)
{
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(order.size());
    for (size_t i : order)
        keys.emplace_back(IpSortKey(FieldString(devices[i].stuSearchInfo.szIP, sizeof devices[i].stuSearchInfo.szIP)),
                          i);
    // stable_sort keeps the earlier order among equal addresses in either direction.
    std::stable_sort(keys.begin(), keys.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? a.first < b.first : b.first < a.first;
    });
    for (size_t k = 0; k < keys.size(); ++k)
        order[k] = keys[k].second;
}

int HighlightFirstRowWithIp(CSFListCtrl* list, int column, const std::string& ip, int maxChars)
{
    if (!list)
        return -1;
    // Colours only the first row whose cell equals ip exactly and returns its index, or -1.
    for (int row = 0; row < list->GetItemCount(); ++row)
        if (ListCellUtf8(list, row, column, maxChars) == ip) {
            list->SetRowColor(row);
            return row;
        }
    return -1;
}
