// The device-list file: export, import and the rows the reader accepts.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/LangText.h"
#include "file_limit.h"
#include "search/DeviceListCsv.h"
#include "search_test_util.h"

using namespace searchtest;

namespace {

// Tests CDeviceListCsv, the writer and reader of the device-list file. A writer's header and rows
// reach the named path only when Commit succeeds, and the reader gives rows through ReadDeviceList
// or ReadDeviceRows. Each test gets an empty temporary folder from the CsvTest fixture, which also
// writes raw text, reads bytes back and imports while checking the reader's result. The status
// column is matched against language texts from Tr, so rows meant to read as initialized carry
// that text and not a fixed word. The cases loop under SCOPED_TRACE, so a failure names its case.
std::string Tr(const wchar_t* key)
{
    return QString::fromWCharArray(GetLangText(key)).toStdString();
}

// dir is a QTemporaryDir, removed with the fixture, so files of one test never reach another and
// every Path points into an empty folder.
class CsvTest : public ::testing::Test {
protected:
    std::string Path(const char* name) { return QDir(dir.path()).filePath(name).toStdString(); }
    void WriteFile(const std::string& path, const std::string& text)
    {
        QFile f(QString::fromStdString(path));
        // ASSERT_TRUE in a void helper returns only from WriteFile, so on a failed open the
        // calling test goes on and fails at its own later checks.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
    }
    std::string ReadFile(const std::string& path)
    {
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll().toStdString();
    }
    // Checks ReadDeviceList's result against expectOk and still returns the rows, so a read meant
    // to fail can also be checked to hand back none.
    std::vector<DEVICE_INFO> Read(const std::string& path, bool expectOk = true)
    {
        std::vector<DEVICE_INFO> out;
        CDeviceListCsv csv(path.c_str());
        EXPECT_EQ(csv.ReadDeviceList(out), expectOk);
        return out;
    }
    // Ten column names; the reader takes the first line as the header whatever it holds (the
    // limits test uses just "h"), so it is never a device row.
    std::string Header()
    {
        return "Type,Model,IP,Port,MAC,Serial No.,Version,Subnet Mask,Gateway,Initial Status\r\n";
    }

