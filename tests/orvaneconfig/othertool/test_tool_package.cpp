// Package descriptions and the installed-tool list, from files made by each test.
#include <gtest/gtest.h>

#include "FileKit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ToolPackage.h"

namespace {

// The ASSERT inside this void helper ends only the helper on a failed write, so the calling test
// goes on and then fails on the missing or stale file; the path is streamed into the failure
// message.
void Write(const QString& path, const QByteArray& text)
{
    ASSERT_TRUE(WriteFile(path, text)) << path.toStdString();
}

QByteArray Read(const QString& path)
{
    return ReadFile(path);
}

TEST(ToolPackage, VersionTexts)
{
    // One row per version text: whether ParseVersion should accept it and, if so, the number it
    // should yield.
    struct Case {
        const char* text;
        bool valid;
        uint64_t value;
    };
    const Case cases[] = {
        {"R1.0.0.1", true, 11001}, {"T1.0.0.1", true, 1001},  {"R0.0.0.1", true, 10001},
        {"R1.0.0.10", true, 110010}, {"R1.0.1.0", true, 11010}, {"R1.0.1", false, 0},
        {"V1.0.0.1", false, 0},    {"R1.0.0.a", false, 0},    {"", false, 0},
        {"R1.0.0.-1", false, 0},   {"R1..0.1", true, 1101},
    };
    for (const Case& c : cases) {
        uint64_t v = 7;
        EXPECT_EQ(ParseVersion(c.text, v), c.valid) << c.text;
        EXPECT_EQ(v, c.valid ? c.value : 7) << c.text;
    }
    uint64_t t = 0, r = 0;
    ASSERT_TRUE(ParseVersion("T1.0.0.1", t));
    ASSERT_TRUE(ParseVersion("R0.0.0.1", r));
    EXPECT_LT(t, r);
}

// Builds an AppInfo.xml text: language goes into UIConfig, the name and version into APPConfig,
// and the given image into UIHover, while UINormal, UIDown and UIDisable are fixed at n.png, empty
// and d.png. The single-argument arg fills %1 first, then the three-argument arg fills the lowest
// remaining markers %2 to %4.
QByteArray Description(int language, const char* name, const char* version, const char* image = "a.png")
{
    return QString("<?xml version=\"1.0\"?>\n<Root><UIConfig><Language value=\"%1\"/></UIConfig>"
                   "<APPConfig Name=\"%2\" Version=\"%3\" UIHover=\"%4\" UINormal=\"n.png\" UIDown=\"\" "
                   "UIDisable=\"d.png\"/></Root>\n")
        .arg(language)
        .arg(QString::fromUtf8(name), version, image)
        .toUtf8();
}

TEST(ToolPackage, DescriptionsAreCheckedBeforeTheirNamesReachAPath)
{
    QTemporaryDir dir;
    struct Case {
        int language;
        const char* name;
        const char* version;
        const char* image;
        bool valid;
    };
    // ReadAppInfo is called with language 0, so only rows written with language 0 can pass; every
    // refused row breaks one rule: a three-part version, an empty name, a name with a slash,
    // backslash or "..", or an image path that is absolute or climbs out.
    const Case cases[] = {
        {0, "Lumo", "R1.0.0.1", "h.png", true},
        {1, "Lumo", "R1.0.0.1", "h.png", false}, // not the program's language
        {0, "Lumo", "R1.0.1", "h.png", false},
        {0, "", "R1.0.0.1", "h.png", false},
        {0, "/x", "R1.0.0.1", "h.png", false},
        {0, "a/b", "R1.0.0.1", "h.png", false},
        {0, "a\\b", "R1.0.0.1", "h.png", false},
        {0, "..", "R1.0.0.1", "h.png", false},
        {0, "../x", "R1.0.0.1", "h.png", false},
        {0, "Lumo", "R1.0.0.1", "../h.png", false},
        {0, "Lumo", "R1.0.0.1", "/etc/h.png", false},
        {0, "Lumo", "R1.0.0.1", "", true}, // empty: the default images
        {0, "L\xc3\xbcmo", "T2.0.0.0", "h.png", true},
    };
    for (const Case& c : cases) {
        // All rows overwrite the same AppInfo.xml in the one temporary directory, so each call
        // reads only the current row's description.
        Write(dir.path() + "/AppInfo.xml", Description(c.language, c.name, c.version, c.image));
        AppInf app;
        uint64_t v = 0;
        EXPECT_EQ(ReadAppInfo(dir.path(), 0, app, v), c.valid) << c.name << " " << c.image;
        if (c.valid) {
            EXPECT_EQ(QString::fromStdWString(app.Name), QString::fromUtf8(c.name));
            // The images array follows the attribute order UINormal, UIHover, UIDown, UIDisable,
            // so index 1 holds the row's image and index 2 stays empty as written.
            EXPECT_EQ(app.images[1], QString(c.image).toStdWString());
            EXPECT_EQ(app.images[0], L"n.png");
            EXPECT_EQ(app.images[2], L"");
            EXPECT_EQ(app.images[3], L"d.png");
        }
    }
    AppInf app;
    uint64_t v = 0;
    // A directory without AppInfo.xml is refused rather than yielding an empty description.
    EXPECT_FALSE(ReadAppInfo(dir.path() + "/missing", 0, app, v));
}

TEST(ToolPackage, ListRoundTripKeepsTheOtherElementsAndSkipsUnsafeEntries)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/config.xml";
    // Three tools are listed: only Kettle is complete and safe, "../evil" has an escaping name and
    // "Ok" an escaping hover image, and the Language and Foreign elements are not tool data at
    // all.
    Write(file, "<?xml version=\"1.0\"?>\n<Setting><UIConfig><Language value=\"1\"/></UIConfig>"
                "<Foreign keep=\"yes\"/><APPConfig>"
                "<APP Name=\"Kettle\" Version=\"R1.0.0.1\" UIHover=\"h.png\" UINormal=\"n.png\" UIDown=\"p.png\" "
                "UIDisable=\"d.png\"/>"
                "<APP Name=\"../evil\" Version=\"R1.0.0.1\"/>"
                "<APP Name=\"Ok\" Version=\"R1.0.0.1\" UIHover=\"../../h.png\"/>"
                "</APPConfig></Setting>\n");
    std::vector<AppInf> tools = LoadInstalledTools(file.toStdString());
    // Unsafe entries are dropped one by one rather than failing the whole load.
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0].Name, L"Kettle");
    EXPECT_EQ(tools[0].images[2], L"p.png");
    AppInf more;
    more.Name = QString::fromUtf8("Z\xc3\xa4hler").toStdWString();
    more.Version = L"T1.2.3.4";
    tools.push_back(more);
    // The save list holds the loaded Kettle plus a new tool with a non-ASCII name and no images,
    // to check that both survive a second load.
    ASSERT_TRUE(SaveInstalledTools(file.toStdString(), tools));
    const QByteArray saved = Read(file);
    EXPECT_TRUE(saved.contains("<Language value=\"1\"/>")) << saved.constData();
    EXPECT_TRUE(saved.contains("<Foreign keep=\"yes\"/>")) << saved.constData();
    EXPECT_FALSE(saved.contains("evil")) << saved.constData();
    // Saving rewrites the existing APPConfig element instead of adding a second one next to it.
    EXPECT_EQ(saved.count("<APPConfig"), 1);
    const std::vector<AppInf> again = LoadInstalledTools(file.toStdString());
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].Name, more.Name);
    EXPECT_EQ(again[1].Version, L"T1.2.3.4");
    EXPECT_EQ(again[0].images[3], L"d.png");
    // A file that does not load is left as it is.
    Write(file, "not xml");
    EXPECT_FALSE(SaveInstalledTools(file.toStdString(), again));
    EXPECT_EQ(Read(file), QByteArray("not xml"));
    EXPECT_TRUE(LoadInstalledTools(file.toStdString()).empty());
}

