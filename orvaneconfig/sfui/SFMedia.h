// Abstract picture, video, scene and layout classes. Every operation does nothing
// here and returns 0, false or null unless noted.
#pragma once

#include <QPointF>
#include <QString>
#include <QVector>
#include <Qt>

#include <map>
#include <memory>
#include <vector>

#include "SFControl.h"
#include "SFListTree.h"

// These event types are only used through pointers, so declaring them is enough here.
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

class CSFPictureCtrl {
public:
    // Stores the sink as given, null included; the destructor does not delete it.
    explicit CSFPictureCtrl(ISFPictureCtrlEvent* sink) : m_pEvent(sink) {}
    virtual ~CSFPictureCtrl() {}

    virtual int Create(const wchar_t* /*text*/, unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/,
                       unsigned /*id*/)
    {
        return 0;
    }
    SF_CONTROL_PLACE_SLOTS()
    virtual void SetImage(const wchar_t*, bool) {}
    virtual void SetImageWithPath(const wchar_t*) {}
    virtual void SetDrawPicture(int) {}
    // Any nonzero value, such as 2 or -1, sets the flag; only 0 clears it. The same holds for the
    // full-screen and wheel setters below.
    virtual void SetDrawEnable(int on) { m_bDraw = on != 0; }
    // The back end sets the drag flag; the default leaves it alone.
    virtual void SetDragEnable(int) {}
    virtual void SetFullScreenEnable(int on) { m_bFullScreen = on != 0; }
    virtual void SetWheelEnable(int on) { m_bWheel = on != 0; }
    virtual void* GetHWnd() { return nullptr; }
    virtual void SetWindowTextW(const wchar_t*) {}
    virtual void ShowFullScreen(bool) {}
    virtual void mouseDoubleClickEvent(QMouseEvent*) {}
    virtual void mousePressEvent(QMouseEvent*) {}
    virtual void mouseMoveEvent(QMouseEvent*) {}
    virtual void mouseReleaseEvent(QMouseEvent*) {}
    virtual void wheelEvent(QWheelEvent*) {}
    virtual void keyPressEvent(QKeyEvent*) {}
    virtual void setCurrentPos(QPointF) {}
    virtual void addPos(QPointF) {}
    virtual void deletePos(QPointF) {}
    virtual void clearPos() {}
    virtual void setPos(QVector<QPointF>) {}
    // Nothing in this class sets m_bHasImage, so this answers false unless a derived class sets
    // it.
    virtual bool isHaveImg() { return m_bHasImage; }
    virtual void refresh() {}
    virtual void drawPoint(QPointF) {}
    virtual void setScaleValue(int, QPointF) {}
    virtual void setMovedXY(int, int) {}
    virtual void setShowXY(int, int) {}
    // Returns m_strImagePath, which stays empty here because no method in this class writes it.
    virtual QString getImgPath() { return m_strImagePath; }
    virtual void SetMaxHeight(int) {}
    virtual void SetMaxWidth(int) {}
    virtual void SetMinWidth(int) {}

protected:
    ISFPictureCtrlEvent* m_pEvent;
    bool m_bDraw = false;
    bool m_bFullScreen = false;
    bool m_bWheel = false;
    bool m_bHasImage = false;
    // SetDragEnable leaves this flag alone, so it stays false unless a derived class writes it.
    bool m_bDrag = false;
    QString m_strImagePath;
};

class CSFPictureEx {
    SF_CONTROL_SINK(CSFPictureEx, ISFPictureExEvent)
    virtual int Create(const wchar_t* /*text*/, unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/,
                       unsigned /*id*/)
    {
        return 0;
    }
    SF_CONTROL_PLACE_SLOTS()
    virtual int Draw() { return 0; }
    virtual int Load(const wchar_t*, int) { return 0; }
    virtual int SetAnimation(int) { return 0; }
};

