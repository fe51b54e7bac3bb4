// Pieces the device list pages share: row check boxes, the numeric IPv4 order and the
// keyword field of their filter bars. UI thread only.
#pragma once

#include <string>

#include "SFStyle.h"

class CSFEditCtrl;
class CSFListCtrl;

// The row check box of the device lists (checked, unchecked, both disabled).
ImageRadioBox RowCheckImages();
// The device lists' skin: row colours, fonts 13, header 40 and rows 30 high; colour43 is
// the list's row colour (conflicts and marks).
void InitDeviceListStyle(ListCtrlStyle& style, const wchar_t* colour43);
// The filter bars' search button.
ImageButtonStyle FilterButtonImages();
// Rows whose check box is set; 0 without a list.
int CountCheckedRows(CSFListCtrl* list);
// Sort key of an IPv4 text: every part padded with zeros to three digits, so that
// 10.0.0.2 sorts before 10.0.0.10.
std::string IpSortKey(const std::string& ip);
// An edit's text in UTF-8, at most maxChars characters; empty without an edit.
std::string EditTextUtf8(const CSFEditCtrl* edit, int maxChars);
