// Skin value parsers, rectangle conversions and the process settings of the Qt back end.
#include <cstring>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextCodec>
#include <gtest/gtest.h>

#include "TestApp.h"
#include "backend/SFQtProcess.h"

namespace {

struct ColorCase {
    const wchar_t* text;
    int r, g, b;
};

TEST(SkinColor, ParsesPairsAsFarAsTheyAreHex)
{
    // The cases expect exactly six characters, so "F80" and "FF80001" give black. Each pair is
    // read as hex up to its first non-hex digit: "8G10A0" gives 8 from "8G", 16 from "10" and 160
    // from "A0". Alpha stays 255 in every case.
    const ColorCase cases[] = {
        {L"FF8000", 255, 128, 0}, {L"ff8000", 255, 128, 0}, {L"F80", 0, 0, 0},
        {L"GG0000", 0, 0, 0},     {L"8G10A0", 8, 16, 160},  {L"ffffff", 255, 255, 255},
        {L"", 0, 0, 0},           {L"FF80001", 0, 0, 0},    {L"0a0B0c", 10, 11, 12},
    };
    for (const ColorCase& c : cases) {
        const QColor color = SFParseSkinColor(c.text);
        EXPECT_EQ(color.red(), c.r) << QString::fromWCharArray(c.text).toStdString();
        EXPECT_EQ(color.green(), c.g) << QString::fromWCharArray(c.text).toStdString();
        EXPECT_EQ(color.blue(), c.b) << QString::fromWCharArray(c.text).toStdString();
        EXPECT_EQ(color.alpha(), 255);
    }
}

TEST(SkinColor, ColorRefIsRedInTheLowByte)
{
    const QColor c = SFQColorFromColorRef(2430471); // the tool bars' navy
    // 2430471 is 37*65536 + 22*256 + 7, so red comes from the lowest byte (7) and blue from the
    // third (37).
    EXPECT_EQ(c.red(), 7);
    EXPECT_EQ(c.green(), 22);
    EXPECT_EQ(c.blue(), 37);
    EXPECT_EQ(c.alpha(), 255);
}

struct RectCase {
    const wchar_t* text;
    int x, y, w, h;
};

TEST(SkinRect, ParsesFourFieldsAndReadsBadOnesAsZero)
{
    // Each field is read on its own. A field that is not wholly a number reads as 0 ("x",
    // "12abc"), missing fields read as 0, fields past the fourth are ignored, and spaces around a
    // field are dropped.
    const RectCase cases[] = {
        {L"10,20,30,40", 10, 20, 30, 40},
        {L"", 0, 0, 0, 0},
        {L"0,0,-1,-1", 0, 0, -1, -1},
        {L" 5, 6 ,7,8 ", 5, 6, 7, 8},
        {L"10,20,x,40", 10, 20, 0, 40},
        {L"10,20", 10, 20, 0, 0},
        {L"abc", 0, 0, 0, 0},
        {L"1,2,3,4,5", 1, 2, 3, 4},
        {L"12abc,2,3,4", 0, 2, 3, 4},
    };
    for (const RectCase& c : cases) {
        const std::string label = QString::fromWCharArray(c.text).toStdString();
        const QRect q = SFParseSkinRect(c.text);
        EXPECT_EQ(q.x(), c.x) << label;
        EXPECT_EQ(q.y(), c.y) << label;
        EXPECT_EQ(q.width(), c.w) << label;
        EXPECT_EQ(q.height(), c.h) << label;
        // The Windows form stores right = x + w and bottom = y + h, so "10,20,30,40" gives right
        // 40 and bottom 60.
        const RECT r = SFParseWinRect(c.text);
        EXPECT_EQ(r.left, c.x) << label;
        EXPECT_EQ(r.top, c.y) << label;
        EXPECT_EQ(r.right, c.x + c.w) << label;
        EXPECT_EQ(r.bottom, c.y + c.h) << label;
    }
}

TEST(SkinRect, WindowsRectanglesAreInclusive)
{
    const RECT r = SFParseWinRect(L"10,20,30,40");
    const QRect q = SFWinRectToQRect(r);
    // The right and bottom of a RECT count as inside the rectangle: (10,20)-(40,60) has width 40 -
    // 10 + 1 = 31 and height 41.
    EXPECT_EQ(q, QRect(10, 20, 31, 41));
    const RECT back = SFQRectToRect(QRect(10, 20, 30, 40));
    EXPECT_EQ(back.left, 10);
    EXPECT_EQ(back.top, 20);
    // Going the other way subtracts the one again: right = 10 + 30 - 1 = 39 and bottom = 20 + 40 -
    // 1 = 59, so a round trip returns the same QRect.
    EXPECT_EQ(back.right, 39);
    EXPECT_EQ(back.bottom, 59);
    const QRect round = SFWinRectToQRect(SFQRectToRect(QRect(3, 4, 5, 6)));
    EXPECT_EQ(round, QRect(3, 4, 5, 6));
}

struct SizeCase {
    const wchar_t* text;
    int w, h;
};

TEST(SkinSize, NeedsExactlyTwoParts)
{
    // A text that does not split into exactly two parts gives 0x0, while a non-number part reads
    // as 0 by itself ("a,9" gives 0x9).
    const SizeCase cases[] = {
        {L"16,9", 16, 9}, {L" 16,9 ", 16, 9}, {L"16", 0, 0},    {L"16,9,1", 0, 0},
        {L"", 0, 0},      {L"a,9", 0, 9},     {L"1000,700", 1000, 700},
    };
    for (const SizeCase& c : cases) {
        const std::string label = QString::fromWCharArray(c.text).toStdString();
        // The std::wstring and QString overloads must agree on every case.
        EXPECT_EQ(SFParseSkinSize(std::wstring(c.text)), QSize(c.w, c.h)) << label;
        EXPECT_EQ(SFParseSkinSize(QString::fromWCharArray(c.text)), QSize(c.w, c.h)) << label;
    }
}

TEST(Utf8ToLocal8Bit, AlwaysTerminatesInsideTheBuffer)
{
    struct Case {
        const char* in;
        int length;
        const char* out;
    };
    const Case cases[] = {
        {"abc", 8, "abc"}, {"abcdef", 4, "abc"}, {"abcd", 4, "abc"}, {"", 4, ""}, {nullptr, 4, ""},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, 'x', sizeof(buffer));
        SFUtf8ToLocal8Bit(c.in, buffer, c.length);
        EXPECT_STREQ(buffer, c.out);
        // Every byte after the text up to the length must be zero, not just the first one.
        for (int i = static_cast<int>(std::strlen(c.out)); i < c.length; ++i)
            EXPECT_EQ(buffer[i], '\0') << "byte " << i;
        // The byte at the length itself still holds the 'x' fill, so nothing is written past the
        // buffer.
        EXPECT_EQ(buffer[c.length], 'x') << "wrote past the buffer";
    }
}

