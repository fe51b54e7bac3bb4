// The worker's certificate work inside a job: the device's signing request saved as a
// ".csr" file, and the imports of CA, revocation list, user, encryption and remote
// certificates.
#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ConfigLogic.h"
#include "ConfigLogicPost.h"
#include "SFFileReplace.h"
#include "common/LangText.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"

namespace {

// Wait in milliseconds for every device call in this file; the other operations use the JobWaits
// values instead.
constexpr int kCertWaitMs = 5000;
// Text buffer for the "VSP_GAYS" read. Its last byte is zeroed after the read so that parsing
// stops inside the buffer.
constexpr DWORD kGbConfigBufferSize = 32768;
// Certificates are read whole; a larger file is refused, never sent cut.
constexpr size_t kMaxCertFileBytes = 1048576;

// Converts through QString to give the UTF-8 form that fopen and SFReplaceFile receive as paths.
std::string ToUtf8(const std::wstring& text)
{
    return QString::fromStdWString(text).toUtf8().toStdString();
}

std::wstring FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), int(text.size())).toStdWString();
}

// The whole file (UTF-8 path); false when it cannot be read or is empty or too large.
bool ReadCertFile(const std::string& path, std::string& bytes)
{
    bytes.clear();
    if (path.empty())
        return false;
    // The deleter closes the file on every return, including the early size refusal inside the
    // loop.
    std::unique_ptr<FILE, int (*)(FILE*)> f(fopen(path.c_str(), "rb"), fclose);
    if (!f)
        return false;
    char chunk[65536];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, f.get())) > 0) {
        // The check comes before each append. A file of exactly kMaxCertFileBytes passes. With
        // 1048577 bytes, 16 chunks of 65536 make 1048576, and the final 1-byte read then fails the
        // check.
        if (bytes.size() + n > kMaxCertFileBytes)
            return false;
        bytes.append(chunk, n);
    }
    // A read error also ends the loop, as end of file does, so ferror tells the two apart; an
    // empty file is refused too.
    return !ferror(f.get()) && !bytes.empty();
}

} // namespace

// Translates an SDK certificate error into the result code reported for it. Any error not in the
// table yields defaultCode.
int CConfigLogic::MapCertError(unsigned long sdkError, int defaultCode)
{
    static const struct {
        unsigned long sdk;
        int code;
    } table[] = {
        {QXNET_ERR_CERT_INTERNAL, 32}, {QXNET_ERR_CERT_NO_DEVICE_ID, 33}, {QXNET_ERR_CERT_ILLEGAL, 34},
        {QXNET_ERR_CERT_SN, 35},       {QXNET_ERR_CERT_NAME, 36},         {QXNET_ERR_CERT_NO_ROOT, 37},
        {QXNET_ERR_CERT_REVOKED, 38},  {QXNET_ERR_CERT_EXPIRED, 39},      {QXNET_ERR_CERT_SIGNATURE, 40},
        {QXNET_ERR_CERT_FULL, 41},     {QXNET_ERR_CERT_NO_FILE, 42},      {QXNET_ERR_RETURN_DATA, 43},
        {QXNET_ERR_NOT_SUPPORTED, 44},
    };
    for (const auto& e : table)
        if (e.sdk == sdkError)
            return e.code;
    return defaultCode;
}

// Accepts only isalnum characters, '-' and '_', and rejects an empty id. A separator, '.' or '..'
// therefore never reaches the request file name.
bool CConfigLogic::IsSafeDeviceId(const std::string& id)
{
    if (id.empty())
        return false;
    for (char c : id)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
    return true;
}

// Joins the id, the localized word for Public (type 0) or Private (any other type), and the word
// for Encryption with underscores, then adds ".csr". For example, id "ab12" with type 0 gives
// "ab12_<Public>_<Encryption>.csr".
std::wstring CConfigLogic::CertRequestFileName(const std::string& deviceId, int networkType)
{
    return FromUtf8(deviceId) + L"_" + GetLangText(networkType == 0 ? L"Public" : L"Private") + L"_"
        + GetLangText(L"Encryption") + L".csr";
}

// Returns false for any non-certificate type so that RunOperation can try its next group. Every
// handler here posts its own result.
bool CConfigLogic::RunCertOperation(const Job& job)
{
    switch (m_type) {
    case SYSCONFIG_CERTREQUEST:
        ExportCertRequest(job);
        return true;
    case SYSCONFIG_CACERT:
        ImportCertFile(job, m_caCertPath, QXNET_CERT_KIND_CA, SYSCONFIG_ERROR_CA_CERT);
        return true;
    case SYSCONFIG_CRLCERT:
        ImportCRLCert(job);
        return true;
    case SYSCONFIG_USERCERT:
        ImportCertFile(job, m_userCertPath, QXNET_CERT_KIND_USER, SYSCONFIG_ERROR_USER_CERT);
        return true;
    case SYSCONFIG_ENCRYPTCERT:
        ImportEncrytionCert(job);
        return true;
    case SYSCONFIG_REMOTEENCRYPTCERT:
        ImportRemoteCert(job);
        return true;
    default:
        return false;
    }
}

