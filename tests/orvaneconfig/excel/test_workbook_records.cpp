// The GB28181 template and the upgrade device list in workbooks, for the English
// program: written, read by openpyxl, made by openpyxl and imported.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

#include "SaveToExcel.h"
#include "common/LangText.h"
#include "xltest_util.h"

using namespace xltest;
using orvxl::CWorkbookApp;

namespace {

// Sets language index 0 before any test runs. The expected headers and statuses below, such as
// "Initial Status" and "Initialized", are English texts.
class EnglishProgram : public ::testing::Environment {
public:
    void SetUp() override { g_nLangIndex = 0; }
};
// Registered during static initialisation; gtest takes ownership of the environment object.
const auto* const kEnglish = ::testing::AddGlobalTestEnvironment(new EnglishProgram);

// The text the template writer puts into each server's first cell (C2 and V2), italic and
// coloured.
const char kComment[] = "0:模块关闭; 1:GB28181接入; 2:GB35114接入";

template <size_t N>
void Set(char (&field)[N], const char* text)
{
    // strncpy copies at most N - 1 bytes and never writes the last byte. Every caller zeroes the
    // whole record first, so each field stays terminated and memcmp sees zero padding.
    std::strncpy(field, text, N - 1);
}

class WorkbookRecords : public ::testing::Test {
protected:
    // Paths inside the fixture's temporary directory, which is removed with the fixture.
    QString Path(const QString& name) const { return dir.filePath(name); }
    // A new workbook open with its active sheet taken.
    void OpenNew() { ASSERT_TRUE(OpenSheet(xl, Std(Path("new.xlsx")))); }
    // Workbooks made by openpyxl from {file: {row: [values]}}.
    void Make(const char* json) { Python({"write", dir.path(), QString::fromUtf8(json)}); }
    // Declared before xl, so the directory outlives the session.
    QTemporaryDir dir;
    CSaveToExcel xl;
};

// ---- GB28181 template ---------------------------------------------------------------

GB28181_TEMPLATE_INFO SampleRecord()
{
    // Zeroing also clears padding and unset fields, so an imported record can be compared byte for
    // byte with memcmp.
    GB28181_TEMPLATE_INFO t;
    std::memset(&t, 0, sizeof t);
    t.AllEnable = true;
    // Both servers get the same values; only the three fields set after the loop tell them apart.
    for (GB28181_SERVER_INFO& s : t.Server) {
        Set(s.SipSvrId, "34020000002000000001");
        Set(s.Domain, "3402000000");
        Set(s.SipSvrIp, "192.168.1.112");
        Set(s.DeviceId, "34020000001110000001");
        Set(s.Password, "90617252");
        s.LocalSipPort = 5060;
        s.SipSvrPort = 5060;
        s.SipRegExpires = 3600;
        s.RegInterval = 60;
        s.KeepAliveCircle = 60;
        s.MaxTimeoutTimes = 3;
        s.ChannelAlarmLevel = 1;
        Set(s.AlarmChannelId, "34020000001340000001");
        s.AlarmChannelAlarmLevel = 1;
        Set(s.AudioOutPutChnId, "34020000001370000001");
    }
    Set(t.Server[0].CivilCode, "340200");
    Set(t.Server[0].IntervideoID, "000001000");
    Set(t.Server[1].ChannelId, "34020000001310000001");
    return t;
}

TEST_F(WorkbookRecords, TemplateAsWrittenAndImportedUnchanged)
{
    std::string path = Std(Path("GB28181_Templet.xlsx"));
    ASSERT_TRUE(xl.Open(path));
    // The template writer fills the workbook itself and leaves no sheet taken, which the next
    // check confirms.
    ASSERT_TRUE(xl.WriteGB28181Template());
    EXPECT_FALSE(xl.HasSheet());
    ASSERT_TRUE(xl.SaveAs(path));
    xl.Close();

    // Going by the expected arrays, each dumped cell is [type, value, italic, colour], with "s"
    // for text, "n" for number and "b" for bool.
    QJsonObject sheet = SheetOf(Dump(Path("GB28181_Templet.xlsx")), 0);
    QJsonObject cells = sheet["cells"].toObject();
    auto cell = [&cells](const char* ref) { return QJsonDocument(cells[ref].toArray()).toJson(QJsonDocument::Compact).toStdString(); };
    EXPECT_EQ(cell("A1"), R"(["s","IP",false,null])");
    EXPECT_EQ(cell("B1"), R"(["s","AllEnable",false,null])");
    // R1 and T1 carry the same header: two columns of server 1 share one name.
    EXPECT_EQ(cell("R1"), R"(["s","Server1-AlarmLevel",false,null])");
    EXPECT_EQ(cell("T1"), R"(["s","Server1-AlarmLevel",false,null])");
    EXPECT_EQ(cell("AN1"), R"(["s","Server2-AudioOutPutChnId",false,null])");
    EXPECT_EQ(cell("A2"), R"(["s","192.168.1.108",false,null])");
    EXPECT_EQ(cell("B2"), R"(["b",true,false,null])");
    EXPECT_EQ(cell("D2"), R"(["s","34020000002000000001",false,null])");
    // Each server spans 19 columns, from C and from V. H2 and AA2 are the same field of the two
    // servers, yet one is stored as text and the other as a number.
    EXPECT_EQ(cell("H2"), R"(["s","90617252",false,null])");
    EXPECT_EQ(cell("AA2"), R"(["n",90617252,false,null])");
    EXPECT_EQ(cell("I2"), R"(["n",5060,false,null])");
    EXPECT_EQ(cell("P2"), R"(["s","000001000",false,null])");
    EXPECT_EQ(cell("AJ2"), R"(["s","34020000001310000001",false,null])");
    const std::string comment = std::string(R"(["s",")") + kComment + R"(",true,"FF386698"])";
    EXPECT_EQ(cell("C2"), comment);
    EXPECT_EQ(cell("V2"), comment);
    // Cells left empty are absent from the dump, as is anything past AN or below row 2.
    for (const char* empty : {"Q2", "AH2", "AI2", "AO1", "A3"})
        EXPECT_FALSE(cells.contains(empty)) << empty;
    // 40 header cells plus 37 filled cells in row 2: Q2, AH2 and AI2 stay empty.
    EXPECT_EQ(cells.size(), 40 + 37);
    EXPECT_EQ(sheet["widths"].toObject().size(), 40);

    GB28181_TEMPLATE_MAP rows;
    ASSERT_TRUE(xl.Open(path));
    // Reading the saved file back gives one record, keyed by the IP in A2.
    xl.ReadGB28181Template(&rows);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows.begin()->first, "192.168.1.108");
    GB28181_TEMPLATE_INFO want = SampleRecord();
    // memcmp needs identical bytes, so every field and all zero padding must come back as in
    // SampleRecord.
    EXPECT_EQ(std::memcmp(&rows.begin()->second, &want, sizeof want), 0);
    EXPECT_EQ(rows.begin()->second.Server[1].Enable, 0);   // the comment is not a number
}

TEST_F(WorkbookRecords, TemplateImportTable)
{
    std::string chinese = "ab";
    for (int i = 0; i < 50; ++i)
        chinese += "设";
    std::string longDomain(200, 'd');
    // Columns A-F, then I (server 1 LocalSipPort).
    std::string rows = R"({"1": ["IP"],
        "2": ["192.168.100.1001", true, 1, 34020000002000000001, "first", null, null, null, 70000],
        "3": ["10.0.0.2", 1, 2, "34020000002000000001", ")" + longDomain + R"("],
        "4": ["10.0.0.3", "yes", "x", null, ")" + chinese + R"("],
        "5": ["10.0.0.4", 0],
        "6": ["10.0.0.5", "false"],
        "7": ["10.0.0.6", null, null, null, null, null, null, null, "5060"],
        "8": ["192.168.100.1009", "FALSE", null, null, "second"]})";
    // Three workbooks: a header alone, the row table, and one whose used range starts at row 3.
    std::string json = R"({"header.xlsx": {"1": ["IP", "AllEnable"]}, "rows.xlsx": )" + rows +
                       R"(, "from3.xlsx": {"3": ["IP"], "4": ["a"], "5": ["b"], "6": ["c"], "7": ["d"], "8": ["e"]}})";
    Make(json.c_str());

    GB28181_TEMPLATE_MAP map;
    ASSERT_TRUE(xl.Open(Std(Path("header.xlsx"))));
    xl.ReadGB28181Template(&map);
    // A header row alone yields no record.
    EXPECT_TRUE(map.empty());

    ASSERT_TRUE(xl.Open(Std(Path("rows.xlsx"))));
    xl.ReadGB28181Template(&map);
    ASSERT_EQ(map.size(), 6u);
    // Both "192.168.100.1001" (row 2) and "192.168.100.1009" (row 8) have 16 characters. Each is
    // cut to the same 15 bytes, so the later row replaces row 2.
    const GB28181_TEMPLATE_INFO& longIp = map.at("192.168.100.100");   // 15 bytes; row 8 won
    EXPECT_STREQ(longIp.Server[0].Domain, "second");
    EXPECT_FALSE(longIp.AllEnable);
    // Row 8 has no cell in column I, so its LocalSipPort is 0.
    EXPECT_EQ(longIp.Server[0].LocalSipPort, 0);
    const GB28181_TEMPLATE_INFO& two = map.at("10.0.0.2");
    EXPECT_TRUE(two.AllEnable);
    EXPECT_EQ(two.Server[0].Enable, 2);
    EXPECT_STREQ(two.Server[0].SipSvrId, "34020000002000000001");   // typed as text
    // The domain field keeps 127 of the 200 bytes.
    EXPECT_EQ(std::string(two.Server[0].Domain), longDomain.substr(0, 127));
    const GB28181_TEMPLATE_INFO& three = map.at("10.0.0.3");
    EXPECT_TRUE(three.AllEnable);
    EXPECT_EQ(three.Server[0].Enable, 0);
    // "ab" plus 50 three-byte UTF-8 characters: a 42nd character would end at byte 2 + 42*3 = 128
    // > 127, so only 41 whole characters (125 bytes) are kept.
    EXPECT_EQ(std::string(three.Server[0].Domain), chinese.substr(0, 2 + 41 * 3));   // whole characters
    // 0, "false", "FALSE" and an empty cell all give AllEnable false, while 1, true and "yes" give
    // true.
    EXPECT_FALSE(map.at("10.0.0.4").AllEnable);
    EXPECT_FALSE(map.at("10.0.0.5").AllEnable);
    EXPECT_FALSE(map.at("10.0.0.6").AllEnable);
    EXPECT_EQ(map.at("10.0.0.6").Server[0].LocalSipPort, 5060);   // a port typed as text

    // Row 2 was replaced by row 8; its own values, read first, were these.
    GB28181_TEMPLATE_MAP first;
    ASSERT_TRUE(xl.Open(Std(Path("rows.xlsx"))));
    ASSERT_TRUE(xl.TakeActiveSheet());
    // Emptying A8 in memory, without saving, removes row 8's key, so row 2 keeps its own values in
    // this read.
    xl.SetCellValue(8, 1, "");   // row 8 now has no key
    xl.ReadGB28181Template(&first);
    const GB28181_TEMPLATE_INFO& row2 = first.at("192.168.100.100");
    EXPECT_TRUE(row2.AllEnable);
    EXPECT_EQ(row2.Server[0].Enable, 1);
    // The 20-digit id stored as a number comes back in its text form.
    EXPECT_STREQ(row2.Server[0].SipSvrId, "3.4020000002e+19");   // a number cell
    // 70000 - 65536 = 4464.
    EXPECT_EQ(row2.Server[0].LocalSipPort, 4464);                // 70000, low 16 bits
    EXPECT_EQ(first.count(""), 0u) << "a row without a key names no device";
    // The seven data rows give six records: the keyless row 8 is skipped.
    EXPECT_EQ(first.size(), 6u);

    // A used range from row 3 over six rows: rows 4 to 8 are all read.
    GB28181_TEMPLATE_MAP lower;
    ASSERT_TRUE(xl.Open(Std(Path("from3.xlsx"))));
    xl.ReadGB28181Template(&lower);
    // Row 3, the first row of the used range, is the header; rows 4 to 8 give a to e.
    EXPECT_EQ(lower.size(), 5u);
    EXPECT_EQ(lower.count("e"), 1u);
}