// Tool names reach file paths: only plain names of at most 255 bytes pass.
TEST(ToolPackage, NameTable)
{
    // Each name is paired with the expected IsSafeFileName answer; the length limit counts UTF-8
    // bytes, so 255 x pass but 128 ü, two bytes each, do not.
    const struct {
        std::wstring name;
        bool safe;
    } cases[] = {
        {L"Lumo", true},
        {L"L\u00fcmo Tool 2", true},
        {L"a.b", true},
        {std::wstring(255, L'x'), true},
        {std::wstring(256, L'x'), false},
        {std::wstring(127, L'\u00fc'), true},  // 254 bytes
        {std::wstring(128, L'\u00fc'), false}, // 256 bytes
        {std::wstring(2000000, L'x'), false},
        {L"", false},
        {L".", false},
        {L"..", false},
        {L"a..b", false},
        {L"a/b", false},
        {L"a\\b", false},
        {L"a\uFF0Fb", false}, // full-width slash
        {L"a\uFF3Cb", false}, // full-width backslash
        {L"a\u2215b", false}, // division slash
        {L"a\u2044b", false}, // fraction slash
        {L"a\nb", false},
        {L"a\rb", false},
        {L"a\tb", false},
        {std::wstring(L"a\0b", 3), false},
        {L"a\x7f", false},
        {L"a\u0085b", false}, // next line
        {L"a\u2028b", false}, // line separator
    };
    // Only the first 40 characters go into the failure message, which keeps the
    // two-million-character row readable.
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeFileName(c.name), c.safe) << QString::fromStdWString(c.name.substr(0, 40)).toStdString();
}

