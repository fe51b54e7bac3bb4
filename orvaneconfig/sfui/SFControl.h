// Abstract ordinary controls. Each holds the screen's sink (null allowed: the
// control then raises nothing); every operation does nothing here and returns 0,
// false or null unless noted. The Qt classes of the back end override them.
// Create rectangles are left, top, right, bottom with exclusive right and bottom.
#pragma once

#include <string>

#include "SFEvent.h"
#include "SFStyle.h"

// Slots 2-6 that most controls share, with the kind's SetSkin argument.
#define SF_CONTROL_PLACE_SLOTS(...)                                                                            \
    virtual void SetCursor() {}                                                                                \
    virtual int SetSkin(__VA_ARGS__) { return 0; }                                                             \
    virtual void ShowWindow(int /*show*/) {}                                                                   \
    virtual void MoveWindow(RECT* /*rect*/) {}                                                                 \
    virtual void MoveWindow(int /*x*/, int /*y*/, int /*w*/, int /*h*/) {}

// The sink field, its constructor and the virtual destructor.
#define SF_CONTROL_SINK(Class, Sink)                                                                           \
public:                                                                                                        \
    explicit Class(Sink* sink) : m_pEvent(sink) {}                                                             \
    virtual ~Class() {}                                                                                        \
                                                                                                               \
protected:                                                                                                     \
    Sink* m_pEvent;                                                                                            \
                                                                                                               \
public:

// Push button with a wide-char caption. Among these bases only its IsEnabled answers true, so a
// button reads as enabled until a back end says otherwise.
class CSFButton {
    // Expands to the public constructor that stores the sink, an empty virtual destructor and the
    // protected m_pEvent, then reopens public. The destructor is empty, so a control never deletes
    // its sink.
    SF_CONTROL_SINK(CSFButton, ISFButtonEvent)
    virtual int Create(const wchar_t* /*text*/, unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/,
                       unsigned /*id*/)
    {
        return 0;
    }
    // Expands to SetCursor, SetSkin(ImageButtonStyle*), ShowWindow and both MoveWindow overloads,
    // in that order, between Create and the members below.
    SF_CONTROL_PLACE_SLOTS(ImageButtonStyle*)
    virtual void EnableWindow(int) {}
    virtual void SetTextColor(unsigned long) {}
    virtual void SetTextOffset(int, int) {}
    virtual void SetTextAlign(unsigned) {}
    virtual void SetTooltipEnable(int) {}
    virtual void SetToolTipText(const wchar_t*) {}
    // Fills a caller buffer of the given length and returns an int; the base writes nothing, so
    // the buffer keeps whatever it held before the call.
    virtual int GetWindowTextW(wchar_t*, int) const { return 0; }
    virtual void SetWindowTextW(const wchar_t*) {}
    // Out parameter; the base leaves the RECT as the caller passed it.
    virtual void GetBTNWindowRect(RECT*) {}
    virtual void EnableAnimation(int) {}
    virtual bool IsEnabled() { return true; }
    virtual void SetBtnState(int) {}
    virtual void SetIconPos(ICON_POS) {}
    virtual void SetBoldHeavy(int) {}
};

