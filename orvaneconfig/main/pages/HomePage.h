// The dialogs of device discovery and the IP modification logic, standing in until
// their screens land; the home page itself is home/SearchDevEventImp.h.
#pragma once

#include <memory>

#include "PageStandIn.h"

class CMainFrameEventImp;
class CSFDialog;

class CModifyIPUILogic : public std::enable_shared_from_this<CModifyIPUILogic> {
public:
    explicit CModifyIPUILogic(std::weak_ptr<CMainFrameEventImp> frame) : m_frame(std::move(frame)) {}
    // Nothing runs here: the stop reports module 3 stopped through the device loop.
    void Stop();
    int IsModifying() const { return 0; }

private:
    std::weak_ptr<CMainFrameEventImp> m_frame;
    bool m_bStop = false;
};

class CLoginDevEventImp : public CStandInDialog {
public:
    static std::shared_ptr<CLoginDevEventImp> Create(std::weak_ptr<CMainFrameEventImp> frame);
};

class CUserSearchSettingEventImp : public CStandInDialog {
public:
    static std::shared_ptr<CUserSearchSettingEventImp> Create(std::weak_ptr<CMainFrameEventImp> frame);
};

#include "home/SearchDevEventImp.h"
