// The record a list control hands to its window with click, double-click and
// change notifications (message 78, codes 2, 3 and 10). The handler receives its
// address as NMHDR* and casts it to NMITEMACTIVATE*; it lives only during the call.
#pragma once

#include "SFTypes.h"
#include "wincompat.h"

struct tagNMHDR {
    HWND hwndFrom;
    uintptr_t idFrom;
    UINT code;
};

struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem;    // row, -1 when the item is in no table
    int iSubItem; // column
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam; // the cell's item data
    UINT uKeyFlags;
};

// Notification codes of the list control.
enum : int { SF_LVN_CLICK = 2, SF_LVN_DBLCLK = 3, SF_LVN_HEADERCLICK = 9, SF_LVN_ITEMEDITED = 10 };
// Command ids the list sends for its check boxes and the three-button cell.
enum : int {
    SF_LIST_ID_CHECKALL = 2132,
    SF_LIST_ID_ROWCHECK = 2133,
    SF_LIST_ID_BUTTON2 = 2134,
    SF_LIST_ID_BUTTON3 = 2135,
    SF_LIST_ID_BUTTON1 = 2137,
};