// ---- device list ----------------------------------------------------------------------

DEVICE_SEARCH_INFO Device(const char* type, const char* model, const char* ip, int port, uint8_t init)
{
    // Zeroed as in SampleRecord, so records can be compared byte for byte.
    DEVICE_SEARCH_INFO r;
    std::memset(&r, 0, sizeof r);
    Set(r.szDeviceType, type);
    Set(r.szDetailType, model);
    Set(r.szIP, ip);
    r.nPort = port;
    Set(r.szMac, "02:00:5e:10:00:01");
    Set(r.szSerialNo, "00012345678901234567");   // digits only: must stay a text
    Set(r.szDevSoftVersion, "2.800");
    Set(r.szSubmask, "255.255.255.0");
    Set(r.szGateway, "192.168.1.1");
    r.byInitStatus = init;
    return r;
}

TEST_F(WorkbookRecords, DeviceListExportAndImport)
{
    // The "unknown" type is written as "IPC", and init status 0x82 is shown as "Initialized", so
    // it returns as 2.
    const DEVICE_SEARCH_INFO devs[3] = {
        Device("IPC", "QX-IPC-100", "192.168.1.108", 37777, 2),
        Device("unknown", "qx-ipcam-7", "192.168.1.109", 37778, 1),
        Device("NVR", "QX-NVR-16", "192.168.1.110", 80, 0x82),
    };
    std::string path = Std(Path("Device.xls"));
    ASSERT_TRUE(xl.Open(path));
    ASSERT_TRUE(xl.WriteDeviceListHeader());
    for (const DEVICE_SEARCH_INFO& d : devs)
        ASSERT_TRUE(xl.WriteDeviceRow(&d));
    ASSERT_TRUE(xl.SaveAs(path));
    xl.Close();

    QJsonObject sheet = SheetOf(Dump(Path("Device.xls")), 0);
    QJsonObject cells = sheet["cells"].toObject();
    const char* headers[10] = {"Type", "Model", "IP", "Port", "MAC", "Serial No.", "Version", "Subnet Mask", "Gateway", "Initial Status"};
    for (int c = 0; c < 10; ++c)
        EXPECT_EQ(cells[QString(QChar('A' + c)) + "1"].toArray().at(1).toString(), headers[c]);
    // 10 header cells plus three rows of 10.
    EXPECT_EQ(cells.size(), 40);
    EXPECT_EQ(cells["A3"].toArray().at(1).toString(), "IPC");
    EXPECT_EQ(cells["D2"].toArray().at(0).toString(), "n");
    // The all-digit serial number stays a text cell and keeps its leading zeros.
    EXPECT_EQ(cells["F2"].toArray().at(1).toString(), "00012345678901234567");
    EXPECT_EQ(cells["J3"].toArray().at(1).toString(), "Not initialized");
    EXPECT_EQ(cells["J4"].toArray().at(1).toString(), "Initialized");
    EXPECT_EQ(sheet["widths"].toObject().size(), 10);

    std::vector<DEVICE_INFO> back;
    ASSERT_TRUE(xl.Open(path));
    xl.ReadDeviceList(back);
    ASSERT_EQ(back.size(), 3u);
    // The status comes back as 2 from "Initialized" and 1 from "Not initialized".
    const uint8_t status[3] = {2, 1, 2};
    for (int i = 0; i < 3; ++i) {
        DEVICE_INFO want;
        std::memset(&want, 0, sizeof want);
        want.stuSearchInfo = devs[i];   // the class goes into the type field
        std::memset(want.stuSearchInfo.szDeviceType, 0, sizeof want.stuSearchInfo.szDeviceType);
        Set(want.stuSearchInfo.szDeviceType, i == 2 ? "NVR" : "IPC");
        want.stuSearchInfo.byInitStatus = status[i];
        // Whole-struct memcmp: every other field, including the zeroed rest of DEVICE_INFO, must
        // come back unchanged.
        EXPECT_EQ(std::memcmp(&back[size_t(i)], &want, sizeof want), 0) << "device " << i;
    }
}

