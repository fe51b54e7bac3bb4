/*
 * Turns low-level failure reports into the SYSCONFIG_ERROR codes that the Details dialog shows. It
 * maps SDK login errors in one function and operation failures by batch type in the other.
 */
#include "SysConfigTypes.h"

namespace SysConfig {

int LoginErrorCode(int sdkError)
{
    // SDK login errors 1 to 7 map one-to-one onto the codes starting at
    // SYSCONFIG_ERROR_LOGIN_PASSWORD. For example, error 3 gives 50 + 3 - 1 = 52. Errors 8 and 9
    // share one connect code, and every other value falls back to the plain login code.
    if (sdkError >= 1 && sdkError <= 7)
        return SYSCONFIG_ERROR_LOGIN_PASSWORD + sdkError - 1;
    if (sdkError == 8 || sdkError == 9)
        return SYSCONFIG_ERROR_LOGIN_CONNECT;
    return SYSCONFIG_ERROR_LOGIN;
}

// Most types have one fixed failure code each, whatever the worker reported. Only GB28181 keeps
// the worker's "no row" code. Types not listed here, such as the certificate types, server info
// and password reset, pass the worker's own code through unchanged.
int ConfigErrorCode(int type, int workerCode)
{
    switch (type) {
    case SYSCONFIG_PCSYNC:
    case SYSCONFIG_MANUALSYNC:
        return SYSCONFIG_ERROR_TIME;
    case SYSCONFIG_MANUALREBOOT:
        return SYSCONFIG_ERROR_REBOOT;
    case SYSCONFIG_AUTOREBOOT:
        return SYSCONFIG_ERROR_AUTOREBOOT;
    case SYSCONFIG_RESTORE:
        return SYSCONFIG_ERROR_RESTORE;
    case SYSCONFIG_DST:
        return SYSCONFIG_ERROR_DST;
    case SYSCONFIG_NTP:
        return SYSCONFIG_ERROR_NTP;
    case SYSCONFIG_MODIFYPASSWORD:
        return SYSCONFIG_ERROR_PASSWORD;
    case SYSCONFIG_VIDEOFILEPWD:
        return SYSCONFIG_ERROR_VIDEOPWD;
    case SYSCONFIG_GB28181:
        return workerCode == SYSCONFIG_ERROR_GB28181_NOROW ? SYSCONFIG_ERROR_GB28181_NOROW : SYSCONFIG_ERROR_GB28181;
    default:
        return workerCode;
    }
}

} // namespace SysConfig
