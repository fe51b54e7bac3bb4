#include "CloudListFile.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// A field of a line as it stands in the file (it may hold a NUL: the decoder stops there).
struct Field {
    const char* p = nullptr;
    size_t n = 0;
    bool Is(const char* text) const { return n == strlen(text) && memcmp(p, text, n) == 0; }
    // The part a C string function sees: up to the first NUL.
    size_t Text() const
    {
        const void* nul = memchr(p, 0, n);
        return nul ? size_t(static_cast<const char*>(nul) - p) : n;
    }
};

// The C atoi rule without its overflow: leading blanks, a sign, digits; else 0.
int Number(const Field& f)
{
    const size_t n = f.Text();
    size_t i = 0;
    while (i < n && (f.p[i] == ' ' || (f.p[i] >= '\t' && f.p[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < n && (f.p[i] == '+' || f.p[i] == '-'))
        negative = f.p[i++] == '-';
    constexpr long long kBeyond = static_cast<long long>(INT_MAX) + 1;
    long long v = 0;
    for (; i < n && f.p[i] >= '0' && f.p[i] <= '9'; ++i)
        v = std::min(kBeyond, v * 10 + (f.p[i] - '0'));
    if (negative)
        v = -v;
    return int(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v)));
}

BYTE Flag(const Field& f)
{
    return Number(f) != 0 ? 1 : 0;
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

// "yyyy-MM-dd_hh:mm:ss" as the writer puts it is read at once; any other text goes through
// Qt's parser, which decides as before.
void ParseBuildTime(const Field& f, QXNET_BUILD_TIME& t)
{
    const size_t n = f.Text();
    static const char kShape[] = "0000-00-00_00:00:00";
    bool usual = n == sizeof kShape - 1;
    for (size_t i = 0; usual && i < n; ++i)
        usual = kShape[i] == '0' ? f.p[i] >= '0' && f.p[i] <= '9' : f.p[i] == kShape[i];
    if (!usual) {
        ParseBuildTime(std::string(f.p, n), t);
        return;
    }
    auto at = [&f](int i, int digits) {
        int v = 0;
        for (int k = 0; k < digits; ++k)
            v = v * 10 + (f.p[i + k] - '0');
        return v;
    };
    const int year = at(0, 4), month = at(5, 2), day = at(8, 2), hour = at(11, 2), minute = at(14, 2),
              second = at(17, 2);
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second)) {
        t.nYear = t.nMonth = t.nDay = 0;
        t.nHour = t.nMinute = t.nSecond = -1;
        return;
    }
    t.nYear = year;
    t.nMonth = month;
    t.nDay = day;
    t.nHour = hour;
    t.nMinute = minute;
    t.nSecond = second;
}

// A field's text as the reader keeps it: decoded from code page 936 (ASCII, nearly every
// field, stands as it is), "%44" read as "," in an escaped field, cut to limit bytes of
// UTF-8; appended to out.
void AppendText(std::string& out, const Field& f, bool escaped, size_t limit)
{
    const size_t n = f.Text();
    bool ascii = true;
    for (size_t i = 0; ascii && i < n; ++i)
        ascii = static_cast<unsigned char>(f.p[i]) < 0x80;
    if (!ascii) {
        const std::string text = FieldText(std::string(f.p, n), escaped);
        out.append(text, 0, Utf8Cut(text, limit));
        return;
    }
    const size_t start = out.size();
    for (size_t i = 0; i < n && out.size() - start < limit; ++i) {
        if (escaped && n - i >= 3 && f.p[i] == '%' && f.p[i + 1] == '4' && f.p[i + 2] == '4') {
            out += ',';
            i += 2;
        } else {
            out += f.p[i];
        }
    }
}

template <int N> void Take(CloudListTexts<N>& t, int i, const Field& f, size_t limit, bool escaped = true)
{
    AppendText(t.texts, f, escaped, limit);
    t.ends[i] = uint32_t(t.texts.size());
}

// A package name read from the list later names a file in the download folder: anything
// else is taken as no package.
template <int N> void KeepPlainFileName(CloudListTexts<N>& t, int i, int& downLoadStatus)
{
    const std::string name = t.Text(i);
    if (!name.empty() && !IsPlainPackageFileName(name)) {
        t.ends[i] = i > 0 ? t.ends[i - 1] : 0;
        t.texts.resize(t.ends[i]);
        downLoadStatus = 0;
    }
}