// Its placement members are spelled out rather than taken from SF_CONTROL_PLACE_SLOTS, because
// here SetSkin comes after the text accessors; using the macro would move SetSkin to second place.
class CSFCheckBox {
    SF_CONTROL_SINK(CSFCheckBox, ISFCheckBoxEvent)
    // The text is UTF-8 here, unlike every other Create.
    virtual int Create(const char* /*text*/, unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/,
                       unsigned /*id*/)
    {
        return 0;
    }
    virtual void SetCursor() {}
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(RECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void SetCheck(int) {}
    // Reports through an int pointer and a return value; the base writes nothing through the
    // pointer.
    virtual int GetCheck(int*) const { return 0; }
    virtual int GetWindowTextW(wchar_t*, int) const { return 0; }
    virtual void SetWindowTextW(const wchar_t*) {}
    virtual int SetSkin(ImageCheckBox*) { return 0; }
    virtual void EnableWindow(int) {}
};

// Its IsWindowVisible, IsWindow and IsEnabled return 0, unlike CSFButton::IsEnabled, so a base
// radio box reads as hidden, absent and disabled.
class CSFRadioBox {
    SF_CONTROL_SINK(CSFRadioBox, ISFRadioBoxEvent)
    virtual int Create(const wchar_t* /*text*/, unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/,
                       unsigned /*id*/)
    {
        return 0;
    }
    SF_CONTROL_PLACE_SLOTS(ImageRadioBox*)
    virtual void SetCheck(int) {}
    // Unlike CSFCheckBox::GetCheck, this takes no out pointer; the state is the return value
    // alone.
    virtual int GetCheck() const { return 0; }
    virtual int GetWindowTextW(wchar_t*, int) const { return 0; }
    virtual void SetWindowTextW(const wchar_t*) {}
    virtual void SetBoldHeavy(int) {}
    virtual void SetTextColor(unsigned long) {}
    virtual void SetTextOffset(int) {}
    virtual void SetTextSize(int) {}
    virtual void SetTextAlign(unsigned long) {}
    virtual void GetRadioClientRect(RECT*) {}
    virtual void GetRadioWindowRect(RECT*) {}
    virtual void SetImageInfo(void*, void*) {}
    virtual void SetBkColor(unsigned long, unsigned long) {}
    virtual void SetBkRect(bool) {}
    virtual void SetTooltipEnable(int) {}
    virtual void SetToolTipText(const wchar_t*) {}
    virtual int IsWindowVisible() { return 0; }
    virtual int IsWindow() { return 0; }
    virtual int IsEnabled() { return 0; }
    virtual void Invalidate(int) {}
    virtual void SetEnabled(int) {}
    virtual void EnableAnimation(int) {}
    virtual void SetExpendBGImge(int) {}
    virtual void SetIconAlign(unsigned long) {}
    virtual void EnableWindow(int) {}
};

// Edit field. Create takes no text, and its last argument chooses password entry. SetSkin takes a
// wide-char string rather than a style structure.
class CSFEditCtrl {
    SF_CONTROL_SINK(CSFEditCtrl, ISFEditCtrlEvent)
    virtual int Create(unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/, unsigned /*id*/,
                       bool /*password*/)
    {
        return 0;
    }
    // Here the macro's SetSkin takes const wchar_t*, so the edit field's skin is named rather than
    // described by a style struct.
    SF_CONTROL_PLACE_SLOTS(const wchar_t* /*image*/)
    virtual int GetWindowTextW(wchar_t*, int) const { return 0; }
    virtual void SetWindowTextW(const wchar_t*) {}
    virtual void EnableWindow(int) {}
    virtual void SetReadOnly(int) {}
    virtual void GetEditCtrolPos(RECT&) {}
    // The pattern is taken by value, so the caller's string is copied into the call.
    virtual void SetRegExp(std::string /*pattern*/) {}
    virtual void SetRegExp() {}
    virtual void SetEditFocus() {}
    virtual void SetObjectName(const wchar_t*) {}
    virtual void SetTextColor(unsigned long) {}
    virtual void SetNumType(int) {}
    virtual void SetASCIIType(int) {}
    virtual void SetEmailType() {}
    // The base reports no match, so a check against a base edit field always fails.
    virtual bool CheckEmailMatch() { return false; }
    virtual void SetMaxLength(int) {}
    virtual void SetIntValidator(int, int) {}
    virtual void SetDoubleValidator(double, double) {}
};

// Drop-down list whose items carry an unsigned value alongside their text. Its events reach an
// ISFComboBoxEvent, whose two SelectChanged overloads both default to doing nothing.
class CSFComboBox {
    SF_CONTROL_SINK(CSFComboBox, ISFComboBoxEvent)
    virtual int Create(unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/, unsigned /*id*/) { return 0; }
    SF_CONTROL_PLACE_SLOTS(ImageComboBoxStyle*)
    virtual int AddString(const wchar_t*) { return 0; }
    virtual int DeleteString(unsigned) { return 0; }
    // No length argument is passed, so the buffer's size is the caller's concern; the base writes
    // nothing into it.
    virtual int GetLBText(int, wchar_t*) const { return 0; }
    // -1: no selection.
    virtual int GetCurSel() const { return -1; }
    virtual int SetCurSel(int) { return 0; }
    virtual int GetCount() const { return 0; }
    virtual void EnableWindow(int) {}
    virtual void SetOriginStyle(int) {}
    virtual void Clear() {}
    virtual void ResetContent() {}
    virtual void SetItemData(int, unsigned) {}
    // Returns 0 for every index here, the same as for an item whose data was set to 0.
    virtual unsigned GetItemData(int) { return 0; }
};

// List box. Its sink, ISFListBoxEvent, has only pure virtual methods, so a sink handed to it must
// implement all three.
class CSFListBox {
    SF_CONTROL_SINK(CSFListBox, ISFListBoxEvent)
    virtual int Create(unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/, unsigned /*id*/) { return 0; }
    // An empty argument list gives this kind a SetSkin that takes no argument.
    SF_CONTROL_PLACE_SLOTS()
    virtual int GetCount() const { return 0; }
    virtual int GetText(int, wchar_t*) const { return 0; }
    // Returns 0 here, not the -1 of CSFComboBox::GetCurSel, so a base list box reads as having row
    // 0 selected.
    virtual int GetCurSel() const { return 0; }
    virtual int SetCurSel(int) { return 0; }
    virtual int AddString(const wchar_t*) { return 0; }
    virtual int DeleteString(unsigned) { return 0; }
};

// Captioned group frame. Its sink interface is fully pure virtual, so every mouse handler must be
// implemented even though this base raises none.
class CSFGroupBox {
    SF_CONTROL_SINK(CSFGroupBox, ISFGroupBoxEvent)
    virtual int Create(const wchar_t* /*text*/, unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/,
                       unsigned /*id*/)
    {
        return 0;
    }
    SF_CONTROL_PLACE_SLOTS()
    virtual void SetWindowTextW(const wchar_t*) {}
    virtual int GetWindowTextW(wchar_t*, int) const { return 0; }
};

// Text label with alignment, colour, wrapping and tooltip settings. Its getters return 0 and its
// out parameters are left untouched until a back end overrides them.
class CSFStatic {
    SF_CONTROL_SINK(CSFStatic, ISFStaticEvent)
    virtual int Create(const wchar_t* /*text*/, unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/,
                       unsigned /*id*/)
    {
        return 0;
    }
    SF_CONTROL_PLACE_SLOTS()
    virtual int GetStaticText(wchar_t*, int) const { return 0; }
    virtual void SetStaticText(const wchar_t*) {}
    virtual void SetTextAlignFlag(unsigned) {}
    virtual unsigned GetTextAlignFlag() { return 0; }
    virtual void SetTextColor(unsigned) {}
    virtual void SetTextBold(int) {}
    // Both out references are left as the caller passed them, so callers should initialise them
    // before the call.
    virtual void GetTextSize(int&, int&) {}
    virtual void SetBgColor(unsigned, int) {}
    virtual void SetTextSize(int) {}
    virtual void GetStaticCtrolPos(RECT&) {}
    virtual void SetTextOffset(int) {}
    virtual void SetWordWrap(int) {}
    virtual int GetWordWrap() { return 0; }
    virtual void SetWrapAnywhere(int) {}
    virtual int GetWrapAnywher() { return 0; }
    virtual void SetToolTipText(const wchar_t*) {}
    virtual void SetTooltipEnable(int) {}
    // All four edges are 0; with exclusive right and bottom, that is a zero-width, zero-height
    // rectangle at the origin.
    virtual RECT GetGeometry() { return RECT{0, 0, 0, 0}; }
    virtual void EnableWindow(int) {}
    virtual void SetContextMenu(int) {}
};

// Slider. Create takes a SLIDER_RESPONSE_MODE besides the usual style, rectangle, parent and id.
// Moves reach the sink through SF_OnSliderPos(int, int).
class CSFSliderCtrl {
    SF_CONTROL_SINK(CSFSliderCtrl, ISFSliderCtrlEvent)
    virtual int Create(unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/, unsigned /*id*/,
                       SLIDER_RESPONSE_MODE /*mode*/)
    {
        return 0;
    }
    SF_CONTROL_PLACE_SLOTS(ImageSliderStyle*)
    virtual int GetPos() const { return 0; }
    // Both out references are untouched in the base, so a caller reading the range gets back what
    // it passed in.
    virtual void GetRange(int&, int&) const {}
    virtual void SetPos(int) {}
    // Takes three ints, unlike CSFProgressCtrl::SetRange, which takes two.
    virtual void SetRange(int, int, int) {}
    virtual void SetTooltipEnable(int, int) {}
    virtual void EnableWindow(int) {}
};

// Progress bar. Its sink's three methods are pure virtual, so a sink passed here must define them,
// though this base never calls them.
class CSFProgressCtrl {
    SF_CONTROL_SINK(CSFProgressCtrl, ISFProgressCtrlEvent)
    virtual int Create(unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/, unsigned /*id*/) { return 0; }
    SF_CONTROL_PLACE_SLOTS(ImageProgressCtrlStyle*)
    virtual int ModifyStyleEx(unsigned long, unsigned long, unsigned) { return 0; }
    virtual int GetPos() { return 0; }
    virtual void GetRange(int&, int&) {}
    virtual void SetPos(int) {}
    virtual void SetRange(int, int) {}
    // Unlike SetPos, SetStep and StepIt return an int; the base returns 0 from both.
    virtual int SetStep(int) { return 0; }
    virtual int StepIt() { return 0; }
    virtual void SetTextVisible(int) {}
};

// Tab strip. Items are inserted at an index with a wide-char label, and the base reports no items
// and selection 0.
class CSFTabCtrl {
    SF_CONTROL_SINK(CSFTabCtrl, ISFTabCtrlEvent)
    virtual int Create(unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/, unsigned /*id*/) { return 0; }
    SF_CONTROL_PLACE_SLOTS()
    virtual int GetCurSel() const { return 0; }
    virtual unsigned long GetExtendedStyle() { return 0; }
    virtual int GetItemCount() const { return 0; }
    virtual int SetCurSel(int) { return 0; }
    virtual unsigned long SetExtendedStyle(unsigned long, unsigned long) { return 0; }
    virtual int DeleteAllItems() { return 0; }
    virtual int DeleteItem(int) { return 0; }
    // Returns long, unlike the int returns of the other item calls.
    virtual long InsertItem(int, const wchar_t*) { return 0; }
};

// Date and time picker. Reads and writes go through _SF_SYSTEMTIME pointers; the base writes
// nothing through them and returns 0.
class CSFDateTimeCtrl {
    SF_CONTROL_SINK(CSFDateTimeCtrl, ISFDateTimeCtrlEvent)
    virtual int Create(unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/, unsigned /*id*/) { return 0; }
    SF_CONTROL_PLACE_SLOTS(ImageDateTimeStyle*)
    virtual void EnableWindow(int) {}
    virtual void GetWindowRect(RECT*) {}
    virtual int GetTime(_SF_SYSTEMTIME*) const { return 0; }
    virtual int GetDate(_SF_SYSTEMTIME*) const { return 0; }
    virtual int SetTime(_SF_SYSTEMTIME*) { return 0; }
    virtual int SetDate(_SF_SYSTEMTIME*) { return 0; }
    virtual void SetOriginStyle(int) {}
    // Both pointers are passed by const reference; the base keeps neither pointer.
    virtual void SetDateRange(_SF_SYSTEMTIME* const&, _SF_SYSTEMTIME* const&) {}
};

// Month calendar working on _SF_SYSTEMTIME values through pointers; the base reads and writes none
// of them.
class CSFMonthCalCtrl {
    SF_CONTROL_SINK(CSFMonthCalCtrl, ISFMonthCalCtrlEvent)
    virtual int Create(unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/, unsigned /*id*/) { return 0; }
    SF_CONTROL_PLACE_SLOTS(ImageMonthCalStyle*)
    virtual void GetClientRect(RECT*) {}
    virtual int GetCurSel(_SF_SYSTEMTIME*) const { return 0; }
    virtual int GetToday(_SF_SYSTEMTIME*) const { return 0; }
    virtual int SetCurSel(_SF_SYSTEMTIME* const) { return 0; }
    virtual void SetToday(_SF_SYSTEMTIME* const) {}
};

// IP address field. Its last Create argument is a bool, and its addresses go in and out either as
// one unsigned long or as four bytes.
class CSFIPAddressCtrl {
    SF_CONTROL_SINK(CSFIPAddressCtrl, ISFIPAddressCtrlEvent)
    virtual int Create(unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/, unsigned /*id*/,
                       bool /*report*/)
    {
        return 0;
    }
    SF_CONTROL_PLACE_SLOTS()
    virtual void SetAddress(unsigned long) {}
    virtual void SetAddress(unsigned char, unsigned char, unsigned char, unsigned char) {}
    virtual void SetAddressOnline(unsigned long, unsigned, int) {}
    // The reference is left untouched in the base, so callers must initialise it before reading it
    // after the call.
    virtual int GetAddress(unsigned long&) { return 0; }
    // None of the four byte references is written in the base, which returns 0.
    virtual int GetAddress(unsigned char&, unsigned char&, unsigned char&, unsigned char&) { return 0; }
    virtual void ClearAddress() {}
    virtual void EnableWindow(int) {}
};

// Number spinner built by hand rather than with the macros' placement list: Create takes text with
// no style, there is no SetCursor, and SetSkin comes after the value members.
class CSFNumSpiner {
    SF_CONTROL_SINK(CSFNumSpiner, ISFNumSpinerEvent)
    virtual int Create(const wchar_t* /*text*/, const RECT& /*rect*/, void* /*parent*/, unsigned /*id*/) { return 0; }
    virtual void SetRange(int, int) {}
    virtual void GetRange(int&, int&) {}
    virtual void SetStep(int) {}
    virtual int GetStep() { return 0; }
    virtual void SetCurrentNum(int) {}
    virtual int GetCurrentNum() { return 0; }
    virtual void StepUp() {}
    virtual void StepDown() {}
    // Placed after StepDown here, not second as in the shared placement list, so this ordering is
    // the spinner's own.
    virtual int SetSkin(ImageNumSpinerStyle*) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(RECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void EnableWindow(int) {}
    virtual void SetCircleStep(int) {}
    virtual void SetOriginStyle(int) {}
};

// Popup menu. AddMenu and AddAction return opaque pointers, null in the base, so callers must test
// them before use.
class CSFMenu {
    SF_CONTROL_SINK(CSFMenu, ISFMenuEvent)
    virtual int Create(unsigned long /*style*/, const RECT& /*rect*/, void* /*parent*/, unsigned /*id*/) { return 0; }
    virtual int SetSkin(const wchar_t*) { return 0; }
    virtual void* AddMenu(const wchar_t*) { return nullptr; }
    virtual void Popup(int, int) {}
    virtual void* AddAction(const wchar_t*, int) { return nullptr; }
    virtual void AddSeparator() {}
};

// The one control whose destructor is not virtual: its first slot is Create.
class CSFScrollArea {
public:
    // Written out instead of using SF_CONTROL_SINK, since that macro would also declare a virtual
    // destructor.
    explicit CSFScrollArea(ISFScrollAreaEvent* sink) : m_pEvent(sink) {}
    ~CSFScrollArea() {}

    virtual int Create(unsigned long /*style*/, const RECT& /*rect*/, unsigned /*width*/, unsigned /*height*/,
                       void* /*parent*/, unsigned /*id*/)
    {
        return 0;
    }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(RECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void SetTooltipEnable(int) {}
    virtual void SetToolTipText(const wchar_t*) {}
    virtual int IsWindowVisible() { return 0; }
    virtual int IsWindow() { return 0; }
    virtual void SetEnabled(int) {}
    virtual void* GetUIWnd() { return nullptr; }
    // Returns void, unlike the int-returning SetSkin of the other controls.
    virtual void SetSkin(ScrollAreaStyle*) {}
    virtual void SetEnableScrollBar(int) {}
    virtual void ResizeScrollArea(unsigned, unsigned) {}

protected:
    // Stored as given, null included; the empty destructor never deletes it.
    ISFScrollAreaEvent* m_pEvent;
};
