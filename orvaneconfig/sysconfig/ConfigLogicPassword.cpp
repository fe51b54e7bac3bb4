// The worker's password work: the password change and the video file password inside a
// job, and the password reset tasks that name the device by its MAC address.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ConfigLogic.h"
#include "ConfigLogicPost.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"

namespace {

// Name of the configuration that IsResetSwitchedOff both reads from the device and hands to the
// parser, so the read and the parse always name the same record.
const char kSwitchName[] = "PwdReset";

// Bounded copy into a fixed text field: at most limit characters, always terminated.
template <size_t N> void CopyText(char (&field)[N], const std::string& text, size_t limit = N - 1)
{
    // The whole field is zeroed first, so every byte after the copied text is a terminator. The
    // copy length is the smallest of the text's size, the caller's limit and N - 1. For example, a
    // 50-character text into a 40-byte field with limit 39 copies 39 bytes and keeps byte 39 zero.
    memset(field, 0, N);
    memcpy(field, text.data(), std::min({text.size(), limit, N - 1}));
}

// An empty local address becomes a null pointer, so the reset calls get no card when the record
// names none.
const char* LocalCard(const std::string& localIp)
{
    return localIp.empty() ? nullptr : localIp.c_str();
}

// Allocated with nothrow, so a failed allocation yields an empty pointer rather than an exception
// on the SDK loop. The reset task reports SYSCONFIG_ERROR_NO_MEMORY for it, and the description
// tasks report a failure with sdkError 0.
std::unique_ptr<char[]> NewConfigBuffer()
{
    return std::unique_ptr<char[]>(new (std::nothrow) char[SysConfig::kResetConfigBufferSize]);
}

} // namespace

// Reads the device's full user list, then changes the password of every listed user named like the
// job's login user. It sends the stored new password with the stored old password, and posts one
// Task_Config_Ret for the job. If the allocation or the query fails, success stays 0.
void CConfigLogic::ModifyPassword(const Job& job)
{
    // Over a megabyte: on the heap, zero-filled, every entry sized for the device.
    std::unique_ptr<QXNET_USER_MANAGE_INFO_EX> list(new (std::nothrow) QXNET_USER_MANAGE_INFO_EX);
    int success = 0;
    if (list) {
        memset(list.get(), 0, sizeof *list);
        list->dwSize = sizeof *list;
        for (auto& e : list->stuRights)
            e.dwSize = sizeof e;
        for (auto& e : list->stuGroups)
            e.dwSize = sizeof e;
        for (auto& e : list->stuUsers)
            e.dwSize = sizeof e;
        for (auto& e : list->stuRoles)
            e.dwSize = sizeof e;
        success = QXNet_QueryUserInfoEx(job.handle, list.get(), nullptr, JobWaits().userQueryMs) ? 1 : 0;
    }
    if (success) {
        // No user of the login name means no password was changed: a failure. One that
        // fails among several fails the job too.
        const std::vector<int> users = SysConfig::UsersNamed(*list, job.info.user);
        success = users.empty() ? 0 : 1;
        for (int i : users) {
            // Both copies start from the device's own entry, so the two records differ only in the
            // password field.
            QXNET_USER_INFO_EX newUser = list->stuUsers[i];
            QXNET_USER_INFO_EX oldUser = list->stuUsers[i];
            memcpy(newUser.szPassword, m_newPassword, sizeof newUser.szPassword);
            memcpy(oldUser.szPassword, m_oldPassword, sizeof oldUser.szPassword);
            if (!QXNet_OperateUserInfoEx(job.handle, QXNET_USER_OP_MODIFY_PASSWORD, &newUser, &oldUser, nullptr,
                                         JobWaits().userModifyMs))
                success = 0;
        }
    }
    // The code is SYSCONFIG_ERROR_SUCCESS even on failure. For a failure, the scheduler derives
    // the shown result from the batch type through ConfigErrorCode.
    PostBack("CConfigLogic::ModifyPassword", "&CConfigUILogic::Task_Config_Ret", &CConfigUILogic::Task_Config_Ret,
             job.info.ip, job.info.mac, success, int(SYSCONFIG_ERROR_SUCCESS), job.jobIndex);
}

