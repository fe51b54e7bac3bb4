// The home page and the dialogs of device discovery the frame makes: manual add and
// search settings.
#pragma once

#include "home/SearchDevEventImp.h"
#include "login/LoginDevEventImp.h"
#include "login/UserSearchSettingEventImp.h"
