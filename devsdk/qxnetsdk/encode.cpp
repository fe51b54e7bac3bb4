// Encode configuration calls: the audio formats and camera states of a device, JSON
// requests and the certificate state.
#include <cstring>

#include "internal.h"

using qxnet::CallOn;
using qxnet::Fail;
using qxnet::WrongAnswer;

namespace {

// Type 14: the camera state of every channel, at most the caller's capacity.
BOOL QueryCameraStates(LONG loginId, void* in, void* out, int waitMs) {
  const auto* q = static_cast<const tagNET_IN_GET_CAMERA_STATEINFO*>(in);
  auto* o = static_cast<tagNET_OUT_GET_CAMERA_STATEINFO*>(out);
  // Rejects records whose dwSize differs from this build's struct, a negative capacity, or a
  // positive capacity with no array. A capacity of 0 with a null pStates passes, and the states
  // are then read into a capacity of zero.
  if (q->dwSize != sizeof *q || o->dwSize != sizeof *o || o->nMaxNum < 0 || (o->nMaxNum > 0 && !o->pStates))
    return Fail(QXNET_ERR_ILLEGAL_PARAM);
  // Only the all-channels form is served, so any bGetAllFlag other than 1 is reported as not
  // supported rather than as a bad parameter.
  if (q->bGetAllFlag != 1) return Fail(QXNET_ERR_NOT_SUPPORTED);
  Json::Value args, data;
  args["type"] = QXDEV_STATE_EX_CAMERA;
  if (!CallOn(loginId, "queryStateEx", args, waitMs, data)) return FALSE;
  int filled = 0;
  if (!qxnet::ReadCameraStates(data, o->pStates, size_t(o->nMaxNum), filled)) return WrongAnswer();
  // nValidNum is written only after the reader accepted the answer, so a refused answer leaves it
  // as it was.
  o->nValidNum = filled;
  return TRUE;
}

}  // namespace

extern "C" {

BOOL QXNet_QueryDevStateEx(LONG loginId, int type, void* in, void* out, void*, int waitMs) {
  // The type is checked before the pointers, so an unsupported type with null records fails as not
  // supported, not as an illegal parameter.
  if (type != QXDEV_STATE_EX_AUDIO_ENCODE && type != QXDEV_STATE_EX_CAMERA) return Fail(QXNET_ERR_NOT_SUPPORTED);
  if (!in || !out) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  // Camera states use different in/out records, so they branch off before the audio casts below.
  if (type == QXDEV_STATE_EX_CAMERA) return QueryCameraStates(loginId, in, out, waitMs);
  const auto* q = static_cast<const tagNET_IN_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO*>(in);
  auto* o = static_cast<tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO*>(out);
  if (q->dwSize != sizeof *q || o->dwSize != sizeof *o) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, data;
  args["type"] = type;
  args["channel"] = q->nChannel;
  if (!CallOn(loginId, "queryStateEx", args, waitMs, data)) return FALSE;
  if (!qxnet::ReadAudioEncodeInfo(data, *o)) return WrongAnswer();
  return TRUE;
}

BOOL QXNet_TransmitJson(LONG loginId, const char* request, DWORD requestLen, char* answer, DWORD answerSize, void*,
                        int waitMs) {
  if (!request || !answer || answerSize == 0) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, data;
  // strnlen bounds the read by requestLen, so the request needs no terminator; a terminator before
  // requestLen ends the text there. The parsed value is sent under "request".
  if (!qxwire::FromText(request, strnlen(request, requestLen), args["request"])) return Fail(QXNET_ERR_DESERIALIZE);
  if (!CallOn(loginId, "transmitJson", args, waitMs, data)) return FALSE;
  std::string text;
  if (!qxnet::ReadJsonAnswer(data, text)) return WrongAnswer();
  // Never cut: an answer that does not fit with its terminator leaves the buffer as it was.
  if (text.size() + 1 > answerSize) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  memcpy(answer, text.c_str(), text.size() + 1);
  return TRUE;
}

BOOL QXNet_QueryCertState(LONG loginId, const void* in, void* out, int waitMs) {
  if (!in || !out) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  const auto* q = static_cast<const QXNET_IN_CERT_STATE*>(in);
  auto* o = static_cast<QXNET_OUT_CERT_STATE*>(out);
  // Only the level query type is accepted; any other nType is an illegal parameter rather than
  // unsupported.
  if (q->dwSize != sizeof *q || o->dwSize != sizeof *o || q->nType != QXNET_CERT_STATE_LEVEL)
    return Fail(QXNET_ERR_ILLEGAL_PARAM);
  Json::Value args, data;
  args["type"] = q->nType;
  if (!CallOn(loginId, "queryCertState", args, waitMs, data)) return FALSE;
  // The level is read into a zeroed local buffer of szLevel's size and copied whole only on
  // success, so a refused answer leaves szLevel untouched.
  char level[sizeof o->szLevel] = {};
  if (!qxnet::ReadCertLevel(data, level, sizeof level)) return WrongAnswer();
  memcpy(o->szLevel, level, sizeof level);
  return TRUE;
}

}  // extern "C"
