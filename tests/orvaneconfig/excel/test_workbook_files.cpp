// Workbook files: what the layer writes as openpyxl reads it, workbooks made by openpyxl
// and xlwt as the layer reads them, saving over files, names, and broken files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SaveToExcel.h"
#include "workbook/XlsxReader.h"
#include "workbook/XlsxWriter.h"
#include "xltest_util.h"

using namespace orvxl;
using namespace xltest;

namespace {

// Each test gets its own QTemporaryDir, deleted with the fixture, so Entries can check that a save
// left exactly the expected files.
class WorkbookFiles : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// The most memory this process has held so far, in KiB.
long PeakKb()
{
    // Zeroed first so a failed getrusage gives 0; ru_maxrss is a high-water mark in KiB on Linux,
    // so callers compare its rise over a step, not an absolute value.
    struct rusage use = {};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss;
}

// ---- written by the layer ----------------------------------------------------------

TEST_F(WorkbookFiles, WrittenWorkbookReadsBackInOpenpyxl)
{
    // Two sheets so the active index and the second sheet's name can be checked on read-back.
    CWorkbook book;
    ASSERT_TRUE(book.AddSheet("Liste"));
    ASSERT_TRUE(book.AddSheet("Zweite"));
    CWorksheet* s = book.Sheet(0);
    s->SetValue(1, 1, "IP");
    // Values go in as text and are typed on the way: per the dump below, "37777" becomes a number,
    // "TRUE" and "FALSE" booleans, "'0001" the string 0001 without its apostrophe, and "-1.5e3"
    // the number -1500.
    s->SetValue(1, 2, "37777");
    s->SetValue(1, 3, "TRUE");
    s->SetValue(1, 4, "'0001");
    s->SetValue(1, 5, QString::fromUtf8("设备名称"));
    s->SetValue(2, 3, QString::fromUtf8("0:模块关闭; 1:GB28181接入"));
    SCellFont comment;
    comment.italic = true;
    comment.hasColor = true;
    // qRgb(56, 102, 152) is 0x38, 0x66, 0x98, which openpyxl reports as the ARGB string FF386698
    // with full alpha.
    comment.color = qRgb(56, 102, 152);
    s->SetFont(2, 3, comment);
    SCellFont black;
    black.hasColor = true;
    black.color = qRgb(0, 0, 0);
    s->SetValue(2, 2, "-1.5e3");
    s->SetFont(2, 2, black);
    s->SetValue(2, 1, "FALSE");
    // Widths are fitted for columns 1 to 6; column F has no cells, so only five widths reach the
    // file.
    s->AutoFit(1, 6);
    book.Sheet(1)->SetValue(1, 1, "x");
    // Sheet 1 is made active so the file's active index differs from the default 0.
    ASSERT_TRUE(book.SetActiveIndex(1));

    CWorkbookApp app;
    ASSERT_TRUE(app.SaveAs(book, Std(Path("out.xlsx")))) << app.LastNote();
    // Each dumped cell is compared as [type, value, italic, color], with null for no color, as the
    // expectations show.
    QJsonObject dump = Dump(Path("out.xlsx"));
    EXPECT_EQ(dump["active"].toInt(), 1);
    QJsonObject sheet = SheetOf(dump, 0);
    EXPECT_EQ(sheet["name"].toString(), "Liste");
    QJsonObject cells = sheet["cells"].toObject();
    auto cell = [&cells](const char* ref) { return QJsonDocument(cells[ref].toArray()).toJson(QJsonDocument::Compact).toStdString(); };
    EXPECT_EQ(cell("A1"), R"(["s","IP",false,null])");
    EXPECT_EQ(cell("B1"), R"(["n",37777,false,null])");
    EXPECT_EQ(cell("C1"), R"(["b",true,false,null])");
    EXPECT_EQ(cell("D1"), R"(["s","0001",false,null])");
    EXPECT_EQ(cell("E1"), "[\"s\",\"设备名称\",false,null]");
    EXPECT_EQ(cell("A2"), R"(["b",false,false,null])");
    EXPECT_EQ(cell("B2"), R"(["n",-1500,false,"FF000000"])");
    EXPECT_EQ(cell("C2"), "[\"s\",\"0:模块关闭; 1:GB28181接入\",true,\"FF386698\"]");
    // Five cells in row 1 and three in row 2 make 8; no empty cell is written.
    EXPECT_EQ(cells.size(), 8);
    QJsonObject widths = sheet["widths"].toObject();
    EXPECT_EQ(widths.size(), 5);   // F is empty: default width
    for (const char* col : {"A", "B", "C", "D", "E"}) {
        int n = ColumnNumber(col);
        // The file stores a width with the cell padding of 5 of 7 pixels, in 1/256.
        double stored = std::floor((s->ColumnWidth(n) * 7 + 5) / 7 * 256) / 256;
        // Traced for a width of 10: (10 * 7 + 5) / 7 * 256 = 2742.86, floored to 2742, divided by
        // 256 gives 10.7109375.
        EXPECT_DOUBLE_EQ(widths[col].toDouble(), stored) << col;
    }
    EXPECT_EQ(SheetOf(dump, 1)["name"].toString(), "Zweite");

    // And the layer reads its own file back as it was.
    std::unique_ptr<CWorkbook> back = app.Open(Std(Path("out.xlsx")));
    // The layer's own reader gives the same sheet count and active index as written.
    ASSERT_EQ(back->SheetCount(), 2) << app.LastNote();
    EXPECT_EQ(back->ActiveIndex(), 1);
    // Equal cell counts plus a per-cell match of value and font show nothing was added or lost.
    EXPECT_EQ(back->Sheet(0)->Cells().size(), s->Cells().size());
    for (const auto& kv : s->Cells()) {
        const SCell& got = back->Sheet(0)->Cells().at(kv.first);
        EXPECT_EQ(got.value, kv.second.value) << kv.first.first << "," << kv.first.second;
        EXPECT_TRUE(got.font == kv.second.font) << kv.first.first << "," << kv.first.second;
    }
}

TEST_F(WorkbookFiles, MissingPathThenSaveAsWritesIt)
{
    CSaveToExcel xl;
    std::string path = Std(Path("new.xlsx"));
    // OpenSheet on a path that does not exist gives a new book whose one sheet is named Sheet1, as
    // the dump checks.
    ASSERT_TRUE(OpenSheet(xl, path));
    xl.SetCellValue(1, 1, "192.168.1.108");
    ASSERT_TRUE(xl.SaveAs(path));
    // Close after SaveAs still succeeds, and the save leaves only new.xlsx in the folder.
    EXPECT_TRUE(xl.Close());
    QJsonObject dump = Dump(Path("new.xlsx"));
    EXPECT_EQ(SheetOf(dump, 0)["name"].toString(), "Sheet1");
    EXPECT_EQ(SheetOf(dump, 0)["cells"].toObject()["A1"].toArray().at(1).toString(), "192.168.1.108");
    EXPECT_EQ(Entries(dir.path()), QStringList{"new.xlsx"});   // no temporary file left
}

TEST_F(WorkbookFiles, SaveAsOverAnExistingFileReplacesIt)
{
    // A plain text file sits where the workbook will be saved.
    QFile old(Path("list.xlsx"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content\n");
    old.close();
    CSaveToExcel xl;
    ASSERT_TRUE(xl.Open(Std(Path("list.xlsx"))));   // not a workbook: a new one
    ASSERT_TRUE(xl.TakeActiveSheet());
    // The new book's cell A1 is empty and reads as an invalid QVariant.
    EXPECT_FALSE(xl.CellValue(1, 1).isValid());
    xl.SetCellValue(1, 1, "fresh");
    ASSERT_TRUE(xl.SaveAs(Std(Path("list.xlsx"))));
    // The saved file starts with the zip local-file signature, so the old text was replaced, not
    // appended to.
    EXPECT_TRUE(ReadAll(Path("list.xlsx")).startsWith("PK\x03\x04"));
    EXPECT_EQ(Entries(dir.path()), QStringList{"list.xlsx"});
    ASSERT_TRUE(OpenSheet(xl, Std(Path("list.xlsx"))));
    EXPECT_EQ(xl.CellValue(1, 1).toString(), "fresh");
}

TEST_F(WorkbookFiles, CloseDropsUnsavedChanges)
{
    std::string path = Std(Path("keep.xlsx"));
    CSaveToExcel xl;
    ASSERT_TRUE(OpenSheet(xl, path));
    xl.SetCellValue(1, 1, "saved");
    ASSERT_TRUE(xl.SaveAs(path));
    xl.Close();
    // The bytes of the saved file, kept to compare after an unsaved edit.
    QByteArray bytes = ReadAll(Path("keep.xlsx"));

    ASSERT_TRUE(OpenSheet(xl, path));
    EXPECT_EQ(xl.CellValue(1, 1).toString(), "saved");
    xl.SetCellValue(1, 1, "changed");
    xl.SetCellValue(5, 5, "more");
    // Close returns true with changes unsaved, and the file on disk stays byte for byte as saved.
    EXPECT_TRUE(xl.Close());
    EXPECT_EQ(ReadAll(Path("keep.xlsx")), bytes);
    ASSERT_TRUE(OpenSheet(xl, path));
    EXPECT_EQ(xl.CellValue(1, 1).toString(), "saved");
    // A cell set only after the save is absent on reopen.
    EXPECT_FALSE(xl.CellValue(5, 5).isValid());
}

TEST_F(WorkbookFiles, FailedSaveLeavesTheOldFile)
{
    std::string path = Std(Path("keep.xlsx"));
    CSaveToExcel xl;
    ASSERT_TRUE(OpenSheet(xl, path));
    xl.SetCellValue(1, 1, "good");
    ASSERT_TRUE(xl.SaveAs(path));
    QByteArray good = ReadAll(Path("keep.xlsx"));
    // 3000 rows of text make the next save larger than the 8 KiB the child may write.
    for (int row = 1; row <= 3000; ++row)
        xl.SetCellValue(row, 2, QStringLiteral("distinct text %1 to fill the file").arg(row));

    // A disk that fills up: writes beyond 8 KiB fail in a child process.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The save runs in a child so the file size limit binds only it; the child exits 0 when SaveAs
    // reports failure and 1 when it reports success.
    if (pid == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {8192, 8192};
        setrlimit(RLIMIT_FSIZE, &lim);
        // _exit leaves without running the parent's exit handlers inside the child.
        _exit(xl.SaveAs(path) ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The child must have exited normally; a crash shows here rather than as status 0.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "SaveAs reported success on a full disk";
    // The failed save left the earlier file intact and no other file beside it.
    EXPECT_EQ(ReadAll(Path("keep.xlsx")), good);
    EXPECT_EQ(Entries(dir.path()), QStringList{"keep.xlsx"});

    // A target that is a folder, and a folder that does not exist.
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    // Saving onto a folder fails and leaves the folder as it was; a path under a missing folder
    // fails without creating it.
    EXPECT_FALSE(xl.SaveAs(Std(Path("sub"))));
    EXPECT_TRUE(QFileInfo(Path("sub")).isDir());
    EXPECT_FALSE(xl.SaveAs(Std(Path("none/x.xlsx"))));
    EXPECT_EQ(Entries(dir.path()), (QStringList{"keep.xlsx", "sub"}));
}

// A device list past the bounds for users' files (25 000 rows of ten columns) is saved:
// the read-back widens its bounds to the book it checks. The same file opened as a user's
// is still refused for its cells.
TEST_F(WorkbookFiles, ListPastTheBoundsForUsersFilesSavesWhole)
{
    // 25000 rows of 10 columns is 250000 cells, asserted below to pass kMaxCells.
    const int rows = 25000;
    CWorkbook book;
    ASSERT_TRUE(book.AddSheet("Devices"));
    CWorksheet* s = book.Sheet(0);
    for (int row = 1; row <= rows; ++row) {
        for (int col = 1; col <= 10; ++col) {
            // Column 4 holds numbers and the rest texts with "=", "<" and ">", characters XML
            // markup must escape.
            const QVariant value = col == 4 ? QVariant(double(37777 + row))
                                            : QVariant(QStringLiteral("r%1 c%2 a=b <x>").arg(row).arg(col));
            ASSERT_TRUE(s->SetStoredValue(row, col, value));
        }
    }
    SCellFont italic;
    italic.italic = true;
    // A font on the last cell shows fonts survive at the far end of the sheet.
    ASSERT_TRUE(s->SetFont(rows, 10, italic));
    ASSERT_GT(s->Cells().size(), kMaxCells);

    const std::string path = Std(Path("Device.xls"));
    std::string why;
    // Writing succeeds and leaves one file, although the same bytes are refused by the default
    // read below.
    ASSERT_TRUE(WriteXlsx(book, path, &why)) << why;
    EXPECT_EQ(Entries(dir.path()), QStringList{"Device.xls"});

    const QByteArray data = ReadAll(Path("Device.xls"));
    ERefusal refusal = ERefusal::None;
    // With default bounds the reader returns null and names TooManyCells.
    EXPECT_EQ(ReadXlsx(data.constData(), size_t(data.size()), &why, &refusal), nullptr);
    EXPECT_EQ(refusal, ERefusal::TooManyCells) << why;
    CSaveToExcel xl;
    // Open still succeeds as a call, but OpenedFile is false: the path is refused for its cells.
    ASSERT_TRUE(xl.Open(path));
    EXPECT_FALSE(xl.OpenedFile());
    EXPECT_EQ(xl.OpenRefusal(), ERefusal::TooManyCells);

    // Read with room for it, the file holds the book.
    SReadBounds room;
    // Every count bound is set to 8 times the cell count, 2000000 here, and every byte bound to
    // 256u << 20, that is 256 MiB.
    room.cells = room.strings = room.markup = room.attributes = 8 * s->Cells().size();
    room.partBytes = room.inflatedBytes = room.workbookFile = 256u << 20;
    // The refusal pointer is null: only the book and why are wanted.
    std::unique_ptr<CWorkbook> back = ReadXlsx(data.constData(), size_t(data.size()), &why, nullptr, room);
    ASSERT_NE(back, nullptr) << why;
    ASSERT_EQ(back->Sheet(0)->Cells().size(), s->Cells().size());
    // The last row is checked: its text, its number and its italic font come back whole.
    EXPECT_EQ(back->Sheet(0)->Value(rows, 3).toString(), QStringLiteral("r%1 c3 a=b <x>").arg(rows));
    EXPECT_EQ(back->Sheet(0)->Value(rows, 4).toDouble(), double(37777 + rows));
    EXPECT_EQ(back->Sheet(0)->Font(rows, 10), italic);
}

TEST_F(WorkbookFiles, TextsThatLookLikeEscapesComeBackAsTyped)
{
    // "a_x0041_b" and "_x005F_" are in the _xHHHH_ escape form xlsx uses for characters; "_x12_"
    // has too few digits to be one; the rest hold control characters, a line break and a tab. Each
    // must read back exactly as typed.
    const QString texts[] = {"a_x0041_b", "_x005F_", "ctl\x01z", "line\nbreak\ttab", "_x12_", "\x7f"};
    std::string path = Std(Path("escapes.xlsx"));
    CSaveToExcel xl;
    ASSERT_TRUE(OpenSheet(xl, path));
    for (int i = 0; i < 6; ++i)
        xl.SetCellText(i + 1, 1, texts[i]);
    ASSERT_TRUE(xl.SaveAs(path)) << xl.LastNote();
    ASSERT_TRUE(OpenSheet(xl, path));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(xl.CellValue(i + 1, 1).toString(), texts[i]) << i;
}

TEST_F(WorkbookFiles, ChineseFolderAndFileName)
{
    QString folder = Path(QString::fromUtf8("设备目录"));
    ASSERT_TRUE(QDir().mkdir(folder));
    QString file = folder + QString::fromUtf8("/设备列表.xlsx");
    // The path goes to the layer as UTF-8 bytes in a std::string.
    std::string path = file.toUtf8().toStdString();
    CSaveToExcel xl;
    ASSERT_TRUE(OpenSheet(xl, path));
    xl.SetCellValue(1, 1, QString::fromUtf8("名称"));
    ASSERT_TRUE(xl.SaveAs(path));
    xl.Close();
    EXPECT_TRUE(QFileInfo(file).isFile());
    ASSERT_TRUE(OpenSheet(xl, path));
    EXPECT_EQ(xl.CellValue(1, 1).toString(), QString::fromUtf8("名称"));

    // A name of 254 bytes, just below the limit of a file name.
    QString longName = folder + "/" + QString::fromUtf8("设").repeated(83) + ".xlsx";
    // Each 设 is 3 bytes in UTF-8: 83 × 3 = 249, plus ".xlsx" gives 254.
    ASSERT_EQ(QFileInfo(longName).fileName().toUtf8().size(), 254);
    ASSERT_TRUE(xl.SaveAs(longName.toUtf8().toStdString())) << xl.LastNote();
    EXPECT_TRUE(QFileInfo(longName).isFile());
}

TEST_F(WorkbookFiles, WorkbookSavedAsDeviceXlsOpensByContent)
{
    std::string path = Std(Path("Device.xls"));
    CSaveToExcel xl;
    ASSERT_TRUE(OpenSheet(xl, path));
    xl.SetCellValue(1, 1, "Type");
    xl.SetCellValue(2, 4, "37777");
    ASSERT_TRUE(xl.SaveAs(path));
    xl.Close();
    // Despite the .xls name the saved file is a zip workbook.
    EXPECT_TRUE(ReadAll(Path("Device.xls")).startsWith("PK\x03\x04"));
    QJsonObject cells = SheetOf(Dump(Path("Device.xls")), 0)["cells"].toObject();
    // "37777" set as text is stored as the number 37777.
    EXPECT_EQ(cells["D2"].toArray().at(1).toDouble(), 37777);
    ASSERT_TRUE(OpenSheet(xl, path));
    EXPECT_EQ(xl.CellValue(1, 1).toString(), "Type");
    EXPECT_EQ(xl.CellValue(2, 4).toInt(), 37777);
}

// ---- written by openpyxl and xlwt --------------------------------------------------

TEST_F(WorkbookFiles, OpenpyxlWorkbookOpensAndSavesWhole)
{
    // Python runs the helper with a mode and the folder; the files it leaves there are what this
    // test opens.
    Python({"mixed", dir.path()});
    std::string path = Std(Path("mixed.xlsx"));
    CSaveToExcel xl;
    ASSERT_TRUE(xl.Open(path));
    const CWorkbook* book = xl.Workbook();
    ASSERT_EQ(book->SheetCount(), 2) << xl.LastNote();
    EXPECT_EQ(book->Sheet(0)->Name(), "Erste");
    EXPECT_EQ(book->Sheet(1)->Name(), "Zweite");
    EXPECT_EQ(book->ActiveIndex(), 1);
    ASSERT_TRUE(xl.TakeActiveSheet());
    SUsedRange r;
    ASSERT_TRUE(xl.UsedRange(r));
    // The used range starts at row 3, column 2 and spans 6 rows and 4 columns, that is rows 3 to 8
    // and columns B to E.
    EXPECT_EQ(r.row, 3);
    EXPECT_EQ(r.column, 2);
    EXPECT_EQ(r.rows, 6);
    EXPECT_EQ(r.columns, 4);
    struct {
        int row, col;
        QVariant value;
    } expected[] = {
        {4, 2, QString("192.168.1.108")},   // shared string
        {4, 3, 37777.0},
        {4, 4, true},
        {4, 5, QString::fromUtf8("设备")},   // inline, as character references
        {5, 3, 1.5},
        {5, 4, false},
        {5, 5, QString("rich text")},        // runs joined, phonetic run left out
        {6, 3, -3.0},
        {6, 4, QVariant()},
        {6, 5, QString("inline text")},
        {7, 4, 2.0},
        {7, 5, 42.0},                        // formula: its cached value
        {8, 2, QString("last")},
    };
    for (const auto& e : expected) {
        QVariant v = xl.CellValue(e.row, e.col);
        // The type is compared too, so 37777.0 must come back as a double and an empty cell as an
        // invalid QVariant, not as an empty string.
        EXPECT_EQ(v.userType(), e.value.userType()) << e.row << "," << e.col;
        EXPECT_EQ(v, e.value) << e.row << "," << e.col;
    }
    // A number still converts to its text "37777" and a boolean to true.
    EXPECT_EQ(xl.CellValue(4, 3).toString(), "37777");
    EXPECT_EQ(xl.CellValue(4, 4).toBool(), true);

    // Opened and saved, every sheet and value is still there for openpyxl.
    ASSERT_TRUE(xl.SaveAs(Std(Path("again.xlsx"))));
    QJsonObject before = Dump(Path("mixed.xlsx"));
    QJsonObject after = Dump(Path("again.xlsx"));
    EXPECT_EQ(after["active"], before["active"]);
    ASSERT_EQ(after["sheets"].toArray().size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(SheetOf(after, i)["name"], SheetOf(before, i)["name"]);
        // Cells are compared as whole objects per sheet: every ref, type, value, italic flag and
        // color must match.
        EXPECT_EQ(SheetOf(after, i)["cells"], SheetOf(before, i)["cells"]) << "sheet " << i;
    }
}

TEST_F(WorkbookFiles, LegacyWorkbookOpensByContentWhateverItsName)
{
    Python({"legacy", dir.path()});
    // The same legacy content under an .xls and an .xlsx name: the reader goes by content, not by
    // extension.
    for (const char* name : {"legacy.xls", "legacy_named.xlsx"}) {
        SCOPED_TRACE(name);
        CSaveToExcel xl;
        ASSERT_TRUE(xl.Open(Std(Path(name))));
        const CWorkbook* book = xl.Workbook();
        ASSERT_EQ(book->SheetCount(), 2) << xl.LastNote();
        EXPECT_EQ(book->Sheet(0)->Name(), "Liste");
        EXPECT_EQ(book->Sheet(1)->Name(), "Other");
        EXPECT_EQ(book->ActiveIndex(), 0);
        ASSERT_TRUE(xl.TakeActiveSheet());
        EXPECT_EQ(xl.CellValue(1, 2).toString(), "Port");
        EXPECT_EQ(xl.CellValue(2, 1).toString(), "192.168.1.108");
        // A number in the legacy file comes back as a double.
        EXPECT_EQ(xl.CellValue(2, 2).userType(), QMetaType::Double);
        EXPECT_EQ(xl.CellValue(2, 2).toInt(), 37777);
        EXPECT_EQ(xl.CellValue(3, 1).toString(), QString::fromUtf8("设备"));
        EXPECT_EQ(xl.CellValue(3, 2).toDouble(), 1.25);
        // Cell C3 has no value and reads invalid.
        EXPECT_FALSE(xl.CellValue(3, 3).isValid());
    }
    // A sheet declaring more cells than may be loaded is refused before loading: no room
    // is reserved for its 65536 x 256 cells (16 bytes each in the library).
    CSaveToExcel huge;
    // The rise in peak memory over Open must stay under 64 MiB (64 * 1024 KiB), while 65536 × 256
    // cells at 16 bytes each would need 256 MiB.
    long peakBefore = PeakKb();
    ASSERT_TRUE(huge.Open(Std(Path("legacy_huge.xls"))));
    EXPECT_LT(PeakKb() - peakBefore, 64 * 1024);
    // Refused, the open still yields a book with one Sheet1 and notes why.
    EXPECT_EQ(huge.Workbook()->Sheet(0)->Name(), "Sheet1");
    EXPECT_EQ(huge.LastNote(), "sheets too large");
    EXPECT_EQ(huge.OpenRefusal(), ERefusal::TooManyCells);

    // A container cut short, or whose chains loop, is refused the same way.
    const QByteArray good = ReadAll(Path("legacy.xls"));
    // Reads a little-endian 32-bit word at a byte offset of the file.
    auto u32 = [&good](int at) { return quint32(quint8(good[at])) | quint32(quint8(good[at + 1])) << 8 |
                                        quint32(quint8(good[at + 2])) << 16 | quint32(quint8(good[at + 3])) << 24; };
    // sector is 1 shifted by the byte at 0x1E; table and directory are the words at 0x4C and 0x30.
    const int sector = 1 << good[0x1E];
    const quint32 table = u32(0x4C), directory = u32(0x30);
    QByteArray loop = good;
    // Sector n begins at (n + 1) * sector, so this is the directory sector's slot in the table;
    // with sector 512, table 3 and directory 1 it is 2052.
    const int entry = int((table + 1) * sector + 4 * directory);
    for (int i = 0; i < 4; ++i)
        loop[entry + i] = char(directory >> (8 * i));
    // Two broken copies: one cut to half its size and the looping one.
    for (const auto& bad : {std::make_pair("cut.xls", good.left(good.size() / 2)), std::make_pair("loop.xls", loop)}) {
        QFile f(Path(bad.first));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bad.second) == bad.second.size());
        f.close();
        CSaveToExcel broken;
        ASSERT_TRUE(broken.Open(Std(Path(bad.first))));
        EXPECT_EQ(broken.LastNote(), "not a legacy workbook") << bad.first;
        EXPECT_EQ(broken.OpenRefusal(), ERefusal::NotWorkbook) << bad.first;
    }

    // Saved again, it becomes a zip workbook with the same values.
    CSaveToExcel xl;
    ASSERT_TRUE(xl.Open(Std(Path("legacy.xls"))));
    // Saving over the .xls path writes a zip workbook that keeps the value 37777.
    ASSERT_TRUE(xl.SaveAs(Std(Path("legacy.xls"))));
    EXPECT_TRUE(ReadAll(Path("legacy.xls")).startsWith("PK\x03\x04"));
    ASSERT_TRUE(OpenSheet(xl, Std(Path("legacy.xls"))));
    EXPECT_EQ(xl.CellValue(2, 2).toInt(), 37777);
}

// ---- broken and hostile files ------------------------------------------------------

TEST_F(WorkbookFiles, BrokenFilesOpenAsANewWorkbook)
{
    Python({"broken", dir.path()});
    // Short names for the three refusal kinds used in the table.
    const ERefusal form = ERefusal::NotWorkbook, cells = ERefusal::TooManyCells, large = ERefusal::TooLarge;
    struct {
        const char* file;
        const char* why;
        ERefusal refusal;
    } cases[] = {
        {"truncated.xlsx", "not a zip file", form},
        {"no_workbook.xlsx", "missing part xl/workbook.xml", form},
        {"no_sheet.xlsx", "missing part xl/worksheets/sheet1.xml", form},
        {"no_rels.xlsx", "missing part _rels/.rels", form},
        {"string_index.xlsx", "shared string index out of range", form},
        {"column_beyond.xlsx", "bad cell reference", form},
        {"row_beyond.xlsx", "bad cell reference", form},
        {"bad_style.xlsx", "cell format index out of range", form},
        {"inflates.xlsx", "part too large: xl/worksheets/sheet1.xml", large},
        {"markup.xlsx", "too much markup in xl/worksheets/sheet1.xml", cells},
        {"bad_xml.xlsx", "bad XML in xl/worksheets/sheet1.xml", form},
        {"deep_xml.xlsx", "bad XML in xl/worksheets/sheet1.xml", form},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        QByteArray data = ReadAll(Path(c.file));
        ASSERT_FALSE(data.isEmpty());
        std::string why;
        ERefusal refusal = ERefusal::None;
        // Each file is refused by ReadXlsx with its exact reason and kind; markup.xlsx counts as
        // too many cells, inflates.xlsx as too large.
        EXPECT_EQ(ReadXlsx(data.constData(), size_t(data.size()), &why, &refusal), nullptr);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(refusal, c.refusal);

        CSaveToExcel xl;
        // Through CSaveToExcel, Open still succeeds, but OpenedFile is false and the book is a new
        // one: one empty sheet named Sheet1.
        ASSERT_TRUE(xl.Open(Std(Path(c.file))));
        EXPECT_FALSE(xl.OpenedFile());
        EXPECT_EQ(xl.OpenRefusal(), c.refusal);
        const CWorkbook* book = xl.Workbook();
        ASSERT_EQ(book->SheetCount(), 1);
        EXPECT_EQ(book->Sheet(0)->Name(), "Sheet1");
        EXPECT_TRUE(book->Sheet(0)->Cells().empty());
    }
    // The good base file, and a declared dimension of the whole sheet, which is not
    // what the used range is made from.
    for (const char* file : {"base.xlsx", "huge_dimension.xlsx"}) {
        SCOPED_TRACE(file);
        CSaveToExcel xl;
        ASSERT_TRUE(xl.Open(Std(Path(file))));
        // The name Data shows the file itself was read, not replaced by a new book.
        ASSERT_EQ(xl.Workbook()->Sheet(0)->Name(), "Data") << xl.LastNote();
        ASSERT_TRUE(xl.TakeActiveSheet());
        EXPECT_EQ(xl.CellValue(1, 1).toString(), "text");
        EXPECT_EQ(xl.CellValue(1, 2).toDouble(), 5.0);
        SUsedRange r;
        ASSERT_TRUE(xl.UsedRange(r));
        // The used range comes from the cells, one row and two columns, even where the file
        // declares the whole sheet as its dimension.
        EXPECT_EQ(r.rows, 1);
        EXPECT_EQ(r.columns, 2);
    }
}

TEST_F(WorkbookFiles, NonWorkbookPathsOpenAsANewWorkbook)
{
    QFile text(Path("text.xlsx"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("IP,Port\n192.168.1.108,37777\n");
    text.close();
    QFile empty(Path("empty.xlsx"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // Opening a FIFO for reading blocks until a writer appears, so Open must refuse it without
    // waiting.
    ASSERT_EQ(mkfifo(Std(Path("fifo.xlsx")).c_str(), 0600), 0);   // must not block
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.xlsx"));
    // Past the readers' size in bytes (a sparse file).
    QFile huge(Path("huge.xlsx"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write("PK\x03\x04");
    // Resized to one byte past kMaxWorkbookFile after a zip signature, so it starts like a zip
    // file and is refused for its size.
    ASSERT_TRUE(huge.resize(qint64(kMaxWorkbookFile) + 1));
    huge.close();
    const struct {
        const char* name;
        ERefusal refusal;
    } cases[] = {
        {"text.xlsx", ERefusal::NotWorkbook},        {"empty.xlsx", ERefusal::NotWorkbook},
        {"fifo.xlsx", ERefusal::CannotOpen},         {"folder.xlsx", ERefusal::CannotOpen},
        {"missing/none.xlsx", ERefusal::CannotOpen}, {"huge.xlsx", ERefusal::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSaveToExcel xl;
        // Every kind of path still opens as a call: one empty sheet, a non-empty note and the
        // expected refusal kind.
        ASSERT_TRUE(xl.Open(Std(Path(c.name))));
        ASSERT_EQ(xl.Workbook()->SheetCount(), 1);
        EXPECT_TRUE(xl.Workbook()->Sheet(0)->Cells().empty());
        EXPECT_FALSE(xl.LastNote().empty());
        EXPECT_EQ(xl.OpenRefusal(), c.refusal);
    }
}

}   // namespace
