// The skinned window chrome that the Qt dialog and the Qt main window share: frame
// pieces and system buttons from a DialogStyle, the window image composed per size,
// the rounded-corner mask, title-strip dragging, screen timers and key codes.
#pragma once

#include <QBitmap>
#include <QColor>
#include <QMap>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include "SFStyle.h"

class QMouseEvent;
class QObject;
class QPainter;
class QWidget;

// Wide text to a Qt string (through UTF-8).
QString SFWideToQString(const wchar_t* text);
QString SFWideToQString(const std::wstring& text);

// A skin image (skin root + name): the caller's own copy of the picture SFLoadSkinPixmap
// shares; null when the name is empty or nothing loads.
QPixmap* SFLoadSkinPng(const std::wstring& name);

// Indexes into the chrome's rectangles.
enum SFChromeRect {
    SF_RC_TOPLEFT = 0,
    SF_RC_TOP = 1,
    SF_RC_TOPRIGHT = 2,
    SF_RC_LEFT_TOP = 3,
    SF_RC_LEFT_MID = 4,
    SF_RC_LEFT_BOTTOM = 5,
    SF_RC_RIGHT_TOP = 6,
    SF_RC_RIGHT_MID = 7,
    SF_RC_RIGHT_BOTTOM = 8,
    SF_RC_BOTTOMLEFT = 9,
    SF_RC_BOTTOM = 10,
    SF_RC_BOTTOMRIGHT = 11,
    SF_RC_BTN4_SRC = 12,   // 12-14 normal, hover, pressed
    SF_RC_MIN_SRC = 15,    // 15-17
    SF_RC_MAX_SRC = 18,    // 18-20
    SF_RC_CLOSE_SRC = 21,  // 21-23
    SF_RC_BTN4_DEST = 24,
    SF_RC_MIN_DEST = 25,
    SF_RC_MAX_DEST = 26,
    SF_RC_CLOSE_DEST = 27,
    SF_RC_TITLE = 28,
    SF_RC_COUNT = 29
};

// System buttons as the button index names them.
enum SFSysButton { SF_BTN_NONE = 0, SF_BTN_CLOSE = 1, SF_BTN_MAX = 2, SF_BTN_MIN = 3, SF_BTN_4 = 4 };
// Button states.
enum SFButtonState { SF_BS_NORMAL = 0, SF_BS_HOVER = 1, SF_BS_PRESSED = 2 };

class CSFQTChrome {
public:
    CSFQTChrome(QWidget* owner, bool mainWindow);
    ~CSFQTChrome();
    CSFQTChrome(const CSFQTChrome&) = delete;
    CSFQTChrome& operator=(const CSFQTChrome&) = delete;

    // Reads everything of the style but the window size (the window applies that
    // itself first): radii, colour, images, frame size, rectangles, title strip and,
    // for the dialog, button images, title alignment and colour.
    void ApplySkin(const DialogStyle& style);

    // The resize handling before the title and OnDlgSize: title strip, button places,
    // window image (none without a frame image) and corner mask.
    void Resize(int width, int height, int oldWidth);

    // Draws the system buttons into the window image and the image over the owner;
    // false while there is no window image.
    bool Paint(QPainter& painter);

    // Mouse handling; blocked means the window may not be dragged (maximised or enlarged).
    void Press(const QMouseEvent& e, bool blocked);
    void Move(const QMouseEvent& e, bool blocked);
    enum ReleaseAction { RA_NONE, RA_CLOSE, RA_MAXIMIZE, RA_MINIMIZE, RA_NORMAL };
    ReleaseAction Release(const QMouseEvent& e);
    // The pointer left: every button back to normal.
    void ResetButtons();

    // The window of this size inside the frame's left and right pieces and above the drawn
    // part of its bottom piece; the whole window without a frame image.
    QRect InnerRect(int width, int height) const;

    // Centre point of a window of the stored size on the area.
    QPoint CenterPoint(const QRect& area) const;

    QPixmap* m_pFrame = nullptr;
    QPixmap* m_pBackground = nullptr;
    QSize m_windowSize;
    QSize m_frameSize;
    QSize m_radii;
    QColor m_bgColor;
    QRect m_rects[SF_RC_COUNT];
    int m_titleAlign = 0;
    QPixmap* m_buttonImages[12] = {};
    QPixmap m_windowImage;
    bool m_dragging = false;
    bool m_ncClick = true;
    QPoint m_dragOffset;
    QPoint m_centerPoint;
    int m_buttonState = SF_BS_NORMAL;
    int m_buttonIndex = SF_BTN_NONE;
    QColor m_titleColor;

private:
    int HitButton(const QPoint& pt) const;
    // Hover state for the button under pt; false (nothing changed) when none is.
    bool HoverAt(const QPoint& pt);
    QRect Destination(int button) const;
    void RepaintButton(int button);
    void ComposeFrame(int width, int height);
    void PaintDialogButton(QPainter& p, int button);
    void PaintMainButton(QPainter& p, int button);
    void FreeImages();

    QWidget* m_owner;
    bool m_mainWindow;
};

// Rounded-corner mask for the size with radii (rx, ry); the filled part is visible.
QBitmap SFBuildCornerMask(int width, int height, int rx, int ry);

// Keyboard: modifiers 16 Shift, |17 Control, |18 Alt.
unsigned SFKeyModifiers(Qt::KeyboardModifiers modifiers);
// Dialog key codes (13, 27, 32, 37, 39, 112; else 0).
unsigned SFDialogKeyCode(int qtKey);
// Main-window key codes (27, 32, 37, 39, 112, 115; else the Qt key).
unsigned SFMainWindowKeyCode(int qtKey);

// The screen's timers of one window: screen timer id -> Qt timer id.
class CSFQTTimerTable {
public:
    // The running timer's Qt id when id is known, else starts a repeating coarse timer.
    unsigned Set(QObject* owner, unsigned id, unsigned ms);
    // 1 after stopping and forgetting the timer, 0 for an unknown id.
    int Kill(QObject* owner, unsigned id);
    // The screen id of a Qt timer, 0 when it is not in the table.
    unsigned ScreenId(int qtTimerId) const;
    void StopAll(QObject* owner);

private:
    QMap<unsigned, int> m_timers;
};