// Asks the logged-in device for the password of m_videoFileName. When it has one, this posts the
// password first and the job's result second. Returns whether the password was found.
bool CConfigLogic::FindVideoFilePwd(const Job& job)
{
    const char* caller = "CConfigLogic::FindVideoFilePwd";
    QXNET_IN_RECORD_FILE_PASSWORD in;
    SysConfig::FillRecordFileRequest(in, m_videoFileName);
    QXNET_OUT_RECORD_FILE_PASSWORD out;
    memset(&out, 0, sizeof out);
    out.dwSize = sizeof out;
    const int success = QXNet_GetRecordFilePassword(job.handle, &in, &out, JobWaits().recordPasswordMs) ? 1 : 0;
    if (success) {
        // The device's text is cut at the array's last byte, so the std::string built from it
        // stays inside the array.
        out.szPassword[sizeof out.szPassword - 1] = '\0';
        PostBack(caller, "&CConfigUILogic::Task_GetRecordFilePassword_Ret",
                 &CConfigUILogic::Task_GetRecordFilePassword_Ret, success, std::string(out.szPassword));
    }
    PostBack(caller, "&CConfigUILogic::Task_Config_Ret", &CConfigUILogic::Task_Config_Ret, job.info.ip, job.info.mac,
             success, int(SYSCONFIG_ERROR_SUCCESS), job.jobIndex);
    return success != 0;
}

// Port 0 stands for the default 37777. A port outside 0 to 65535 returns 0 without a login
// attempt, so the WORD cast never wraps; 70000 would otherwise become 4464. The device info and
// error code are discarded, and a failed login shows only as handle 0.
long CConfigLogic::ResetLogin(const std::string& ip, int port, const std::string& user, const std::string& password)
{
    if (port == 0)
        port = kDefaultPort;
    if (port < 0 || port > 0xFFFF)
        return 0;
    QXNET_DEVICEINFO block;
    memset(&block, 0, sizeof block);
    int error = 0;
    return QXNet_Login(ip.c_str(), WORD(port), user.c_str(), password.c_str(), &block, &error);
}

bool CConfigLogic::IsResetSwitchedOff(long handle, char* buffer)
{
    // Anything that cannot be read leaves the decision to the device itself.
    memset(buffer, 0, SysConfig::kResetConfigBufferSize);
    int error = 0;
    if (!QXNet_GetConfigByName(handle, kSwitchName, -1, buffer, DWORD(SysConfig::kResetConfigBufferSize), &error,
                               JobWaits().resetSwitchMs))
        return false;
    // The last byte is forced to a terminator so the parser sees a bounded text even when the
    // device filled the whole buffer.
    buffer[SysConfig::kResetConfigBufferSize - 1] = '\0';
    CFG_PWDRESET_INFO info;
    memset(&info, 0, sizeof info);
    error = 0;
    if (!QXCfg_ParseConfig(kSwitchName, buffer, &info, sizeof info, &error))
        return false;
    // Only a parsed bEnable of 0 counts as off; any nonzero value leaves the reset allowed.
    return info.bEnable == 0;
}

// The explicit limits 39, 127, 63 and 15 are capped again by each field's size inside CopyText.
// The stored password is measured with strnlen over its 64 bytes, so a full, unterminated field
// still stops there and copies 63 characters. On failure, resultCode is the SDK's last error
// mapped through ResetErrorCode.
int CConfigLogic::ResetPassword(const std::string& mac, const std::string& user, const char* code,
                                const std::string& localIp, int& resultCode)
{
    QXNET_IN_RESET_PWD in;
    memset(&in, 0, sizeof in);
    in.dwSize = sizeof in;
    CopyText(in.szMac, mac, 39);
    CopyText(in.szUserName, user, 127);
    CopyText(in.szPwd, std::string(m_newPassword, strnlen(m_newPassword, sizeof m_newPassword)), 63);
    CopyText(in.szSecurity, std::string(code, strnlen(code, 15)), 15);
    QXNET_OUT_SIZE_ONLY out;
    memset(&out, 0, sizeof out);
    out.dwSize = sizeof out;
    if (QXNet_ResetPassword(&in, &out, DWORD(JobWaits().resetMs), LocalCard(localIp))) {
        resultCode = SYSCONFIG_ERROR_SUCCESS;
        return 1;
    }
    resultCode = SysConfig::ResetErrorCode(QXNet_GetLastError());
    return 0;
}