    QTemporaryDir dir;
};

TEST_F(CsvTest, ExportThenImportGivesTheSameFields)
{
    std::string path = Path("list.csv");
    WriteFile(path, "old content that must go\n");
    // Each device tests one field rule: the first model holds a carriage return, the second a
    // comma, the third double quotes, and the third also has status byte 0x82.
    std::vector<DEVICE_INFO_PTR> devs = {
        MakeDevice({"192.168.1.10", "aa:bb:cc:00:00:01", "IPC", "Demo IPC Pebble\rjunk"}),
        MakeDevice({"192.168.1.11", "aa:bb:cc:00:00:02", "NVR", "Demo NVR Harbor, 16 ch", 4, 1}),
        MakeDevice({"192.168.1.12", "aa:bb:cc:00:00:03", "SD", "SD \"Dome\"", 4, 0x82}),
    };
    strcpy(devs[2]->stuSearchInfo.szDevSoftVersion, "V2.8,build 5");
    devs[2]->stuSearchInfo.nPort = 8000;
    {
        CDeviceListCsv csv(path.c_str());
        ASSERT_TRUE(csv.WriteDeviceListHeader());
        for (auto& d : devs) {
            // A copy goes to the writer, so devs stays untouched as the reference for the
            // comparisons after the import.
            DEVICE_SEARCH_INFO copy = d->stuSearchInfo;
            EXPECT_TRUE(csv.WriteDeviceRow(&copy));
        }
        // Until Commit the target keeps its old bytes; the rows are held apart and replace the
        // file only on commit.
        EXPECT_EQ(ReadFile(path), "old content that must go\n") << "the old file stays until the commit";
        EXPECT_TRUE(csv.Commit());
    }
    std::string text = ReadFile(path);
    EXPECT_EQ(text.find("old content"), std::string::npos) << "an existing file is replaced";
    EXPECT_NE(text.find(",Demo IPC Pebble,"), std::string::npos) << "model cut at its carriage return";
    EXPECT_NE(text.find(",\"Demo NVR Harbor, 16 ch\","), std::string::npos) << text;
    EXPECT_NE(text.find(",\"SD \"\"Dome\"\"\","), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

    std::vector<DEVICE_INFO> back = Read(path);
    ASSERT_EQ(back.size(), 3u);
    const char* models[] = {"Demo IPC Pebble", "Demo NVR Harbor, 16 ch", "SD \"Dome\""};
    // Status as read back: 2 stays 2, 1 stays 1, and 0x82 comes back as 2, so only the written
    // status text survives the round trip.
    const BYTE init[] = {2, 1, 2};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const DEVICE_SEARCH_INFO& a = devs[i]->stuSearchInfo;
        const DEVICE_SEARCH_INFO& b = back[i].stuSearchInfo;
        EXPECT_STREQ(b.szDeviceType, a.szDeviceType);
        EXPECT_STREQ(b.szDetailType, models[i]);
        EXPECT_STREQ(b.szIP, a.szIP);
        EXPECT_EQ(b.nPort, a.nPort);
        EXPECT_STREQ(b.szMac, a.szMac);
        EXPECT_STREQ(b.szSerialNo, a.szSerialNo);
        EXPECT_STREQ(b.szDevSoftVersion, a.szDevSoftVersion);
        EXPECT_STREQ(b.szSubmask, a.szSubmask);
        EXPECT_STREQ(b.szGateway, a.szGateway);
        EXPECT_EQ(b.byInitStatus, init[i]);
        // The file has no columns for IP version, manual add or search number, so each of these
        // reads back as 0.
        EXPECT_EQ(b.iIPVersion, 0) << "the importer sets the IP version";
        EXPECT_EQ(back[i].bManualAdd, 0);
        EXPECT_EQ(back[i].bySearchNo, 0);
    }
}

TEST_F(CsvTest, RowsTheReaderTakesAndSkips)
{
    // The status text is looked up in the current language, because the reader matches the column
    // against these texts.
    const std::string init = Tr(L"Initialized"), uninit = Tr(L"Not initialized");
    struct Case {
        const char* what;
        std::string row;
        bool taken;
        const char* ip;
        int port;
        BYTE initByte;
        const char* model;
    } cases[] = {
        {"ten fields", "IPC,M1,10.0.0.1,37777,aa:bb:cc:dd:ee:01,S1,1.0,255.0.0.0,10.0.0.254," + init, true, "10.0.0.1",
         37777, 2, "M1"},
        {"nine fields", "IPC,M1,10.0.0.1,37777,aa:bb:cc:dd:ee:01,S1,1.0,255.0.0.0,10.0.0.254", false, "", 0, 0, ""},
        {"eleven fields", "IPC,M1,10.0.0.2,37777,aa:bb:cc:dd:ee:02,S1,1.0,255.0.0.0,10.0.0.254," + uninit + ",extra",
         true, "10.0.0.2", 37777, 1, "M1"},
        {"status of another language", "IPC,M1,10.0.0.3,37777,aa:bb:cc:dd:ee:03,S1,1.0,m,g,Whatever", true, "10.0.0.3",
         37777, 255, "M1"},
        {"German state as lists exported earlier name it",
         "IPC,M1,10.0.0.3,37777,aa:bb:cc:dd:ee:03,S1,1.0,m,g,Uninitialisiert", true, "10.0.0.3", 37777, 1, "M1"},
        {"port not a number", "IPC,M1,10.0.0.4,port,aa:bb:cc:dd:ee:04,S1,1.0,m,g," + init, false, "", 0, 0, ""},
        {"port 0", "IPC,M1,10.0.0.4,0,aa:bb:cc:dd:ee:04,S1,1.0,m,g," + init, false, "", 0, 0, ""},
        {"port -1", "IPC,M1,10.0.0.4,-1,aa:bb:cc:dd:ee:04,S1,1.0,m,g," + init, false, "", 0, 0, ""},
        {"port 65536", "IPC,M1,10.0.0.4,65536,aa:bb:cc:dd:ee:04,S1,1.0,m,g," + init, false, "", 0, 0, ""},
        {"port 99999999999", "IPC,M1,10.0.0.4,99999999999,aa:bb:cc:dd:ee:04,S1,1.0,m,g," + init, false, "", 0, 0, ""},
        {"port with trailing text", "IPC,M1,10.0.0.4,80x,aa:bb:cc:dd:ee:04,S1,1.0,m,g," + init, false, "", 0, 0, ""},
        {"empty port", "IPC,M1,10.0.0.4,,aa:bb:cc:dd:ee:04,S1,1.0,m,g," + init, false, "", 0, 0, ""},
        {"port 65535", "IPC,M1,10.0.0.4,65535,aa:bb:cc:dd:ee:04,S1,1.0,m,g," + init, true, "10.0.0.4", 65535, 2, "M1"},
        {"port 1 with spaces", "IPC,M1,10.0.0.4, 1 ,aa:bb:cc:dd:ee:04,S1,1.0,m,g," + init, true, "10.0.0.4", 1, 2,
         "M1"},
        {"long address cut to 15", "IPC,M1,2001:db8:0:0:0:0:0:99,1,aa:bb:cc:dd:ee:05,S1,1.0,m,g," + init, true,
         "2001:db8:0:0:0:", 1, 2, "M1"},
        {"plain comma shifts fields onto the port", "IPC,M1, 2,10.0.0.6,1,aa:bb:cc:dd:ee:06,S1,1.0,m,g," + init, false,
         "", 0, 0, ""},
        {"quoted comma", "IPC,\"M1, 2\",10.0.0.7,1,aa:bb:cc:dd:ee:07,S1,1.0,m,g," + init, true, "10.0.0.7", 1, 2,
         "M1, 2"},
        {"model longer than 31", "IPC,0123456789012345678901234567890123456789,10.0.0.8,1,mac,S,V,m,g," + init, true,
         "10.0.0.8", 1, 2, "0123456789012345678901234567890"},
    };
    // Together the cases give the reader's rules. Fewer than ten fields drops the row, while extra
    // fields are ignored. The port must be a whole number from 1 to 65535, with spaces around it
    // allowed. Unknown status text gives 255, and the IP and model are cut to 15 and 31
    // characters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Path("rows.csv");
        // Each row is read once per line ending, so CRLF, LF and lone CR must all end a row the
        // same way.
        for (const char* ending : {"\r\n", "\n", "\r"}) {
            WriteFile(path, Header() + c.row + ending);
            std::vector<DEVICE_INFO> rows = Read(path);
            ASSERT_EQ(rows.size(), c.taken ? 1u : 0u);
            if (!c.taken)
                continue;
            const DEVICE_SEARCH_INFO& r = rows[0].stuSearchInfo;
            EXPECT_STREQ(r.szIP, c.ip);
            EXPECT_EQ(r.nPort, c.port);
            EXPECT_EQ(r.byInitStatus, c.initByte);
            EXPECT_STREQ(r.szDetailType, c.model);
        }
    }
}

