#include "CloudListFile.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CloudPackagePath.h"
#include "SFConfigRegistry.h"
#include "SFFileReplace.h"
#include "SFStreamConvert.h"
#include "common/LangText.h"
#include "search/DeviceListCsv.h"

using SF_SOFT_BASE::CSFStreamConvert;
using SF_SOFT_BASE::SF_CP_GBK;

namespace {

// clang-format off
const wchar_t* const kTitles[CCloudListFile::kColumns] = {
    L"Type", L"DetailType", L"DeviceName", L"IP", L"Port", L"RemoteFlag", L"HigherMac", L"DeviceID", L"Vendor",
    L"DevClass", L"Tag1", L"Tag2", L"Serial", L"Language", L"VideoStandard", L"SN", L"SWVersion", L"BuildTime",
    L"HasNewVersion", L"NewVersion", L"UpgradeFilePath", L"DownLoadStatus", L"Device Mac", L"UpgradeFileName",
    L"CheckResult", L"xml"};
// clang-format on

const char kEmptyXml[] = "<root></root>";

// Fields of a remote row; one more when its video standard is "PAL,NTSC".
const size_t kRemoteFields = 25;

std::string ToCp936(const std::wstring& text)
{
    CSFStreamConvert conv(text.c_str(), SF_CP_GBK);
    return conv.GetMultiByteString();
}

std::wstring FromCp936(const std::string& text)
{
    CSFStreamConvert conv(text.c_str(), SF_CP_GBK);
    return conv.GetWideChar() ? std::wstring(conv.GetWideChar()) : std::wstring();
}

std::wstring FromUtf8(const char* text, size_t width)
{
    return QString::fromUtf8(text, int(strnlen(text, width))).toStdWString();
}

// "," -> "%44", left to right; what was inserted is not looked at again.
std::wstring Escape(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L',')
            out += L"%44";
        else
            out += c;
    }
    return out;
}