TEST_F(WorkbookRecords, DeviceRowsAsWritten)
{
    OpenNew();
    ASSERT_TRUE(xl.WriteDeviceListHeader());
    // The header fits A to I only; J follows with the first row.
    const orvxl::CWorksheet* sheet = xl.Workbook()->ActiveSheet();
    // The header fit gives "Gateway" 7 + 1 = 8; column J stays 0 until the first row is written.
    EXPECT_DOUBLE_EQ(sheet->ColumnWidth(9), 8);   // "Gateway"
    EXPECT_DOUBLE_EQ(sheet->ColumnWidth(10), 0);
    struct {
        uint8_t init;
        const char* status;
    } inits[] = {{1, "Not initialized"}, {5, "Not initialized"}, {129, "Not initialized"},
                 {0, "Initialized"}, {2, "Initialized"}, {3, "Initialized"}, {255, "Initialized"}};
    int row = 2;
    for (const auto& c : inits) {
        // Port -5 is written as a number and read back at the end.
        DEVICE_SEARCH_INFO d = Device("IPC", "m", "10.0.0.1", -5, c.init);
        ASSERT_TRUE(xl.WriteDeviceRow(&d));
        EXPECT_EQ(xl.CellValue(row, 10).toString(), c.status) << int(c.init);
        // "Not initialized" has 15 characters, giving 16 from the first row on; later
        // "Initialized" rows do not shrink it.
        EXPECT_DOUBLE_EQ(sheet->ColumnWidth(10), 16);   // "Not initialized", "Initial Status"
        ++row;
    }
    DEVICE_SEARCH_INFO odd = Device("unknown", "new ipcam", "10.0.0.9", 1, 2);
    ASSERT_TRUE(xl.WriteDeviceRow(&odd));
    // The "unknown" device with model "new ipcam" is written as "IPC".
    EXPECT_EQ(xl.CellValue(row, 1).toString(), "IPC");
    EXPECT_EQ(xl.CellValue(row, 4).toInt(), 1);
    EXPECT_EQ(xl.CellValue(2, 4).toInt(), -5);
    // A record without terminators is read only within its fields.
    DEVICE_SEARCH_INFO full = Device("IPC", "m", "", 1, 2);
    // The IP field is filled to its full size with no terminator; the cell gets 64 characters, no
    // more.
    std::memset(full.szIP, '7', sizeof full.szIP);
    ASSERT_TRUE(xl.WriteDeviceRow(&full));
    EXPECT_EQ(xl.CellValue(row + 1, 3).toString(), QString(64, QLatin1Char('7')));
}

