// Package descriptions and the installed-tool list, from files made by each test.
#include <gtest/gtest.h>

#include "FileKit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ToolPackage.h"

namespace {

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
        Write(dir.path() + "/AppInfo.xml", Description(c.language, c.name, c.version, c.image));
        AppInf app;
        uint64_t v = 0;
        EXPECT_EQ(ReadAppInfo(dir.path(), 0, app, v), c.valid) << c.name << " " << c.image;
        if (c.valid) {
            EXPECT_EQ(QString::fromStdWString(app.Name), QString::fromUtf8(c.name));
            EXPECT_EQ(app.images[1], QString(c.image).toStdWString());
            EXPECT_EQ(app.images[0], L"n.png");
            EXPECT_EQ(app.images[2], L"");
            EXPECT_EQ(app.images[3], L"d.png");
        }
    }
    AppInf app;
    uint64_t v = 0;
    EXPECT_FALSE(ReadAppInfo(dir.path() + "/missing", 0, app, v));
}

TEST(ToolPackage, ListRoundTripKeepsTheOtherElementsAndSkipsUnsafeEntries)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/config.xml";
    Write(file, "<?xml version=\"1.0\"?>\n<Setting><UIConfig><Language value=\"1\"/></UIConfig>"
                "<Foreign keep=\"yes\"/><APPConfig>"
                "<APP Name=\"Kettle\" Version=\"R1.0.0.1\" UIHover=\"h.png\" UINormal=\"n.png\" UIDown=\"p.png\" "
                "UIDisable=\"d.png\"/>"
                "<APP Name=\"../evil\" Version=\"R1.0.0.1\"/>"
                "<APP Name=\"Ok\" Version=\"R1.0.0.1\" UIHover=\"../../h.png\"/>"
                "</APPConfig></Setting>\n");
    std::vector<AppInf> tools = LoadInstalledTools(file.toStdString());
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0].Name, L"Kettle");
    EXPECT_EQ(tools[0].images[2], L"p.png");
    AppInf more;
    more.Name = QString::fromUtf8("Z\xc3\xa4hler").toStdWString();
    more.Version = L"T1.2.3.4";
    tools.push_back(more);
    ASSERT_TRUE(SaveInstalledTools(file.toStdString(), tools));
    const QByteArray saved = Read(file);
    EXPECT_TRUE(saved.contains("<Language value=\"1\"/>")) << saved.constData();
    EXPECT_TRUE(saved.contains("<Foreign keep=\"yes\"/>")) << saved.constData();
    EXPECT_FALSE(saved.contains("evil")) << saved.constData();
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

} // namespace
