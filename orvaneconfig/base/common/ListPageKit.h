// What the device list pages (home, password reset, local and cloud upgrade) share in
// their set-up and row look-ups: the backdrop view, the list with its check-box column
// and titled columns, the page's own copies of the listed devices and the rows found by
// their IP and MAC cells. UI thread only.
#pragma once

#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SFStyle.h"
#include "common/DeviceInfo.h"

class CSFListCtrl;
class CSFView;
class ISFListCtrlEvent;

// A plain view without events under wnd, coloured colour (red in the lowest byte).
CSFView* CreateBackdropView(void* wnd, int colour, unsigned long style, const RECT& rect);

// How a page's device list is made.
struct DeviceListSetup {
    unsigned id = 0;
    unsigned long style = 0;
    bool reserved = false; // the create call's last argument
    ImageRadioBox checkImages; // the check-box column's
    const wchar_t* const* columnKeys = nullptr; // title keys; "" stays an empty title
    int columnCount = 0;
    int width = -1; // the width InsertColumn takes
    bool subItemIsColumn = false; // the column's own number as sub-item, else -1
    int formatColumn = -1; // the one column inserted with format 1
    std::vector<int> sortable; // columns whose header sorts
};
// Creates the list under wnd with skin, no grid and the page lists' extended style 32,
// then the check-box column 0 and the translated columns; null when it cannot be made.
CSFListCtrl* CreateDeviceList(ISFListCtrlEvent* sink, void* wnd, const RECT& rect, ListCtrlStyle& skin,
                              const DeviceListSetup& setup);

// A cell's text in UTF-8, at most maxChars characters; empty without a list.
std::string ListCellUtf8(const CSFListCtrl* list, int row, int column, int maxChars);
// The first stored device with this IP text (exact) whose MAC equals mac in any case;
// an empty MAC on either side matches. -1 when none does.
int FindListedDevice(const std::vector<DEVICE_INFO>& devices, const std::string& ip, const std::string& mac);
// FindListedDevice's answers for many rows at once: made in one pass over the devices, each
// look-up then costs the same however long the list (a walk per row grew with the square of
// the rows). Valid while the devices are neither removed nor reordered; devices appended
// later are not in it.
class CListedDeviceIndex {
public:
    CListedDeviceIndex() = default;
    explicit CListedDeviceIndex(const std::vector<DEVICE_INFO>& devices);
    // Device i of the list, added in order (a long list a few at a time).
    void Add(const DEVICE_INFO& device, int i);
    void Reserve(size_t devices)
    {
        m_byIp.reserve(devices);
        m_byIpMac.reserve(devices);
    }
    int Find(const std::string& ip, const std::string& mac) const;

private:
    struct ByIp {
        int first = -1; // the first device of the IP
        int firstWithoutMac = -1; // the first of them with an empty MAC
    };
    // Keys and entries in a few large blocks: freed in one go (even on another thread), an
    // entry each would leave the allocator pieces to sort on the UI thread's next allocations.
    std::pmr::monotonic_buffer_resource m_memory;
    std::string_view Keep(const std::string& key);
    std::pmr::unordered_map<std::string_view, ByIp> m_byIp{&m_memory};
    // IP, a zero byte, lower-case MAC: the first device of both.
    std::pmr::unordered_map<std::string_view, int> m_byIpMac{&m_memory};
};
// Highlights the first row whose column text (at most maxChars, in UTF-8) is ip exactly;
// the row, or -1 when none matches (nothing changes).
int HighlightFirstRowWithIp(CSFListCtrl* list, int column, const std::string& ip, int maxChars);
