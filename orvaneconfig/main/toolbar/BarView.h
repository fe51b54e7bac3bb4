// What both tool bars share: their view under the main window, on the bars' colour.
#pragma once

#include <memory>

#include "ToolBarHost.h"
#include "wincompat.h"

class CSFView;
class ISFViewEvent;

namespace toolbar {

constexpr unsigned long kChild = 0x40000000UL;
constexpr unsigned long kVisible = 0x10000000UL;
// Red 7, green 22, blue 37.
constexpr int kBarColour = 2430471;

// Makes the bar's visible view under the host's main window (no parent once the
// host is gone); creating it raises the bar's OnCreate.
CSFView* CreateBarView(ISFViewEvent* bar, const std::weak_ptr<IToolBarHost>& host, const wchar_t* name,
                       const RECT& rect, unsigned id);

} // namespace toolbar