// A record text from a row's text (already within its field, but for a narrower copy).
template <size_t N> void SetText(char (&field)[N], const std::string& text)
{
    CopyFieldText(field, N, text.data(), Utf8Cut(text, N - 1));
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

// The fields of a line, split at every ",".
void SplitFields(const char* line, int length, std::vector<Field>& fields)
{
    fields.clear();
    int start = 0;
    for (int i = 0; i <= length; ++i) {
        if (i == length || line[i] == ',') {
            fields.push_back({line + start, size_t(i - start)});
            start = i + 1;
        }
    }
}

void ReadRemoteRow(const std::vector<Field>& f, CloudListRows& rows)
{
    if (f.size() < kRemoteFields)
        return;
    // A two-name video standard was split by its comma inside the quotes.
    const Field first = f[12].n ? Field{f[12].p + 1, f[12].n - 1} : Field{};
    const Field second = f[13].n ? Field{f[13].p, f[13].n - 1} : Field{};
    const size_t s = ((first.Is("PAL") && second.Is("NTSC")) || (first.Is("NTSC") && second.Is("PAL"))) ? 1 : 0;
    if (f.size() < kRemoteFields + s)
        return;
    if (Flag(f[21 + s]) == 0)
        return; // only devices whose check worked are kept
    using R = CloudListRemote;
    rows.remotes.emplace_back();
    R& r = rows.remotes.back();
    Take(r.t, R::RECORDER_MAC, f[6], 39);
    Take(r.t, R::TYPE, f[0], 63);
    Take(r.t, R::DETAIL_TYPE, f[1], 63);
    Take(r.t, R::IP, f[3], 15);
    r.port = Number(f[4]);
    Take(r.t, R::DEVICE_ID, f[7], 127);
    r.vendor = Number(f[8]);
    Take(r.t, R::TAG2, f[11], 63);
    if (s) {
        const std::string both = std::string(first.p, first.n) + "," + std::string(second.p, second.n);
        Take(r.t, R::VIDEO_STANDARD, Field{both.data(), both.size()}, 63, false);
    } else {
        Field video = f[12];
        if (video.n && video.p[0] == '"')
            ++video.p, --video.n;
        if (video.n && video.p[video.n - 1] == '"')
            --video.n;
        Take(r.t, R::VIDEO_STANDARD, video, 63, false);
    }
    Field sn = f[13 + s];
    if (sn.n && sn.p[0] == '\'')
        ++sn.p, --sn.n;
    Take(r.t, R::SN, sn, 63);
    Take(r.t, R::SW_VERSION, f[14 + s], 63);
    Take(r.t, R::SPARE_TEXT, f[15 + s], 63);
    r.hasNewVersion = Flag(f[16 + s]);
    Take(r.t, R::NEW_VERSION, f[17 + s], 63);
    r.downloadStatus = Number(f[18 + s]);
    Take(r.t, R::MAC, f[19 + s], 39);
    Take(r.t, R::PACKAGE, f[20 + s], 1023);
    KeepPlainFileName(r.t, R::PACKAGE, r.downloadStatus);
    Take(r.t, R::XML, f[24 + s], 1023);
}

void ReadDeviceRow(const std::vector<Field>& f, CloudListRows& rows)
{
    using D = CloudListDevice;
    rows.devices.emplace_back();
    D& d = rows.devices.back();
    Take(d.t, D::TYPE, f[0], 31);
    Take(d.t, D::DETAIL_TYPE, f[1], 31);
    Take(d.t, D::IP, f[3], 63, false);
    d.port = Number(f[4]);
    d.vendor = Number(f[8]);
    Take(d.t, D::DEV_CLASS, f[9], 63);
    Take(d.t, D::TAG1, f[10], 255);
    Take(d.t, D::TAG2, f[11], 255);
    Take(d.t, D::SERIAL, f[12], 255);
    Take(d.t, D::LANGUAGE, f[13], 127);
    d.videoStandard = Number(f[14]);
    Take(d.t, D::SN, f[15], 63);
    Take(d.t, D::SW_VERSION, f[16], 63);
    ParseBuildTime(f[17], d.buildTime);
    d.hasNewVersion = Flag(f[18]);
    Take(d.t, D::NEW_VERSION, f[19], 63);
    d.downloadStatus = Number(f[21]);
    Take(d.t, D::MAC, f[22], 39, false);
    Take(d.t, D::PACKAGE, f[23], 1023);
    KeepPlainFileName(d.t, D::PACKAGE, d.downloadStatus);
    d.checkOk = Flag(f[24]);
    Take(d.t, D::XML, f[25], 1023);
}

} // namespace