std::wstring Unescape(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, L"%44") == 0) {
            out += L',';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A text field as written: a line end inside a value would split the row, so it is
// written as a space; escaped fields carry their commas as "%44".
std::string TextField(const char* utf8, size_t width, bool escape = true)
{
    std::wstring text = FromUtf8(utf8, width);
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n')
            c = L' ';
    return ToCp936(escape ? Escape(text) : text);
}

template <size_t N> std::string TextField(const char (&field)[N], bool escape = true)
{
    return TextField(field, N, escape);
}

// Cuts a UTF-8 text to at most limit bytes without splitting a character.
size_t Utf8Cut(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// A field read into a record text: decoded from code page 936 (and "%44" when escaped),
// cut to limit bytes of UTF-8, always terminated.
std::string FieldText(const std::string& field, bool escaped)
{
    std::wstring text = FromCp936(field);
    if (escaped)
        text = Unescape(text);
    return QString::fromStdWString(text).toUtf8().toStdString();
}

void Put(char* dst, size_t dstSize, const std::string& utf8, size_t limit)
{
    if (limit > dstSize - 1)
        limit = dstSize - 1;
    CopyFieldText(dst, dstSize, utf8.data(), Utf8Cut(utf8, limit));
}

template <size_t N> void Put(char (&dst)[N], const std::string& field, size_t limit, bool escaped = true)
{
    Put(dst, N, FieldText(field, escaped), limit);
}

// The C atoi rule without its overflow: leading blanks, a sign, digits; else 0.
int Number(const std::string& field)
{
    long v = strtol(field.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return int(v);
}

BYTE Flag(const std::string& field)
{
    return Number(field) != 0 ? 1 : 0;
}

void ParseBuildTime(const std::string& field, QXNET_BUILD_TIME& t)
{
    const QString text = QString::fromLatin1(field.c_str());
    const int sep = text.indexOf(QLatin1Char('_'));
    const QDate date = sep < 0 ? QDate() : QDate::fromString(text.left(sep), QStringLiteral("yyyy-MM-dd"));
    const QTime time = sep < 0 ? QTime() : QTime::fromString(text.mid(sep + 1), QStringLiteral("hh:mm:ss"));
    if (!date.isValid() || !time.isValid()) {
        t.nYear = t.nMonth = t.nDay = 0;
        t.nHour = t.nMinute = t.nSecond = -1;
        return;
    }
    t.nYear = date.year();
    t.nMonth = date.month();
    t.nDay = date.day();
    t.nHour = time.hour();
    t.nMinute = time.minute();
    t.nSecond = time.second();
}

// A file name read from the list later names a file in the download folder: anything
// else is taken as no package.
void KeepPlainFileName(char (&fileName)[1024], int& downLoadStatus)
{
    if (fileName[0] && !IsPlainPackageFileName(fileName)) {
        memset(fileName, 0, sizeof fileName);
        downLoadStatus = 0;
    }
}

std::string Join(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += ',';
        line += fields[i];
    }
    return line;
}

// Splits bytes into lines at CR LF, LF or a lone CR and hands each (start, length) to
// onLine, which returns false to stop. A last line without a line end counts too.
template <class OnLine> void ForEachLine(const QByteArray& bytes, OnLine onLine)
{
    const char* d = bytes.constData();
    const int n = bytes.size();
    int start = 0;
    for (int i = 0; i < n; ++i) {
        if (d[i] != '\n' && d[i] != '\r')
            continue;
        if (!onLine(d + start, i - start))
            return;
        if (d[i] == '\r' && i + 1 < n && d[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        onLine(d + start, n - start);
}

std::vector<std::string> SplitFields(const char* line, int length)
{
    std::vector<std::string> fields;
    int start = 0;
    for (int i = 0; i <= length; ++i) {
        if (i == length || line[i] == ',') {
            fields.emplace_back(line + start, size_t(i - start));
            start = i + 1;
        }
    }
    return fields;
}

} // namespace

CCloudListFile::CCloudListFile(const char* path) : m_path(path ? path : "") {}

// Never committed: the writer drops the new file and the old one stays as it was.
CCloudListFile::~CCloudListFile() = default;

bool CCloudListFile::WriteLine(const std::string& line)
{
    if (!m_pOut || !m_pOut->IsOpen())
        return false;
    const std::string bytes = line + "\r\n";
    if (!m_pOut->Write(bytes.data(), bytes.size()))
        m_bWriteFailed = true;
    return !m_bWriteFailed;
}

bool CCloudListFile::WriteListHeader()
{
    m_pOut.reset(new CSFReplaceWriter(m_path));
    m_bWriteFailed = false;
    if (!m_pOut->IsOpen()) {
        m_pOut.reset();
        return false;
    }
    std::string line;
    for (const wchar_t* title : kTitles)
        line += ToCp936(GetLangText(title)) + ",";
    return WriteLine(line);
}

bool CCloudListFile::WriteDeviceRow(const DEVICE_SEARCH_INFO* device, const CLOUDCHECK* check, int downLoadStatus,
                                    const char* upgradeFileName, bool checkResult, std::string /*user*/,
                                    std::string /*password*/, std::string xml)
{
    if (!device)
        return false;
    CLOUDCHECK none{};
    const CLOUDCHECK& c = check ? *check : none;
    const tagNET_IN_CLOUD_UPGRADER_CHECK& q = c.stuRequest;
    const QXNET_BUILD_TIME& t = q.BuildTime;

    // Printed as the unsigned 32-bit words of the original format.
    char buildTime[160];
    snprintf(buildTime, sizeof buildTime, "%lu-%02lu-%02lu_%02lu:%02lu:%02lu", (unsigned long)unsigned(t.nYear),
             (unsigned long)unsigned(t.nMonth), (unsigned long)unsigned(t.nDay), (unsigned long)unsigned(t.nHour),
             (unsigned long)unsigned(t.nMinute), (unsigned long)unsigned(t.nSecond));

    std::string fileName = upgradeFileName ? upgradeFileName : "";
    fileName.resize(Utf8Cut(fileName, 1023));
    if (xml.empty())
        xml = kEmptyXml;

    const std::vector<std::string> fields = {
        TextField(device->szDeviceType),
        TextField(device->szDetailType),
        std::string(), // the search record keeps no device name
        TextField(device->szIP, false),
        std::to_string(device->nPort),
        "0",
        std::string(),
        std::string(),
        std::to_string(q.Vendor),
        TextField(q.DevClass),
        TextField(q.Tag1),
        TextField(q.Tag2),
        TextField(q.Serial),
        TextField(q.Language),
        std::to_string(q.VideoStandard),
        TextField(device->szSerialNo),
        q.SWVersion[0] ? TextField(q.SWVersion) : TextField(device->szDevSoftVersion),
        buildTime,
        std::to_string(c.stuAnswer.HasNewVersion),
        TextField(c.stuAnswer.NewVersion),
        std::string(),
        std::to_string(downLoadStatus),
        TextField(device->szMac, false),
        TextField(fileName.c_str(), fileName.size() + 1),
        checkResult ? "1" : "0",
        TextField(xml.c_str(), xml.size() + 1),
    };
    return WriteLine(Join(fields));
}

bool CCloudListFile::WriteRemoteDeviceRow(const strudevice* d, std::string higherMac)
{
    if (!d)
        return false;
    const std::string mac = CloudMacKey(higherMac.c_str(), higherMac.size() + 1);
    // The texts come from the recorder and the service: escaped like a local row's, so a
    // "," cannot move the later columns.
    std::string video = TextField(d->VideoStandard, false);
    const std::vector<std::string> fields = {
        TextField(d->Type),
        TextField(d->DetailType),
        std::string(),
        TextField(d->IP),
        std::to_string(d->Port),
        "1",
        TextField(mac.c_str(), mac.size() + 1),
        TextField(d->DeviceID),
        std::to_string(d->Vendor),
        TextField(d->Type),
        TextField(d->DetailType),
        TextField(d->Tag2),
        "\"" + video + "\"",
        TextField(d->SN),
        TextField(d->SWVersion),
        TextField(d->SpareText),
        d->HasNewVersion ? "1" : "0",
        TextField(d->NewVersion),
        std::to_string(d->DownLoadStatus),
        TextField(d->Mac),
        d->DownLoadStatus == 3 ? TextField(d->UpgradeFileName) : std::string(),
        d->CheckResult ? "1" : "0",
        std::string(),
        std::string(),
        kEmptyXml,
    };
    return WriteLine(Join(fields));
}

bool CCloudListFile::Commit()
{
    if (!m_pOut || !m_pOut->IsOpen())
        return false;
    // The writer forces the new file to disk and puts it in place of the old one only when
    // every write and step worked.
    bool ok = !m_bWriteFailed && m_pOut->Commit();
    m_pOut.reset();
    return ok;
}

CloudListLogin CCloudListFile::SettingsLogin()
{
    const CConfigRegistry& settings = CConfigRegistry::Instance();
    return {QString::fromStdWString(settings.User).toUtf8().toStdString(),
            QString::fromStdWString(settings.LoginPassword).toUtf8().toStdString()};
}

CloudListReadStatus CCloudListFile::ReadList(CloudCheckMap& checks, RemoteDeviceMap& remotes,
                                             std::vector<DEVICE_INFO>& devices, const CloudListLogin& login)
{
    QByteArray bytes;
    switch (CDeviceListCsv::ReadBoundedFile(QString::fromUtf8(m_path.c_str()), bytes)) {
    case CSV_READ_OK:
        break;
    case CSV_READ_CANNOT_OPEN:
        return CLOUD_LIST_CANNOT_OPEN;
    default:
        return CLOUD_LIST_TOO_LARGE;
    }

    // Limits and header before any record is made.
    long lines = 0;
    int headerFields = -1;
    ForEachLine(bytes, [&](const char* line, int length) {
        if (headerFields < 0) {
            headerFields = int(SplitFields(line, length).size());
            if (length > 0 && line[length - 1] == ',')
                --headerFields; // a comma at the end adds no field
        } else {
            ++lines;
        }
        return lines <= CDeviceListCsv::kMaxRows;
    });
    if (lines > CDeviceListCsv::kMaxRows)
        return CLOUD_LIST_TOO_MANY_ROWS;
    if (headerFields != kColumns)
        return CLOUD_LIST_BAD_HEADER;

    bool header = true;
    ForEachLine(bytes, [&](const char* line, int length) {
        if (header) {
            header = false;
            return true;
        }
        const std::vector<std::string> f = SplitFields(line, length);
        if (f.size() > 5 && f[5] == "1") {
            if (f.size() < kRemoteFields)
                return true;
            // A two-name video standard was split by its comma inside the quotes.
            const std::string first = f[12].empty() ? std::string() : f[12].substr(1);
            const std::string second = f[13].empty() ? std::string() : f[13].substr(0, f[13].size() - 1);
            const size_t s = ((first == "PAL" && second == "NTSC") || (first == "NTSC" && second == "PAL")) ? 1 : 0;
            if (f.size() < kRemoteFields + s)
                return true;
            if (Flag(f[21 + s]) == 0)
                return true; // only devices whose check worked are kept
            strudevice r;
            memset(&r, 0, sizeof r); // padding too: the record is copied and compared whole
            Put(r.Type, f[0], 63);
            Put(r.DetailType, f[1], 63);
            Put(r.IP, f[3], 15);
            r.Port = Number(f[4]);
            Put(r.DeviceID, f[7], 127);
            r.Vendor = Number(f[8]);
            Put(r.Tag2, f[11], 63);
            if (s) {
                Put(r.VideoStandard, first + "," + second, 63, false);
            } else {
                std::string video = f[12];
                if (!video.empty() && video.front() == '"')
                    video.erase(0, 1);
                if (!video.empty() && video.back() == '"')
                    video.pop_back();
                Put(r.VideoStandard, video, 63, false);
            }
            std::string sn = f[13 + s];
            if (!sn.empty() && sn.front() == '\'')
                sn.erase(0, 1);
            Put(r.SN, sn, 63);
            Put(r.SWVersion, f[14 + s], 63);
            Put(r.SpareText, f[15 + s], 63);
            r.HasNewVersion = Flag(f[16 + s]);
            Put(r.NewVersion, f[17 + s], 63);
            r.DownLoadStatus = Number(f[18 + s]);
            Put(r.Mac, f[19 + s], 39);
            Put(r.UpgradeFileName, f[20 + s], 1023);
            KeepPlainFileName(r.UpgradeFileName, r.DownLoadStatus);
            r.CheckResult = 1;
            Put(r.Xml, f[24 + s], 1023);
            char recorder[40] = {};
            Put(recorder, f[6], 39);
            remotes[CloudMacKey(recorder, sizeof recorder)].push_back(r);
            return true;
        }

        if (f.size() < size_t(kColumns))
            return true;
        devices.emplace_back(); // value-initialised: zero-filled
        DEVICE_INFO& d = devices.back();
        DEVICE_SEARCH_INFO& s = d.stuSearchInfo;
        CLOUDCHECK c{};
        tagNET_IN_CLOUD_UPGRADER_CHECK& q = c.stuRequest;
        Put(s.szDeviceType, f[0], 31);
        Put(s.szDetailType, f[1], 31);
        Put(s.szIP, f[3], 63, false);
        s.nPort = Number(f[4]);
        q.Vendor = Number(f[8]);
        Put(q.DevClass, f[9], 63);
        Put(q.Tag1, f[10], 255);
        Put(q.Tag2, f[11], 255);
        Put(q.Serial, f[12], 255);
        Put(q.Language, f[13], 127);
        q.VideoStandard = Number(f[14]);
        Put(q.SN, f[15], 63);
        Put(s.szSerialNo, f[15], 47);
        Put(q.SWVersion, f[16], 63);
        Put(s.szDevSoftVersion, f[16], 63);
        ParseBuildTime(f[17], q.BuildTime);
        d.byCloudHasNewVersion = Flag(f[18]);
        c.stuAnswer.HasNewVersion = d.byCloudHasNewVersion;
        Put(d.szCloudNewestVersion, f[19], 63);
        Put(c.stuAnswer.NewVersion, f[19], 63);
        d.nCloudUpgradeState = Number(f[21]);
        Put(s.szMac, f[22], 39, false);
        Put(d.szCloudPackageFile, f[23], 1023);
        KeepPlainFileName(d.szCloudPackageFile, d.nCloudUpgradeState);
        if (d.nCloudUpgradeState == 0) // no package here: nothing to offer
            d.byCloudHasNewVersion = c.stuAnswer.HasNewVersion = 0;
        d.byCloudCheckOk = Flag(f[24]);
        Put(d.szCloudText, f[25], 1023);
        Put(d.szUserName, sizeof d.szUserName, login.user, 31);
        Put(d.szPassword, sizeof d.szPassword, login.password, 63);
        checks[CloudMacKey(s.szMac, sizeof s.szMac)] = c;
        return true;
    });
    return CLOUD_LIST_READ_OK;
}
