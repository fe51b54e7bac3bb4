// Event model: the sink interfaces screens implement, static message maps and
// their lookup, the framework's custom event and posting to a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include <QEvent>
#include <QPointF>

#include "SFGeometry.h"
#include "SFTypes.h"

class CSFEventBase;

// ---------------------------------------------------------------------------
// Message maps

// Message numbers of the map entries (the Windows command, notify and timer values).
enum : UINT { SF_MSG_COMMAND = 273, SF_MSG_NOTIFY = 78, SF_MSG_UIMESSAGE = 275 };
// Signature kinds: 0 ends the array, 1 no arguments, 2 and 3 (void* data, unsigned value).
enum : UINT { SF_SIG_END = 0, SF_SIG_VOID = 1, SF_SIG_NOTIFY = 2, SF_SIG_UIMESSAGE = 3 };

// A handler entry calls a member function of the screen class through a thunk
// made per handler, so member pointers of any screen class (single or multiple
// inheritance) are called on the right object without casting member pointers.
typedef void (*SF_PMSG)(CSFEventBase* target, void* data, uintptr_t value);

struct SF_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID; // inclusive
    UINT nSig;
    SF_PMSG pfn;
};

struct SF_MSGMAP {
    const SF_MSGMAP_ENTRY* lpEntries;
};

// The first entry in array order with this message and code whose id range holds
// value; null when the terminator comes first (or entries is null).
const SF_MSGMAP_ENTRY* SFFindMsgMapEntry(const SF_MSGMAP_ENTRY* entries, unsigned message, unsigned code,
                                         unsigned value);

// Calls the entry's handler on target: kind 1 without arguments, kinds 2 and 3 with
// (data, value); any other kind calls nothing.
void SFCallMsgMapEntry(const SF_MSGMAP_ENTRY* entry, CSFEventBase* target, void* data, uintptr_t value);

namespace sf_msgmap_detail {

template <class M> struct MemberTraits;
template <class C, class R, class... A> struct MemberTraits<R (C::*)(A...)> {
    static constexpr std::size_t arity = sizeof...(A);
    template <std::size_t I> using Arg = std::tuple_element_t<I, std::tuple<A..., void*, void*>>;
};
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) const> : MemberTraits<R (C::*)(A...)> {};

template <class To> To FromData(void* data)
{
    if constexpr (std::is_pointer_v<To>)
        return static_cast<To>(data);
    else
        return static_cast<To>(reinterpret_cast<uintptr_t>(data));
}

template <class To> To FromValue(uintptr_t value)
{
    if constexpr (std::is_pointer_v<To>)
        return reinterpret_cast<To>(value);
    else
        return static_cast<To>(value);
}

} // namespace sf_msgmap_detail

// The thunk of one handler: T is the screen class, M its member function.
template <class T, auto M, UINT Kind> void SFMsgThunk(CSFEventBase* target, void* data, uintptr_t value)
{
    using Traits = sf_msgmap_detail::MemberTraits<decltype(M)>;
    T* self = static_cast<T*>(target);
    if constexpr (Kind == SF_SIG_VOID) {
        static_assert(Traits::arity == 0, "a command handler takes no arguments");
        (void)data;
        (void)value;
        (self->*M)();
    } else {
        static_assert(Traits::arity == 2, "a notification or posted-message handler takes (data, value)");
        using A0 = typename Traits::template Arg<0>;
        using A1 = typename Traits::template Arg<1>;
        (self->*M)(sf_msgmap_detail::FromData<A0>(data), sf_msgmap_detail::FromValue<A1>(value));
    }
}

// Declares the map operations in a screen class.
#define SF_DECLARE_MSGMAP()                                                                                     \
public:                                                                                                        \
    const SF_MSGMAP* GetSFMessageMap() const override;                                                         \
    int* GetThisMessageIDs() override;

