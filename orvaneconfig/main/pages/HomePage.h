// The dialogs of device discovery, standing in until their screens land; the home page
// itself and its IP modification logic are in home/.
#pragma once

#include <memory>

#include "PageStandIn.h"

class CLoginDevEventImp : public CStandInDialog {
public:
    static std::shared_ptr<CLoginDevEventImp> Create(std::weak_ptr<IPageHost> host);
};

class CUserSearchSettingEventImp : public CStandInDialog {
public:
    static std::shared_ptr<CUserSearchSettingEventImp> Create(std::weak_ptr<IPageHost> host);
};

#include "home/ModifyIPUILogic.h"
#include "home/SearchDevEventImp.h"