TEST_F(WorkbookRecords, DeviceListImportTable)
{
    // The German file beside the suite.
    const std::wstring appDir = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).path().toStdWString();
    // The file for language index 1; the test needs only that its "Initialized" differs from the
    // English word.
    CLangTextTable german([appDir] { return LangFilePath(appDir, 1); });
    const QString germanInit = QString::fromWCharArray(german.Lookup(L"Initialized"));
    ASSERT_NE(germanInit, "Initialized");
    OpenNew();
    // Rows 3 to 11 under a header row 2: the used range starts in row 2.
    const struct {
        const char* port;       // typed input
        const char* ip;
        QString status;
        int wantPort;
        uint8_t wantInit;
    } rows[] = {
        {"37777", "192.168.1.108", "Initialized", 37777, 2},
        {"'37777", "10.0.0.1", "Not initialized", 37777, 1},
        {"abc", "12345678901234567890", "initialized", 0, 255},   // an IP of 20 characters
        {"", "10.0.0.2", "Initialized ", 0, 255},
        {"1", "10.0.0.3", germanInit, 1, 255},
        {"", "", "", 0, 255},   // an empty row: skipped
        {"3", "", "Initialized", 3, 2},   // no IP: skipped
        {"2", "10.0.0.4", "Initialized", 2, 2},
    };
    // A2 makes row 2 the start of the used range; that row is taken as the header.
    xl.SetCellValue(2, 1, "Type");
    int row = 3;
    for (const auto& r : rows) {
        xl.SetCellText(row, 3, QString::fromUtf8(r.ip));
        xl.SetCellValue(row, 4, QString::fromUtf8(r.port));
        xl.SetCellText(row, 10, r.status);
        ++row;
    }
    // Two existing entries, one with nRowNum 7, show that the reader appends and leaves earlier
    // entries untouched.
    std::vector<DEVICE_INFO> devices(2);
    devices[0].nRowNum = 7;
    xl.ReadDeviceList(devices);
    // Eight table rows minus the empty row and the row without an IP give six.
    ASSERT_EQ(devices.size(), 2u + 6u);   // appended, nothing removed
    EXPECT_EQ(devices[0].nRowNum, 7);
    size_t i = 0;
    for (const DEVICE_INFO& device : std::vector<DEVICE_INFO>(devices.begin() + 2, devices.end())) {
        // Skips the rows with an empty IP, keeping in step with the reader, which gave no record
        // for them.
        while (!*rows[i].ip)
            ++i;
        const DEVICE_SEARCH_INFO& got = device.stuSearchInfo;
        SCOPED_TRACE(rows[i].ip);
        EXPECT_EQ(got.nPort, rows[i].wantPort);
        EXPECT_EQ(got.byInitStatus, rows[i].wantInit);
        EXPECT_EQ(std::string(got.szIP), std::string(rows[i].ip).substr(0, 15));
        // Only columns C, D and J were filled, so iIPVersion and the serial number stay zero.
        EXPECT_EQ(got.iIPVersion, 0);
        EXPECT_EQ(got.szSerialNo[0], 0);
        ++i;
    }
}

