// qxplay: decoding and display of live pictures. Not built yet: every call fails
// (returns FALSE, QXPlay_GetLastError gives QXPLAY_ERR_NOT_SUPPORTED).
#pragma once

#include "wincompat.h"

#define QXPLAY_NOERROR 0u
#define QXPLAY_ERR_NOT_SUPPORTED 0x8000004Fu

// Decoded frame or text handed to the data callback.
typedef void (*QXPlayDataCallback)(LONG port, const char* buffer, LONG size, void* user);
typedef void (*QXPlayPortCallback)(LONG port, void* user);

extern "C" {

BOOL QXPlay_InputData(LONG port, const BYTE* buffer, DWORD size);                   // 18
BOOL QXPlay_SetDataCallBack(LONG port, QXPlayDataCallback cb, void* user);          // 120
BOOL QXPlay_SetPortCallBack(LONG port, QXPlayPortCallback cb, void* user);          // 118
BOOL QXPlay_Stop(LONG port);                                                         // 6
BOOL QXPlay_CloseStream(LONG port);                                                  // 19
BOOL QXPlay_FreePort(LONG port);                                                     // 112
BOOL QXPlay_GetPortValue(LONG* port);                                                // 22
DWORD QXPlay_GetLastError(void);

}  // extern "C"