// Defines the map of theClass; the entries follow, in the order they are to be
// searched, ended by SF_END_MSGMAP(). The array is built once, on first use.
#define SF_BEGIN_MSGMAP(theClass)                                                                              \
    int* theClass::GetThisMessageIDs() { return BuildThisMessageIDs(); }                                       \
    const SF_MSGMAP* theClass::GetSFMessageMap() const                                                         \
    {                                                                                                          \
        typedef theClass ThisClass;                                                                            \
        static_assert(std::is_base_of_v<CSFEventBase, ThisClass>, "a screen class derives from a sink base");  \
        static const SF_MSGMAP_ENTRY s_entries[] = {

#define SF_ON_MESSAGE_RANGE(message, code, firstId, lastId, kind, memberFxn)                                   \
    {static_cast<UINT>(message), static_cast<UINT>(code), static_cast<UINT>(firstId), static_cast<UINT>(lastId), \
     static_cast<UINT>(kind), &SFMsgThunk<ThisClass, &ThisClass::memberFxn, kind>},
// Button, check box and radio clicks (message 273, code 0): handler().
#define SF_ON_COMMAND(id, memberFxn) SF_ON_MESSAGE_RANGE(SF_MSG_COMMAND, 0, id, id, SF_SIG_VOID, memberFxn)
// List notifications (message 78): handler(data, control id).
#define SF_ON_NOTIFY(code, id, memberFxn) SF_ON_MESSAGE_RANGE(SF_MSG_NOTIFY, code, id, id, SF_SIG_NOTIFY, memberFxn)
// Messages posted with SFPostMessage (275, 275): handler(data, message id).
#define SF_ON_UIMESSAGE(id, memberFxn)                                                                         \
    SF_ON_MESSAGE_RANGE(SF_MSG_UIMESSAGE, SF_MSG_UIMESSAGE, id, id, SF_SIG_UIMESSAGE, memberFxn)

#define SF_END_MSGMAP()                                                                                        \
    {0u, 0u, 0u, 0u, 0u, nullptr}                                                                              \
    }                                                                                                          \
    ;                                                                                                          \
    static const SF_MSGMAP s_map = {s_entries};                                                                \
    return &s_map;                                                                                             \
    }

// ---------------------------------------------------------------------------
// Sink bases

class CSFEventBase {
public:
    CSFEventBase() = default;
    // The message-id cache belongs to one object; a copy builds its own.
    CSFEventBase(const CSFEventBase&) {}
    CSFEventBase& operator=(const CSFEventBase&) { return *this; }
    virtual ~CSFEventBase();

    virtual const SF_MSGMAP* GetSFMessageMap() const = 0;
    virtual int* GetThisMessageIDs() { return nullptr; }

    // Exported dispatchers over the screen's own map.
    void Dlg_OnCommand(unsigned id);
    void OnNotifyClick(unsigned code, unsigned id, NMHDR* header, long* result);
    void OnUIMessage(unsigned code, unsigned id, unsigned wparam, long lparam);

    // Forgets the message-id cache (a new window was made for this sink).
    void ClearMessageIDs();

protected:
    // The ids of the map's 275 entries in map order followed by -1, built once and
    // kept; null while the map has no such entry.
    int* BuildThisMessageIDs();

private:
    int* m_pMessageIDs = nullptr;
};

class ISFDialogEvent : public CSFEventBase {
public:
    ISFDialogEvent() = default;