// A used range of a million rows with cells only at its two ends: the readers visit the
// rows that hold cells, not the range, and give no record without a key.
TEST_F(WorkbookRecords, FarCellsAreReadWithoutWalkingTheRange)
{
    Make(R"({"far.xlsx": {"1": ["IP"], "1048576": ["10.0.0.9", true]},
             "nokey.xlsx": {"1": ["IP"], "1048576": [null, null, null, 80]}})");
    // Under 8000 bytes: only two rows are stored, though one of them is row 1048576.
    ASSERT_LT(QFileInfo(Path("far.xlsx")).size(), 8000);
    QElapsedTimer clock;
    clock.start();
    GB28181_TEMPLATE_MAP map;
    ASSERT_TRUE(xl.Open(Std(Path("far.xlsx"))));
    xl.ReadGB28181Template(&map);
    // The time is printed only; nothing is asserted on it.
    std::printf("far-cell template import: %lld ms\n", static_cast<long long>(clock.elapsed()));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_TRUE(map.at("10.0.0.9").AllEnable);
    // One record is within any bound, so the read is not marked as cut.
    EXPECT_FALSE(xl.ReadWasCut());

    // The device list reads column C for its key: neither workbook has one.
    for (const char* name : {"far.xlsx", "nokey.xlsx"}) {
        std::vector<DEVICE_INFO> devices;
        ASSERT_TRUE(xl.Open(Std(Path(name))));
        xl.ReadDeviceList(devices);
        // Both files hold values only in columns A, B and D, none in C.
        EXPECT_TRUE(devices.empty()) << name << ": " << devices.size();
    }
    map.clear();
    ASSERT_TRUE(xl.Open(Std(Path("nokey.xlsx"))));
    xl.ReadGB28181Template(&map);
    // nokey.xlsx has no A cell in its far row, so the template reader finds no key either.
    EXPECT_TRUE(map.empty());
}

