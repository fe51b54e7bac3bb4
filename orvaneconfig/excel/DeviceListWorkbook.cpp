// The upgrade device list: row 1 the ten translated headers, then one device per row
// (class, model, IP, port, MAC, serial, version, mask, gateway, initial status).
#include <QString>

#include <cstring>

#include "SaveToExcel.h"
#include "common/DevTypeHelper.h"
#include "common/LangText.h"

namespace {

// Language lookup keys of columns A to J, in the same order as the cells that WriteDeviceRow
// fills.
const wchar_t* const kHeaders[10] = {L"Type", L"Model", L"IP", L"Port", L"MAC",
                                     L"Serial No.", L"Version", L"Subnet Mask", L"Gateway", L"Initial Status"};

QString Lang(const wchar_t* key)
{
    return QString::fromWCharArray(GetLangText(key));
}

template <size_t N>
QString Field(const char (&text)[N])
{
    return QString::fromUtf8(text, int(strnlen(text, N)));
}

// strnlen stops at N, so a field filled to its full size without a terminator is taken whole and
// read no further.
template <size_t N>
std::string Bytes(const char (&text)[N])
{
    return std::string(text, strnlen(text, N));
}

// limit is the most bytes written before the terminating NUL, so the field must hold limit + 1
// bytes.
template <size_t N>
void Store(char (&field)[N], size_t limit, const QVariant& value)
{
    orvxl::CopyUtf8Text(field, limit, value.toString());
}

}   // namespace

// The texts are looked up again on each call, so they follow the current language.
DeviceListTexts DeviceListTexts::Current()
{
    DeviceListTexts t;
    for (int col = 0; col < 10; ++col)
        t.headers[col] = Lang(kHeaders[col]);
    t.initialized = Lang(L"Initialized");
    t.notInitialized = Lang(L"Not initialized");
    return t;
}

DeviceSheetRow DeviceSheetRow::Of(const DEVICE_SEARCH_INFO& r)
{
    DeviceSheetRow row;
    // The Type column is a class derived from both the device type and the model text, not a raw
    // field.
    row.type = GetDevClass(Bytes(r.szDeviceType), Bytes(r.szDetailType));
    row.model = Bytes(r.szDetailType);
    row.ip = Bytes(r.szIP);
    row.mac = Bytes(r.szMac);
    row.serial = Bytes(r.szSerialNo);
    row.version = Bytes(r.szDevSoftVersion);
    row.mask = Bytes(r.szSubmask);
    row.gateway = Bytes(r.szGateway);
    row.port = r.nPort;
    row.initStatus = r.byInitStatus;
    return row;
}

bool CSaveToExcel::WriteDeviceListHeader()
{
    return WriteDeviceListHeader(DeviceListTexts::Current());
}

bool CSaveToExcel::WriteDeviceListHeader(const DeviceListTexts& texts)
{
    if (!m_pWorkBook)
        return false;
    if (!TakeActiveSheet())
        return true;
    // Row 1, columns 1 to 10, take headers 0 to 9.
    for (int col = 1; col <= 10; ++col)
        SetCellValue(1, col, texts.headers[col - 1]);
    AutoFitColumns("A:I");
    return true;
}

bool CSaveToExcel::WriteDeviceRow(const DEVICE_SEARCH_INFO* r)
{
    return r && WriteDeviceRow(DeviceSheetRow::Of(*r), DeviceListTexts::Current());
}

bool CSaveToExcel::WriteDeviceRow(const DeviceSheetRow& r, const DeviceListTexts& texts)
{
    orvxl::SUsedRange used;
    if (!UsedRange(used))
        return false;
    // The row after the used rows. With only the header in row 1, used.rows is 1 and the device
    // goes to row 2.
    int row = used.rows + 1;
    // Texts stay texts: a serial or version made of digits keeps its exact characters.
    const QString cells[10] = {
        QString::fromStdString(r.type),    QString::fromStdString(r.model),
        QString::fromStdString(r.ip),      QString(),
        QString::fromStdString(r.mac),     QString::fromStdString(r.serial),
        QString::fromStdString(r.version), QString::fromStdString(r.mask),
        QString::fromStdString(r.gateway), IsDevUninit(r.initStatus) ? texts.notInitialized : texts.initialized,
    };
    // The port goes in as typed input, so it is stored as a number. Every other cell is stored as
    // text, and the first failing write stops the rest.
    bool ok = SetCellValue(row, 4, QString::number(r.port));
    for (int col = 1; ok && col <= 10; ++col) {
        if (col != 4)
            ok = SetCellText(row, col, cells[col - 1]);
    }
    AutoFitColumns("A:J");
    return ok;
}

void CSaveToExcel::ReadDeviceList(std::vector<DEVICE_INFO>& devices)
{
    ReadDeviceList(devices, Lang(L"Initialized"), Lang(L"Not initialized"));
}

void CSaveToExcel::ReadDeviceList(std::vector<DEVICE_INFO>& devices, const QString& initialized,
                                  const QString& notInitialized)
{
    m_readCut = false;
    if (!TakeActiveSheet())
        return;
    // Column 3, the IP, is the key: rows without an IP text are skipped.
    ForEachKeyedRow(3, [&](int row) {
        DEVICE_INFO info;
        // Zero-filling leaves every text field NUL-terminated past what Store copies, and every
        // field that no cell feeds set to zero.
        std::memset(&info, 0, sizeof info);
        DEVICE_SEARCH_INFO& r = info.stuSearchInfo;
        Store(r.szDeviceType, 31, CellValue(row, 1));
        Store(r.szDetailType, 31, CellValue(row, 2));
        Store(r.szIP, 15, CellValue(row, 3));
        r.nPort = CellValue(row, 4).toInt();
        Store(r.szMac, 39, CellValue(row, 5));
        Store(r.szSerialNo, 47, CellValue(row, 6));
        Store(r.szDevSoftVersion, 127, CellValue(row, 7));
        Store(r.szSubmask, 63, CellValue(row, 8));
        Store(r.szGateway, 63, CellValue(row, 9));
        QString status = CellValue(row, 10).toString();
        // The comparison is exact and case-sensitive, so a status typed in another language or
        // case gives 255.
        r.byInitStatus = status == initialized ? 2 : status == notInitialized ? 1 : 255;
        devices.push_back(info);
    });
}
