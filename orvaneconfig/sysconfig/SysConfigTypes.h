// Records and codes shared by the batch system configuration: the job of one device,
// the operation types and the result codes (their texts are the Details dialog's).
#pragma once

#include <string>
#include <vector>

// Operation of a batch; the Details dialog names it.
enum SYSCONFIG_TYPE {
    SYSCONFIG_PCSYNC = 0,
    SYSCONFIG_MANUALSYNC = 1,
    SYSCONFIG_AUTOREBOOT = 2,
    SYSCONFIG_MANUALREBOOT = 3,
    SYSCONFIG_RESTORE = 4,
    SYSCONFIG_DST = 5,
    SYSCONFIG_NTP = 6,
    SYSCONFIG_MODIFYPASSWORD = 7,
    SYSCONFIG_PASSWORDRESET = 8,
    SYSCONFIG_VIDEOFILEPWD = 9,
    SYSCONFIG_GB28181 = 13,
    SYSCONFIG_CERTREQUEST = 14,
    SYSCONFIG_CACERT = 15,
    SYSCONFIG_CRLCERT = 16,
    SYSCONFIG_USERCERT = 17,
    SYSCONFIG_ENCRYPTCERT = 19,
    SYSCONFIG_REMOTEENCRYPTCERT = 21,
    SYSCONFIG_SERVERINFO = 24,
};

// Result code of one job (CONFIG_INFO::result).
enum SYSCONFIG_ERROR {
    SYSCONFIG_ERROR_NONE = 0,
    SYSCONFIG_ERROR_SUCCESS = 1,
    SYSCONFIG_ERROR_GENERIC = 1, // the same code posted with a failure: no reason of its own
    SYSCONFIG_ERROR_LOGIN = 2,
    SYSCONFIG_ERROR_TIME = 3,
    SYSCONFIG_ERROR_REBOOT = 4,
    SYSCONFIG_ERROR_AUTOREBOOT = 5,
    SYSCONFIG_ERROR_RESTORE = 6,
    SYSCONFIG_ERROR_DST = 7,
    SYSCONFIG_ERROR_NTP = 8,
    SYSCONFIG_ERROR_PASSWORD = 9,
    SYSCONFIG_ERROR_VIDEOPWD = 10,
    SYSCONFIG_ERROR_CODE_INVALID = 11, // reset by file: the file is too old for its codes
    SYSCONFIG_ERROR_NO_SERIAL = 12, // reset by file: the device is not in the file
    SYSCONFIG_ERROR_DECRYPT = 13,
    SYSCONFIG_ERROR_NEW_PASSWORD = 14,
    SYSCONFIG_ERROR_SECURITY_CODE = 15,
    SYSCONFIG_ERROR_RESET_DISABLED = 47,
    SYSCONFIG_ERROR_NO_MEMORY = 48,
    SYSCONFIG_ERROR_GB28181 = 22,
    SYSCONFIG_ERROR_GB28181_NOROW = 23,
    SYSCONFIG_ERROR_CERT_REQUEST = 25,
    SYSCONFIG_ERROR_CA_CERT = 26,
    SYSCONFIG_ERROR_CRL_CERT = 27,
    SYSCONFIG_ERROR_USER_CERT = 28,
    SYSCONFIG_ERROR_ENCRYPT_CERT = 30,
    SYSCONFIG_ERROR_CERT_NOT_FOUND = 31,
    SYSCONFIG_ERROR_CERT_ROOT = 37, // first of the device's certificate errors (32-44)
    SYSCONFIG_ERROR_SERVER_READ = 45,
    SYSCONFIG_ERROR_SERVER_WRITE = 46,
    SYSCONFIG_ERROR_TIMEOUT = 49,
    SYSCONFIG_ERROR_LOGIN_PASSWORD = 50,
    SYSCONFIG_ERROR_LOGIN_CONNECT = 57,
};

// One device of a batch. Owned by the scheduler's job lists; a posted job's worker
// holds a copy of the pointer and only reads it.
struct CONFIG_INFO {
    int port = 0;
    std::string ip;
    std::string mac;
    std::string user;
    std::string password;
    std::string deviceType;
    std::string serial;
    std::string localIp;
    int loginHandle = 0;
    int finished = 0;
    int viaProxy = 0;
    void* treeItem = nullptr; // the device's item in the page's tree
    int result = 0;
    std::vector<int> resultList;
};

namespace SysConfig {

// Result code of a failed login from the SDK's login error. Errors of 0 or below
// still mean a failed login and give the login error code, never "Success".
int LoginErrorCode(int sdkError);
// Result code of a failed operation of the batch type (worker code for the types
// that report their own).
int ConfigErrorCode(int type, int workerCode);

} // namespace SysConfig
