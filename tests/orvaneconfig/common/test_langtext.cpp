// The language lookup: file loading and retry, table rules, per-thread result buffers,
// and the shipped language files.
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "TestApp.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"

namespace {

class LangTableTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    std::string Path() const { return m_dir.path().toStdString() + "/Lang_0.xml"; }
    void Write(const std::string& body) const
    {
        std::ofstream(Path()) << body;
    }
    QTemporaryDir m_dir;
};

TEST_F(LangTableTest, MissingFileIsTriedAgainOnEveryCall)
{
    int opens = 0;
    CLangTextTable table([&] { ++opens; return Path(); });
    EXPECT_STREQ(table.Lookup(L"Attention"), L"Attention");
    EXPECT_STREQ(table.Lookup(L"Attention"), L"Attention");
    EXPECT_EQ(opens, 2);
    EXPECT_FALSE(table.IsLoaded());

    Write("<Lang><Item name=\"Attention\" value=\"Achtung\"/></Lang>");
    EXPECT_STREQ(table.Lookup(L"Attention"), L"Achtung");
    EXPECT_TRUE(table.IsLoaded());
    // Loaded once: the file is not read again, even when it changes.
    Write("<Lang><Item name=\"Attention\" value=\"Other\"/></Lang>");
    EXPECT_STREQ(table.Lookup(L"Attention"), L"Achtung");
    EXPECT_EQ(opens, 3);
}

TEST_F(LangTableTest, MalformedFileCountsAsMissing)
{
    Write("<Lang><Item name=\"OK\" value=\"Gut\"></Lang>");
    CLangTextTable table([&] { return Path(); });
    EXPECT_STREQ(table.Lookup(L"OK"), L"OK");
    EXPECT_FALSE(table.IsLoaded());
}

// A broken file is parsed again only once it has changed (size or modification time):
// a large broken file must not cost a parse on every lookup.
TEST_F(LangTableTest, FailedLoadIsRememberedForTheFileAsItIs)
{
    const std::string broken = "<Lang><Item name=\"OK\" value=\"Gut\"/><Item name=\"Cancel\" value=\"Abbrechen\"";
    const std::string good = "<Lang><Item name=\"OK\" value=\"Gut\"/></Lang>";
    ASSERT_LT(good.size(), broken.size());
    const struct {
        const char* name;
        bool sameSize;
        bool sameTime;
        bool loads;
    } cases[] = {
        {"same size and time", true, true, false},
        {"new modification time", true, false, true},
        {"new size", false, true, true},
    };
    for (const auto& c : cases) {
        Write(broken);
        CLangTextTable table([&] { return Path(); });
        EXPECT_STREQ(table.Lookup(L"OK"), L"OK") << c.name;
        struct stat st;
        ASSERT_EQ(stat(Path().c_str(), &st), 0);

        // The file is mended in place; only what a stat shows tells the table so.
        Write(c.sameSize ? good + std::string(broken.size() - good.size(), ' ') : good);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (!c.sameTime)
            times[1].tv_sec += 5;
        ASSERT_EQ(utimensat(AT_FDCWD, Path().c_str(), times, 0), 0);
        EXPECT_STREQ(table.Lookup(L"OK"), c.loads ? L"Gut" : L"OK") << c.name;
        EXPECT_EQ(table.IsLoaded(), c.loads) << c.name;
    }
}

// Something in the file's place that is no plain file answers at once instead of
// blocking every lookup.
TEST_F(LangTableTest, FifoInPlaceOfTheFileDoesNotBlock)
{
    ASSERT_EQ(mkfifo(Path().c_str(), 0644), 0);
    CLangTextTable table([&] { return Path(); });
    EXPECT_STREQ(table.Lookup(L"OK"), L"OK");
    EXPECT_FALSE(table.IsLoaded());
}

