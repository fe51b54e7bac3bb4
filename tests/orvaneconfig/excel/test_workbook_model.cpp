// The workbook session without files: typed input, reading back, column fitting, the
// session's states and what the cell access does without a workbook.
#include <gtest/gtest.h>

#include <QColor>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <random>

#include "SaveToExcel.h"

using namespace orvxl;

namespace {

// A session with a new workbook open and its active sheet taken.
struct SOpenSession {
    // Each check in the constructor is an EXPECT, so it records a failure but does not stop the
    // test. The file name is never created in the fresh temporary directory, so Open takes the
    // new-workbook path that MissingFileGivesANewWorkbook checks.
    SOpenSession()
    {
        EXPECT_TRUE(xl.Open(dir.filePath("missing.xlsx").toStdString()));
        EXPECT_TRUE(xl.TakeActiveSheet());
    }
    // Declared before xl, so members are destroyed in reverse order and the directory outlives the
    // session that used a path inside it.
    QTemporaryDir dir;
    CSaveToExcel xl;
};

// One row of the typed-input table: the text typed into a cell and what reading that cell back
// must give.
struct STyped {
    const char* typed;
    int type;   // QMetaType of the stored value; UnknownType for an empty cell
    const char* text;
    // Expected QVariant::toInt(); INT32_MIN marks the one case whose int conversion is not
    // checked.
    int asInt;
    bool asBool;
};

TEST(WorkbookTypedInput, StoredTypeAndReadBack)
{
    // A leading apostrophe forces text and is not stored, so "'000001000" keeps its zeros while
    // "000001000" becomes Double 1000. Bool words match in any case but only with no spaces
    // ("false " stays text). "1,5" stays text because a comma is no decimal point, and "1e999"
    // because it is beyond the double range. A lone "'" empties the cell, like "".
    const STyped cases[] = {
        {"'34020000002000000001", QMetaType::QString, "34020000002000000001", 0, true},
        {"'90617252", QMetaType::QString, "90617252", 90617252, true},
        {"'000001000", QMetaType::QString, "000001000", 1000, true},
        {"'TRUE", QMetaType::QString, "TRUE", 0, true},
        {"TRUE", QMetaType::Bool, "true", 1, true},
        {"true", QMetaType::Bool, "true", 1, true},
        {"False", QMetaType::Bool, "false", 0, false},
        {"000001000", QMetaType::Double, "1000", 1000, true},
        {"90617252", QMetaType::Double, "90617252", 90617252, true},
        {"34020000002000000001", QMetaType::Double, "3.4020000002e+19", INT32_MIN, true},
        {"-1.5e3", QMetaType::Double, "-1500", -1500, true},
        {"+.5", QMetaType::Double, "0.5", 1, true},
        {"0", QMetaType::Double, "0", 0, false},
        {"1,5", QMetaType::QString, "1,5", 0, true},
        {"1e999", QMetaType::QString, "1e999", 0, true},
        {" 12", QMetaType::QString, " 12", 12, true},
        {"", QMetaType::UnknownType, "", 0, false},
        {"'", QMetaType::UnknownType, "", 0, false},
        {"yes", QMetaType::QString, "yes", 0, true},
        {"false ", QMetaType::QString, "false ", 0, true},
        {"模块关闭", QMetaType::QString, "模块关闭", 0, true},
    };
    SOpenSession s;
    // Each case gets its own row of column B, so no earlier case can affect a later read-back.
    int row = 1;
    for (const STyped& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(s.xl.SetCellValue(row, 2, QString::fromUtf8(c.typed)));
        QVariant v = s.xl.CellValue(row, 2);
        EXPECT_EQ(v.userType(), c.type);
        EXPECT_EQ(v.toString().toStdString(), c.text);
        // The 20-digit number is far beyond int range, so its int conversion is skipped.
        if (c.asInt != INT32_MIN) {
            EXPECT_EQ(v.toInt(), c.asInt);
        }
        // QVariant gives false for an empty string, "0" or "false", and true for other text, which
        // is why "'TRUE" and "yes" expect true.
        EXPECT_EQ(v.toBool(), c.asBool);
        ++row;
    }
    // An empty text empties a cell that held a value.
    ASSERT_TRUE(s.xl.SetCellValue(1, 2, ""));
    // Row 1 held the text "34020000002000000001". Writing "" must remove the value rather than
    // store an empty string, so the variant is invalid.
    EXPECT_FALSE(s.xl.CellValue(1, 2).isValid());
}

TEST(WorkbookTypedInput, LongTextIsCutToTheCellLimit)
{
    SOpenSession s;
    // 40000 characters exceed kMaxCellText, so exactly kMaxCellText UTF-16 units are kept.
    ASSERT_TRUE(s.xl.SetCellValue(1, 1, QString(40000, QLatin1Char('x'))));
    EXPECT_EQ(s.xl.CellValue(1, 1).toString().size(), kMaxCellText);
    // A character outside the BMP at the limit is not split in half.
    QString text = QString(kMaxCellText - 1, QLatin1Char('x')) + QString::fromUcs4(U"\U00020000");
    ASSERT_TRUE(s.xl.SetCellValue(2, 1, text));
    EXPECT_EQ(s.xl.CellValue(2, 1).toString().size(), kMaxCellText - 1);
}

TEST(WorkbookCells, AddressesOutsideTheSheetAreRefused)
{
    SOpenSession s;
    // Rows and columns count from 1. Zero and one past kMaxRow or kMaxColumn are refused, while
    // the last cell itself is accepted.
    EXPECT_FALSE(s.xl.SetCellValue(0, 1, "x"));
    EXPECT_FALSE(s.xl.SetCellValue(1, 0, "x"));
    EXPECT_FALSE(s.xl.SetCellValue(kMaxRow + 1, 1, "x"));
    EXPECT_FALSE(s.xl.SetCellValue(1, kMaxColumn + 1, "x"));
    EXPECT_TRUE(s.xl.SetCellValue(kMaxRow, kMaxColumn, "x"));
    EXPECT_FALSE(s.xl.CellValue(0, 0).isValid());

    int row = 0, col = 0;
    // XFD is 24*676 + 6*26 + 4 = 16384, the last column, and 1048576 is the last row.
    EXPECT_TRUE(ParseCellReference("XFD1048576", row, col));
    EXPECT_EQ(row, kMaxRow);
    EXPECT_EQ(col, kMaxColumn);
    // Refused: one column past XFD, one row past the last, row 0, a missing row or column, four
    // letters, a trailing space, a row too long for int, and the empty string.
    for (const char* bad : {"XFE1", "A1048577", "A0", "1", "A", "AAAA1", "A1 ", "A99999999999", ""})
        EXPECT_FALSE(ParseCellReference(bad, row, col)) << bad;
}

TEST(WorkbookCells, UsedRangeCoversValuesAndFonts)
{
    SOpenSession s;
    SUsedRange r;
    // Even a sheet without any cell reports A1 as a 1x1 range.
    ASSERT_TRUE(s.xl.UsedRange(r));
    EXPECT_EQ(r.row, 1);   // an empty sheet: A1
    EXPECT_EQ(r.rows, 1);
    EXPECT_EQ(r.columns, 1);

    s.xl.SetCellValue(3, 2, "a");
    s.xl.SetCellValue(8, 4, "5");
    // Cells at (3,2) and (8,4) and a font-only cell at (5,6) span rows 3 to 8 (6 rows) and columns
    // 2 to 6 (5 columns).
    ASSERT_TRUE(s.xl.SetCellItalic(5, 6, true));   // a format without a value counts
    ASSERT_TRUE(s.xl.UsedRange(r));
    EXPECT_EQ(r.row, 3);
    EXPECT_EQ(r.column, 2);
    EXPECT_EQ(r.rows, 6);
    EXPECT_EQ(r.columns, 5);

    // Emptying the outer cells shrinks it again.
    s.xl.SetCellValue(8, 4, "");
    // Once (8,4) is emptied and the italic dropped, only B3 remains, so the range is 1x1 again.
    s.xl.SetCellItalic(5, 6, false);
    ASSERT_TRUE(s.xl.UsedRange(r));
    EXPECT_EQ(r.rows, 1);
    EXPECT_EQ(r.columns, 1);
}

TEST(WorkbookCells, FontItalicAndColour)
{
    SOpenSession s;
    ASSERT_TRUE(s.xl.SetCellValue(2, 3, "0:模块关闭"));
    ASSERT_TRUE(s.xl.SetCellItalic(2, 3, true));
    // QColor(56, 102, 152) is 0x38, 0x66, 0x98, hence 0x386698. The mask drops any bits above the
    // 24 RGB bits.
    ASSERT_TRUE(s.xl.SetCellColor(2, 3, QColor(56, 102, 152)));
    SCellFont f = s.xl.CellFont(2, 3);
    EXPECT_TRUE(f.italic);
    EXPECT_TRUE(f.hasColor);
    EXPECT_EQ(f.color & 0xFFFFFF, 0x386698u);
    // Writing the value again keeps the font, as in Excel.
    s.xl.SetCellValue(2, 3, "other");
    EXPECT_TRUE(s.xl.CellFont(2, 3).italic);
    // An invalid QColor is refused.
    EXPECT_FALSE(s.xl.SetCellColor(2, 3, QColor()));
}

// Up to three texts for rows 1 to 3 of one column, ended early by nullptr, and the width that
// fitting must give that column.
struct SFit {
    const char* texts[3];
    double width;   // 0: default width
};

TEST(WorkbookAutoFit, WidthsFollowTheDisplayTexts)
{
    const SFit cases[] = {
        {{"192.168.1.108", "IP", nullptr}, 14},
        {{"设备", "ab", nullptr}, 5},                 // CJK characters count two
        {{"Ab设备名称", nullptr, nullptr}, 11},
        {{"34020000002000000001", nullptr, nullptr}, 10},   // shown as 3.402E+19
        {{"TRUE", "5060", nullptr}, 5},
        {{"'0001", "line one\nlonger line two", nullptr}, 16},
        {{nullptr, nullptr, nullptr}, 0},              // empty column
    };
    SOpenSession s;
    int col = 1;
    // Case i goes into column i + 1, so the seven cases fill A to G, the range fitted below.
    for (const SFit& c : cases) {
        for (int i = 0; i < 3 && c.texts[i]; ++i)
            s.xl.SetCellValue(i + 1, col, QString::fromUtf8(c.texts[i]));
        ++col;
    }
    ASSERT_TRUE(s.xl.AutoFitColumns("A:G"));
    const CWorksheet* sheet = s.xl.Workbook()->ActiveSheet();
    for (int i = 0; i < col - 1; ++i)
        EXPECT_DOUBLE_EQ(sheet->ColumnWidth(i + 1), cases[i].width) << "column " << i + 1;
}

TEST(WorkbookAutoFit, CapsWidthAndResetsEmptiedColumns)
{
    SOpenSession s;
    s.xl.SetCellValue(1, 1, QString(300, QLatin1Char('w')));
    s.xl.SetCellValue(1, 2, "short");
    ASSERT_TRUE(s.xl.AutoFitColumns("A:B"));
    const CWorksheet* sheet = s.xl.Workbook()->ActiveSheet();
    // 300 characters would need 301, so the width stops at kMaxColumnWidth; "short" has 5
    // characters, giving 6.
    EXPECT_DOUBLE_EQ(sheet->ColumnWidth(1), kMaxColumnWidth);
    EXPECT_DOUBLE_EQ(sheet->ColumnWidth(2), 6);
    // Only the named columns are fitted.
    s.xl.SetCellValue(1, 2, "");
    s.xl.SetCellValue(1, 3, "xyz");
    // Fitting only A leaves the emptied column B at its old 6. Column C, written but not fitted,
    // stays 0.
    ASSERT_TRUE(s.xl.AutoFitColumns("A"));
    EXPECT_DOUBLE_EQ(sheet->ColumnWidth(2), 6);
    EXPECT_DOUBLE_EQ(sheet->ColumnWidth(3), 0);
    // Refitting B:C sets the emptied B back to 0 and gives C 3 + 1 = 4 for "xyz".
    ASSERT_TRUE(s.xl.AutoFitColumns("B:C"));
    EXPECT_DOUBLE_EQ(sheet->ColumnWidth(2), 0);
    EXPECT_DOUBLE_EQ(sheet->ColumnWidth(3), 4);
    // Refused: empty, three parts, digits instead of letters, a column past XFD, and four letters.
    for (const char* bad : {"", "A:B:C", "1:2", "A:XFE", "AAAA"})
        EXPECT_FALSE(s.xl.AutoFitColumns(bad)) << bad;
    EXPECT_FALSE(s.xl.AutoFitColumns(nullptr));
}

// The sheet keeps its used columns and their widths as cells change, so neither the used
// range nor a fit looks at every cell: after each of many changes (texts wider and narrower,
// cells emptied, fonts alone set and dropped) both equal what a look at every cell gives.
TEST(WorkbookAutoFit, KeptWidthsAndRangeMatchALookAtEveryCell)
{
    SOpenSession s;
    const CWorksheet* sheet = s.xl.Workbook()->ActiveSheet();
    // A fixed seed makes a failing step number reproducible.
    std::mt19937 pick(7);
    const QString texts[] = {"", "a", "1234567", "设备名称", "TRUE", "lower line\nthe longer line", "x", "5060"};
    for (int step = 0; step < 3000; ++step) {
        const int row = 2 + int(pick() % 12), column = 2 + int(pick() % 6);
        // Half the steps write a value (the "" text empties the cell), a quarter set or drop
        // italic alone, and a quarter clear the text.
        switch (pick() % 4) {
        case 0:
        case 1:
            s.xl.SetCellValue(row, column, texts[pick() % 8]);
            break;
        case 2:
            s.xl.SetCellItalic(row, column, pick() % 2 == 0);
            break;
        default:
            s.xl.SetCellText(row, column, QString());
            break;
        }
        ASSERT_TRUE(s.xl.AutoFitColumns("A:I"));
        // These start values are used only when some cell exists; otherwise the empty branch below
        // checks A1.
        int firstRow = kMaxRow, lastRow = 1, firstColumn = kMaxColumn, lastColumn = 1;
        std::map<int, double> widest;
        for (const auto& kv : sheet->Cells()) {
            firstRow = std::min(firstRow, kv.first.first);
            lastRow = std::max(lastRow, kv.first.first);
            firstColumn = std::min(firstColumn, kv.first.second);
            lastColumn = std::max(lastColumn, kv.first.second);
            // The column's expected fit is its widest cell plus one, or 0 when that widest width
            // is 0.
            widest[kv.first.second] = std::max(widest[kv.first.second], kv.second.width);
        }
        SUsedRange r;
        ASSERT_TRUE(s.xl.UsedRange(r));
        if (sheet->Cells().empty()) {
            EXPECT_EQ(r.row, 1) << step;
            EXPECT_EQ(r.column, 1) << step;
            EXPECT_EQ(r.rows, 1) << step;
            EXPECT_EQ(r.columns, 1) << step;
        } else {
            EXPECT_EQ(r.row, firstRow) << step;
            EXPECT_EQ(r.column, firstColumn) << step;
            EXPECT_EQ(r.rows, lastRow - firstRow + 1) << step;
            EXPECT_EQ(r.columns, lastColumn - firstColumn + 1) << step;
        }
        for (int c = 1; c <= 9; ++c) {
            const double w = widest.count(c) ? widest[c] : 0;
            ASSERT_DOUBLE_EQ(sheet->ColumnWidth(c), w > 0 ? w + 1 : 0) << "step " << step << ", column " << c;
        }
    }
}

TEST(WorkbookSession, CloseOnANewObjectDoesNothing)
{
    // CreatedCount counts for the whole process, so the test compares against the count before
    // rather than against zero.
    int before = CWorkbookApp::CreatedCount();
    CSaveToExcel xl;
    EXPECT_TRUE(xl.Close());
    EXPECT_EQ(CWorkbookApp::CreatedCount(), before);
    EXPECT_EQ(xl.Workbook(), nullptr);
}

TEST(WorkbookSession, OneApplicationForTwoOpenCloseCycles)
{
    QTemporaryDir dir;
    int before = CWorkbookApp::CreatedCount();
    CSaveToExcel xl;
    for (int i = 0; i < 2; ++i) {
        // The same path in both cycles: the application is made on the first Open and reused, so
        // the count rises by exactly one.
        ASSERT_TRUE(xl.Open(dir.filePath("a.xlsx").toStdString()));
        ASSERT_NE(xl.Workbook(), nullptr);
        EXPECT_TRUE(xl.Close());
        EXPECT_EQ(xl.Workbook(), nullptr);
    }
    EXPECT_EQ(CWorkbookApp::CreatedCount(), before + 1);
}

TEST(WorkbookSession, MissingFileGivesANewWorkbook)
{
    SOpenSession s;
    const CWorkbook* book = s.xl.Workbook();
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(book->SheetCount(), 1);
    EXPECT_EQ(book->Sheet(0)->Name(), "Sheet1");
    EXPECT_EQ(book->ActiveIndex(), 0);
    EXPECT_TRUE(book->Sheet(0)->Cells().empty());
}

TEST(WorkbookSession, OpenWhileOpenReplacesTheWorkbookAndItsSheet)
{
    SOpenSession s;
    s.xl.SetCellValue(1, 1, "old");
    ASSERT_TRUE(s.xl.Open(s.dir.filePath("other.xlsx").toStdString()));
    // After any Open, TakeActiveSheet must be called again before cells can be written.
    EXPECT_FALSE(s.xl.HasSheet());   // the sheet went with the old workbook
    EXPECT_FALSE(s.xl.SetCellValue(1, 1, "x"));
    ASSERT_TRUE(s.xl.TakeActiveSheet());
    EXPECT_FALSE(s.xl.CellValue(1, 1).isValid());
}

// Everything the writers and readers use does nothing without a workbook or a sheet.
void ExpectInert(CSaveToExcel& xl, const std::string& path)
{
    // Besides failing, SaveAs must leave no file at the path.
    SUsedRange r;
    EXPECT_FALSE(xl.TakeActiveSheet());
    EXPECT_FALSE(xl.SetCellValue(1, 1, "x"));
    EXPECT_FALSE(xl.CellValue(1, 1).isValid());
    EXPECT_FALSE(xl.SetCellItalic(1, 1, true));
    EXPECT_FALSE(xl.SetCellColor(1, 1, Qt::red));
    EXPECT_TRUE(xl.CellFont(1, 1).IsDefault());
    EXPECT_FALSE(xl.UsedRange(r));
    EXPECT_FALSE(xl.AutoFitColumns("A:AN"));
    EXPECT_FALSE(xl.SaveAs(path));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
}

TEST(WorkbookSession, UnavailableLayer)
{
    QTemporaryDir dir;
    std::string path = dir.filePath("out.xlsx").toStdString();
    // Availability is process-wide, so it is set back to true before the test ends and later tests
    // can open workbooks.
    CWorkbookApp::SetAvailable(false);
    CSaveToExcel xl;
    EXPECT_FALSE(xl.Open(path));
    EXPECT_EQ(xl.Workbook(), nullptr);
    // Close with nothing open still reports success.
    EXPECT_TRUE(xl.Close());
    ExpectInert(xl, path);
    CWorkbookApp::SetAvailable(true);
    // The same object works once the layer is back.
    EXPECT_TRUE(xl.Open(path));
    EXPECT_TRUE(xl.TakeActiveSheet());
}

TEST(WorkbookSession, NothingHappensAfterCloseOrBeforeOpen)
{
    QTemporaryDir dir;
    CSaveToExcel fresh;
    ExpectInert(fresh, dir.filePath("a.xlsx").toStdString());

    // A session that had a sheet and a value must be as inert after Close as an object that was
    // never opened.
    SOpenSession s;
    s.xl.SetCellValue(1, 1, "x");
    EXPECT_TRUE(s.xl.Close());
    ExpectInert(s.xl, s.dir.filePath("b.xlsx").toStdString());
}

}   // namespace