// A reader stops at its bound and says so; as many records as the bound are read whole.
// The shipped bound holds 100 000 records (about 500 MB of device records); the walk is
// shown with a small one.
TEST_F(WorkbookRecords, ReadersStopAtTheirBound)
{
    // kMaxReadRecords is the shipped bound; SetMaxReadRecords lowers it for this session only.
    EXPECT_EQ(CSaveToExcel::kMaxReadRecords, 100000);
    const int bound = 300;
    xl.SetMaxReadRecords(bound);
    // With extra 0 there are exactly bound rows, all read and not cut. With extra 1 there is one
    // more, so reading stops and ReadWasCut is true.
    for (int extra : {0, 1}) {
        OpenNew();
        xl.SetCellValue(1, 1, "Type");
        for (int row = 2; row < 2 + bound + extra; ++row)
            xl.SetCellText(row, 3, QString("10.%1.%2.%3").arg(row >> 16).arg((row >> 8) & 255).arg(row & 255));
        std::vector<DEVICE_INFO> devices;
        xl.ReadDeviceList(devices);
        EXPECT_EQ(devices.size(), size_t(bound)) << extra;
        EXPECT_EQ(xl.ReadWasCut(), extra == 1);
        EXPECT_STREQ(devices.back().stuSearchInfo.szIP,
                     QString("10.%1.%2.%3").arg((bound + 1) >> 16).arg(((bound + 1) >> 8) & 255).arg((bound + 1) & 255)
                         .toUtf8().constData());
    }
    // The template reader stops at the same bound; rows without a key do not count.
    OpenNew();
    // Odd rows get a key in column A and even rows only column B. Rows 2 to 601 hold 300 keyed
    // rows, exactly the bound, so nothing is cut.
    for (int row = 2; row < 2 + 2 * bound; ++row)
        xl.SetCellText(row, row % 2 ? 1 : 2, QString("k%1").arg(row));
    GB28181_TEMPLATE_MAP map;
    xl.ReadGB28181Template(&map);
    EXPECT_EQ(map.size(), size_t(bound));
    EXPECT_FALSE(xl.ReadWasCut());
    // The sheet is taken again before writing the extra row 602.
    ASSERT_TRUE(xl.TakeActiveSheet());
    // The 301st keyed row: the read stops at 300 and reports the cut.
    ASSERT_TRUE(xl.SetCellText(2 + 2 * bound, 1, "one more"));
    map.clear();
    xl.ReadGB28181Template(&map);
    EXPECT_EQ(map.size(), size_t(bound));
    EXPECT_TRUE(xl.ReadWasCut());

    std::vector<DEVICE_INFO> none;
    OpenNew();
    xl.ReadDeviceList(none);
    EXPECT_FALSE(xl.ReadWasCut()) << "a new read starts without the earlier note";
}

