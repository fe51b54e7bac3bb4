// Skin style records. A screen fills one per control and hands it to SetSkin; the
// back end reads the fields by position and keeps no pointer to the record.
// Texts: image file names (joined to the skin root), colours "RRGGBB",
// rectangles "x,y,w,h", sizes "w,h", modes "tile"/"stretch", alignments, fonts.
#pragma once

#include <cstdint>
#include <string>

// A record made of N texts, addressed by position.
template <int N> struct SFTextRecord {
    static constexpr int kTextCount = N;
    std::wstring strText[N];
    std::wstring& operator[](int i) { return strText[i]; }
    const std::wstring& operator[](int i) const { return strText[i]; }
};

// A dialog's or main window's skin: 55 texts, a flag, 15 more texts, filled and read
// by the slot names below.
struct DialogStyle {
    static constexpr int kTextCount = 70;
    enum Slot : int {
        FRAME_IMAGE = 0, // without it the dialog draws no frame of its own
        BG_IMAGE = 1,    // scaled over the whole window
        BG_MODE = 2,     // not read
        BG_COLOUR = 3,   // used when there is no background image
        // The frame image's twelve pieces, each a rectangle slot and its mode slot (PieceMode).
        PIECE_TOP_LEFT = 4,
        PIECE_TOP = 6,
        PIECE_TOP_RIGHT = 8,
        PIECE_LEFT_TOP = 10,
        PIECE_LEFT_MID = 12,
        PIECE_LEFT_BOTTOM = 14,
        PIECE_BOTTOM_LEFT = 16,
        PIECE_BOTTOM = 18,
        PIECE_BOTTOM_RIGHT = 20,
        PIECE_RIGHT_BOTTOM = 22,
        PIECE_RIGHT_MID = 24,
        PIECE_RIGHT_TOP = 26,
        // Title-bar buttons' pieces of the frame image, normal, hover, pressed (+0, +1, +2).
        BTN4_PIECES = 28,
        MIN_PIECES = 31,
        MAX_PIECES = 34,
        CLOSE_PIECES = 37,
        // Where the buttons sit in the window; a negative x counts from the right edge.
        BTN4_PLACE = 41,
        MIN_PLACE = 42,
        MAX_PLACE = 43,
        CLOSE_PLACE = 44,
        TITLE_FONT = 45,        // name, not read: the title uses the widget's font
        TITLE_FONT_SIZE = 46,   // not read
        TITLE_FONT_WEIGHT = 47, // not read
        TITLE_COLOUR = 48,
        TITLE_COLOUR_2 = 49, // not read
        TITLE_ALIGN = 53,    // "center", "right", anything else left
        TITLE_STRIP = 54,    // where a press starts dragging the window
        // (the flag sits here)
        LAST_RECT = 55,    // not read
        CORNER_RADII = 56, // size
        WINDOW_SIZE = 57,  // size; when given, the dialog is resized to it and centred
        // Title-bar button images, normal, hover, pressed (+0, +1, +2).
        CLOSE_IMAGES = 58,
        MIN_IMAGES = 61,
        MAX_IMAGES = 64,
        BTN4_IMAGES = 67,
    };
    // The mode slot ("tile", "stretch") of a piece's rectangle slot.
    static constexpr int PieceMode(int piece) { return piece + 1; }

    std::wstring strFirst[55]; // texts 0-54
    bool bFlag = false;
    std::wstring strLast[15]; // texts 55-69

    std::wstring& operator[](int i) { return i < 55 ? strFirst[i] : strLast[i - 55]; }
    const std::wstring& operator[](int i) const { return i < 55 ? strFirst[i] : strLast[i - 55]; }
};

// 0 normal, 1 hover, 2 pressed, 3 disabled image.
struct ImageButtonStyle : SFTextRecord<8> {};
// Checked normal/hover/pressed, unchecked normal/hover/pressed, checked and unchecked disabled.
struct ImageCheckBox : SFTextRecord<8> {};
struct ImageRadioBox : SFTextRecord<8> {};
// 0 image, 1-7 part rectangles, 8-14 modes.
struct ImageComboBoxStyle : SFTextRecord<15> {};
struct ImageDateTimeStyle : SFTextRecord<13> {};
// 0 sprite image, 1-6 groove and handle rectangles.
struct ImageSliderStyle : SFTextRecord<13> {};
// 0 chunk image, 1 background image.
struct ImageProgressCtrlStyle : SFTextRecord<4> {};
// 0 background image.
struct ScrollAreaStyle : SFTextRecord<4> {};
struct ImageNumSpinerStyle : SFTextRecord<8> {};
struct ImageHorizontalStyle : SFTextRecord<3> {};
struct ImageSimulationlStyle : SFTextRecord<3> {};
struct ImageMonthCalStyle : SFTextRecord<8> {};
struct ImageVericalStyle : SFTextRecord<8> {};

// 46 texts (41, 42 even and odd row colours), then 4 integers (2 header height, 3 row height).
struct ListCtrlStyle : SFTextRecord<46> {
    int32_t nValue[4] = {0, 0, 0, 0};
};

// Six sizes, then 9 texts (5 text colour, 6 highlight colour, 7 and 8 on and off images).
struct UITreeCtrlStyle {
    static constexpr int kTextCount = 9;
    int32_t nSize[6] = {0, 0, 0, 0, 0, 0};
    std::wstring strText[9];
    std::wstring& operator[](int i) { return strText[i]; }
    const std::wstring& operator[](int i) const { return strText[i]; }
};

// 16 texts, then 5 integers.
struct UIImagePanelStyle : SFTextRecord<16> {
    int32_t nValue[5] = {0, 0, 0, 0, 0};
};

// Texts 0-20, two integers, texts 21-22.
struct ImageVideoWindowStyle {
    static constexpr int kTextCount = 23;
    std::wstring strFirst[21];
    int32_t nValue[2] = {0, 0};
    std::wstring strLast[2];
    std::wstring& operator[](int i) { return i < 21 ? strFirst[i] : strLast[i - 21]; }
    const std::wstring& operator[](int i) const { return i < 21 ? strFirst[i] : strLast[i - 21]; }
};

// Time-line panel layout: an 8-byte field nothing reads, then texts: 0 time area,
// 1 row area, 2 and 3 previous- and next-day arrows, 4 painting area, 5 name column,
// 6-12 the zoom slider's skin, 13 the zoom slider, 26 and 27 lanes up and down,
// 28 and 29 zoom in and out (rectangles "x,y,w,h").
struct PlayProgressLayoutStyle {
    static constexpr int kTextCount = 30;
    int64_t nReserved = 0;
    std::wstring strText[30];
    std::wstring& operator[](int i) { return strText[i]; }
    const std::wstring& operator[](int i) const { return strText[i]; }
};
// Time-line panel images: 24-26, 28 lanes up; 29-31, 33 lanes down; 35 zoom in;
// 37 zoom out; 43, 44 spare; 45-48 previous and next day, disabled and enabled;
// 49 name column.
struct ImagePlayProgressStyle : SFTextRecord<50> {};
