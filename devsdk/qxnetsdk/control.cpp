// Device control: reboot, factory values and the recorders' restore command.
#include "internal.h"

using qxnet::CallOn;
using qxnet::Fail;

extern "C" {

// Sends the device a "reboot" call with no arguments and a wait of 0; the answer's data is not
// read, only whether the call succeeded.
BOOL QXNet_RebootDev(LONG loginId) {
  Json::Value data;
  return CallOn(loginId, "reboot", Json::Value(Json::objectValue), 0, data) ? TRUE : FALSE;
}

BOOL QXNet_ResetSystem(LONG loginId, const void* in, void* out, int waitMs) {
  if (!in || !out) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  if (static_cast<const QXNET_RESET_SYSTEM_PARAM*>(in)->dwSize != sizeof(QXNET_RESET_SYSTEM_PARAM) ||
      static_cast<const QXNET_RESET_SYSTEM_PARAM*>(out)->dwSize != sizeof(QXNET_RESET_SYSTEM_PARAM))
    return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value data;
  return CallOn(loginId, "resetSystem", Json::Value(Json::objectValue), waitMs, data) ? TRUE : FALSE;
}

BOOL QXNet_ControlDevice(LONG loginId, int type, void* param, int waitMs) {
  // Only the restore-default command is taken; any other type fails as not supported before param
  // is looked at.
  if (type != QXNET_CTRL_RESTORE_DEFAULT) return Fail(QXNET_ERR_NOT_SUPPORTED);
  if (!param) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, data;
  args["type"] = type;
  // param must point to an int: its value goes to the device as the mask, beside the type.
  args["mask"] = *static_cast<const int*>(param);
  return CallOn(loginId, "controlDevice", args, waitMs, data) ? TRUE : FALSE;
}

}  // extern "C"
