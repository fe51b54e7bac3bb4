// qxplay: decoding and display of live pictures. The live video of qxnetsdk's
// QXNet_StartRealPlay feeds play port 0 (the latest play); QXPlay_SetDataCallBack on
// port 0 receives that play's focus texts. The other calls are not built: they fail
// (return FALSE, QXPlay_GetLastError gives QXPLAY_ERR_NOT_SUPPORTED).
#pragma once

#include "wincompat.h"

#define QXPLAY_NOERROR 0u
#define QXPLAY_ERR_ILLEGAL_PARAM 0x80000007u
#define QXPLAY_ERR_NOT_SUPPORTED 0x8000004Fu

// Focus data of the play on the port: text is a zero-terminated JSON text of size bytes,
// type QXPLAY_DATA_FOCUS, seq counts the texts of that play from 1. Runs on the play's
// thread.
#define QXPLAY_DATA_FOCUS 1
typedef void (*QXPlayDataCallback)(const char* text, LONG port, LONG size, LONG type, LONG seq, void* user);
typedef void (*QXPlayPortCallback)(LONG port, void* user);

extern "C" {

BOOL QXPlay_InputData(LONG port, const BYTE* buffer, DWORD size);                   // 18
// Port 0 only. NULL clears; no call of the previous callback runs after this returns
// (unless it is called from that callback itself).
BOOL QXPlay_SetDataCallBack(LONG port, QXPlayDataCallback cb, void* user);          // 120
BOOL QXPlay_SetPortCallBack(LONG port, QXPlayPortCallback cb, void* user);          // 118
BOOL QXPlay_Stop(LONG port);                                                         // 6
BOOL QXPlay_CloseStream(LONG port);                                                  // 19
BOOL QXPlay_FreePort(LONG port);                                                     // 112
BOOL QXPlay_GetPortValue(LONG* port);                                                // 22
DWORD QXPlay_GetLastError(void);

}  // extern "C"
