// Abstract window classes: the dialog (also the main window), the view and the
// window kinds the program never makes. Every operation does nothing here and
// returns 0 unless noted; the Qt back end overrides what it supports.
#pragma once

#include "SFEvent.h"
#include "SFStyle.h"

class CSFGridLayout;
class CSFHBoxLayout;
class CSFVBoxLayout;

class CSFDialog {
public:
    // Makes this object the sink's UI window and clears the sink's message-id cache.
    explicit CSFDialog(ISFDialogEvent* sink);
    virtual ~CSFDialog();

    // The sink's list, or null without a sink.
    virtual int* GetThisMessageIDs();
    virtual int CreateDlg(void* /*parent*/) { return 0; }
    virtual int DoModalDlg() { return -1; }
    virtual int Create(const wchar_t* /*title*/, void* /*parent*/) { return 0; }
    virtual void ShowWindow(int /*show*/) {}
    // The window classes take right and bottom as inclusive.
    virtual void MoveWindow(RECT* /*rect*/) {}
    virtual void MoveWindow(int /*x*/, int /*y*/, int /*w*/, int /*h*/) {}
    virtual void MFCOK() {}
    virtual void MFCCancel() {}
    virtual void CenterWindow(void** /*parent*/) {}
    virtual void SetSkin(DialogStyle* /*style*/) {}
    virtual void Screen2Client(POINT* /*pt*/) {}
    virtual void Screen2Client(RECT* /*rect*/) {}
    virtual void GetDlgClientRect(RECT* /*rect*/) {}
    virtual void GetDlgWindowRect(RECT* /*rect*/) {}
    virtual void SendDlgMessage(unsigned /*msg*/, unsigned /*wParam*/, long /*lParam*/) {}
    virtual int IsDlgZoomed() { return 0; }
    virtual void SetDrawBackGround(int) {}
    virtual int DlgIsWindow() { return 0; }
    virtual int SetDlgWindowPos(void* /*insertAfter*/, int /*x*/, int /*y*/, int /*cx*/, int /*cy*/,
                                unsigned /*flags*/)
    {
        return 0;
    }
    virtual int ModifyDlgStyleEx(unsigned long /*remove*/, unsigned long /*add*/, unsigned) { return 0; }
    virtual void SetWindowTextW(const wchar_t* /*text*/) {}
    virtual void SetDlgIcon(unsigned /*resourceId*/) {}
    virtual void SetDlgIcon(const wchar_t* /*path*/) {}
    virtual int IsDlgVisible() { return 0; }
    virtual void EnableNcLBtnDown(int) {}
    virtual unsigned SetDlgTimer(unsigned /*id*/, unsigned /*ms*/) { return 0; }
    virtual int KillDlgTimer(unsigned /*id*/) { return 0; }
    virtual void SetSizeRoundCorner(const wchar_t* /*radii*/) {}
    virtual void MacShowFullScreen(bool) {}
    virtual void MacShowMinimize(bool) {}
    virtual void MacShowMaximize(bool) {}
    virtual int HasFocus() { return 0; }
    virtual void SetFocus() {}
    virtual int IsActiveWindow() { return 0; }
    virtual void ActiveWindow() {}
    virtual void AddMenuMac(const wchar_t* /*title*/, int /*menuId*/) {}
    virtual void AddMenuAction(const wchar_t* /*text*/, int /*menuId*/, int /*actionId*/) {}

    // The sink's UI window, or null without a sink.
    void* GetUIWnd() const;
    // The sink this window's events go to (null without one).
    ISFDialogEvent* GetEventSink() const { return m_pEvent; }

protected:
    ISFDialogEvent* m_pEvent;
};

class CSFView {
public:
    explicit CSFView(ISFViewEvent* sink);
    virtual ~CSFView();

    virtual int Create(const wchar_t* /*className*/, const wchar_t* /*windowName*/, unsigned long /*style*/,
                       const RECT& /*rect*/, void* /*parent*/, unsigned /*id*/)
    {
        return 0;
    }
    virtual void ShowWindow(int /*show*/) {}
    virtual void SetBackground(const wchar_t* /*image*/) {}
    virtual void MoveWindow(RECT* /*rect*/) {}
    virtual void MoveWindow(int /*x*/, int /*y*/, int /*w*/, int /*h*/) {}
    virtual void GetViewClientRect(RECT* /*rect*/) {}
    virtual void GetViewWindowRect(RECT* /*rect*/) {}
    virtual void Screen2Client(POINT* /*pt*/) {}
    virtual void Screen2Client(RECT* /*rect*/) {}
    virtual int isShow() { return 0; }
    virtual int isWindow() { return 0; }
    virtual int SubclassWindow() { return 0; }
    virtual void* UnsubclassWindow() { return nullptr; }
    virtual void SetRoundCornerRadius(unsigned /*radius*/) {}
    virtual void SetBGClr(int /*colour*/) {}
    virtual void SetParentWindow(void*, WINDOW_TYPE) {}
    virtual void SetFrameClr(unsigned /*colour*/, int /*on*/) {}
    virtual void SetGridLayout(CSFGridLayout*) {}
    virtual void SetHBoxLayout(CSFHBoxLayout*) {}
    virtual void SetVBoxLayout(CSFVBoxLayout*) {}

    void* GetUIWnd() const;

protected:
    ISFViewEvent* m_pEvent;
};

class CSFChildWnd {
public:
    explicit CSFChildWnd(ISFChildWndEvent* sink) : m_pEvent(sink) {}
    virtual ~CSFChildWnd() {}
    virtual int Create(unsigned, const char*, int) { return 0; }
    virtual void ShowWindow(int) {}
    void* GetUIWnd() const { return m_pEvent ? m_pEvent->GetUIWnd() : nullptr; }

protected:
    ISFChildWndEvent* m_pEvent;
};

class CSFFrameWnd {
public:
    explicit CSFFrameWnd(ISFFrameEvent* sink) : m_pEvent(sink) {}
    virtual ~CSFFrameWnd() {}
    virtual int Create(const wchar_t*, const wchar_t*, unsigned long, const RECT&, void*, const wchar_t*,
                       unsigned long, void*)
    {
        return 0;
    }
    virtual CSFChildWnd* CreateChildWnd() { return nullptr; }
    virtual void ShowWindow(int) {}
    virtual void DockControlBar(void*, unsigned, const RECT*) {}
    virtual void UIEnableDocking(unsigned long) {}
    virtual void SetSkin(DialogStyle*) {}
    void* GetUIWnd() const { return m_pEvent ? m_pEvent->GetUIWnd() : nullptr; }

protected:
    ISFFrameEvent* m_pEvent;
};

class CSFControlBar {
public:
    explicit CSFControlBar(ISFControlBarEvent* sink) : m_pEvent(sink) {}
    virtual ~CSFControlBar() {}
    virtual int Create(void*, unsigned, unsigned long, const wchar_t*) { return 0; }
    void* GetUIWnd() const { return m_pEvent ? m_pEvent->GetUIWnd() : nullptr; }

protected:
    ISFControlBarEvent* m_pEvent;
};

class CSFWndTabBar {
public:
    explicit CSFWndTabBar(ISFWndTabBarEvent* sink) : m_pEvent(sink) {}
    virtual ~CSFWndTabBar() {}
    virtual int Create(void*, unsigned) { return 0; }
    virtual void Add(void*) {}
    virtual void Remove(void*) {}
    void* GetUIWnd() const { return m_pEvent ? m_pEvent->GetUIWnd() : nullptr; }

protected:
    ISFWndTabBarEvent* m_pEvent;
};