    const SF_MSGMAP* GetSFMessageMap() const override { return nullptr; }
    int* GetThisMessageIDs() override { return nullptr; }
    // Raised by Create with 1 and by every modal run with 0.
    virtual int OnInitDialog(int create) = 0;
    virtual void Dlg_OnOK() {}
    virtual void Dlg_OnCancel() {}
    virtual void OnDlgSize(unsigned /*type*/, int& /*width*/, int& /*height*/) {}
    // 1 keeps the window open.
    virtual int Dlg_Close() { return 0; }
    virtual void Dlg_Destroy() {}
    virtual void OnDlgNcActivate(int /*active*/) {}
    virtual void OnDlgFileDrop(const wchar_t* /*path*/) {}
    virtual void OnDlgMouseLeave() {}
    virtual void OnDlgMouseHover() {}
    virtual void OnDlgShowWindow(int /*show*/, unsigned /*status*/) {}
    virtual void OnDlgTimer(unsigned /*id*/) {}
    virtual void OnDlgKeyDown(unsigned /*modifiers*/, unsigned /*key*/) {}
    virtual void OnDlgKeyUp(unsigned /*modifiers*/, unsigned /*key*/) {}
    virtual void OnMsgScreenLock(int /*locked*/) {}
    virtual void OnMacMenu(unsigned /*id*/) {}
    virtual void SendUSBMessge(int) {}
    virtual void SendTimerMessge() {}

    void* GetUIWnd() const { return m_pUIWnd; }
    // Written by the window made for this sink.
    void SetUIWnd(void* wnd) { m_pUIWnd = wnd; }

private:
    void* m_pUIWnd = nullptr;
};

class ISFViewEvent : public CSFEventBase {
public:
    ISFViewEvent() = default;

    const SF_MSGMAP* GetSFMessageMap() const override { return nullptr; }
    virtual int OnCreate() { return 0; }
    virtual void OnDestroy() {}
    virtual void OnSize(unsigned /*type*/, int /*width*/, int /*height*/) {}
    virtual void OnLButtonDown(unsigned /*flags*/, POINT /*point*/) {}
    virtual void OnLButtonDblClk(unsigned /*flags*/, POINT /*point*/) {}

    void* GetUIWnd() const { return m_pUIWnd; }
    void SetUIWnd(void* wnd) { m_pUIWnd = wnd; }

private:
    void* m_pUIWnd = nullptr;
};

// ---------------------------------------------------------------------------
// Control event interfaces: every operation does nothing by default.

class ISFButtonEvent {
public:
    virtual void BTN_OnLButtonDown(int /*id*/, unsigned, POINT) {}
    virtual void BTN_OnLButtonUp(int /*id*/, unsigned, POINT) {}
    virtual void BTN_OnMouseMove(int /*id*/, unsigned, POINT) {}
    virtual void BTN_OnMouseLeave(int /*id*/, unsigned, long) {}
    virtual void BTN_OnClicked(int /*id*/) {}
    virtual void BTN_OnCustomerClicked() {}
};

class ISFCheckBoxEvent {
public:
    virtual void BTN_OnLButtonDown() {}
    virtual void BTN_OnLButtonUp() {}
    virtual void BTN_OnMouseMove() {}
    virtual void Check_OnCheckStateChanged(int, int, POINT) {}
};

class ISFRadioBoxEvent {
public:
    virtual void RADIO_OnClicked(int, int, POINT) {}
    virtual void RADIO_OnShowWindow(int, unsigned, int) {}
};

class ISFEditCtrlEvent {
public:
    virtual void EDIT_OnTextChange(unsigned /*id*/, wchar_t* /*text*/) {}
    virtual void EDIT_OnEnterPressed(unsigned /*id*/, wchar_t* /*text*/) {}
};

class ISFComboBoxEvent {
public:
    virtual void SelectChanged(int, int, void*) {}
    virtual void SelectChanged(int, int) {}
};

class ISFStaticEvent {
public:
    virtual void STATIC_OnLButtonDown(unsigned, unsigned, POINT) {}
    virtual void STATIC_OnLButtonUp(unsigned, unsigned, POINT) {}
    virtual void STATIC_OnMouseMove(unsigned, unsigned, POINT) {}
};

