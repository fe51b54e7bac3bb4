// The shell's screens the frame creates: the tool packages page (orv_othertool), the
// dialogs (About, program settings, operation result, notice) in shell/ and the two
// tool bars in toolbar/.
#pragma once

#include <memory>

#include "OtherToolEventImp.h"
#include "shell/ShellDialogs.h"
#include "toolbar/ToolBarEventImp.h"
#include "toolbar/ToolBarLeftEventImp.h"