TEST_F(WorkbookRecords, WritingIntoAWorkbookThatHoldsRows)
{
    OpenNew();
    // Rows 1 to 5, columns A to L, are filled with old text first.
    for (int row = 1; row <= 5; ++row)
        for (int col = 1; col <= 12; ++col)
            xl.SetCellValue(row, col, QString("old %1").arg(row));
    // The header overwrites only A1 to J1, so K1 keeps "old 1", and the device row goes to row 6,
    // after the last used row.
    ASSERT_TRUE(xl.WriteDeviceListHeader());
    DEVICE_SEARCH_INFO d = Device("IPC", "m", "10.0.0.1", 1, 2);
    ASSERT_TRUE(xl.WriteDeviceRow(&d));
    EXPECT_EQ(xl.CellValue(1, 1).toString(), "Type");
    EXPECT_EQ(xl.CellValue(1, 10).toString(), "Initial Status");
    EXPECT_EQ(xl.CellValue(1, 11).toString(), "old 1");
    EXPECT_EQ(xl.CellValue(5, 1).toString(), "old 5");
    EXPECT_EQ(xl.CellValue(6, 3).toString(), "10.0.0.1");
}

TEST_F(WorkbookRecords, ThousandDevicesOutAndBackIn)
{
    std::string path = Std(Path("Device.xls"));
    ASSERT_TRUE(xl.Open(path));
    ASSERT_TRUE(xl.WriteDeviceListHeader());
    for (int i = 0; i < 1000; ++i) {
        DEVICE_SEARCH_INFO d = Device("IPC", "QX-IPC", "", 37777 + i, uint8_t(i % 2 + 1));
        std::snprintf(d.szIP, sizeof d.szIP, "10.0.%d.%d", i / 256, i % 256);
        ASSERT_TRUE(xl.WriteDeviceRow(&d));
    }
    ASSERT_TRUE(xl.SaveAs(path));
    xl.Close();
    std::vector<DEVICE_INFO> back;
    ASSERT_TRUE(xl.Open(path));
    xl.ReadDeviceList(back);
    ASSERT_EQ(back.size(), 1000u);
    // Samples records 0, 111, ..., 999.
    for (int i = 0; i < 1000; i += 111) {
        char ip[16];
        std::snprintf(ip, sizeof ip, "10.0.%d.%d", i / 256, i % 256);
        EXPECT_STREQ(back[size_t(i)].stuSearchInfo.szIP, ip);
        EXPECT_EQ(back[size_t(i)].stuSearchInfo.nPort, 37777 + i);
        // Odd i was written with init 2 and returns 2; even i was written with 1 and returns 1.
        EXPECT_EQ(back[size_t(i)].stuSearchInfo.byInitStatus, i % 2 ? 2 : 1);
    }
}

