// Live-picture decoding is not built yet: every call fails and says so.
#include "qxplay.h"

namespace {
thread_local DWORD t_lastError = QXPLAY_NOERROR;
BOOL NotSupported() {
  t_lastError = QXPLAY_ERR_NOT_SUPPORTED;
  return FALSE;
}
}  // namespace

extern "C" {
BOOL QXPlay_InputData(LONG, const BYTE*, DWORD) { return NotSupported(); }
BOOL QXPlay_SetDataCallBack(LONG, QXPlayDataCallback, void*) { return NotSupported(); }
BOOL QXPlay_SetPortCallBack(LONG, QXPlayPortCallback, void*) { return NotSupported(); }
BOOL QXPlay_Stop(LONG) { return NotSupported(); }
BOOL QXPlay_CloseStream(LONG) { return NotSupported(); }
BOOL QXPlay_FreePort(LONG) { return NotSupported(); }
BOOL QXPlay_GetPortValue(LONG* port) {
  if (port) *port = -1;
  return NotSupported();
}
DWORD QXPlay_GetLastError(void) { return t_lastError; }
}