// A description is read only when small; a large one is refused unread.
TEST(ToolPackage, LargeDescriptionIsRefused)
{
    QTemporaryDir dir;
    // The file is padded with spaces between the XML declaration and Root, where whitespace leaves
    // the document valid, so only its size decides the outcome.
    QByteArray text = Description(0, "Lumo", "R1.0.0.1", "h.png");
    AppInf app;
    uint64_t v = 0;
    QByteArray padded = text;
    padded.insert(padded.indexOf("<Root>"), QByteArray(int(kMaxAppInfoBytes) - text.size(), ' '));
    ASSERT_EQ(padded.size(), qint64(kMaxAppInfoBytes));
    Write(dir.path() + "/AppInfo.xml", padded);
    EXPECT_TRUE(ReadAppInfo(dir.path(), 0, app, v)) << "the largest description taken";
    // One more space puts the file a single byte over the limit.
    padded.insert(padded.indexOf("<Root>"), ' ');
    Write(dir.path() + "/AppInfo.xml", padded);
    EXPECT_FALSE(ReadAppInfo(dir.path(), 0, app, v));
    // A 50 MiB pad (50 << 20 bytes) checks that a far larger file is refused as well.
    text.insert(text.indexOf("<Root>"), QByteArray(50 << 20, ' '));
    Write(dir.path() + "/AppInfo.xml", text);
    EXPECT_FALSE(ReadAppInfo(dir.path(), 0, app, v));
}

// Listings as 7-Zip prints them ("l -slt"): sizes summed, links and escaping paths refused.
TEST(ToolPackage, ListingTable)
{
    // Builds one listing block; the empty default for more leaves a blank line after Attributes,
    // and extra lines such as Symbolic Link go just before it.
    auto entry = [](const char* path, const char* size, const char* attrs, const char* more = "") {
        return QByteArray("Path = ") + path + "\nFolder = -\nSize = " + size + "\nPacked Size = 3\nAttributes = " + attrs +
               "\n" + more + "\n";
    };
    // The Path and Physical Size above the dashed line describe the archive itself and must not be
    // counted: the plain row sums only 5 and 300 to 305, leaving out 1016.
    const QByteArray head = "\n7-Zip\n\n--\nPath = /tmp/p.zip\nType = zip\nPhysical Size = 1016\n\n----------\n";
    // A folder block of size 0, which adds nothing to the sum in the plain row.
    const QByteArray folder = "Path = Config\nFolder = +\nSize = 0\nAttributes = D drwxr-xr-x\n\n";
    const struct {
        const char* name;
        QByteArray listing;
        bool ok;
        uint64_t bytes;
        uint64_t appInfo;
    } cases[] = {
        {"plain", head + folder + entry("Config/AppInfo.xml", "5", " -rw-r--r--") + entry("T.exe", "300", "A -rwxr-xr-x"),
         true, 305, 5},
        {"CR line ends", QByteArray(head + entry("Config/AppInfo.xml", "7", "A")).replace("\n", "\r\n"), true, 7, 7},
        {"2 GiB entry", head + entry("big.bin", "2147483648", " -rw-r--r--"), true, 2147483648u, 0},
        {"description in a sub folder", head + entry("x/Config/AppInfo.xml", "52428800", "A"), true, 52428800, 52428800},
        {"symbolic link", head + entry("lnk", "11", "A lrwxrwxrwx"), false, 0, 0},
        {"tar link", head + entry("lnk", "0", "", "Symbolic Link = /etc/passwd\n"), false, 0, 0},
        {"hard link", head + entry("h", "0", "", "Hard Link = ../../x\n"), false, 0, 0},
        {"climbs out", head + entry("a/../../x.exe", "1", "A"), false, 0, 0},
        {"climbs out backslash", head + entry("a\\..\\..\\x.exe", "1", "A"), false, 0, 0},
        {"absolute", head + entry("/etc/x", "1", "A"), false, 0, 0},
        {"drive", head + entry("C:x", "1", "A"), false, 0, 0},
        {"unknown size", head + entry("x", "", "A"), false, 0, 0},
        {"size overflow", head + entry("a", "18446744073709551615", "A") + entry("b", "2", "A"), false, 0, 0},
        {"no entries line", "Path = x\nSize = 1\n", false, 0, 0},
        {"two paths in a block", head + "Path = a\nSize = 1\nPath = b\nSize = 9\n", true, 10, 0},
    };
    // The same empty PackageListing is filled per row, and a refusal must also explain itself
    // through why.
    for (const auto& c : cases) {
        PackageListing seen;
        QString why;
        EXPECT_EQ(ReadPackageListing(c.listing, seen, &why), c.ok) << c.name << ": " << why.toStdString();
        if (c.ok) {
            EXPECT_EQ(seen.unpackedBytes, c.bytes) << c.name;
            EXPECT_EQ(seen.appInfoBytes, c.appInfo) << c.name;
        } else {
            EXPECT_FALSE(why.isEmpty()) << c.name;
        }
    }
    // The loop runs kMaxPackageEntries plus one times, one entry over the limit.
    QByteArray many = head;
    for (int i = 0; i <= kMaxPackageEntries; ++i)
        many += entry("f", "1", "A");
    PackageListing seen;
    EXPECT_FALSE(ReadPackageListing(many, seen, nullptr));
    // The head adds to the newlines, so this listing is a little over kMaxListingBytes; a null why
    // pointer must also be accepted.
    EXPECT_FALSE(ReadPackageListing(head + QByteArray(kMaxListingBytes, '\n'), seen, nullptr));
}

} // namespace
