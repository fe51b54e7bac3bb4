/*
 * Runs the password reset device calls away from the UI. Each task fills the library's request
 * records, logs in where it needs the device's "PwdReset" switch, and makes its call. It then
 * posts what it got, by value, to the matching _Ret method of CPwdResetUILogic on the main loop,
 * provided that object still lives. DescriptionCall gathers one description request and its
 * answer. MapPwdResetError turns library errors into PWDRESET_ERROR values for reset results.
 * QrTextFromDescription reads the QR text without going past its buffer.
 */
#include "PwdResetLogic.h"

#include "PwdResetUILogic.h"

#include "SFMessageLoop.h"
#include "qxconfigsdk.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

using namespace LumivoBase;

namespace {

const char kSwitchName[] = "PwdReset";

// Bounded copy into a fixed text field: at most size - 1 characters, always terminated.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

const char* LocalAddress(const std::string& localIP)
{
    // An empty text passes no local address to the library.
    return localIP.empty() ? nullptr : localIP.c_str();
}

std::unique_ptr<char[]> NewConfigBuffer()
{
    // nothrow, so a failed allocation gives null; every task checks for that before it logs in.
    return std::unique_ptr<char[]>(new (std::nothrow) char[CPwdResetLogic::kConfigBufferSize]);
}

LONG Login(const std::string& IP, int port, const std::string& user, const std::string& password)
{
    QXNET_DEVICEINFO info;
    std::memset(&info, 0, sizeof info);
    int error = 0;
    // The port is cut to 16 bits, so 65573 becomes 37. Callers take a return of 0 as a failed
    // login; the login's error and device record are dropped.
    return QXNet_Login(IP.c_str(), static_cast<WORD>(port & 0xFFFF), user.c_str(), password.c_str(), &info, &error);
}

// True only when the device's "PwdReset" configuration was read and parsed and says off;
// anything that cannot be read leaves the decision to the device itself.
bool IsResetSwitchedOff(LONG handle, char* buffer)
{
    std::memset(buffer, 0, CPwdResetLogic::kConfigBufferSize);
    int error = 0;
    if (!QXNet_GetConfigByName(handle, kSwitchName, -1, buffer, CPwdResetLogic::kConfigBufferSize, &error,
                               CPwdResetLogic::kConfigWaitMs))
        return false;
    // Terminates the last byte in case the device filled the whole buffer, so that parsing stops
    // inside it.
    buffer[CPwdResetLogic::kConfigBufferSize - 1] = '\0';
    CFG_PWDRESET_INFO info;
    std::memset(&info, 0, sizeof info);
    error = 0;
    if (!QXCfg_ParseConfig(kSwitchName, buffer, &info, sizeof info, &error))
        return false;
    return info.bEnable == 0;
}

// One description request: the records, and what the device gave.
struct DescriptionCall {
    explicit DescriptionCall(const std::string& MAC)
    {
        std::memset(&in, 0, sizeof in);
        // dwSize tells the library which record layout it is given.
        in.dwSize = sizeof in;
        CopyField(in.szMac, MAC);
        std::memset(&out, 0, sizeof out);
        out.dwSize = sizeof out;
    }

    // Asks with a fresh QR buffer; the text comes back owned, the record without a
    // pointer into the buffer. result 1 on success, else error from the library.
    void Ask(const std::string& localIP)
    {
        std::vector<char> qr(CPwdResetLogic::kQrBufferSize, '\0');
        out.pQrCode = qr.data();
        out.nQrCodeLen = CPwdResetLogic::kQrBufferSize;
        result = QXNet_GetPwdResetDescription(&in, &out, CPwdResetLogic::kDeviceWaitMs, LocalAddress(localIP)) ? 1 : 0;
        if (result)
            qrText = QrTextFromDescription(out);
        else
            error = QXNet_GetLastError();
        // out is posted by value after qr has gone, so it must not keep a pointer into that
        // vector.
        out.pQrCode = nullptr;
        out.nQrCodeLen = 0;
        // Contact texts from the device are read as terminated texts later on.
        out.szCellPhone[sizeof out.szCellPhone - 1] = '\0';
        out.szMailAddr[sizeof out.szMailAddr - 1] = '\0';
    }

