// Pieces the device list pages share: row check boxes, the numeric IPv4 order and the
// keyword field of their filter bars. UI thread only.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "SFStyle.h"
#include "common/DeviceInfo.h"

class CSFButton;
class CSFEditCtrl;
class CSFListCtrl;
class CSFPictureCtrl;
class CSFRadioBox;
class CSFTreeCtrl;
class CSFView;
class ISFViewEvent;

// The row check box of the device lists (checked, unchecked, both disabled).
ImageRadioBox RowCheckImages();
// Their header check box (one disabled face).
ImageRadioBox HeaderCheckImages();
// The device lists' skin: row colours, fonts 13, header 40 and rows 30 high; colour43 is
// the list's row colour (conflicts and marks).
void InitDeviceListStyle(ListCtrlStyle& style, const wchar_t* colour43);
// The batch pages' list skin (password reset, upgrade): the device lists' with grey marks
// over the "ListCtrlnew.png" background.
void InitBatchListStyle(ListCtrlStyle& style);
// The filter bars' search button.
ImageButtonStyle FilterButtonImages();
// The filter bars' check boxes (checked, unchecked, disabled).
ImageRadioBox FilterBoxImages();
// After an accepted click on a filter bar's "All" or on one of the toggles it stands for:
// "All" sets them all; one unchecked unchecks "All", the last one checked checks it again.
// A click on any other box changes nothing.
void CoupleAllToggle(CSFRadioBox* all, std::initializer_list<CSFRadioBox*> members, CSFRadioBox* clicked,
                     int checked);
// Rows whose check box is set; 0 without a list.
int CountCheckedRows(CSFListCtrl* list);
// Sort key of an IPv4 text: every part padded with zeros to three digits, so that
// 10.0.0.2 sorts before 10.0.0.10.
std::string IpSortKey(const std::string& ip);
// Orders the records by IpSortKey of their IP with neighbour exchanges (equal keys keep
// their order), ascending or descending.
void SortByIpKey(std::vector<DEVICE_INFO>& rows, bool ascending);
// The header sorts' rebuild of a page's stored devices. For each row of list, top to
// bottom, the index of the first device whose IP equals the row's IP cell (exactly) and
// whose MAC its MAC cell (any case), cells read as at most maxChars characters; rows
// without such a device give none.
std::vector<size_t> DevicesInRowOrder(const CSFListCtrl* list, int colIp, int colMac, int maxChars,
                                      const std::vector<DEVICE_INFO>& devices);
// Orders the indices of order by IpSortKey of their devices' IPs: keys made once, then a
// stable order on them, which is the order the neighbour-exchange sort gives.
void SortOrderByIpKey(const std::vector<DEVICE_INFO>& devices, std::vector<size_t>& order, bool ascending);
// Leaves devices[k] = the old devices[order[k]] for every k and nothing else. Records are
// moved within the vector along the permutation's cycles: a fresh vector of every 5 KB
// record each sort costs more than the sort. An order naming a device twice is copied.
void KeepInOrder(std::vector<DEVICE_INFO>& devices, const std::vector<size_t>& order);
// The start of a header sort's rebuild: devices become the devices of list's rows in row
// order (DevicesInRowOrder), by IP value when byIp (in the direction ascending, which then
// turns, as it does for every sort), and the rows are deleted. The stored devices are the
// new sequence at once, so that a refill running between the re-inserted rows finds every
// device. Returns the number of devices to list again.
size_t ReorderForHeaderSort(CSFListCtrl* list, int colIp, int colMac, int maxChars, std::vector<DEVICE_INFO>& devices,
                            bool byIp, bool& ascending);
// ReorderForHeaderSort in two steps, for a page that lets its first row through before the
// records move: the order of the devices to list again (the rows are deleted, the devices
// stay as they are), then KeepInOrderAndLater.
std::vector<size_t> OrderForHeaderSort(CSFListCtrl* list, int colIp, int colMac, int maxChars,
                                       const std::vector<DEVICE_INFO>& devices, bool byIp, bool& ascending);
// KeepInOrder for the devices of order, which were taken when devices had before entries;
// the devices appended since follow them in their order.
void KeepInOrderAndLater(std::vector<DEVICE_INFO>& devices, std::vector<size_t> order, size_t before);
// Copies of the found-list records shown in the list's rows, in display order, found by IP
// (exact) and MAC (any case); renumbers the rows and stores each row in its record. The
// comparison lower-cases the MAC of every record it looks at, in the found list itself.
std::vector<DEVICE_INFO> ListedDevices(CSFListCtrl* list, int colNo, int colIp, int colMac,
                                       std::vector<DEVICE_INFO_PTR>& devices);
// The device trees' skin: scroll bar, check box and fold images, colours and sizes.
UITreeCtrlStyle DeviceTreeStyle();
// The view of a device list page for sink under parent: white, hidden until the frame
// shows the page, 932 x 62 at (68,0) until the frame sizes it. view is set before the window
// is made (the page's OnCreate runs inside and may use it); null when it cannot be made.
void CreateListPageView(ISFViewEvent* sink, CSFView*& view, const wchar_t* name, void* parent, unsigned id);
// A white pane view for a device tree, named name, under parent; null when it cannot be made.
CSFView* CreateTreePaneView(ISFViewEvent* sink, const wchar_t* name, void* parent, unsigned id);
// A device tree pane of cx x cy: the title bar (33 high) across the top holding the filter
// box and, at its right end, the 24 x 24 filter button; the tree fills the rest.
void PlaceFilterTreePane(CSFPictureCtrl* title, CSFEditCtrl* edit, CSFButton* button, CSFTreeCtrl* tree, int cx,
                         int cy);
// The top-level node of a family group (IPC, SD, DVR, NVR, Others), made when missing so
// that the groups keep that order; a new group gets groupData. Null without a tree.
void* FindOrInsertFamilyGroup(CSFTreeCtrl* tree, const std::wstring& group, unsigned long groupData);
// An edit's text in UTF-8, at most maxChars characters; empty without an edit.
std::string EditTextUtf8(const CSFEditCtrl* edit, int maxChars);