CCloudListFile::CCloudListFile(const char* path) : m_path(path ? path : "") {}

// Never committed: the staged file goes with its folder and the old one stays as it was.
CCloudListFile::~CCloudListFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CCloudListFile::Fail(int err)
{
    m_bFailed = true;
    if (m_errno == 0)
        m_errno = err;
    return false;
}

bool CCloudListFile::WriteLine(const std::string& line)
{
    if (m_fd < 0 || m_bFailed)
        return false;
    // Unbuffered: a full disk is seen at the row that meets it, and Finish and Commit then fail.
    const std::string bytes = line + "\r\n";
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(n < 0 ? errno : EIO);
        data += n;
        left -= size_t(n);
    }
    return true;
}

bool CCloudListFile::WriteListHeader()
{
    if (m_pStage || m_bFailed)
        return false;
    m_pStage = std::make_unique<CSFStagedFile>(m_path);
    if (!m_pStage->IsOpen()) {
        const int err = m_pStage->Errno();
        m_pStage.reset();
        return Fail(err);
    }
    m_staged = m_pStage->StagedPath();
    m_fd = ::open(m_staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        const int err = errno;
        m_pStage.reset();
        return Fail(err);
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

bool CCloudListFile::Finish()
{
    if (m_fd < 0 || m_bFailed)
        return false;
    const int fd = m_fd;
    m_fd = -1;
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return Fail(err);
    }
    if (::close(fd) != 0)
        return Fail(errno);
    m_bFinished = true;
    return true;
}

bool CCloudListFile::Commit()
{
    // The staged file puts the new one in place only when it is a whole plain file and
    // every step worked.
    const bool ok = m_pStage && (m_bFinished || Finish()) && m_pStage->Commit();
    if (!ok && m_pStage && m_errno == 0)
        m_errno = m_pStage->Errno();
    m_pStage.reset();
    return ok;
}

int CCloudListFile::Errno() const
{
    return m_errno != 0 || !m_pStage ? m_errno : m_pStage->Errno();
}

CloudListLogin CCloudListFile::SettingsLogin()
{
    const CConfigRegistry& settings = CConfigRegistry::Instance();
    return {QString::fromStdWString(settings.User).toUtf8().toStdString(),
            QString::fromStdWString(settings.LoginPassword).toUtf8().toStdString()};
}

std::string CloudListDevice::Key() const
{
    const std::string mac = t.Text(MAC);
    return CloudMacKey(mac.data(), mac.size());
}

void CloudListDevice::ToDevice(DEVICE_INFO& d, const CloudListLogin& login) const
{
    memset(&d, 0, sizeof d);
    DEVICE_SEARCH_INFO& s = d.stuSearchInfo;
    SetText(s.szDeviceType, t.Text(TYPE));
    SetText(s.szDetailType, t.Text(DETAIL_TYPE));
    SetText(s.szIP, t.Text(IP));
    s.nPort = port;
    SetText(s.szSerialNo, t.Text(SN));
    SetText(s.szDevSoftVersion, t.Text(SW_VERSION));
    SetText(s.szMac, t.Text(MAC));
    d.byCloudHasNewVersion = hasNewVersion;
    SetText(d.szCloudNewestVersion, t.Text(NEW_VERSION));
    d.nCloudUpgradeState = downloadStatus;
    SetText(d.szCloudPackageFile, t.Text(PACKAGE));
    d.byCloudCheckOk = checkOk;
    SetText(d.szCloudText, t.Text(XML));
    Put(d.szUserName, sizeof d.szUserName, login.user, 31);
    Put(d.szPassword, sizeof d.szPassword, login.password, 63);
}

void CloudListDevice::ToCheck(CLOUDCHECK& c) const
{
    memset(&c, 0, sizeof c);
    tagNET_IN_CLOUD_UPGRADER_CHECK& q = c.stuRequest;
    q.Vendor = vendor;
    SetText(q.DevClass, t.Text(DEV_CLASS));
    SetText(q.Tag1, t.Text(TAG1));
    SetText(q.Tag2, t.Text(TAG2));
    SetText(q.Serial, t.Text(SERIAL));
    SetText(q.Language, t.Text(LANGUAGE));
    q.VideoStandard = videoStandard;
    SetText(q.SN, t.Text(SN));
    SetText(q.SWVersion, t.Text(SW_VERSION));
    q.BuildTime = buildTime;
    c.stuAnswer.HasNewVersion = hasNewVersion;
    SetText(c.stuAnswer.NewVersion, t.Text(NEW_VERSION));
}

std::string CloudListRemote::Key() const
{
    const std::string mac = t.Text(RECORDER_MAC);
    return CloudMacKey(mac.data(), mac.size());
}

void CloudListRemote::ToRemote(strudevice& r) const
{
    memset(&r, 0, sizeof r); // padding too: the record is copied and compared whole
    SetText(r.Type, t.Text(TYPE));
    SetText(r.DetailType, t.Text(DETAIL_TYPE));
    SetText(r.IP, t.Text(IP));
    r.Port = port;
    SetText(r.DeviceID, t.Text(DEVICE_ID));
    r.Vendor = vendor;
    SetText(r.Tag2, t.Text(TAG2));
    SetText(r.VideoStandard, t.Text(VIDEO_STANDARD));
    SetText(r.SN, t.Text(SN));
    SetText(r.SWVersion, t.Text(SW_VERSION));
    SetText(r.SpareText, t.Text(SPARE_TEXT));
    r.HasNewVersion = hasNewVersion;
    SetText(r.NewVersion, t.Text(NEW_VERSION));
    r.DownLoadStatus = downloadStatus;
    SetText(r.Mac, t.Text(MAC));
    SetText(r.UpgradeFileName, t.Text(PACKAGE));
    r.CheckResult = 1;
    SetText(r.Xml, t.Text(XML));
}

CloudListReadStatus CCloudListFile::ReadRows(CloudListRows& rows)
{
    rows.Clear();
    QByteArray bytes;
    switch (CDeviceListCsv::ReadBoundedFile(QString::fromUtf8(m_path.c_str()), bytes)) {
    case CSV_READ_OK:
        break;
    case CSV_READ_CANNOT_OPEN:
        return CLOUD_LIST_CANNOT_OPEN;
    default:
        return CLOUD_LIST_TOO_LARGE;
    }

    // One pass: the header, then the rows while the limits hold (a refused file keeps none).
    long lines = 0;
    int headerFields = -1;
    std::vector<Field> f;
    ForEachLine(bytes, [&](const char* line, int length) {
        if (headerFields < 0) {
            headerFields = int(std::count(line, line + length, ',')) + 1;
            if (length > 0 && line[length - 1] == ',')
                --headerFields; // a comma at the end adds no field
            return true;
        }
        if (++lines > CDeviceListCsv::kMaxRows)
            return false;
        if (headerFields != kColumns)
            return true; // only counted: too many rows is told first
        SplitFields(line, length, f);
        if (f.size() > 5 && f[5].Is("1"))
            ReadRemoteRow(f, rows);
        else if (f.size() >= size_t(kColumns))
            ReadDeviceRow(f, rows);
        return true;
    });
    if (lines > CDeviceListCsv::kMaxRows) {
        rows.Clear();
        return CLOUD_LIST_TOO_MANY_ROWS;
    }
    if (headerFields != kColumns) {
        rows.Clear();
        return CLOUD_LIST_BAD_HEADER;
    }
    return CLOUD_LIST_READ_OK;
}

CloudListReadStatus CCloudListFile::ReadList(CloudCheckMap& checks, RemoteDeviceMap& remotes,
                                             std::vector<DEVICE_INFO>& devices, const CloudListLogin& login)
{
    CloudListRows rows;
    const CloudListReadStatus status = ReadRows(rows);
    if (status != CLOUD_LIST_READ_OK)
        return status;
    CLOUDCHECK check;
    for (const CloudListDevice& row : rows.devices) {
        devices.emplace_back();
        row.ToDevice(devices.back(), login);
        row.ToCheck(check);
        checks[row.Key()] = check;
    }
    strudevice remote;
    for (const CloudListRemote& row : rows.remotes) {
        row.ToRemote(remote);
        remotes[row.Key()].push_back(remote);
    }
    return status;
}