// A field that opens a quote and never closes it keeps the quote as text, and the next line is
// still read as its own row, not taken into the field.
TEST_F(CsvTest, UnclosedQuoteOfAPlainFileSwallowsNoRows)
{
    const std::string init = Tr(L"Initialized");
    struct Case {
        const char* what;
        std::string firstModel; // as written in the file
        const char* readModel;
    } cases[] = {
        {"model opens a quote", "\"5MP", "\"5MP"},
        {"doubled quotes only", "\"5MP\"\"x", "\"5MP\"\"x"},
        {"quote alone", "\"", "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Path("plain.csv");
        WriteFile(path, Header() + "IPC," + c.firstModel + ",10.0.0.1,37777,aa:bb:cc:dd:ee:01,S1,1.0,m,g," + init +
                            "\r\nNVR,N2,10.0.0.2,37777,aa:bb:cc:dd:ee:02,S2,2.0,m,g," + init + "\r\n");
        std::vector<DEVICE_INFO> rows = Read(path);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_STREQ(rows[0].stuSearchInfo.szDetailType, c.readModel);
        EXPECT_STREQ(rows[0].stuSearchInfo.szIP, "10.0.0.1");
        EXPECT_EQ(rows[0].stuSearchInfo.byInitStatus, 2);
        EXPECT_STREQ(rows[1].stuSearchInfo.szDetailType, "N2");
        EXPECT_STREQ(rows[1].stuSearchInfo.szIP, "10.0.0.2");
    }
}

// A header alone gives no rows and counts as a successful read; a last row with no line end is
// still taken.
TEST_F(CsvTest, HeaderOnlyAndLastLineWithoutLineEnd)
{
    std::string path = Path("h.csv");
    WriteFile(path, Header());
    EXPECT_TRUE(Read(path).empty());
    WriteFile(path, Header() + "IPC,M,10.0.0.1,1,mac,S,V,m,g," + Tr(L"Initialized"));
    ASSERT_EQ(Read(path).size(), 1u);
    EXPECT_EQ(Read(path)[0].stuSearchInfo.byInitStatus, 2);
}

// The file is set read-only to show that the reader opens it without asking for write access.
TEST_F(CsvTest, ReadOnlyFileIsImported)
{
    std::string path = Path("ro.csv");
    WriteFile(path, Header() + "IPC,M,10.0.0.1,1,mac,S,V,m,g," + Tr(L"Initialized") + "\r\n");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    if (geteuid() != 0) {
        EXPECT_EQ(Read(path).size(), 1u);
        return;
    }
    // Root writes through any mode bits: the reader runs as an ordinary user instead.
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group is dropped before the user, since after setuid the process could no longer
        // change its group; 65534 is an ordinary unprivileged id.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        // Proves the mode bits now hold for this user; else the test would show nothing about
        // read-only files.
        if (access(path.c_str(), W_OK) == 0)
            _exit(4);
        std::vector<DEVICE_INFO> out;
        CDeviceListCsv csv(path.c_str());
        bool ok = csv.ReadDeviceList(out);
        // _exit skips destructors in the child, so the child's copy of the fixture does not remove
        // the temporary folder the parent still uses.
        _exit(ok && out.size() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not drop privileges, 4: file still writable, 1: not read";
}

// Import must not rewrite its source, and a missing file is refused without being created.
TEST_F(CsvTest, ReadingChangesAndCreatesNothing)
{
    std::string path = Path("ro2.csv");
    WriteFile(path, Header() + "IPC,M,10.0.0.1,1,mac,S,V,m,g," + Tr(L"Initialized") + "\r\n");
    std::string before = ReadFile(path);
    EXPECT_EQ(Read(path).size(), 1u);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_TRUE(Read(Path("missing.csv"), false).empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("missing.csv")))) << "reading creates no file";
}

