/*
 * Builds the pieces the device list pages share and finds rows and stored devices by IP and MAC.
 * CreateDeviceList sets up a list from a DeviceListSetup. ListCellUtf8 reads one cell, and
 * HighlightFirstRowWithIp uses it to scan the rows. FindListedDevice walks the stored devices for
 * a single look-up. CListedDeviceIndex gives the same answer from two hash maps, filled once
 * device by device in list order, with every key copied into the index's own memory.
 */
#include "ListPageKit.h"

#include <QString>

#include <algorithm>

#include "SFFactory.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "common/LangText.h"
#include "common/TextHelper.h"

CSFView* CreateBackdropView(void* wnd, int colour, unsigned long style, const RECT& rect)
{
    CSFView* view = CreateSFView(nullptr);
    if (!view)
        return nullptr;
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
    list->InsertColumnCheck(0, check);
    for (int c = 0; c < setup.columnCount; ++c) {
        const wchar_t* key = setup.columnKeys[c];
        // An empty title key gives an empty title without a look-up. Every column takes the one
        // width from setup, and it takes its own number as sub-item only when subItemIsColumn is
        // set.
        list->InsertColumn(c, key[0] ? GetLangText(key) : L"", c == setup.formatColumn ? 1 : 0, setup.width,
                           setup.subItemIsColumn ? c : -1);
    }
    for (int c : setup.sortable)
        list->SetColumnSortEnable(c, 1);
    return list;
}

std::string ListCellUtf8(const CSFListCtrl* list, int row, int column, int maxChars)
{
    // The buffer is one longer than maxChars, so the closing zero always fits even when the cell
    // fills it. With no list the zeros give an empty string.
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
        // An empty MAC on either side counts as a match, so the first device of this IP whose
        // stored MAC is empty or equal wins.
        if (stored.empty() || lower.empty() || stored == lower)
            return int(i);
    }
    return -1;
}

CListedDeviceIndex::CListedDeviceIndex(const std::vector<DEVICE_INFO>& devices)
{
    Reserve(devices.size());
    for (size_t i = 0; i < devices.size(); ++i)
        Add(devices[i], int(i));
}

void CListedDeviceIndex::Add(const DEVICE_INFO& device, int i)
{
    const DEVICE_SEARCH_INFO& r = device.stuSearchInfo;
    std::string ip = FieldString(r.szIP);
    const std::string mac = LowerCopy(FieldString(r.szMac));
    auto found = m_byIp.find(ip);
    if (found == m_byIp.end())
        found = m_byIp.emplace(Keep(ip), ByIp()).first;
    ByIp& entry = found->second;
    // Devices arrive in list order, so the first index stored for an IP, and likewise for an empty
    // MAC, stays the lowest.
    if (entry.first < 0)
        entry.first = i;
    if (mac.empty()) {
        if (entry.firstWithoutMac < 0)
            entry.firstWithoutMac = i;
        return;
    }
    ip.push_back('\0');
    const std::string key = ip + mac;
    if (m_byIpMac.find(key) == m_byIpMac.end())
        m_byIpMac.emplace(Keep(key), i); // keeps the first
}

std::string_view CListedDeviceIndex::Keep(const std::string& key)
{
    // The key's bytes go into m_memory, which the index owns, so the maps' string_view keys stay
    // valid as long as the index lives.
    auto* copy = static_cast<char*>(m_memory.allocate(key.size(), 1));
    std::copy(key.begin(), key.end(), copy);
    return std::string_view(copy, key.size());
}

int CListedDeviceIndex::Find(const std::string& ip, const std::string& mac) const
{
    const auto entry = m_byIp.find(ip);
    if (entry == m_byIp.end())
        return -1;
    const std::string lower = LowerCopy(mac);
    if (lower.empty())
        return entry->second.first;
    std::string key = ip;
    key.push_back('\0');
    const auto same = m_byIpMac.find(key + lower);
    const int withMac = same == m_byIpMac.end() ? -1 : same->second;
    const int without = entry->second.firstWithoutMac;
    // Either candidate may be -1, and max then gives the other. With both present, the lower index
    // is the one FindListedDevice's walk meets first: withMac 4 and without 2 give 2.
    if (withMac < 0 || without < 0)
        return std::max(withMac, without);
    return std::min(withMac, without);
}

int HighlightFirstRowWithIp(CSFListCtrl* list, int column, const std::string& ip, int maxChars)
{
    if (!list)
        return -1;
    for (int row = 0; row < list->GetItemCount(); ++row)
        if (ListCellUtf8(list, row, column, maxChars) == ip) {
            list->SetRowColor(row);
            return row;
        }
    return -1;
}
