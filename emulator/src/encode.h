// Encode configuration of an emulated device: what each kind can encode (its capability
// profile), the "Encode" table every channel keeps, and the ops that read and write it
// (configuration items of a session, the audio formats state, JSON requests).
#pragma once

#include <json/json.h>

#include <string>

#include "device.h"
#include "fields.h"

namespace devemu {

// Capability profile of a kind and variant: "cam4m", "dome", "xvr", "noaudio", "nosub".
std::string EncodeKindFor(const std::string& kind, const std::string& variant);
bool IsEncodeKind(const std::string& name);

// Keeps one "Encode" table per channel (factory tables for new channels).
void FitEncodes(Device& d);
// "encodeKind" and "encodes" (tables by channel, null keeps one) of a control "set";
// a table of the wrong shape marks v bad.
void ApplyEncodeJson(Device& d, const qxwire::Fields& v);
void EncodeToJson(const Device& d, Json::Value& out);

// Ops on a logged-in session.
OpResult EncodeQuery(Device& d, SessionCtx& s, const qxwire::Fields& req);
OpResult EncodeStage(Device& d, SessionCtx& s, const qxwire::Fields& req);
OpResult EncodeCommit(Device& d, SessionCtx& s, const qxwire::Fields& req);
OpResult QueryStateEx(Device& d, SessionCtx& s, const qxwire::Fields& req);
OpResult TransmitJson(Device& d, SessionCtx& s, const qxwire::Fields& req);

}  // namespace devemu