TEST_F(LangTableTest, TableRules)
{
    Write("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<Lang>\n"
          "  <!-- comment children are skipped -->\n"
          "  <Item name=\"OK\" value=\"A\"/>\n"
          "  <Item name=\"OK\" value=\"B\"/>\n"
          "  <Item name=\"Empty\" value=\"\"/>\n"
          "  <Item name=\"Close\" value=\"Schlie\xC3\x9F" "en\"/>\n"
          "  <Item name=\"NoValue\"/>\n"
          "  <Group><Item name=\"Deep\" value=\"X\"/></Group>\n"
          "  <Item name=\"Trail \" value=\"T\"/>\n"
          "</Lang>\n");
    CLangTextTable table([&] { return Path(); });
    const struct {
        const wchar_t* key;
        const wchar_t* expected;
    } cases[] = {
        {L"OK", L"B"},                   // the later duplicate wins
        {L"Empty", L""},                 // an empty translation stays empty
        {L"Close", L"Schlie\u00DFen"},   // UTF-8 attributes
        {L"NoValue", L"NoValue"},        // incomplete entries are skipped
        {L"Deep", L"Deep"},              // only direct children of the root count
        {L"ok", L"ok"},                  // case matters
        {L"Trail", L"Trail"},            // so does a trailing blank
        {L"Trail ", L"T"},
        {L"Absent key", L"Absent key"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(table.Lookup(c.key), c.expected);
}

TEST_F(LangTableTest, FiveResultsStayValidAndTheSixthReusesTheFirst)
{
    CLangTextTable table([&] { return Path(); });
    const wchar_t* r[6];
    const wchar_t* keys[6] = {L"k0", L"k1", L"k2", L"k3", L"k4", L"k5"};
    for (int i = 0; i < 6; ++i)
        r[i] = table.Lookup(keys[i]);
    for (int i = 1; i < 6; ++i)
        EXPECT_STREQ(r[i], keys[i]);
    EXPECT_EQ(r[5], r[0]);
    EXPECT_STREQ(r[0], L"k5");
}

TEST_F(LangTableTest, OverlongTextsAreCut)
{
    const std::wstring key(1500, L'x');
    CLangTextTable table([&] { return Path(); });
    const wchar_t* r = table.Lookup(key.c_str());
    EXPECT_EQ(std::wstring(r), key.substr(0, 1023));
}

// Each thread keeps its own five buffers, so one thread's calls never overwrite
// another thread's results; the first load may race.
TEST_F(LangTableTest, TwoThreadsAtOnce)
{
    Write("<Lang><Item name=\"A\" value=\"alpha\"/><Item name=\"B\" value=\"beta\"/></Lang>");
    CLangTextTable table([&] { return Path(); });
    std::atomic<int> wrong{0};
    std::atomic<bool> go{false};
    auto run = [&](const wchar_t* key, const wchar_t* expected) {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < 20000; ++i) {
            const wchar_t* first = table.Lookup(key);
            const wchar_t* second = table.Lookup(key);
            if (std::wstring(first) != expected || std::wstring(second) != expected)
                ++wrong;
        }
    };
    std::thread t1(run, L"A", L"alpha");
    std::thread t2(run, L"B", L"beta");
    go = true;
    t1.join();
    t2.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(LangFilePath, BuildsTheLanguageFileName)
{
    EXPECT_EQ(LangFilePath(L"/opt/app", 1), "/opt/app/Lang/Lang_1.xml");
    EXPECT_EQ(LangFilePath(L"/opt/app", 0), "/opt/app/Lang/Lang_0.xml");
}

// A key listed twice is reported: one text serves both places, so only one of two
// translations would ever show.
std::set<std::string> Names(const std::string& file, bool* ok)
{
    std::set<std::string> names;
    tinyxml2::XMLDocument doc;
    *ok = doc.LoadFile(file.c_str()) == tinyxml2::XML_SUCCESS && doc.RootElement();
    if (*ok) {
        for (auto* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
            if (e->Attribute("name") && e->Attribute("value")) {
                EXPECT_TRUE(names.insert(e->Attribute("name")).second)
                    << "\"" << e->Attribute("name") << "\" twice in " << file;
            }
        }
    }
    return names;
}

// The files beside the program: every English key has its German line, and the
// lookup reads the file of the chosen language from the program's folder.
TEST(ShippedLanguageFiles, GermanCoversEveryEnglishKeyAndIsUsed)
{
    TestApp testApp;
    const std::string dir = QCoreApplication::applicationDirPath().toStdString();
    bool okEn = false;
    bool okDe = false;
    const std::set<std::string> en = Names(dir + "/Lang/Lang_0.xml", &okEn);
    const std::set<std::string> de = Names(dir + "/Lang/Lang_1.xml", &okDe);
    ASSERT_TRUE(okEn);
    ASSERT_TRUE(okDe);
    for (const char* key : {"ProductName", "ProductVer", "CopyrightString", "WebSite", "FindPwdNotice",
                            "CloudNotice", "XMLResetNotice", "Operation Manual.pdf", "Attention", "OK"})
        EXPECT_TRUE(en.count(key)) << key;
    for (const std::string& key : en)
        EXPECT_TRUE(de.count(key)) << "no German text for " << key;

    g_nLangIndex = 1;
    EXPECT_STREQ(GetLangText(L"Attention"), L"Achtung");
    // One state, one name: the filter's toggle and the list's state cell say the same.
    EXPECT_STREQ(GetLangText(L"Not initialized"), L"Nicht initialisiert");
    EXPECT_STREQ(GetLangText(L"UnInit"), L"Nicht initialisiert");
    // A count of one takes the singular ("1 Gerät", never "1 Geräte").
    EXPECT_STREQ(GetLangText(L" device"), L" Gerät");
    EXPECT_STREQ(GetLangText(L" devices"), L" Geräte");
    // The summary of a reset request's descriptions: each count with its own noun and verb.
    const struct {
        int devices, described;
        const wchar_t* summary;
    } summaries[] = {
        {3, 2, L"Von 3 Geräten: 2 haben ihre Beschreibung geliefert."},
        {3, 1, L"Von 3 Geräten: 1 hat seine Beschreibung geliefert."},
        {1, 1, L"Von 1 Gerät: 1 hat seine Beschreibung geliefert."},
        {1, 0, L"Von 1 Gerät: 0 haben ihre Beschreibung geliefert."},
    };
    for (const auto& c : summaries)
        EXPECT_EQ(GetDescriptionSummaryText(c.devices, c.described), c.summary);
    EXPECT_STREQ(GetLangText(L"Cancel"), L"Abbrechen");
    EXPECT_STREQ(GetLangText(L"no such text"), L"no such text");
}

} // namespace