    QXNET_IN_DESCRIPTION_FOR_RESET_PWD in;
    tagNET_OUT_DESCRIPTION_FOR_RESET_PWD out;
    std::string qrText;
    int result = 0;
    unsigned long error = 0;
};

} // namespace

PWDRESET_ERROR MapPwdResetError(unsigned long error)
{
    // Known library errors map one to one; the device-specific ranges are handled by offset.
    switch (error) {
    case 0x800003F7:
        return PWDRESET_LOAD_DATA;
    case 0x800003F8:
        return PWDRESET_PASSWORD_FORMAT;
    case 0x800003FA:
        return PWDRESET_SECURITY_CODE;
    case 0x80000002:
        return PWDRESET_NETWORK;
    case 0x80000401:
        return PWDRESET_DISABLED;
    case 0x80000450:
    case 0x80000451:
    case 0x80000452:
        // Each of these three codes maps by its offset, so 0x80000451 gives PWDRESET_DEVICE_450 +
        // 1.
        return static_cast<PWDRESET_ERROR>(PWDRESET_DEVICE_450 + static_cast<int>(error - 0x80000450));
    default:
        break;
    }
    // Seven codes map by offset: 0x80000454 gives PWDRESET_DEVICE_454 and 0x8000045A gives
    // PWDRESET_DEVICE_454 + 6. 0x80000453 falls through to PWDRESET_OTHER_ERROR.
    if (error >= 0x80000454 && error <= 0x8000045A)
        return static_cast<PWDRESET_ERROR>(PWDRESET_DEVICE_454 + static_cast<int>(error - 0x80000454));
    return PWDRESET_OTHER_ERROR;
}

std::string QrTextFromDescription(const tagNET_OUT_DESCRIPTION_FOR_RESET_PWD& description)
{
    if (!description.pQrCode || description.nQrCodeLen == 0)
        return std::string();
    // The reported length is the device's word: never past the buffer or its last byte.
    size_t limit = std::min<size_t>(description.nQrCodeLenRet, description.nQrCodeLen - 1);
    limit = std::min<size_t>(limit, CPwdResetLogic::kQrBufferSize - 1);
    return std::string(description.pQrCode, strnlen(description.pQrCode, limit));
}

CPwdResetLogic::CPwdResetLogic(std::weak_ptr<CPwdResetUILogic> owner) : m_owner(std::move(owner))
{
}

void CPwdResetLogic::Task_GetPwdDescription(std::string MAC, std::string localIP, std::string IP, std::string user,
                                            std::string password, int port)
{
    DescriptionCall call(MAC);
    LONG handle = 0;
    // If the buffer cannot be had, nothing is asked and the post carries result 0 and error 0. A
    // failed login skips the switch check, but the description is still asked for.
    if (std::unique_ptr<char[]> buffer = NewConfigBuffer()) {
        handle = Login(IP, port, user, password);
        if (handle != 0 && IsResetSwitchedOff(handle, buffer.get()))
            call.error = QXNET_ERR_PWDRESET_DISABLED;
        else
            call.Ask(localIP);
    }
    // Logout runs on every path, with handle 0 when there was no login.
    QXNet_Logout(handle);
    if (auto owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &CPwdResetUILogic::Task_GetPwdDescription_Ret, "CPwdResetLogic::Task_GetPwdDescription",
                     owner, call.out, call.qrText, call.result, call.error);
}

void CPwdResetLogic::Task_GetPwdDescriptionXML(std::string IP, std::string MAC, std::string localIP, std::string user,
                                               std::string password, int port)
{
    DescriptionCall call(MAC);
    if (std::unique_ptr<char[]> buffer = NewConfigBuffer()) {
        LONG handle = Login(IP, port, user, password);
        // Unlike the QR task, this one ends the session and frees the buffer before asking. A
        // failed login again lets the ask go ahead.
        if (handle != 0) {
            if (IsResetSwitchedOff(handle, buffer.get()))
                call.error = QXNET_ERR_PWDRESET_DISABLED;
            QXNet_Logout(handle);
        }
        buffer.reset();
        // A device whose switch is off is never asked, so the post carries result 0 with the
        // disabled error.
        if (call.error != QXNET_ERR_PWDRESET_DISABLED) {
            call.Ask(localIP);
            // A request file needs the text: an empty one counts as a failure.
            if (call.qrText.empty())
                call.result = 0;
        }
    }
    if (auto owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &CPwdResetUILogic::Task_GetPwdDescriptionXML_Ret,
                     "CPwdResetLogic::Task_GetPwdDescriptionXML", owner, IP, MAC, call.out, call.qrText, call.result,
                     call.error);
}

