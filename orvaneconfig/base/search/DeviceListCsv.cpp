#include "DeviceListCsv.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextCodec>

#include "SFFileReplace.h"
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

// Characters that make a spreadsheet take a cell as a formula.
bool StartsFormula(QChar c)
{
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
           c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

// True when the text, after any apostrophes it starts with, begins like a formula: such a
// text is written with one more apostrophe in front, and that one is taken off on reading,
// so that every text comes back as it was written.
bool NeedsGuard(const QString& text)
{
    int k = 0;
    while (k < text.size() && text[k] == QLatin1Char('\''))
        ++k;
    return k < text.size() && StartsFormula(text[k]);
}

QString Guarded(const QString& text)
{
    return NeedsGuard(text) ? QLatin1Char('\'') + text : text;
}

QString Unguarded(const QString& field)
{
    return field.startsWith(QLatin1Char('\'')) && NeedsGuard(field.mid(1)) ? field.mid(1) : field;
}

// A text field of a record as written: local code page, guarded against formulas.
QByteArray TextField(const char* text, size_t width)
{
    return Local(Guarded(QString::fromUtf8(text, int(strnlen(text, width)))));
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

// Splits the text into rows of fields and hands each row to onRow (fields, field count),
// which returns false to stop. Outside quotes a row ends at "\n", "\r\n" or a lone "\r"
// and a field at ","; a field that starts with a quote runs to the next lone quote,
// doubled quotes standing for one. A quote that is never closed cannot come from our
// writer: the file is then a plain one, read again from that quote on with quotes taken
// as text, so its later rows are not swallowed. With countOnly the fields are not built.
template <class OnRow> void ParseRows(const QString& text, bool countOnly, OnRow onRow)
{
    const QChar* d = text.constData();
    const int n = text.size();
    QStringList row;
    QString field;
    int fields = 0, quoteAt = -1, runStart = -1;
    bool quoted = false, fieldStart = true, plainOnly = false;
    auto flushRun = [&](int end) {
        if (runStart >= 0 && !countOnly)
            field.append(d + runStart, end - runStart);
        runStart = -1;
    };
    auto endField = [&] {
        ++fields;
        if (!countOnly)
            row << field;
        field.clear();
        fieldStart = true;
    };
    auto endRow = [&] {
        endField();
        bool more = onRow(row, fields);
        row.clear();
        fields = 0;
        return more;
    };
    for (int i = 0; i < n; ++i) {
        const QChar c = d[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && d[i + 1] == QLatin1Char('"')) {
                    if (!countOnly)
                        field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else if (!countOnly) {
                field += c;
            }
        } else if (c == QLatin1Char('"') && fieldStart && !plainOnly) {
            quoted = true;
            quoteAt = i;
            fieldStart = false;
        } else if (c == QLatin1Char(',')) {
            flushRun(i);
            endField();
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            flushRun(i);
            if (c == QLatin1Char('\r') && i + 1 < n && d[i + 1] == QLatin1Char('\n'))
                ++i;
            if (!endRow())
                return;
        } else {
            if (runStart < 0)
                runStart = i;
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
    flushRun(n);
    endRow(); // the part after the last line end (empty for a file that ends with one)
}

void CopyField(char* dst, const QString& field, size_t limit)
{
    QByteArray utf8 = Unguarded(field).toUtf8();
    strncpy(dst, utf8.constData(), limit); // the record is zeroed: a field of limit bytes stays terminated
}

// A service port: decimal digits (spaces around allowed) giving 1 to 65535.
bool ParsePort(const QString& field, int& port)
{
    const QString digits = field.trimmed();
    if (digits.isEmpty())
        return false;
    long value = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
        if (value > 65535)
            return false;
    }
    if (value < 1)
        return false;
    port = int(value);
    return true;
}

} // namespace

DeviceListRow DeviceListRow::From(const DEVICE_SEARCH_INFO& r)
{
    auto text = [](const char* field, size_t width) { return std::string(field, strnlen(field, width)); };
    DeviceListRow row;
    row.type = text(r.szDeviceType, sizeof r.szDeviceType);
    row.model = text(r.szDetailType, sizeof r.szDetailType);
    row.ip = text(r.szIP, sizeof r.szIP);
    row.mac = text(r.szMac, sizeof r.szMac);
    row.serial = text(r.szSerialNo, sizeof r.szSerialNo);
    row.version = text(r.szDevSoftVersion, sizeof r.szDevSoftVersion);
    row.mask = text(r.szSubmask, sizeof r.szSubmask);
    row.gateway = text(r.szGateway, sizeof r.szGateway);
    row.port = r.nPort;
    row.initStatus = r.byInitStatus;
    return row;
}

void DeviceListRow::To(DEVICE_SEARCH_INFO& r) const
{
    auto put = [](char* field, size_t width, const std::string& text) {
        CopyFieldText(field, width, text.c_str(), text.size());
    };
    put(r.szDeviceType, sizeof r.szDeviceType, type);
    put(r.szDetailType, sizeof r.szDetailType, model);
    put(r.szIP, sizeof r.szIP, ip);
    put(r.szMac, sizeof r.szMac, mac);
    put(r.szSerialNo, sizeof r.szSerialNo, serial);
    put(r.szDevSoftVersion, sizeof r.szDevSoftVersion, version);
    put(r.szSubmask, sizeof r.szSubmask, mask);
    put(r.szGateway, sizeof r.szGateway, gateway);
    r.nPort = port;
    r.byInitStatus = initStatus;
}

CDeviceListCsv::CDeviceListCsv(const char* path) : m_path(QString::fromUtf8(path ? path : "")) {}

// Never committed: the writer drops the new file and the old one stays as it was.
CDeviceListCsv::~CDeviceListCsv() = default;

bool CDeviceListCsv::WriteRow(const std::vector<QByteArray>& fields)
{
    QByteArray line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += ',';
        line += Quoted(fields[i]);
    }
    line += "\r\n";
    // False from the first failed write on, and the commit then fails too.
    return m_pOut->Write(line.constData(), size_t(line.size()));
}

bool CDeviceListCsv::WriteDeviceListHeader()
{
    m_pOut.reset(new CSFReplaceWriter(QFile::encodeName(m_path).toStdString()));
    if (!m_pOut->IsOpen()) {
        m_pOut.reset();
        return false;
    }
    std::vector<QByteArray> fields;
    for (const wchar_t* key : kHeaderKeys)
        fields.push_back(Local(Lang(key)));
    return WriteRow(fields);
}

bool CDeviceListCsv::WriteDeviceRow(DEVICE_SEARCH_INFO* r)
{
    if (!r || !m_pOut || !m_pOut->IsOpen())
        return false;
    r->szDetailType[sizeof r->szDetailType - 1] = '\0';
    if (char* cr = strchr(r->szDetailType, '\r'))
        *cr = '\0';
    std::vector<QByteArray> fields = {
        TextField(r->szDeviceType, sizeof r->szDeviceType),
        TextField(r->szDetailType, sizeof r->szDetailType),
        TextField(r->szIP, sizeof r->szIP),
        QByteArray::number(r->nPort),
        TextField(r->szMac, sizeof r->szMac),
        TextField(r->szSerialNo, sizeof r->szSerialNo),
        TextField(r->szDevSoftVersion, sizeof r->szDevSoftVersion),
        TextField(r->szSubmask, sizeof r->szSubmask),
        TextField(r->szGateway, sizeof r->szGateway),
        Local(Lang(IsDevUninit(r->byInitStatus) ? L"Not initialized" : L"Initialized")),
    };
    return WriteRow(fields);
}

bool CDeviceListCsv::Commit()
{
    if (!m_pOut || !m_pOut->IsOpen())
        return false;
    // The writer forces the new file to disk and puts it in place of the old one only when
    // every write and step worked.
    bool ok = m_pOut->Commit();
    m_pOut.reset();
    return ok;
}

CsvReadStatus CDeviceListCsv::ReadBoundedFile(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return CSV_READ_CANNOT_OPEN;
    if (file.size() > kMaxFileBytes)
        return CSV_READ_TOO_LARGE;
    // Read in pieces up to one past the limit: files without a size (pipes) are bounded
    // too, and no buffer of the limit's size is taken for a small file.
    bytes.clear();
    char piece[65536];
    qint64 n = 0;
    while (bytes.size() <= kMaxFileBytes && (n = file.read(piece, sizeof piece)) > 0)
        bytes.append(piece, int(n));
    if (n < 0)
        return CSV_READ_CANNOT_OPEN;
    if (bytes.size() > kMaxFileBytes)
        return CSV_READ_TOO_LARGE;
    return CSV_READ_OK;
}

CsvReadStatus CDeviceListCsv::ReadDeviceRows(const std::function<void(const DEVICE_SEARCH_INFO&)>& onRow)
{
    QByteArray bytes;
    if ((m_readStatus = ReadBoundedFile(m_path, bytes)) != CSV_READ_OK)
        return m_readStatus;
    // The local code page, unless the file starts with a Unicode byte-order mark.
    const QString text = QTextCodec::codecForUtfText(bytes, QTextCodec::codecForLocale())->toUnicode(bytes);

    int rows = -1; // the header is not counted
    ParseRows(text, true, [&rows](const QStringList&, int fields) {
        if (rows < 0)
            rows = 0;
        else if (fields >= 10)
            ++rows;
        return rows <= kMaxRows;
    });
    if (rows > kMaxRows)
        return m_readStatus = CSV_READ_TOO_MANY_ROWS;

    // A file carries the status texts of the language that wrote it: those of every
    // language are recognised.
    QStringList initialized, notInitialized;
    for (const std::wstring& t : GetLangTextsOfAllLanguages(L"Initialized"))
        initialized << QString::fromStdWString(t);
    for (const std::wstring& t : GetLangTextsOfAllLanguages(L"Not initialized"))
        notInitialized << QString::fromStdWString(t);
    // The German state's earlier name, in lists exported before it had one name everywhere.
    notInitialized << QStringLiteral("Uninitialisiert");
    bool header = true;
    ParseRows(text, false, [&](const QStringList& f, int) {
        if (header) { // whatever it says
            header = false;
            return true;
        }
        int port = 0;
        if (f.size() < 10 || !ParsePort(f[3], port))
            return true;
        DEVICE_SEARCH_INFO r;
        memset(&r, 0, sizeof r);
        CopyField(r.szDeviceType, f[0], 31);
        CopyField(r.szDetailType, f[1], 31);
        CopyField(r.szIP, f[2], 15);
        r.nPort = port;
        CopyField(r.szMac, f[4], 39);
        CopyField(r.szSerialNo, f[5], 47);
        CopyField(r.szDevSoftVersion, f[6], 127);
        CopyField(r.szSubmask, f[7], 63);
        CopyField(r.szGateway, f[8], 63);
        r.byInitStatus = initialized.contains(f[9]) ? 2 : notInitialized.contains(f[9]) ? 1 : 255;
        onRow(r);
        return true;
    });
    return m_readStatus = CSV_READ_OK;
}

bool CDeviceListCsv::ReadDeviceList(std::vector<DEVICE_INFO>& out)
{
    CsvReadStatus status = ReadDeviceRows([&out](const DEVICE_SEARCH_INFO& r) {
        out.emplace_back(); // value-initialised: zero-filled
        out.back().stuSearchInfo = r;
    });
    return status == CSV_READ_OK;
}
