// Each call is one request on the login's session; the device keeps the values and the
// session's stage, so the object holds nothing that could disagree with the device.
#include "parmdev.h"

#include "internal.h"
#include "items.h"

namespace {

// Requests use the library's general wait (QXNet_SetNetworkParam).
constexpr int kGeneralWait = 0;

}  // namespace

CSFParmdev::CSFParmdev(long loginHandle) : m_loginHandle(loginHandle) {}
CSFParmdev::~CSFParmdev() = default;

bool CSFParmdev::QueryConfig(int channel, int value2, const std::string& text3, int videoStandard, int value5,
                             int value6, const std::string& text7, int value8, const std::string& item,
                             Json::Value& value) {
  value = Json::Value();
  Json::Value args, data;
  args["channel"] = channel;
  args["value2"] = value2;
  args["text3"] = text3;
  args["standard"] = videoStandard;
  args["value5"] = value5;
  args["value6"] = value6;
  args["text7"] = text7;
  args["value8"] = value8;
  args["item"] = item;
  if (!qxnet::CallOn(m_loginHandle, "encodeQuery", args, kGeneralWait, data)) return false;
  Json::Value checked;
  if (!parmdev::ReadItemAnswer(item, data, checked)) return qxnet::WrongAnswer();
  value = checked;
  return true;
}

bool CSFParmdev::SetConfig(int a1, int a2, int a3, int a4, int a5, const std::string& item, const Json::Value& value) {
  Json::Value args, data;
  args["channel"] = a1;
  args["b1"] = a2;
  args["b2"] = a3;
  args["b3"] = a4;
  args["b4"] = a5;
  args["item"] = item;
  args["value"] = value;
  if (!qxnet::CallOn(m_loginHandle, "encodeStage", args, kGeneralWait, data)) return false;
  qxwire::Fields a(data);
  bool staged = a.Need({"staged"}).Bool("staged");
  if (!a.Ok()) return qxnet::WrongAnswer();
  return staged;
}

bool CSFParmdev::CommitConfig() {
  Json::Value data;
  return qxnet::CallOn(m_loginHandle, "encodeCommit", Json::Value(Json::objectValue), kGeneralWait, data);
}
