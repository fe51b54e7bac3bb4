// Records and helpers of the password work of the batch: the password change, the video
// file password and the password reset by MAC address.
#pragma once

#include <string>
#include <vector>

#include "qxnetsdk.h"

// A reset description as the device gave it. The QR text travels owned beside the
// record; the record's own text pointer is always null once it leaves the worker.
struct PWD_DESCRIPTION {
    PWD_DESCRIPTION();
    tagNET_OUT_DESCRIPTION_FOR_RESET_PWD record;
    std::string text;
};

namespace SysConfig {

// Size of the QR text buffer handed to the description call.
constexpr size_t kDescriptionTextSize = 1000;
// Work buffer of the "PwdReset" switch read.
constexpr size_t kResetConfigBufferSize = 32768;
// Security code a result file gives for a device once the file is too old.
extern const char* const kInvalidCode;

// Result code of a failed reset from the SDK's last error.
int ResetErrorCode(unsigned long sdkError);
// Entries of the user list named user. The device's count is read within the list's
// room; names need no terminator. An empty name matches nothing.
std::vector<int> UsersNamed(const QXNET_USER_MANAGE_INFO_EX& list, const std::string& user);
// Request of a video file password: the path cut to the name field, always terminated.
void FillRecordFileRequest(QXNET_IN_RECORD_FILE_PASSWORD& in, const std::string& path);

} // namespace SysConfig