TEST(Utf8ToLocal8Bit, DoesNotCutACharacterInHalf)
{
    // "ä" is two bytes in UTF-8; a 3-byte buffer holds "a" and then only half of it.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    char buffer[3];
    // With a UTF-8 locale, a 3-byte buffer leaves room for two bytes of text; keeping the first
    // byte of "ä" would split it, so the expected result is "a" alone.
    SFUtf8ToLocal8Bit("a\xC3\xA4", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "a");
    // The two bytes C3 A4 decode to the single character U+00E4.
    EXPECT_EQ(SFUtf8ToQString("\xC3\xA4"), QString(QChar(0xE4)));
}

// One process: the state before and after registering the application object.
TEST(ProcessSettings, HooksBeforeAndAfterTheApplication)
{
    // Seeding r with non-zero values shows that the call writes zeros while no application exists;
    // top is not checked.
    RECT r{1, 2, 3, 4};
    SFGetDesktopRect(&r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.bottom, 0);
    EXPECT_TRUE(SFGetAppPath().empty());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString css = dir.path() + "/Style.css";
    QFile f(css);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The comment in the sheet holds a two-byte UTF-8 character, so comparing the applied sheet
    // later shows that the file is read as UTF-8.
    f.write("QLabel { color: #123456; } /* \xC3\xA4 */");
    f.close();
    // Without an application only the path is kept.
    SFLoadStyleSheet(css.toStdWString());
    EXPECT_EQ(SFGetStyleSheetPath(), css);

    // A different current directory is set here so that the check after the application starts
    // shows it was moved to the program's directory.
    QDir::setCurrent(dir.path());
    TestApp testApp;
    QApplication& app = testApp.app;
    // Creating the application does not load the path stored earlier; only the second call to
    // SFLoadStyleSheet applies the file.
    EXPECT_TRUE(app.styleSheet().isEmpty()) << "the file must not be read later by itself";
    const QString exeDir = QCoreApplication::applicationDirPath();
    EXPECT_EQ(QString::fromStdWString(SFGetAppPath()), exeDir);
    EXPECT_FALSE(exeDir.endsWith('/'));
    EXPECT_EQ(QDir::currentPath(), exeDir);

    SFGetDesktopRect(&r);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The desktop RECT is inclusive, so its width is right - left + 1.
    EXPECT_EQ(r.right - r.left + 1, screen.width());
    EXPECT_EQ(r.bottom - r.top + 1, screen.height());

    SFLoadStyleSheet(css.toStdWString());
    EXPECT_EQ(app.styleSheet(), QString::fromUtf8("QLabel { color: #123456; } /* \xC3\xA4 */"));
    // A missing file changes nothing.
    SFLoadStyleSheet((dir.path() + "/missing.css").toStdWString());
    // A failed load keeps the sheet that was applied before it.
    EXPECT_FALSE(app.styleSheet().isEmpty());

    SFSetSkinPath(L"/x/Skin/");
    EXPECT_EQ(SFGetSkinPath(), QString("/x/Skin/"));
}

QStringList g_warnings;
// Keeps warnings, critical and fatal messages and drops debug and info output; the list is global
// because a Qt message handler is a plain function.
void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << text;
}

// The style sheet shipped beside the program parses and is applied.
TEST(ProcessSettings, ShippedStyleSheetApplies)
{
    TestApp testApp;
    const QString path = QCoreApplication::applicationDirPath() + "/Style.css";
    ASSERT_TRUE(QFile::exists(path));
    g_warnings.clear();
    const QtMessageHandler old = qInstallMessageHandler(CollectWarnings);
    SFLoadStyleSheet(path.toStdWString());
    // Polishing a menu and a line edit applies the sheet to them while the handler is still
    // installed, so any complaint the sheet causes is collected.
    QMenu menu;
    menu.addAction("x");
    menu.ensurePolished();
    QLineEdit edit;
    edit.ensurePolished();
    // The old handler goes back before the checks, so the test's own output is not collected.
    qInstallMessageHandler(old);
    EXPECT_FALSE(testApp.app.styleSheet().isEmpty());
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join("\n").toStdString();
}

} // namespace
