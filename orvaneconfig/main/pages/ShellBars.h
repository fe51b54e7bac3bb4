// The tool packages page, standing in until it lands; the shell's dialogs (About,
// program settings, operation result, notice) are in shell/, the two tool bars in toolbar/.
#pragma once

#include <memory>

#include "PageStandIn.h"
#include "shell/ShellDialogs.h"
#include "toolbar/ToolBarEventImp.h"
#include "toolbar/ToolBarLeftEventImp.h"


class COtherToolEventImp : public CStandInPage {
public:
    static std::shared_ptr<COtherToolEventImp> Create(std::weak_ptr<IPageHost> host);
};
