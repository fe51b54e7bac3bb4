// Enumerations of the framework's interface. They travel as 32-bit integers and
// have no named members; only DEFAULT_LAYOUT's values 0-9 carry a fixed meaning.
#pragma once

#include <cstdint>

#include "wincompat.h"

enum WINDOW_TYPE : int32_t {};
enum ICON_POS : int32_t {};
enum SLIDER_RESPONSE_MODE : int32_t {};
enum DISPLAY_TYPE : int32_t {};
enum DEFAULT_LAYOUT : int32_t {};
// Video window: 0 shows video; any other value edits the split-screen layout.
enum VIDEOWINDOWMODE : int32_t { VWM_VIDEO = 0, VWM_EDIT_LAYOUT = 1 };
// A frame handed to the video window: 1 is drawn now, 2 only stored.
enum RENDER_DATA_TYPE : int32_t { RDT_NONE = 0, RDT_DRAW = 1, RDT_STORE = 2 };
enum ControlIdentifier : int32_t {};
enum ControlStatus : int32_t {};

// Which cut mark a position report moved: the first, or anything else (the
// second mark, or an ordinary position).
enum VIDEOCUT_TYPE : int32_t { VIDEOCUT_FIRST_MARK = 0, VIDEOCUT_OTHER = 1 };

// Windows notification header; handlers of notification entries receive the
// sender's data under this type. Only ever used through a pointer here.
typedef struct tagNMHDR NMHDR;

// Opaque native window handle type as the video window hands it out.
struct HWND__;

// The visible bit of a Windows window-style word.
#define SF_WS_VISIBLE 0x10000000UL