// The plain reset: no login and no switch check. It uses the security code and new password stored
// by SetResetPassword, then reports the outcome under the job's index.
void CConfigLogic::Task_StartConfigReset(std::string ip, std::string user, std::string mac, std::string localIp,
                                         int jobIndex)
{
    int code = 0;
    const int success = ResetPassword(mac, user, m_securityCode, localIp, code);
    PostBack("CConfigLogic::Task_StartConfigReset", "&CConfigUILogic::Task_StartConfigReset_Ret",
             &CConfigUILogic::Task_StartConfigReset_Ret, ip, mac, success, code, jobIndex);
}

// The checks run in order: buffer, then an empty first code (NO_SERIAL, as ResetCodesFor gives for
// a serial absent from the file), then the invalid marker. Only after these does it log in, check
// the switch and try the codes.
void CConfigLogic::Task_StartConfigResetXml(std::shared_ptr<CONFIG_INFO> info, std::string code1, std::string code2,
                                            std::string code3, int jobIndex)
{
    if (!info)
        return;
    int success = 0;
    int code = SYSCONFIG_ERROR_PASSWORD;
    long handle = 0;
    std::unique_ptr<char[]> buffer = NewConfigBuffer();
    if (!buffer) {
        code = SYSCONFIG_ERROR_NO_MEMORY;
    } else if (code1.empty()) {
        code = SYSCONFIG_ERROR_NO_SERIAL;
    } else if (code1 == SysConfig::kInvalidCode) {
        code = SYSCONFIG_ERROR_CODE_INVALID;
    } else {
        // A failed login does not stop the reset: the password may be exactly what was lost.
        handle = ResetLogin(info->ip, info->port, info->user, info->password);
        if (handle != 0 && IsResetSwitchedOff(handle, buffer.get())) {
            code = SYSCONFIG_ERROR_RESET_DISABLED;
        } else {
            // A file names up to three codes; an empty one is no code to try.
            for (const std::string* c : {&code1, &code2, &code3}) {
                if (c->empty())
                    break;
                success = ResetPassword(info->mac, info->user, c->c_str(), info->localIp, code);
                if (success)
                    break;
            }
        }
    }
    buffer.reset();
    // The login served only the switch check, so it is closed here, after the reset attempts. A
    // failed login (handle 0) has nothing to close.
    if (handle != 0)
        QXNet_Logout(handle);
    PostBack("CConfigLogic::Task_StartConfigResetXml", "&CConfigUILogic::Task_StartConfigResetXml_Ret",
             &CConfigUILogic::Task_StartConfigResetXml_Ret, info->ip, info->mac, success, code, jobIndex);
}

void CConfigLogic::Task_CheckSecurityCode(std::string ip, std::string mac, std::string localIp, std::string code)
{
    QXNET_IN_CHECK_SECURITY_CODE in;
    memset(&in, 0, sizeof in);
    in.dwSize = sizeof in;
    CopyText(in.szMac, mac, 39);
    CopyText(in.szSecurity, code, 15);
    QXNET_OUT_SIZE_ONLY out;
    memset(&out, 0, sizeof out);
    out.dwSize = sizeof out;
    // Checks the code against the device named by its MAC, with no login. The raw SDK error is
    // read only on failure and is 0 on success.
    const int success = QXNet_CheckSecurityCode(&in, &out, DWORD(JobWaits().resetMs), LocalCard(localIp)) ? 1 : 0;
    const unsigned long sdkError = success ? 0 : QXNet_GetLastError();
    PostBack("CConfigLogic::Task_CheckSecurityCode", "&CConfigUILogic::Task_CheckSecurityCode_Ret",
             &CConfigUILogic::Task_CheckSecurityCode_Ret, ip, mac, success, sdkError);
}