// ---- without a workbook -----------------------------------------------------------

TEST_F(WorkbookRecords, NothingWithoutAWorkbook)
{
    DEVICE_SEARCH_INFO d = Device("IPC", "m", "10.0.0.1", 1, 2);
    GB28181_TEMPLATE_MAP map;
    std::vector<DEVICE_INFO> devices;
    // Every writer must fail, and the readers must leave the map and the vector empty.
    auto expectNothing = [&] {
        EXPECT_FALSE(xl.WriteGB28181Template());
        EXPECT_FALSE(xl.WriteDeviceListHeader());
        EXPECT_FALSE(xl.WriteDeviceRow(&d));
        xl.ReadGB28181Template(&map);
        xl.ReadDeviceList(devices);
        EXPECT_TRUE(map.empty());
        EXPECT_TRUE(devices.empty());
    };
    expectNothing();   // never opened
    CWorkbookApp::SetAvailable(false);
    // With the layer unavailable, Open fails and the same checks must hold.
    EXPECT_FALSE(xl.Open(Std(Path("x.xlsx"))));
    expectNothing();
    CWorkbookApp::SetAvailable(true);
    // Open, then Close: the row writer has no sheet any more.
    ASSERT_TRUE(xl.Open(Std(Path("x.xlsx"))));
    ASSERT_TRUE(xl.WriteDeviceListHeader());
    // Close drops the sheet that the header writer had kept.
    EXPECT_TRUE(xl.Close());
    expectNothing();
    // Open without the header writer: no sheet kept for the row writer.
    ASSERT_TRUE(xl.Open(Std(Path("x.xlsx"))));
    // A plain Open keeps no sheet for the row writer, and a null record is refused.
    EXPECT_FALSE(xl.WriteDeviceRow(&d));
    EXPECT_FALSE(xl.WriteDeviceRow(nullptr));
    // A null map must be accepted without a crash.
    xl.ReadGB28181Template(nullptr);
}

}   // namespace
