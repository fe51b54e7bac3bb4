// Operations the program does not use yet: each fails honestly with
// QXNET_ERR_NOT_SUPPORTED until its feature builds it.
#include "internal.h"

#define QXNET_UNBUILT(ret) \
  { return ret(qxnet::Fail(QXNET_ERR_NOT_SUPPORTED)); }

extern "C" {

BOOL QXNet_CloseTransferHandle(LONG) QXNET_UNBUILT(BOOL)
BOOL QXNet_QueryStreamParam(LONG, const void*, void*, int) QXNET_UNBUILT(BOOL)

}  // extern "C"