// With no folder to write into, the header, the row and the commit each fail and say so, and none
// of them crashes on the missing file.
TEST_F(CsvTest, ExportToAMissingFolderFails)
{
    std::string path = Path("no/such/folder/list.csv");
    CDeviceListCsv csv(path.c_str());
    EXPECT_FALSE(csv.WriteDeviceListHeader());
    DEVICE_SEARCH_INFO r{};
    EXPECT_FALSE(csv.WriteDeviceRow(&r));
    EXPECT_FALSE(csv.Commit());
}

TEST_F(CsvTest, LineEndsOfAnyKindEndRows)
{
    const std::string init = Tr(L"Initialized");
    const std::string row1 = "IPC,M1,10.0.0.1,37777,aa:bb:cc:dd:ee:01,S1,1.0,m,g," + init;
    const std::string row2 = "NVR,\"N\r2\",10.0.0.2,37777,aa:bb:cc:dd:ee:02,S2,2.0,m,g," + init;
    // The header's CRLF is cut off so each case joins header and rows with its own line endings.
    const std::string header = Header().substr(0, Header().size() - 2);
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"carriage returns only", header + "\r" + row1 + "\r" + row2 + "\r"},
        {"mixed, no end after the last row", header + "\r\n" + row1 + "\r" + row2},
        {"blank lines between", header + "\r\r" + row1 + "\n\n" + row2 + "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Path("ends.csv");
        WriteFile(path, c.text);
        std::vector<DEVICE_INFO> rows = Read(path);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_STREQ(rows[0].stuSearchInfo.szIP, "10.0.0.1");
        EXPECT_EQ(rows[0].stuSearchInfo.byInitStatus, 2);
        // Inside quotes a carriage return is part of the field, unlike the unquoted one cut off in
        // the export test.
        EXPECT_STREQ(rows[1].stuSearchInfo.szDetailType, "N\r2") << "a quoted carriage return is text";
        EXPECT_EQ(rows[1].stuSearchInfo.byInitStatus, 2);
    }
}

