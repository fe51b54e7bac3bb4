/*
 * Holds the helpers behind the batch's password work. They map SDK reset errors to result codes,
 * pick entries out of a device's user list by name, and prepare the video-file password request.
 * All of them work on fixed-size SDK records without reading past their fields.
 */
#include "SysPasswordTypes.h"

#include <algorithm>
#include <cstring>

#include "SysConfigTypes.h"

PWD_DESCRIPTION::PWD_DESCRIPTION()
{
    // Zeroing the whole record leaves its text pointer null and every count at 0 before dwSize is
    // set.
    memset(&record, 0, sizeof record);
    record.dwSize = sizeof record;
}

namespace SysConfig {

const char* const kInvalidCode = "invalid";

int ResetErrorCode(unsigned long sdkError)
{
    // Only the five listed SDK errors get a reason of their own. Any other error, including 0,
    // reports the generic password failure.
    switch (sdkError) {
    case QXNET_ERR_LOAD_DATA:
        return SYSCONFIG_ERROR_DECRYPT;
    case QXNET_ERR_PASSWORD_FORMAT:
        return SYSCONFIG_ERROR_NEW_PASSWORD;
    case QXNET_ERR_SECURITY_CODE:
        return SYSCONFIG_ERROR_SECURITY_CODE;
    case QXNET_ERR_PWDRESET_DISABLED:
        return SYSCONFIG_ERROR_RESET_DISABLED;
    case QXNET_ERR_NETWORK:
        return SYSCONFIG_ERROR_TIMEOUT;
    default:
        return SYSCONFIG_ERROR_PASSWORD;
    }
}

std::vector<int> UsersNamed(const QXNET_USER_MANAGE_INFO_EX& list, const std::string& user)
{
    std::vector<int> found;
    // An unused entry has no name: it is nobody's.
    if (user.empty())
        return found;
    // A negative count reads as 0, and a count larger than QXNET_MAX_USERS_EX is cut to that
    // maximum. Either way the loop stays inside stuUsers.
    const int count = std::min(std::max(list.nUserNum, 0), int(QXNET_MAX_USERS_EX));
    for (int i = 0; i < count; ++i) {
        const char* name = list.stuUsers[i].szName;
        // strnlen stops at the field's size, so a name that fills its whole field without a
        // terminator is still compared whole.
        if (std::string(name, strnlen(name, sizeof list.stuUsers[i].szName)) == user)
            found.push_back(i);
    }
    return found;
}

void FillRecordFileRequest(QXNET_IN_RECORD_FILE_PASSWORD& in, const std::string& path)
{
    // The memset zeroes the field beforehand, and the copy takes at most the field size less one
    // byte, so the last byte always stays a terminator.
    memset(&in, 0, sizeof in);
    in.dwSize = sizeof in;
    memcpy(in.szFileName, path.data(), std::min(path.size(), sizeof in.szFileName - 1));
}

} // namespace SysConfig