// Gives the SDK a zeroed local buffer of kDescriptionTextSize bytes to receive the description
// text. The text is copied out even on failure, so it is empty when the SDK wrote nothing.
int CConfigLogic::AskDescription(const std::string& mac, const std::string& localIp, PWD_DESCRIPTION& description,
                                 unsigned long& sdkError)
{
    QXNET_IN_DESCRIPTION_FOR_RESET_PWD in;
    memset(&in, 0, sizeof in);
    in.dwSize = sizeof in;
    CopyText(in.szMac, mac, 39);
    std::vector<char> text(SysConfig::kDescriptionTextSize, '\0');
    tagNET_OUT_DESCRIPTION_FOR_RESET_PWD& out = description.record;
    out.pQrCode = text.data();
    out.nQrCodeLen = DWORD(text.size());
    const int success = QXNet_GetPwdResetDescription(&in, &out, DWORD(JobWaits().resetMs), LocalCard(localIp)) ? 1 : 0;
    sdkError = success ? 0 : QXNet_GetLastError();
    // The text leaves with the result, owned; the buffer ends here in every case.
    description.text.assign(text.data(), strnlen(text.data(), text.size() - 1));
    // The record's pointer is cleared because it would point into the vector that ends with this
    // call. The returned length is replaced by the owned text's length; for example, a text "ABC"
    // gives nQrCodeLenRet 3.
    out.pQrCode = nullptr;
    out.nQrCodeLen = 0;
    out.nQrCodeLenRet = DWORD(description.text.size());
    out.szCellPhone[sizeof out.szCellPhone - 1] = '\0';
    out.szMailAddr[sizeof out.szMailAddr - 1] = '\0';
    return success;
}

// The single-device dialog form. The login stays open through the description request and closes
// afterwards. A switched-off device reports QXNET_ERR_PWDRESET_DISABLED with success 0. A failed
// login still asks for the description by MAC.
void CConfigLogic::Task_GetPwdDescription(std::string mac, std::string localIp, std::string ip, std::string user,
                                          std::string password, int port)
{
    PWD_DESCRIPTION description;
    int success = 0;
    unsigned long sdkError = 0;
    long handle = 0;
    if (std::unique_ptr<char[]> buffer = NewConfigBuffer()) {
        handle = ResetLogin(ip, port, user, password);
        if (handle != 0 && IsResetSwitchedOff(handle, buffer.get()))
            sdkError = QXNET_ERR_PWDRESET_DISABLED;
        else
            success = AskDescription(mac, localIp, description, sdkError);
    }
    if (handle != 0)
        QXNet_Logout(handle);
    PostBack("CConfigLogic::Task_GetPwdDescription", "&CConfigUILogic::Task_GetPwdDescription_Ret",
             &CConfigUILogic::Task_GetPwdDescription_Ret, description, success, sdkError);
}

void CConfigLogic::Task_GetPwdDescriptionXML(std::string ip, std::string mac, std::string localIp, std::string user,
                                             std::string password, int port, int jobIndex)
{
    PWD_DESCRIPTION description;
    int success = 0;
    unsigned long sdkError = 0;
    if (std::unique_ptr<char[]> buffer = NewConfigBuffer()) {
        const long handle = ResetLogin(ip, port, user, password);
        bool off = false;
        if (handle != 0) {
            off = IsResetSwitchedOff(handle, buffer.get());
            // Here the login is closed right after the switch check, before the description
            // request by MAC.
            QXNet_Logout(handle);
        }
        if (off) {
            sdkError = QXNET_ERR_PWDRESET_DISABLED;
        } else {
            success = AskDescription(mac, localIp, description, sdkError);
            // Only a device that offers the request-file way goes into the file.
            if (!success || description.record.nResetByFile == 0) {
                // Clearing the text and its length makes a failed or non-file device post an empty
                // description, which the scheduler then leaves out of the export.
                success = 0;
                description.text.clear();
                description.record.nQrCodeLenRet = 0;
            }
        }
    }
    PostBack("CConfigLogic::Task_GetPwdDescriptionXML", "&CConfigUILogic::Task_GetPwdDescriptionXML_Ret",
             &CConfigUILogic::Task_GetPwdDescriptionXML_Ret, ip, mac, description, success, sdkError, jobIndex);
}
