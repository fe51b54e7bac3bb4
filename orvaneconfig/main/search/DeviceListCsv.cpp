#include "DeviceListCsv.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdlib>

#include "common/DevTypeHelper.h"
#include "common/LangText.h"

namespace {

const wchar_t* const kHeaderKeys[10] = {L"Type",    L"Model",       L"IP",      L"Port",          L"MAC",
                                        L"Serial No.", L"Version", L"Subnet Mask", L"Gateway", L"Initial Status"};

QString Lang(const wchar_t* key)
{
    return QString::fromWCharArray(GetLangText(key));
}

QByteArray Local(const QString& s)
{
    return s.toLocal8Bit();
}

QByteArray LocalFromUtf8(const char* text, size_t width)
{
    return Local(QString::fromUtf8(text, int(strnlen(text, width))));
}

// A field as written: quoted (quotes doubled) when it holds a separator, a quote or a
// line end, so the row keeps its ten fields.
QByteArray Quoted(const QByteArray& field)
{
    if (field.indexOf(',') < 0 && field.indexOf('"') < 0 && field.indexOf('\n') < 0 && field.indexOf('\r') < 0)
        return field;
    QByteArray out = "\"";
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Splits the text into rows of fields. Outside quotes a row ends at "\n" (a "\r" before
// it is dropped) and a field at ","; a field that starts with a quote runs to the next
// lone quote, doubled quotes standing for one. Text without quotes splits exactly as
// splitting at "\n" and then at "," does. A quote that is never closed cannot come from
// our writer: the file is then a plain one, read again from that quote on with quotes
// taken as text, so its later rows are not swallowed.
std::vector<QStringList> ParseRows(const QString& text)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false, fieldStart = true, plainOnly = false;
    int quoteAt = -1;
    const int n = text.size();
    auto endRow = [&] {
        if (!quoted && field.endsWith(QLatin1Char('\r')))
            field.chop(1);
        row << field;
        rows.push_back(row);
        row.clear();
        field.clear();
        fieldStart = true;
    };
    for (int i = 0; i < n; ++i) {
        QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"') && fieldStart && !plainOnly) {
            quoted = true;
            quoteAt = i;
            fieldStart = false;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
            fieldStart = true;
        } else if (c == QLatin1Char('\n')) {
            endRow();
        } else {
            field += c;
            fieldStart = false;
        }
        if (quoted && i >= n - 1) {
            // Unclosed: no row ended while quoted, so only this field is read again.
            plainOnly = true;
            quoted = false;
            field = QStringLiteral("\"");
            i = quoteAt;
        }
    }
    endRow(); // the part after the last line end (empty for a file that ends with one)
    return rows;
}

void CopyField(char* dst, const QString& field, size_t limit)
{
    QByteArray utf8 = field.toUtf8();
    strncpy(dst, utf8.constData(), limit); // the record is zeroed: a field of limit bytes stays terminated
}

} // namespace

CDeviceListCsv::CDeviceListCsv(const char* path) : m_pFile(new QFile(QString::fromUtf8(path ? path : ""))) {}

CDeviceListCsv::~CDeviceListCsv()
{
    m_pFile->close();
    delete m_pFile;
}

bool CDeviceListCsv::WriteRow(const std::vector<QByteArray>& fields)
{
    QByteArray line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += ',';
        line += Quoted(fields[i]);
    }
    line += "\r\n";
    return m_pFile->write(line) == line.size();
}

bool CDeviceListCsv::WriteDeviceListHeader()
{
    m_pFile->close();
    if (m_pFile->exists())
        QFile::remove(m_pFile->fileName());
    if (!m_pFile->open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    std::vector<QByteArray> fields;
    for (const wchar_t* key : kHeaderKeys)
        fields.push_back(Local(Lang(key)));
    return WriteRow(fields);
}

bool CDeviceListCsv::WriteDeviceRow(DEVICE_SEARCH_INFO* r)
{
    if (!r || !m_pFile->isOpen())
        return false;
    r->szDetailType[sizeof r->szDetailType - 1] = '\0';
    if (char* cr = strchr(r->szDetailType, '\r'))
        *cr = '\0';
    std::vector<QByteArray> fields = {
        LocalFromUtf8(r->szDeviceType, sizeof r->szDeviceType),
        LocalFromUtf8(r->szDetailType, sizeof r->szDetailType),
        LocalFromUtf8(r->szIP, sizeof r->szIP),
        QByteArray::number(r->nPort),
        LocalFromUtf8(r->szMac, sizeof r->szMac),
        LocalFromUtf8(r->szSerialNo, sizeof r->szSerialNo),
        LocalFromUtf8(r->szDevSoftVersion, sizeof r->szDevSoftVersion),
        LocalFromUtf8(r->szSubmask, sizeof r->szSubmask),
        LocalFromUtf8(r->szGateway, sizeof r->szGateway),
        Local(Lang(IsDevUninit(r->byInitStatus) ? L"Not initialized" : L"Initialized")),
    };
    return WriteRow(fields);
}

bool CDeviceListCsv::ReadDeviceList(std::vector<DEVICE_INFO>& out)
{
    m_pFile->close();
    if (!m_pFile->open(QIODevice::ReadOnly))
        return false;
    QTextStream stream(m_pFile); // the local code page
    const QString text = stream.readAll();
    m_pFile->close();
    const QString initialized = Lang(L"Initialized"), notInitialized = Lang(L"Not initialized");
    std::vector<QStringList> rows = ParseRows(text);
    for (size_t i = 1; i < rows.size(); ++i) { // row 0 is the header, whatever it says
        const QStringList& f = rows[i];
        if (f.size() < 10)
            continue;
        out.emplace_back(); // value-initialised: zero-filled
        DEVICE_SEARCH_INFO& r = out.back().stuSearchInfo;
        CopyField(r.szDeviceType, f[0], 31);
        CopyField(r.szDetailType, f[1], 31);
        CopyField(r.szIP, f[2], 15);
        r.nPort = atoi(f[3].toUtf8().constData());
        CopyField(r.szMac, f[4], 39);
        CopyField(r.szSerialNo, f[5], 47);
        CopyField(r.szDevSoftVersion, f[6], 127);
        CopyField(r.szSubmask, f[7], 63);
        CopyField(r.szGateway, f[8], 63);
        r.byInitStatus = f[9] == initialized ? 2 : f[9] == notInitialized ? 1 : 255;
    }
    return true;
}
