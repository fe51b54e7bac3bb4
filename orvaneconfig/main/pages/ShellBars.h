// The tool packages page and the shell's dialogs (About, program settings, operation
// result, notice), standing in until they land: the dialogs hidden and closed by Esc or
// Enter. The two tool bars are in toolbar/.
#pragma once

#include <memory>

#include "PageStandIn.h"
#include "toolbar/ToolBarEventImp.h"
#include "toolbar/ToolBarLeftEventImp.h"


class COtherToolEventImp : public CStandInPage {
public:
    static std::shared_ptr<COtherToolEventImp> Create(std::weak_ptr<IPageHost> host);
};

class CAboutDlgEventImp : public CStandInDialog {
public:
    static std::shared_ptr<CAboutDlgEventImp> Create(std::weak_ptr<IPageHost> host);
};

class CUserConfigSettingEventImp : public CStandInDialog {
public:
    static std::shared_ptr<CUserConfigSettingEventImp> Create(std::weak_ptr<IPageHost> host);
};

class CDetialsResDlgEventImp : public CStandInDialog {
public:
    static std::shared_ptr<CDetialsResDlgEventImp> Create(std::weak_ptr<IPageHost> host);
};

class CNoticeDlgEventImp : public CStandInDialog {
public:
    static std::shared_ptr<CNoticeDlgEventImp> Create(std::weak_ptr<IPageHost> host);
};
