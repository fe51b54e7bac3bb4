// The two tool bars, the tool packages page and the shell's dialogs (About, program
// settings, operation result, notice), standing in until they land: the bars are empty
// bands in their places, the dialogs hidden and closed by Esc or Enter.
#pragma once

#include <memory>

#include "PageStandIn.h"

class CMainFrameEventImp;

class CToolBarEventImp : public CStandInPage {
public:
    static std::shared_ptr<CToolBarEventImp> Create(std::weak_ptr<CMainFrameEventImp> frame);
    void SetDeviceCount(int count) { m_nDeviceCount = count; }
    int GetDeviceCount() const { return m_nDeviceCount; }
    void ShowSearching(bool searching) { m_bSearching = searching; }
    bool IsShowingSearch() const { return m_bSearching; }

private:
    int m_nDeviceCount = 0;
    bool m_bSearching = false;
};

class CToolBarLeftEventImp : public CStandInPage {
public:
    static std::shared_ptr<CToolBarLeftEventImp> Create(std::weak_ptr<CMainFrameEventImp> frame);
};

class COtherToolEventImp : public CStandInPage {
public:
    static std::shared_ptr<COtherToolEventImp> Create(std::weak_ptr<CMainFrameEventImp> frame);
};

class CAboutDlgEventImp : public CStandInDialog {
public:
    static std::shared_ptr<CAboutDlgEventImp> Create(std::weak_ptr<CMainFrameEventImp> frame);
};

class CUserConfigSettingEventImp : public CStandInDialog {
public:
    static std::shared_ptr<CUserConfigSettingEventImp> Create(std::weak_ptr<CMainFrameEventImp> frame);
};

class CDetialsResDlgEventImp : public CStandInDialog {
public:
    static std::shared_ptr<CDetialsResDlgEventImp> Create(std::weak_ptr<CMainFrameEventImp> frame);
};

class CNoticeDlgEventImp : public CStandInDialog {
public:
    static std::shared_ptr<CNoticeDlgEventImp> Create(std::weak_ptr<CMainFrameEventImp> frame);
};