class ISFPictureCtrlEvent {
public:
    virtual void PICTRL_OnLButtonDown(unsigned, unsigned, POINT) {}
    virtual void PICTRL_OnLButtonUp(unsigned, unsigned, POINT) {}
    virtual void PICTRL_OnMouseMove(unsigned, unsigned, POINT) {}
    virtual void PICTRL_SendPos(unsigned, unsigned, QPointF) {}
    virtual void PICTRL_WheelEvent(unsigned, unsigned, int, QPointF) {}
    virtual void PICTRL_DragEvent(unsigned, unsigned, int, int) {}
    virtual void PICTRL_SetShowXY(unsigned, unsigned, int, int) {}
};

class ISFSliderCtrlEvent {
public:
    virtual void SF_OnSliderPos(int, int) {}
};

class ISFListCtrlEvent {
public:
    virtual void Selection_OnMouseRelease(int) {}
    virtual void SelectChanged(int, int, void*) {}
    virtual void OnButton(int, int) {}
    virtual void SetAlarmInfo(int*, int*, int*, int*, int*) {}
};

class ISFTreeCtrlEvent {
public:
    virtual void OnItemDbClick(void* /*item*/, POINT&) {}
    virtual int OnItemClick(void* /*item*/, unsigned) { return 1; }
    virtual void OnItemCheckStateChanged(void* /*item*/, int) {}
    virtual void OnItemCheckBoxClick(void* /*item*/, unsigned) {}
    virtual void OnDlgKeyDown(unsigned, unsigned) {}
};

class ISFDateTimeCtrlEvent {
public:
    virtual void DTN_DropDownMonthCal(unsigned /*id*/) {}
    virtual void DTN_DateTimeChange(unsigned /*id*/, _SF_SYSTEMTIME) {}
};

class ISFMonthCalCtrlEvent {
public:
    virtual void MONTHCAL_DateSelected(unsigned /*id*/, _SF_SYSTEMTIME) {}
};

class ISFIPAddressCtrlEvent {
public:
    virtual void BTN_OnLButtonDown() {}
    virtual void BTN_OnLButtonUp() {}
    virtual void BTN_OnMouseMove() {}
    virtual void EDIT_OnIPTextChange(unsigned /*id*/, wchar_t* /*text*/, unsigned) {}
};

class ISFNumSpinerEvent {
public:
    virtual void OnCurrentNumChanged(unsigned /*id*/, int /*value*/) {}
};

class ISFImagePanelEvent {
public:
    virtual void IMGPNL_OnPlayImage(const wchar_t* /*path*/) {}
};

class ISFMenuEvent {
public:
    virtual void Menu_OnAction(int /*actionId*/) {}
};

class ISFVideoWindowEvent {
public:
    virtual ~ISFVideoWindowEvent() {}
    virtual void OnLayoutChanged() {}
    virtual void OnBnClickedVideoClose(int, int) {}
    virtual void OnBnClickedVideoSnap(int, int) {}
    virtual void OnBnClickedVideoRecord(int, int, int) {}
    virtual void OnBnClickedVideoProperty(int, int) {}
    virtual void OnFocusWndChanged(int, int) {}
    virtual void OnSubWndExchanged(int, int) {}
    virtual void OnSubWinZoom(int, int, int) {}
    virtual void OnSubWinOccupyRoom(int, int, int) {}
    virtual void OnSubWinBoundChanged(int) {}
    virtual void VideoWidow_OnLButtonDown(int, int, POINT&) {}
    virtual void VideoWidow_OnLButtonUp(int, int, POINT&) {}
};

class IPlayControlEvent {
public:
    virtual void OnControlCommand(ControlIdentifier, ControlStatus) {}
    virtual void OnCBVolumeSlip(int) {}
    virtual void OnCBPlayModeSlip(int) {}
};

class IPlayProgressEvent {
public:
    virtual void OnPositionChanged(unsigned, int, int, int, VIDEOCUT_TYPE, bool) {}
    virtual void OnSetHighlight(unsigned, int) {}
    virtual void OnMouseOverChannel(unsigned, int, POINT, int) {}
    virtual void PPP_OnMouseLeave(unsigned) {}
};