// Carries an explicit error code, whereas PostConfigResult always sends 1.
void CConfigLogic::PostCertResult(const Job& job, int success, int code)
{
    PostBack("CConfigLogic::RunOperation", "&CConfigUILogic::Task_Config_Ret", &CConfigUILogic::Task_Config_Ret,
             job.info.ip, job.info.mac, success ? 1 : 0, code, job.jobIndex);
}

// Reads the device id from the "VSP_GAYS" text configuration; used for devices below certificate
// level 3.
bool CConfigLogic::ReadGBDeviceId(long handle)
{
    std::unique_ptr<char[]> text(new (std::nothrow) char[kGbConfigBufferSize]());
    std::unique_ptr<CFG_VSP_GAYS_INFO> record(new (std::nothrow) CFG_VSP_GAYS_INFO());
    if (!text || !record)
        return false;
    int error = 0;
    if (!QXNet_GetConfigByName(handle, "VSP_GAYS", -1, text.get(), kGbConfigBufferSize, &error, kCertWaitMs))
        return false;
    text[kGbConfigBufferSize - 1] = 0;
    if (!QXCfg_ParseConfig("VSP_GAYS", text.get(), record.get(), sizeof *record, &error))
        return false;
    // strnlen bounds the copy by the field, so an id that fills the field without a terminator is
    // read whole and never past it.
    m_deviceId.assign(record->szDeviceId, strnlen(record->szDeviceId, sizeof record->szDeviceId));
    return true;
}

// Reads the id of the first server in the extended record. GbArrays must be in place before the
// read, because the record's channel, alarm and audio pointers refer to its vectors.
bool CConfigLogic::ReadGBDeviceIdEx(long handle)
{
    std::unique_ptr<QXNET_GB28181_EX> record(new (std::nothrow) QXNET_GB28181_EX());
    if (!record)
        return false;
    GbArrays arrays(*record, m_channelCount);
    if (!QXNet_GetConfigByType(handle, QXNET_CFG_GB28181_EX, -1, record.get(), sizeof *record, kCertWaitMs, nullptr))
        return false;
    const char* id = record->stuServers[0].szDeviceId;
    m_deviceId.assign(id, strnlen(id, sizeof record->stuServers[0].szDeviceId));
    return true;
}

bool CConfigLogic::ReadDeviceIdForLevel(long handle)
{
    m_deviceId.clear();
    // The id is cleared first, so any failed read leaves it empty. A level of 3 or more picks the
    // extended record; a failed query (-1) picks the text one.
    return QueryCertCapability(handle) >= 3 ? ReadGBDeviceIdEx(handle) : ReadGBDeviceId(handle);
}

void CConfigLogic::ExportCertRequest(const Job& job)
{
    // The ID becomes part of a file name: one that could leave the folder fails here.
    if (!ReadDeviceIdForLevel(job.handle) || !IsSafeDeviceId(m_deviceId)) {
        PostCertResult(job, 0, SYSCONFIG_ERROR_CERT_REQUEST);
        return;
    }
    QXNET_IN_CERT_REQUEST in;
    memset(&in, 0, sizeof in);
    in.dwSize = sizeof in;
    in.nVersion = 2;
    memcpy(in.szCountry, "CN", 2);
    // The first six characters of the id go into the three parts, two at a time, and the rest
    // stays zero. For example, "AB12CD34" gives "AB", "12", "CD"; "ABC" gives "AB", "C" and an
    // empty third part.
    char* pieces[3] = {in.szIdPart1, in.szIdPart2, in.szIdPart3};
    for (size_t i = 0; i < 3; ++i)
        if (m_deviceId.size() > i * 2)
            m_deviceId.copy(pieces[i], 2, i * 2);
    // Any network type other than 0 is sent as 1, matching the Private word in the file name.
    in.nNetType = m_networkType == 0 ? 0 : 1;
    std::unique_ptr<QXNET_OUT_CERT_REQUEST> out(new (std::nothrow) QXNET_OUT_CERT_REQUEST());
    if (!out) {
        PostCertResult(job, 0, SYSCONFIG_ERROR_CERT_REQUEST);
        return;
    }
    out->dwSize = sizeof *out;
    BOOL ok = QXNet_ExportCertRequest(job.handle, &in, out.get(), kCertWaitMs);
    // The error is taken directly after the call, before a later call can replace it.
    unsigned long error = QXNet_GetLastError();
    if (!ok) {
        PostCertResult(job, 0, MapCertError(error, SYSCONFIG_ERROR_CERT_REQUEST));
        return;
    }
    // The length comes from the device: never past the record's request bytes.
    size_t length = size_t(std::max(0, std::min(out->nLength, int(sizeof out->szRequest))));
    // The id was checked above, so joining the folder and the name with '/' keeps the file inside
    // m_requestFolder.
    const std::string path = m_requestFolder + "/" + ToUtf8(CertRequestFileName(m_deviceId, m_networkType));
    const bool written = SFReplaceFile(path, out->szRequest, length);
    PostCertResult(job, written ? 1 : 0, written ? SYSCONFIG_ERROR_SUCCESS : SYSCONFIG_ERROR_CERT_REQUEST);
}