void CPwdResetLogic::Task_CheckSecurityCode(std::string IP, std::string MAC, std::string localIP,
                                            std::string securityCode, std::string phone)
{
    // No login is made for the check; the record carries only the MAC, the code and the phone.
    QXNET_IN_CHECK_SECURITY_CODE in;
    std::memset(&in, 0, sizeof in);
    in.dwSize = sizeof in;
    CopyField(in.szMac, MAC);
    CopyField(in.szSecurity, securityCode);
    CopyField(in.szCellPhone, phone);
    QXNET_OUT_SIZE_ONLY out;
    std::memset(&out, 0, sizeof out);
    out.dwSize = sizeof out;
    const int result = QXNet_CheckSecurityCode(&in, &out, kDeviceWaitMs, LocalAddress(localIP)) ? 1 : 0;
    const unsigned long error = result ? 0 : QXNet_GetLastError();
    if (auto owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &CPwdResetUILogic::Task_CheckSecurityCode_Ret, "CPwdResetLogic::Task_CheckSecurityCode",
                     owner, IP, MAC, result, error);
}

void CPwdResetLogic::Task_StartPwdReset(std::shared_ptr<RESET_DEV_INFO> device, std::string code1, std::string code2,
                                        std::string code3, PWDRESET_PARAM param)
{
    bool result = false;
    PWDRESET_ERROR code = PWDRESET_SUCCESS;
    LONG handle = 0;
    std::string IP, MAC;
    // IP and MAC are taken first so that the post names the device on every path; they stay empty
    // when device is null.
    if (device) {
        IP = device->IP;
        MAC = device->MAC;
    }
    std::unique_ptr<char[]> buffer = NewConfigBuffer();
    // The checks run in this order, all before any login: no buffer or device, then an empty first
    // code, then the literal "invalid".
    if (!buffer || !device) {
        code = PWDRESET_NO_MEMORY;
    } else if (code1.empty()) {
        code = PWDRESET_NO_CODE;
    } else if (code1 == "invalid") {
        code = PWDRESET_CODE_EXPIRED;
    } else {
        handle = Login(device->IP, device->port, device->user, device->password);
        if (handle != 0 && IsResetSwitchedOff(handle, buffer.get())) {
            code = PWDRESET_DISABLED;
        } else {
            QXNET_IN_RESET_PWD in;
            std::memset(&in, 0, sizeof in);
            in.dwSize = sizeof in;
            CopyField(in.szMac, MAC);
            CopyField(in.szUserName, device->user);
            CopyField(in.szPwd, param.newPassword);
            CopyField(in.szCellPhone, param.phone);
            in.bSetCellPhone = param.setReservedPhone;
            // The trailing empty text keeps candidates[i + 1] readable at i = 2. With codes "A",
            // "B" and "", the device is tried with A and then B, and the loop stops. With all
            // three set, it stops after the third try or on the first success.
            const std::string candidates[] = {code1, code2, code3, std::string()};
            for (int i = 0; i < 3; ++i) {
                CopyField(in.szSecurity, candidates[i]);
                QXNET_OUT_SIZE_ONLY out;
                std::memset(&out, 0, sizeof out);
                out.dwSize = sizeof out;
                result = QXNet_ResetPassword(&in, &out, kDeviceWaitMs, LocalAddress(device->localIP)) != 0;
                const unsigned long error = result ? 0 : QXNet_GetLastError();
                // code keeps the mapping of the last try's error only.
                code = MapPwdResetError(error);
                if (result || candidates[i + 1].empty())
                    break;
            }
        }
    }
    buffer.reset();
    // Logout runs on every path, with handle 0 when the checks before the login failed.
    QXNet_Logout(handle);
    if (auto owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &CPwdResetUILogic::Task_StartPwdReset_Ret, "CPwdResetLogic::Task_StartPwdReset", owner,
                     IP, MAC, result, code);
}
