/*
 * Shared helpers of the device list pages: skins and image sets, the coupling of a filter bar's
 * "All" box, IPv4 sort keys, tree pane layout and family group nodes. Header sorts run through a
 * chain. DevicesInRowOrder maps each row back to a stored device by IP and MAC, SortOrderByIpKey
 * reorders those indices, and KeepInOrder permutes the stored vector in place.
 * ReorderForHeaderSort does all three in one call; OrderForHeaderSort with KeepInOrderAndLater
 * splits the work so that devices appended in between are kept.
 */
#include "ListHelper.h"

#include <QString>
#include <QTableWidget>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFListTree.h"
#include "SFMedia.h"
#include "SFWindow.h"
#include "common/DevTypeHelper.h"
#include "common/DialogKit.h"
#include "common/ListPageKit.h"
#include "common/TextHelper.h"
#include "lists/SFQTTreeCtrl.h"

ImageRadioBox RowCheckImages()
{
    return dlgkit::CheckBoxRadioImages();
}

ImageRadioBox HeaderCheckImages()
{
    return dlgkit::RadioBoxImages(L"Select_Check.png", L"Select_unCheck.png", L"Select_Unable.png",
                                  L"Select_Unable.png");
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

void InitBatchListStyle(ListCtrlStyle& s)
{
    InitDeviceListStyle(s, L"727272");
    s[0] = L"ListCtrlnew.png";
}

ImageButtonStyle FilterButtonImages()
{
    return dlgkit::ButtonImages(L"btn_filter_nor.png", L"btn_filter_over.png", L"btn_filter_nor.png",
                                L"btn_filter_nor.png");
}

ImageRadioBox FilterBoxImages()
{
    return dlgkit::RadioBoxImages(L"check_p.png", L"check_h.png", L"check_d.png", L"check_d.png");
}

void CoupleAllToggle(CSFRadioBox* all, std::initializer_list<CSFRadioBox*> members, CSFRadioBox* clicked,
                     int checked)
{
    if (!all || !clicked)
        return;
    // All's new state is copied to every member; All itself is left as the click set it.
    if (clicked == all) {
        for (CSFRadioBox* r : members)
            r->SetCheck(checked);
        return;
    }
    if (std::find(members.begin(), members.end(), clicked) == members.end())
        return;
    // Read after the click, so the clicked member's new state already counts.
    bool every = true;
    for (CSFRadioBox* r : members)
        every = every && r->GetCheck();
    // A member checked while others stay unchecked leaves All as it was.
    if (!checked)
        all->SetCheck(0);
    else if (every)
        all->SetCheck(1);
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
    // The last part has no dot after it; an empty address still yields "000".
    flush();
    return key;
}

std::string EditTextUtf8(const CSFEditCtrl* edit, int maxChars)
{
    if (!edit || maxChars <= 0)
        return std::string();
    std::vector<wchar_t> buf(size_t(maxChars) + 1, L'\0');
    edit->GetWindowTextW(buf.data(), maxChars + 1);
    // Set again after the read, so the text ends at maxChars characters whatever the control wrote
    // into the buffer.
    buf[size_t(maxChars)] = L'\0';
    return QString::fromWCharArray(buf.data()).toStdString();
}

void SortByIpKey(std::vector<DEVICE_INFO>& rows, bool ascending)
{
    // Each pass carries the greatest (or least) remaining key to the end; swapping only on a
    // strict difference keeps equal keys in place. Both keys are rebuilt at every comparison.
    for (size_t i = 0; i + 1 < rows.size(); ++i)
        for (size_t j = 0; j + 1 < rows.size() - i; ++j) {
            int cmp = IpSortKey(rows[j + 1].stuSearchInfo.szIP).compare(IpSortKey(rows[j].stuSearchInfo.szIP));
            if (ascending ? cmp < 0 : cmp > 0)
                std::swap(rows[j], rows[j + 1]);
        }
}

namespace {

// Appends a cell as ListCellUtf8 reads it, taken straight from the table when it needs no
// cut: through the list's wide-text call each cell is copied five times.
void AppendCellText(std::string& out, const CSFListCtrl* list, const QTableWidget* table, int row, int col,
                    int maxChars)
{
    // The direct read needs a QTableWidget and a cell inside it; anything else goes through
    // ListCellUtf8.
    if (table && row >= 0 && row < table->rowCount() && col >= 0 && col < table->columnCount()) {
        const QTableWidgetItem* cell = table->item(row, col);
        const QString text = cell ? cell->text() : QString();
        // A text at the limit or one holding a NUL also goes through ListCellUtf8, where the limit
        // is applied.
        if (text.size() < maxChars && !text.contains(QChar(0))) {
            // ASCII as it stands, anything else through UTF-8.
            const size_t from = out.size();
            for (const QChar c : text) {
                if (c.unicode() >= 0x80) {
                    // At the first non-ASCII character, the bytes appended so far are dropped and
                    // the whole text is appended as UTF-8 instead.
                    out.resize(from);
                    out += text.toStdString();
                    return;
                }
                out += char(c.unicode());
            }
            return;
        }
    }
    out += ListCellUtf8(list, row, col, maxChars);
}

} // namespace

std::vector<size_t> DevicesInRowOrder(const CSFListCtrl* list, int colIp, int colMac, int maxChars,
                                      const std::vector<DEVICE_INFO>& devices)
{
    // IP and lower-cased MAC, as one look-up key; the devices' keys back to back in one
    // text, a row's key in one reused buffer.
    auto lower = [](std::string& text, size_t from) {
        std::transform(text.begin() + from, text.end(), text.begin() + from,
                       [](unsigned char c) { return char(std::tolower(c)); });
    };
    std::string keys;
    std::vector<std::pair<size_t, size_t>> spans;
    spans.reserve(devices.size());
    for (const DEVICE_INFO& d : devices) {
        const DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
        const size_t begin = keys.size();
        keys.append(r.szIP, strnlen(r.szIP, sizeof r.szIP));
        keys += '\n';
        const size_t mac = keys.size();
        keys.append(r.szMac, strnlen(r.szMac, sizeof r.szMac));
        lower(keys, mac);
        spans.emplace_back(begin, keys.size() - begin);
    }
    // The first device of each key, in an open-addressed table: a node per device cost more
    // than the look-ups.
    auto keyOf = [&](size_t i) { return std::string_view(keys.data() + spans[i].first, spans[i].second); };
    size_t capacity = 16;
    // A power of two, at least 16 and at least twice the device count, keeps the table at most
    // half full so that probing ends; 20 devices give 64 slots.
    while (capacity < 2 * spans.size())
        capacity *= 2;
    const size_t mask = capacity - 1;
    std::vector<std::pair<size_t, size_t>> firstOf(capacity, {0, 0}); // hash, device + 1 (0: free)
    const std::hash<std::string_view> hash;
    auto slotOf = [&](std::string_view key, size_t h) {
        size_t at = h & mask;
        // Linear probing stops at a free slot or at one whose stored hash and key both match; the
        // hash is compared first to spare most string comparisons.
        while (firstOf[at].second != 0 && (firstOf[at].first != h || keyOf(firstOf[at].second - 1) != key))
            at = (at + 1) & mask;
        return at;
    };
    for (size_t i = 0; i < spans.size(); ++i) {
        const size_t h = hash(keyOf(i));
        const size_t at = slotOf(keyOf(i), h);
        // Only the first device of a key is entered; a later duplicate finds the slot taken and is
        // skipped, so rows map to the earliest device.
        if (firstOf[at].second == 0)
            firstOf[at] = {h, i + 1};
    }
    std::vector<size_t> order;
    order.reserve(devices.size());
    // Null when the list is not a QTableWidget, in which case every cell goes through
    // ListCellUtf8.
    const auto* table = dynamic_cast<const QTableWidget*>(list);
    std::string rowKey;
    for (int row = 0; list && row < list->GetItemCount(); ++row) {
        rowKey.clear();
        AppendCellText(rowKey, list, table, row, colIp, maxChars);
        rowKey += '\n';
        const size_t mac = rowKey.size();
        AppendCellText(rowKey, list, table, row, colMac, maxChars);
        lower(rowKey, mac);
        const std::string_view key(rowKey);
        const size_t h = hash(key);
        const size_t found = firstOf[slotOf(key, h)].second;
        // A row matching no device adds nothing, so order can be shorter than the row count; two
        // rows with the same key add the same index twice.
        if (found != 0)
            order.push_back(found - 1);
    }
    return order;
}

namespace {

// IpSortKey of an address of four dot-separated parts of one to three digits, which is
// twelve digits, as a number; -1 for any other text.
long long IpKeyNumber(const char* ip, size_t size)
{
    long long key = 0;
    int parts = 0;
    size_t i = 0;
    const size_t end = strnlen(ip, size);
    while (parts < 4) {
        int digits = 0;
        int part = 0;
        // Up to four digits are read so that a part of four or more digits is seen and rejected
        // below.
        while (i < end && ip[i] >= '0' && ip[i] <= '9' && digits < 4) {
            part = part * 10 + (ip[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 3)
            return -1;
        key = key * 1000 + part;
        ++parts;
        if (parts < 4) {
            if (i >= end || ip[i] != '.')
                return -1;
            ++i;
        }
    }
    return i == end ? key : -1;
}

} // namespace

void SortOrderByIpKey(const std::vector<DEVICE_INFO>& devices, std::vector<size_t>& order, bool ascending)
{
    // Keys of equal length compare as their numbers do: no key texts when every address has one.
    std::vector<std::pair<long long, size_t>> numbers;
    numbers.reserve(order.size());
    for (size_t i : order) {
        const long long key = IpKeyNumber(devices[i].stuSearchInfo.szIP, sizeof devices[i].stuSearchInfo.szIP);
        // One unreadable address is enough to use text keys for all of them, since number keys and
        // text keys are not mixed.
        if (key < 0)
            break;
        numbers.emplace_back(key, i);
    }
    if (numbers.size() == order.size()) {
        // A stable sort whose comparison is turned round for descending keeps equal keys in their
        // current order in both directions.
        std::stable_sort(numbers.begin(), numbers.end(), [ascending](const auto& a, const auto& b) {
            return ascending ? a.first < b.first : b.first < a.first;
        });
        for (size_t k = 0; k < numbers.size(); ++k)
            order[k] = numbers[k].second;
        return;
    }
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(order.size());
    for (size_t i : order)
        keys.emplace_back(IpSortKey(FieldString(devices[i].stuSearchInfo.szIP, sizeof devices[i].stuSearchInfo.szIP)),
                          i);
    std::stable_sort(keys.begin(), keys.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? a.first < b.first : b.first < a.first;
    });
    for (size_t k = 0; k < keys.size(); ++k)
        order[k] = keys[k].second;
}

void KeepInOrder(std::vector<DEVICE_INFO>& devices, const std::vector<size_t>& order)
{
    const size_t n = devices.size();
    std::vector<char> taken(n, 0);
    for (size_t i : order) {
        // When order is not a set of distinct indices below n, the in-place cycles cannot be used,
        // and the sequence is built by copying instead.
        if (i >= n || taken[i]) {
            std::vector<DEVICE_INFO> sequence;
            sequence.reserve(order.size());
            for (size_t j : order)
                sequence.push_back(devices[j]);
            devices = std::move(sequence);
            return;
        }
        taken[i] = 1;
    }
    // Source of every place: the ordered devices, then the others, which are cut off after.
    std::vector<size_t> source(order);
    // With the untaken indices appended in ascending order, source[k], the old index of the record
    // that ends at k, is a full permutation of 0..n-1.
    for (size_t i = 0; i < n; ++i)
        if (!taken[i])
            source.push_back(i);
    std::vector<char> placed(n, 0);
    // Each cycle is walked once: its first record is saved, each place pulls in its source, and
    // the saved record fills the last place. For order {2, 0, 1}, place 0 takes old 2, place 2
    // takes old 1 and place 1 takes the saved old 0.
    for (size_t start = 0; start < n; ++start) {
        if (placed[start])
            continue;
        placed[start] = 1;
        if (source[start] == start)
            continue;
        const DEVICE_INFO first = devices[start];
        size_t k = start;
        while (source[k] != start) {
            devices[k] = devices[source[k]];
            k = source[k];
            placed[k] = 1;
        }
        devices[k] = first;
    }
    // The untaken records, moved behind the ordered ones, are cut off here.
    devices.resize(order.size());
}

std::vector<size_t> OrderForHeaderSort(CSFListCtrl* list, int colIp, int colMac, int maxChars,
                                       const std::vector<DEVICE_INFO>& devices, bool byIp, bool& ascending)
{
    std::vector<size_t> order = DevicesInRowOrder(list, colIp, colMac, maxChars, devices);
    if (byIp)
        SortOrderByIpKey(devices, order, ascending);
    // The direction turns on every call, even when byIp is false and no sort takes place.
    ascending = !ascending;
    // Rows are deleted only after DevicesInRowOrder has read them; devices itself is not changed
    // here.
    if (list)
        list->DeleteAllItems();
    return order;
}

void KeepInOrderAndLater(std::vector<DEVICE_INFO>& devices, std::vector<size_t> order, size_t before)
{
    // The indices from before up to the current end are the devices appended since order was
    // taken; adding them keeps KeepInOrder from cutting them off.
    for (size_t i = before; i < devices.size(); ++i)
        order.push_back(i);
    KeepInOrder(devices, order);
}

size_t ReorderForHeaderSort(CSFListCtrl* list, int colIp, int colMac, int maxChars, std::vector<DEVICE_INFO>& devices,
                            bool byIp, bool& ascending)
{
    const std::vector<size_t> order = OrderForHeaderSort(list, colIp, colMac, maxChars, devices, byIp, ascending);
    KeepInOrder(devices, order);
    return order.size();
}

std::vector<DEVICE_INFO> ListedDevices(CSFListCtrl* list, int colNo, int colIp, int colMac,
                                       std::vector<DEVICE_INFO_PTR>& devices)
{
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    };
    std::vector<DEVICE_INFO> rows;
    for (int r = 0; list && r < list->GetItemCount(); ++r) {
        list->SetItemText(r, colNo, std::to_wstring(r + 1).c_str());
        wchar_t mac[65] = {0}, ip[65] = {0};
        list->GetItemText(r, colMac, mac, 64);
        list->GetItemText(r, colIp, ip, 64);
        std::string macText = lower(QString::fromWCharArray(mac).toStdString());
        std::string ipText = QString::fromWCharArray(ip).toStdString();
        for (DEVICE_INFO_PTR& d : devices) {
            DEVICE_SEARCH_INFO& rec = d->stuSearchInfo;
            // Each record's MAC is lower-cased and written back before the comparison, so the scan
            // changes every record it passes.
            std::string recMac = lower(std::string(rec.szMac, strnlen(rec.szMac, sizeof rec.szMac)));
            CopyFieldText(rec.szMac, sizeof rec.szMac, recMac.c_str(), recMac.size());
            // The first record that matches both fields wins; nRowNum takes the 0-based row, and
            // the pushed copy carries it.
            if (recMac == macText && ipText == std::string(rec.szIP, strnlen(rec.szIP, sizeof rec.szIP))) {
                d->nRowNum = r;
                rows.push_back(*d);
                break;
            }
        }
    }
    return rows;
}

void PlaceFilterTreePane(CSFPictureCtrl* title, CSFEditCtrl* edit, CSFButton* button, CSFTreeCtrl* tree, int cx,
                         int cy)
{
    if (!title || !edit || !button || !tree)
        return;
    RECT bar = {1, 1, cx - 2, 34};
    title->MoveWindow(&bar);
    // The 24-high controls are centred in the 33-high bar: (33 - 24) / 2 is 4 in integer division,
    // so they span y 4 to 28.
    const int top = (33 - 24) / 2;
    RECT filter = {cx - 26, top, cx - 2, top + 24};
    button->MoveWindow(&filter);
    RECT box = {1, top, filter.left, filter.bottom};
    edit->MoveWindow(&box);
    RECT rest = {0, 34, cx - 1, cy - 1};
    tree->MoveWindow(&rest);
}

void* FindOrInsertFamilyGroup(CSFTreeCtrl* tree, const std::wstring& group, unsigned long groupData)
{
    if (!tree)
        return nullptr;
    auto find = [tree](const std::wstring& name) -> void* {
        for (void* g = tree->GetRootItem(); g; g = tree->GetNextSiblingItem(g)) {
            wchar_t text[64] = {};
            tree->GetTreeItemText(g, text, 64);
            if (name == text)
                return g;
        }
        return nullptr;
    };
    if (void* node = find(group))
        return node;
    // Right after the nearest present group before it, or first of all.
    void* after = nullptr;
    // Walks back through the earlier groups until one of them is present in the tree or none is
    // left.
    for (std::wstring prev = GetPrevDevTypeGroup(group); !prev.empty() && !after; prev = GetPrevDevTypeGroup(prev))
        after = find(prev);
    void* node = tree->InsertItem(group.c_str(), SF_TVI_ROOT, after ? after : SF_TVI_LAST);
    // groupData is set only on a newly inserted node; an existing node keeps its data.
    tree->SetItemData(node, groupData);
    return node;
}

UITreeCtrlStyle DeviceTreeStyle()
{
    UITreeCtrlStyle style;
    const int sizes[6] = {24, 14, 14, 14, 14, 24};
    for (int i = 0; i < 6; ++i)
        style.nSize[i] = sizes[i];
    const wchar_t* const texts[9]
        = {L"scrollbar.png", L"treeCheckbox.png", L"treeState.png",     L"FFFFFF",           L"5c6576",
           L"FFFFFF",        L"00FF00",           L"mac_close_nor.png", L"mac_close_nor.png"};
    for (int i = 0; i < 9; ++i)
        style[i] = texts[i];
    return style;
}

void CreateListPageView(ISFViewEvent* sink, CSFView*& view, const wchar_t* name, void* parent, unsigned id)
{
    constexpr int kWhite = 0xFFFFFF;
    view = CreateSFView(sink);
    if (!view)
        return;
    view->SetBGClr(kWhite);
    view->SetFrameClr(kWhite, 1);
    RECT rect = {68, 0, 1000, 62};
    view->Create(nullptr, name, 0x40000000UL, rect, parent, id);
}

CSFView* CreateTreePaneView(ISFViewEvent* sink, const wchar_t* name, void* parent, unsigned id)
{
    constexpr int kWhite = 0xFFFFFF;
    CSFView* view = CreateSFView(sink);
    if (!view)
        return nullptr;
    view->SetBGClr(kWhite);
    view->SetFrameClr(kWhite, 1);
    RECT rect = {100, 0, 1000, 62};
    view->Create(nullptr, name, 0x40000000UL | 0x10000000UL, rect, parent, id);
    return view;
}