// Sinks of window kinds the program never makes.
class ISFChildWndEvent {
public:
    virtual void Dlg_OnCommand(unsigned /*id*/) {}
    virtual int OnCreate() { return 0; }
    virtual void OnDestroy() {}
    void* GetUIWnd() const { return m_pUIWnd; }
    void SetUIWnd(void* wnd) { m_pUIWnd = wnd; }

private:
    void* m_pUIWnd = nullptr;
};

class ISFFrameEvent {
public:
    virtual int OnFrameCreate() = 0;
    virtual void OnDistroy() {}
    void* GetUIWnd() const { return m_pUIWnd; }
    void SetUIWnd(void* wnd) { m_pUIWnd = wnd; }

private:
    void* m_pUIWnd = nullptr;
};

class ISFControlBarEvent {
public:
    virtual int OnBarCreate() = 0;
    void* GetUIWnd() const { return m_pUIWnd; }
    void SetUIWnd(void* wnd) { m_pUIWnd = wnd; }

private:
    void* m_pUIWnd = nullptr;
};

class ISFListBoxEvent {
public:
    virtual void LISTBOX_OnSelChange(unsigned id) = 0;
    virtual void LISTBOX_OnDblClick(unsigned id) = 0;
    virtual void LISTBOX_OnLButtonDown(unsigned id, POINT point) = 0;
};

class ISFGroupBoxEvent {
public:
    virtual void GROUPBOX_OnLButtonDown(unsigned id, POINT point) = 0;
    virtual void GROUPBOX_OnLButtonUp(unsigned id, POINT point) = 0;
    virtual void GROUPBOX_OnMouseMove(unsigned id, POINT point) = 0;
};

class ISFTabCtrlEvent {
public:
    virtual void TAB_OnSelChanging(unsigned id) = 0;
    virtual void TAB_OnSelChange(unsigned id) = 0;
    virtual void TAB_OnClicked(unsigned id) = 0;
};

class ISFProgressCtrlEvent {
public:
    virtual void PROGRESS_OnStart() = 0;
    virtual void PROGRESS_OnStep() = 0;
    virtual void PROGRESS_OnEnd() = 0;
};

class ISFWndTabBarEvent {
public:
    void* GetUIWnd() const { return m_pUIWnd; }
    void SetUIWnd(void* wnd) { m_pUIWnd = wnd; }

private:
    void* m_pUIWnd = nullptr;
};

// Type names only, taken by the constructors of their abstract controls.
class ISFScrollAreaEvent {};
class ISFLayoutEvent {};
class ISFGridLayoutEvent {};
class ISFHBoxLayoutEvent {};
class ISFVBoxLayoutEvent {};
class ISFPictureExEvent {};
class ISFVerticalSceneEvent {};
class ISFVerticalSceneCEvent {};

// ---------------------------------------------------------------------------
// Custom events

class CSFCustomEvent : public QEvent {
public:
    CSFCustomEvent(int message, int code, void* data, int value);
    ~CSFCustomEvent() override;

    // The one event type every CSFCustomEvent carries, registered with Qt at start.
    static QEvent::Type EventType();

    int Message() const { return m_nMessage; }
    int Code() const { return m_nCode; }
    void* Data() const { return m_pData; }
    int Value() const { return m_nValue; }

private:
    int32_t m_nMessage;
    int32_t m_nCode;
    void* m_pData;
    int32_t m_nValue;
};

// Queues CSFCustomEvent(275, 275, data, id) for window (a widget). A null window or
// an object that is not a widget is ignored. Safe from any thread; the handler on
// the UI thread owns what data points to.
void SFPostMessage(void* window, int id, void* data);

// Looks an arrived custom event up in sink's map and calls the handler found.
// Returns whether an entry was found; a null sink or map finds none.
bool SFDispatchCustomEvent(CSFEventBase* sink, const CSFCustomEvent& event);