TEST_F(CsvTest, FilesBeyondTheLimitsAreRefused)
{
    // The first line "h" is the header, so n rows follow it and all n are counted against
    // kMaxRows.
    auto rows = [](int n, const char* row) {
        std::string text = "h\n";
        for (int i = 0; i < n; ++i)
            text += row;
        return text;
    };
    const char* device = "IPC,M,10.0.0.1,1,mac,S,V,m,g,x\n"; // ten fields: counted
    struct Case {
        const char* what;
        std::string text;
        qint64 sparseSize; // instead of text: a file of zero bytes of this size
        CsvReadStatus status;
        size_t read;
    } cases[] = {
        {"rows at the limit", rows(CDeviceListCsv::kMaxRows, device), 0, CSV_READ_OK,
         size_t(CDeviceListCsv::kMaxRows)},
        {"one row more", rows(CDeviceListCsv::kMaxRows + 1, device), 0, CSV_READ_TOO_MANY_ROWS, 0},
        {"short lines do not count", rows(CDeviceListCsv::kMaxRows + 10, "a,b\n") + device, 0, CSV_READ_OK, 1},
        {"bytes at the limit", "", CDeviceListCsv::kMaxFileBytes, CSV_READ_OK, 0},
        {"one byte more", "", CDeviceListCsv::kMaxFileBytes + 1, CSV_READ_TOO_LARGE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Path("big.csv");
        WriteFile(path, c.text);
        // resize lengthens the empty file with zero bytes, so a file of the size limit can be made
        // without writing its contents.
        if (c.sparseSize) {
            ASSERT_TRUE(QFile::resize(QString::fromStdString(path), c.sparseSize));
        }
        CDeviceListCsv csv(path.c_str());
        size_t read = 0;
        // On TOO_MANY_ROWS or TOO_LARGE the callback is never called, so a refused file delivers
        // no partial list.
        EXPECT_EQ(csv.ReadDeviceRows([&read](const DEVICE_SEARCH_INFO&) { ++read; }), c.status);
        EXPECT_EQ(read, c.read) << "a refused file hands over no row";
    }
}

// Text starting with =, +, -, @, tab or carriage return is written with a leading apostrophe and
// comes back without it. A text of apostrophes then such a character gets one more apostrophe:
// "'=x" is written "''=x". An apostrophe before plain text, or alone, is left as it is.
TEST_F(CsvTest, FormulaTextsAreGuardedAndComeBackUnchanged)
{
    struct Case {
        const char* text;    // serial number and version of the device
        const char* written; // the field in the file
    } cases[] = {
        {"=1+2", "'=1+2"},
        {"+cmd", "'+cmd"},
        {"-2", "'-2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"'=x", "''=x"},
        {"''+x", "'''+x"},
        {"'plain", "'plain"},
        {"'", "'"},
        {"a=b", "a=b"},
        {"V1.0-beta", "V1.0-beta"},
    };
    std::string path = Path("formula.csv");
    {
        CDeviceListCsv csv(path.c_str());
        ASSERT_TRUE(csv.WriteDeviceListHeader());
        for (const Case& c : cases) {
            DEVICE_SEARCH_INFO r{};
            strcpy(r.szDeviceType, "IPC");
            // The model is cut at a carriage return, so for that case it is replaced by a plain
            // value and is not compared below.
            strcpy(r.szDetailType, c.text[0] == '\r' ? "ZQ-1" : c.text);
            strcpy(r.szIP, "10.0.0.1");
            r.nPort = 37777;
            strcpy(r.szSerialNo, c.text);
            strcpy(r.szDevSoftVersion, c.text);
            r.byInitStatus = 2;
            ASSERT_TRUE(csv.WriteDeviceRow(&r));
        }
        ASSERT_TRUE(csv.Commit());
    }
    std::string text = ReadFile(path);
    std::vector<DEVICE_INFO> back = Read(path);
    ASSERT_EQ(back.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < back.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text);
        // Serial number and version are neighbouring columns, so ",w,w," finds both guarded fields
        // in one search.
        EXPECT_NE(text.find(std::string(",") + c.written + "," + c.written + ","), std::string::npos) << text;
        EXPECT_STREQ(back[i].stuSearchInfo.szSerialNo, c.text);
        EXPECT_STREQ(back[i].stuSearchInfo.szDevSoftVersion, c.text);
        if (c.text[0] != '\r') {
            EXPECT_STREQ(back[i].stuSearchInfo.szDetailType, c.text);
        }
    }
}

// FileSizeLimit(1000) makes writes past 1000 bytes fail with EFBIG, the same as a full disk to the
// writer.
TEST_F(CsvTest, FailedWritesKeepTheOldFileAndAreReported)
{
    std::string path = Path("kept.csv");
    const std::string old = Header() + "IPC,M,10.0.0.1,1,mac,S,V,m,g," + Tr(L"Initialized") + "\r\n";
    WriteFile(path, old);
    bool committed = true;
    {
        FileSizeLimit limit(1000);
        // Without the limit in place the rows would all fit and the failure path would not be
        // reached.
        ASSERT_TRUE(limit.ok);
        CDeviceListCsv csv(path.c_str());
        ASSERT_TRUE(csv.WriteDeviceListHeader());
        DEVICE_INFO_PTR d = MakeDevice({"10.0.0.2", "aa:bb:cc:00:00:02", "IPC", "ZQ-100"});
        for (int i = 0; i < 100; ++i) { // about 6 KB: rows fail, at the latest when flushed
            DEVICE_SEARCH_INFO copy = d->stuSearchInfo;
            csv.WriteDeviceRow(&copy);
        }
        committed = csv.Commit();
    }
    // The failure must come out at Commit even though the failed rows' own results are ignored.
    EXPECT_FALSE(committed);
    EXPECT_EQ(ReadFile(path), old) << "the old file is kept whole";
    // Only kept.csv may stay: the staged file from the failed export must be removed, not left
    // beside the kept one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.csv"}) << "no partial file left beside it";
}


} // namespace