// Returns SYSCONFIG_ERROR_SUCCESS or an error code. in.pData points into bytes, which live until
// the import call returns.
int CConfigLogic::SendCertFile(long handle, const std::string& path, int kind, const std::string& user, int defaultCode)
{
    std::string bytes;
    // An unreadable or oversized file fails here without contacting the device.
    if (!ReadCertFile(path, bytes))
        return defaultCode;
    QXNET_IN_IMPORT_CERT in;
    memset(&in, 0, sizeof in);
    in.dwSize = sizeof in;
    in.nKind = kind;
    in.pData = bytes.data();
    in.nDataLen = int(bytes.size());
    // Login names hold at most 31 characters: they always fit.
    strncpy(in.szUser, user.c_str(), sizeof in.szUser - 1);
    std::unique_ptr<QXNET_OUT_IMPORT_CERT> out(new (std::nothrow) QXNET_OUT_IMPORT_CERT());
    if (!out)
        return defaultCode;
    out->dwSize = sizeof *out;
    if (QXNet_ImportCertificate(handle, &in, out.get(), kCertWaitMs))
        return SYSCONFIG_ERROR_SUCCESS;
    return MapCertError(QXNet_GetLastError(), defaultCode);
}

void CConfigLogic::ImportCertFile(const Job& job, const std::string& path, int kind, int defaultCode)
{
    // Only user certificates carry the login user name; every other kind sends an empty one.
    const std::string user = kind == QXNET_CERT_KIND_USER ? job.info.user : std::string();
    int code = SendCertFile(job.handle, path, kind, user, defaultCode);
    // Success is derived from the code, so each failure path of SendCertFile is reported as a
    // failure.
    PostCertResult(job, code == SYSCONFIG_ERROR_SUCCESS, code);
}

void CConfigLogic::ImportCRLCert(const Job& job)
{
    std::string bytes;
    if (!ReadCertFile(m_crlPath, bytes)) {
        PostCertResult(job, 0, SYSCONFIG_ERROR_CRL_CERT);
        return;
    }
    QXNET_IN_IMPORT_CRL in;
    memset(&in, 0, sizeof in);
    in.dwSize = sizeof in;
    in.nDataLen = int(bytes.size());
    in.pData = bytes.data();
    QXNET_OUT_IMPORT_CRL out;
    out.dwSize = sizeof out;
    BOOL ok = QXNet_ImportCRL(job.handle, &in, &out, kCertWaitMs);
    unsigned long error = QXNet_GetLastError();
    // The SDK result serves directly as the success flag.
    PostCertResult(job, ok, ok ? SYSCONFIG_ERROR_SUCCESS : MapCertError(error, SYSCONFIG_ERROR_CRL_CERT));
}

void CConfigLogic::ImportEncrytionCert(const Job& job)
{
    // After any failed read the id is empty, and the empty-id test below reports not found instead
    // of looking up an empty key.
    if (!ReadDeviceIdForLevel(job.handle))
        m_deviceId.clear();
    // m_certFiles maps a device id to its certificate path, so the file is chosen by the id the
    // device itself reports.
    auto it = m_certFiles.find(m_deviceId);
    if (m_deviceId.empty() || it == m_certFiles.end()) {
        PostCertResult(job, 0, SYSCONFIG_ERROR_CERT_NOT_FOUND);
        return;
    }
    ImportCertFile(job, ToUtf8(it->second), QXNET_CERT_KIND_ENCRYPTION, SYSCONFIG_ERROR_ENCRYPT_CERT);
}

void CConfigLogic::ImportRemoteCert(const Job& job)
{
    // With an empty file list, nothing is sent and success is reported.
    int success = 1;
    int code = SYSCONFIG_ERROR_SUCCESS;
    // Every file is sent; the result names the last failure.
    for (const std::wstring& file : m_remoteCertFiles) {
        int one = SendCertFile(job.handle, ToUtf8(file), QXNET_CERT_KIND_REMOTE, std::string(),
                               SYSCONFIG_ERROR_ENCRYPT_CERT);
        if (one != SYSCONFIG_ERROR_SUCCESS) {
            success = 0;
            code = one;
        }
    }
    PostCertResult(job, success, code);
}
