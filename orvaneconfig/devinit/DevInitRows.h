// The device columns both activation lists show, from "Type" on: device class, model,
// IP, MAC and "V" with the version.
#pragma once

#include <string>

#include "common/DeviceInfo.h"
#include "wincompat.h"

class CSFListCtrl;
class CSFView;
class ISFListCtrlEvent;

namespace devinitrows {

// The record's device class; empty for a record the lists leave out.
std::string DeviceClass(const DEVICE_SEARCH_INFO& record);
// Writes the five columns of row from firstCol on.
void SetDeviceColumns(CSFListCtrl* list, int row, int firstCol, const DEVICE_SEARCH_INFO& record,
                      const std::string& deviceClass);

// The device list of an activation page on its panel (one pixel larger all round), with
// the list page's skin, no grid and the columns' header texts (keys; "" none).
CSFListCtrl* MakeList(ISFListCtrlEvent* sink, void* parent, unsigned id, const wchar_t* const* headers, int columns,
                      CSFView** panel);
// Puts the list and its panel on rect; every column but the last gets its share (percent
// of the width) and the last the rest.
void PlaceList(CSFView* panel, CSFListCtrl* list, const RECT& rect, const int* shares, int columns);

} // namespace devinitrows
