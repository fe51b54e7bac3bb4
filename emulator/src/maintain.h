// The device clock's upkeep and the device's own control: the named configurations
// "AutoMaintain", "Locales" and "NTP", reboot, factory values and the recorders'
// restore command.
#pragma once

#include <json/json.h>

#include <string>

#include "device.h"
#include "fields.h"

namespace devemu {

bool IsMaintainConfig(const std::string& name);
// Checks a whole configuration of that name; its stored form in out (the known keys
// only), or false when a key is missing, of the wrong type or out of range.
bool ReadMaintainConfig(const std::string& name, const qxwire::Fields& c, Json::Value& out);
// "maintain" of a control "set": the named configurations given replace the stored ones.
void ApplyMaintainJson(Device& d, const qxwire::Fields& v);

// Back to the kind's factory values: encode, image and title state and the three
// configurations. Accounts, network settings and the initialised state stay.
void FactoryReset(Device& d);

// Ops on a logged-in session.
OpResult RebootOp(Device& d, SessionCtx& s, const qxwire::Fields& req);
OpResult ResetSystemOp(Device& d, SessionCtx& s, const qxwire::Fields& req);
OpResult ControlDeviceOp(Device& d, SessionCtx& s, const qxwire::Fields& req);

}  // namespace devemu
