// Records of a password reset operation, shared by the UI logic, the worker and the page.
#pragma once

#include "qxnetsdk.h"

#include <cstdint>
#include <string>
#include <vector>

// One device of the current operation; the UI logic and the reset task share it.
struct RESET_DEV_INFO {
    int row = 0;             // the device's row in the page's list
    int port = 0;            // service port; only the low 16 bits reach the login
    std::string IP;
    std::string MAC;         // "NULL" once dispatched late in a batch with an empty MAC
    std::string user;
    std::string password;
    std::string serialNumber; // key into the imported codes
    std::string localIP;     // card the device answered on; empty: no local address
    int byPhone = 0;
    int byMail = 0;
    int byNewQR = 0;
    int byXml = 0;
    int done = 0;            // 1 once this device's answer has arrived
    int result = 0;          // PWDRESET_ERROR of the last reset
};

// Outcome of one reset task.
enum PWDRESET_ERROR : int {
    PWDRESET_OTHER_ERROR = -1,
    PWDRESET_SUCCESS = 0,
    PWDRESET_NO_MEMORY = 1,
    PWDRESET_LOAD_DATA = 2,        // 0x800003F7
    PWDRESET_PASSWORD_FORMAT = 3,  // 0x800003F8
    PWDRESET_SECURITY_CODE = 4,    // 0x800003FA
    PWDRESET_NETWORK = 5,          // 0x80000002
    PWDRESET_DISABLED = 6,         // "PwdReset" off or 0x80000401
    PWDRESET_NO_CODE = 7,          // serial number not among the imported codes
    PWDRESET_CODE_EXPIRED = 8,     // imported codes too old (first code "invalid")
    PWDRESET_DEVICE_450 = 9,       // 0x80000450, 0x80000451, 0x80000452 -> 9, 10, 11
    PWDRESET_DEVICE_454 = 12,      // 0x80000454 ... 0x8000045A -> 12 ... 18
    PWDRESET_DEVICE_45A = 18,
};

// The SDK's error of a failed reset call as a PWDRESET_ERROR.
PWDRESET_ERROR MapPwdResetError(unsigned long error);

// New password and reserved-phone data of a reset, bound into every reset task when it
// is posted (at most 63 and 15 characters, as the device records take them).
struct PWDRESET_PARAM {
    std::string newPassword;
    std::string phone;
    int setReservedPhone = 0;
};

// The QR text of a reset description as an owned string: at most the reported length,
// at most 999 bytes, up to the first zero.
std::string QrTextFromDescription(const tagNET_OUT_DESCRIPTION_FOR_RESET_PWD& description);