class CSFImagePanel {
    SF_CONTROL_SINK(CSFImagePanel, ISFImagePanelEvent)
    virtual int Create(const wchar_t* /*text*/, const RECT& /*rect*/, void* /*parent*/, unsigned /*id*/) { return 0; }
    SF_CONTROL_PLACE_SLOTS(UIImagePanelStyle*)
    virtual int GetCount() const { return 0; }
    virtual int AddItem(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*) { return 0; }
    virtual void ClearItems() {}
    virtual void DelByItemName(const wchar_t*) {}
    virtual void SetScrollType(DISPLAY_TYPE) {}
    // Callers must check for null before using the path.
    virtual const wchar_t* GetHotImagePath() { return nullptr; }
};

class CSFVideoWindow {
    SF_CONTROL_SINK(CSFVideoWindow, ISFVideoWindowEvent)
    virtual int Create(const wchar_t* /*text*/, const RECT& /*rect*/, void* /*parent*/, unsigned /*id*/) { return 0; }
    virtual int SetSkin(ImageVideoWindowStyle*) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(RECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void* GetLayoutOverView(int, int, unsigned long, unsigned long) { return nullptr; }
    // The pointer overload returns null and this one returns 0; neither writes to the buffer
    // passed in.
    virtual int GetLayoutOverView(void*, int, int, unsigned long, unsigned long) { return 0; }
    // VIDEOWINDOWMODE(0) is VWM_VIDEO, so the window reports video mode.
    virtual VIDEOWINDOWMODE GetVideoWindowMode() { return VIDEOWINDOWMODE(0); }
    virtual int SetRows(int) { return 0; }
    virtual int SetColumns(int) { return 0; }
    virtual void SetSubWinProportion(int, int) {}
    virtual int SetLayout(const char*) { return 0; }
    // Writes nothing into the caller's buffer and returns 0, so the buffer keeps whatever it held
    // before.
    virtual int GetLayout(char*, int) { return 0; }
    // Only answers 0; the preset text itself comes from the static GetDefaultLayout below.
    virtual int SetDefaultLayout(DEFAULT_LAYOUT) { return 0; }
    virtual HWND__* GetSubWinHandle(int) { return nullptr; }
    // The index and id getters answer -1, while the count getter answers 0.
    virtual int GetCurrentSubWinIndex() { return -1; }
    virtual int GetSubWinID(int) { return -1; }
    virtual int GetSubWinIndexFromID(int) { return -1; }
    virtual int GetCurrentSubWinCount() { return 0; }
    virtual void SetSubWinVideo(int, int) {}
    virtual void SetSubWinVideoByID(int, int) {}
    virtual void SetDragMode(int) {}
    virtual void SetFrameZoomMode(int) {}
    virtual int IsEnableFrameZoom() { return 0; }
    virtual void SetDrawOSDHandle(int, void*) {}
    virtual void GetFrameOSDRect(RECT&) {}
    virtual void SetDragSubWinCursor(unsigned, unsigned) {}
    virtual void SetSubWinCtrlsVisible(int) {}
    virtual void SetSubWinRecordState(int, int) {}
    virtual void EableSubWinExchange(int) {}
    virtual void ResetSubWinSizeToMin(int) {}
    virtual void ResetSubWinSizeToMinByID(int) {}
    virtual int SetFocusSubWin(int) { return 0; }
    virtual void SetActiveCheckMode(int) {}
    virtual void SetParent(void*) {}
    virtual void SetUpdatesEnabled(int, bool) {}
    virtual void SetFocus(int) {}
    // Returns 0 whether the type asks for the frame to be drawn (1) or only stored (2).
    virtual int RenderSubWin(int, unsigned char*, RENDER_DATA_TYPE, int, int) { return 0; }

    // The layout text of preset 0-9 ("rows/columns/count/400:300/splitters/windows"),
    // null for any other value.
    static const char* GetDefaultLayout(DEFAULT_LAYOUT preset);
};

// Widgets without a sink whose Create and SetSkin answer 1 even without a back end.
#define SF_SINKLESS_WIDGET_SLOTS(Class, Style)                                                                 \
public:                                                                                                        \
    Class() {}                                                                                                 \
    virtual ~Class() {}                                                                                        \
    virtual int Create(const wchar_t* /*text*/, unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/, \
                       unsigned /*id*/)                                                                        \
    {                                                                                                          \
        return 1;                                                                                              \
    }                                                                                                          \
    virtual void SetCursor() {}                                                                                \
    virtual int SetSkin(Style*) { return 1; }                                                                  \
    virtual void ShowWindow(int) {}                                                                            \
    virtual void MoveWindow(RECT*) {}                                                                          \
    virtual void MoveWindow(int, int, int, int) {}

class CSFVideoInFocus {
    // The macro opens a public section, so the members that follow it are public as well.
    SF_SINKLESS_WIDGET_SLOTS(CSFVideoInFocus, ImageButtonStyle)
    virtual int AddPointY(int) { return 0; }
    virtual void SetMode(int) {}
    virtual void ClearPointY() {}
    virtual void SetString(const wchar_t*, int) {}
};

class CSFPlayControlPanel {
    SF_CONTROL_SINK(CSFPlayControlPanel, IPlayControlEvent)
    virtual void SetBackground(const char*) {}
    virtual void SetAnchor(ControlIdentifier, RECT&) {}
    virtual void SetBtnAnchorSkin(ControlIdentifier, ControlStatus, ImageRadioBox&) {}
    virtual void SetControlStatus(ControlIdentifier, ControlStatus) {}
    // Unlike the other controls, Create here takes only a parent and no text or rectangle.
    virtual int Create(void* /*parent*/) { return 0; }
    virtual void DoPaint() {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void MoveWindow(RECT*) {}
    virtual void ShowWindow(int) {}
    virtual void SetThumbPosition(int, ControlIdentifier) {}

    // These two are not virtual, so a back end cannot override them. Calls through this type
    // always get ControlStatus(0) or do nothing.
    ControlStatus GetControlStatus(ControlIdentifier) { return ControlStatus(0); }
    void SetSlipPosition(ControlIdentifier, float) {}
};

class CSFHorizontalScene {
    SF_SINKLESS_WIDGET_SLOTS(CSFHorizontalScene, ImageHorizontalStyle)
    virtual void ChangeAngle(double) {}
    virtual void ChangeDis(double, double, double, double, int) {}
};

// Create and SetSkin answer 1 even without a back end.
#define SF_SCENE_SLOTS(Class, Sink)                                                                            \
    SF_CONTROL_SINK(Class, Sink)                                                                               \
    virtual int Create(const wchar_t* /*text*/, unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/, \
                       unsigned /*id*/)                                                                        \
    {                                                                                                          \
        return 1;                                                                                              \
    }                                                                                                          \
    virtual void SetCursor() {}                                                                                \
    virtual int SetSkin(ImageVericalStyle*) { return 1; }                                                      \
    virtual void ShowWindow(int) {}                                                                            \
    virtual void MoveWindow(RECT*) {}                                                                          \
    virtual void MoveWindow(int, int, int, int) {}                                                             \
    virtual void SetObjectDW(int, int) {}                                                                      \
    virtual void SetRealXY(int, int) {}                                                                        \
    virtual void SetVirtualHeight(double) {}                                                                   \
    virtual void SetRes(int, int) {}

// Both scene classes get their slots from SF_SCENE_SLOTS, so Create and SetSkin answer 1 even with
// no back end.
class CSFVerticalScene {
    SF_SCENE_SLOTS(CSFVerticalScene, ISFVerticalSceneEvent)
};

class CSFVerticalSceneC {
    // Differs from CSFVerticalScene only by its sink type and SetParam.
    SF_SCENE_SLOTS(CSFVerticalSceneC, ISFVerticalSceneCEvent)
    virtual void SetParam(double, double, double) {}
};

class CSFSimulationScene {
    SF_SINKLESS_WIDGET_SLOTS(CSFSimulationScene, ImageSimulationlStyle)
    virtual void ChangeScale(double, double, double, double) {}
};

// Base of the three layout kinds, so one CSFLayout* can stand for any of them in the Add*Layout
// calls.
class CSFLayout {
public:
    explicit CSFLayout(ISFLayoutEvent* sink) : m_pEvent(sink) {}
    virtual ~CSFLayout() {}
    virtual void Create(void* /*parent*/, unsigned /*id*/) {}

protected:
    ISFLayoutEvent* m_pEvent;
};

// The box layouts' add operations for every control kind, with the layout-specific
// placement arguments (Args) between the control and the alignment.
#define SF_LAYOUT_ADD_SLOTS(...)                                                                               \
    virtual void AddButton(CSFButton*, __VA_ARGS__, Qt::Alignment) {}                                          \
    virtual void AddStatic(CSFStatic*, __VA_ARGS__, Qt::Alignment) {}                                          \
    virtual void AddEdit(CSFEditCtrl*, __VA_ARGS__, Qt::Alignment) {}                                          \
    virtual void AddRadioBox(CSFRadioBox*, __VA_ARGS__, Qt::Alignment) {}                                      \
    virtual void AddComboBox(CSFComboBox*, __VA_ARGS__, Qt::Alignment) {}                                      \
    virtual void AddPicture(CSFPictureCtrl*, __VA_ARGS__, Qt::Alignment) {}                                    \
    virtual void AddSlider(CSFSliderCtrl*, __VA_ARGS__, Qt::Alignment) {}                                      \
    virtual void AddDateTimeCtrl(CSFDateTimeCtrl*, __VA_ARGS__, Qt::Alignment) {}                              \
    virtual void AddListCtrl(CSFListCtrl*, __VA_ARGS__, Qt::Alignment) {}                                      \
    virtual void AddIPAddrCtrl(CSFIPAddressCtrl*, __VA_ARGS__, Qt::Alignment) {}

class CSFGridLayout : public CSFLayout {
public:
    // Passes null to the base, so CSFLayout::m_pEvent stays null. The typed sink lives only in
    // m_pGridEvent.
    explicit CSFGridLayout(ISFGridLayoutEvent* sink) : CSFLayout(nullptr), m_pGridEvent(sink) {}
    ~CSFGridLayout() override {}
    void Create(void*, unsigned) override {}
    virtual void AddGridLayout(CSFLayout*, int, int, int, int, Qt::Alignment) {}
    virtual void AddHBoxLayout(CSFLayout*, int, int, int, int, Qt::Alignment) {}
    virtual void AddVBoxLayout(CSFLayout*, int, int, int, int, Qt::Alignment) {}
    virtual void SetRowStretch(int, int) {}
    virtual void SetColumnStretch(int, int) {}
    virtual void SetHorizontalSpacing(int) {}
    virtual void SetVerticalSpacing(int) {}
    virtual void SetRowMinimumHeight(int, int) {}
    virtual void SetAlignment(Qt::Alignment) {}
    // Each Add* here takes four ints between the control and the alignment; the box layouts below
    // take one.
    SF_LAYOUT_ADD_SLOTS(int, int, int, int)

protected:
    ISFGridLayoutEvent* m_pGridEvent;
};

class CSFHBoxLayout : public CSFLayout {
public:
    // As with the grid layout, the base sink stays null and the typed sink goes in m_pHBoxEvent.
    explicit CSFHBoxLayout(ISFHBoxLayoutEvent* sink) : CSFLayout(nullptr), m_pHBoxEvent(sink) {}
    ~CSFHBoxLayout() override {}
    void Create(void*, unsigned) override {}
    virtual void SetMargin(int) {}
    virtual void SetSpacing(int) {}
    virtual void AddSpacing(int) {}
    virtual void AddStretch(int) {}
    virtual void AddGridLayout(CSFLayout*, int) {}
    virtual void AddHBoxLayout(CSFLayout*, int) {}
    virtual void AddVBoxLayout(CSFLayout*, int) {}
    SF_LAYOUT_ADD_SLOTS(int)

protected:
    ISFHBoxLayoutEvent* m_pHBoxEvent;
};

class CSFVBoxLayout : public CSFLayout {
public:
    explicit CSFVBoxLayout(ISFVBoxLayoutEvent* sink) : CSFLayout(nullptr), m_pVBoxEvent(sink) {}
    ~CSFVBoxLayout() override {}
    void Create(void*, unsigned) override {}
    virtual void SetMargin(int) {}
    virtual void SetSpacing(int) {}
    virtual void AddSpacing(int) {}
    virtual void AddStretch(int) {}
    // Only the vertical box layout has AddStrut.
    virtual void AddStrut(int) {}
    virtual void AddGridLayout(CSFLayout*, int) {}
    virtual void AddHBoxLayout(CSFLayout*, int) {}
    virtual void AddVBoxLayout(CSFLayout*, int) {}
    SF_LAYOUT_ADD_SLOTS(int)

protected:
    ISFVBoxLayoutEvent* m_pVBoxEvent;
};

// ---------------------------------------------------------------------------
// Playback time-line panel

// One recording; times are seconds since 1970 read as local time. type is a bit
// value (2, 4, 8) that chooses the bar colour.
struct PPP_RECORD_INFO {
    int32_t recordId = 0;
    int32_t startTime = 0;
    int32_t endTime = 0;
    int32_t type = 0;
};

// A 12-byte mark the panel copies with its channel and never reads.
struct PPP_MARK_INFO {
    // Three int32_t values, 12 bytes in all.
    int32_t value[3] = {0, 0, 0};
};

struct PPP_CHANNEL_INFO {
    int32_t channelId = 0;
    std::wstring name;
    // Each channel carries its own lists of records and marks; an empty list is allowed.
    std::vector<PPP_RECORD_INFO> records;
    std::vector<PPP_MARK_INFO> marks;
};

// Channel id -> the panel's own copy of the channel, in ascending id order (the
// order of the lanes).
typedef std::map<int, std::unique_ptr<PPP_CHANNEL_INFO>> PPP_CHANNEL_MAP;

class CSFPlayProgressPanel {
    SF_CONTROL_SINK(CSFPlayProgressPanel, IPlayProgressEvent)
    virtual void AddChannel(const PPP_CHANNEL_INFO*) {}
    virtual void RemoveAllChannels() {}
    virtual void RemoveChannel(int) {}
    // Callers must handle null: it is the only answer here.
    virtual const PPP_CHANNEL_INFO* GetChannel(int) { return nullptr; }
    virtual void SetBkImage(const wchar_t*) {}
    // Kept for their places; the panel gives them no work.
    virtual int ReservedSlotA(int, int, int, int, int) { return 0; }
    virtual int ReservedSlotB(int, int, int, int, int) { return 0; }
    virtual int ReservedSlotC() { return 0; }
    virtual void SetZoom(int) {}
    virtual int ReservedSlotD(int, int) { return 0; }
    virtual void ReservedSlotE(int) {}
    virtual void SetRecordTypeMask(int) {}
    // The three leading ints come before the rectangle, parent and id that other controls take.
    virtual int Create(int, int, int, const RECT& /*rect*/, void* /*parent*/, UINT /*id*/) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(RECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void SetPosition(int, int) {}
    virtual int GetPosition(int) { return 0; }
    virtual int SetPositionOffset(int, int) { return 0; }
    virtual void SetHighlightChannel(int) {}
    virtual void SetSingleRecordMode(int, bool) {}
    virtual void ScrollChannelsDown() {}
    virtual void ScrollChannelsUp() {}
    // Takes a const pointer to the record; the stub does not read it.
    virtual void SetLayout(const PlayProgressLayoutStyle*, int) {}
    virtual void SetSkin(const ImagePlayProgressStyle*) {}
    virtual void ShowCommonPosition(bool) {}
    virtual void EnableCut(bool) {}
    virtual void ScrollToTime(int) {}
    virtual void SetCutPosition(unsigned, double) {}
    virtual int ReservedSlotF(int) { return 0; }

protected:
    // The unique_ptr values make the map move-only, so the panel's implicit copy constructor is
    // deleted. Destroying the panel frees its channel copies.
    PPP_CHANNEL_MAP m_channels;
};
