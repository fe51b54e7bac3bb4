// Port calls the program does not use: each fails and says so. Live video and the
// port-0 data callback are in feed.cpp.
#include "qxplay.h"
#include "feed.h"

namespace {
BOOL NotSupported() {
  qxplay::SetLastError(QXPLAY_ERR_NOT_SUPPORTED);
  return FALSE;
}
}  // namespace

extern "C" {
BOOL QXPlay_InputData(LONG, const BYTE*, DWORD) { return NotSupported(); }
BOOL QXPlay_SetPortCallBack(LONG, QXPlayPortCallback, void*) { return NotSupported(); }
BOOL QXPlay_Stop(LONG) { return NotSupported(); }
BOOL QXPlay_CloseStream(LONG) { return NotSupported(); }
BOOL QXPlay_FreePort(LONG) { return NotSupported(); }
BOOL QXPlay_GetPortValue(LONG* port) {
  if (port) *port = -1;
  return NotSupported();
}
}
