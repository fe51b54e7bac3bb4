// The settings registry and "Config/config.xml": defaults, reading, saving.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "SFConfigRegistry.h"

namespace {

// Opens the file at its end so that tellg gives the size, then reads it whole in binary. A missing
// or unopenable file gives an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Works in a fresh folder: the file is read from the working folder and saved under
// a separate application folder.
class SettingsTest : public ::testing::Test {
protected:
    // Makes a fresh temporary working folder that holds an empty Config folder. The application
    // folder gets no Config folder unless a test creates one, and that is the choice SaveToFileIn
    // makes between the two.
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        ASSERT_TRUE(m_app.isValid());
        m_oldDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_work.path()));
        ASSERT_TRUE(QDir(m_work.path()).mkdir("Config"));
    }
    // Restores the working folder, so the next test does not run inside a removed temporary
    // folder.
    void TearDown() override { QDir::setCurrent(m_oldDir); }

    std::string WorkFile() const { return m_work.path().toStdString() + "/Config/config.xml"; }
    std::string AppFile() const { return m_app.path().toStdString() + "/Config/config.xml"; }
    std::wstring AppDir() const { return m_app.path().toStdWString(); }
    void WriteWorkFile(const std::string& text) const { std::ofstream(WorkFile()) << text; }

    // A registry loaded the way start-up does it, from the working folder's file.
    static void LoadFromWorkingFolder(CConfigRegistry& r)
    {
        // The reader is made with an empty path and reads Config/config.xml relative to the
        // working folder. FileIsReadOnceWhenTheReaderIsMade shows that it reads at this point, not
        // at Load.
        r.SetPersistent(new CConfigXMLPersistImp(std::string()));
        r.Load();
    }

    QTemporaryDir m_work;
    QTemporaryDir m_app;
    QString m_oldDir;
};

// These are the values a registry holds when no file key overrides them. The missing-file, FIFO
// and unwritable-folder tests all expect them.
void ExpectDefaults(const CConfigRegistry& r)
{
    EXPECT_EQ(r.User, L"admin");
    EXPECT_EQ(r.LoginIp, L"");
    EXPECT_EQ(r.Port, 37777);
    EXPECT_TRUE(r.SearchBoadcast);
    EXPECT_FALSE(r.SearchByIp);
    EXPECT_EQ(r.SearchIpS, L"");
    EXPECT_EQ(r.SearchIpE, L"");
    EXPECT_EQ(r.IpTypeFilter, 0);
    EXPECT_EQ(r.DevTypeFilter, 0);
    EXPECT_EQ(r.SDKMethod, 0);
    EXPECT_EQ(r.Language, 0);
    EXPECT_EQ(r.nUpdateTimeout_Minute, 20);
    EXPECT_EQ(r.nUpdateWaittime_Sec, 30);
    EXPECT_EQ(r.BroadcastPort, 5050);
    EXPECT_FALSE(r.PasswordResetXmlFlag);
    EXPECT_EQ(r.DownloadPath, L"");
    EXPECT_EQ(r.CloudURL, L"");
    EXPECT_FALSE(r.CloudEnable);
    EXPECT_TRUE(r.NoticePassword);
    EXPECT_TRUE(r.NoticeCloud);
    EXPECT_TRUE(r.NoticeXMLReset);
    EXPECT_EQ(r.CloudCheckTemplate1, L"ORVCLOUD\\%s");
    EXPECT_EQ(r.CloudCheckTemplate2, L"orvcloud-check:%s:2026");
}

TEST_F(SettingsTest, MissingFileGivesEveryDefault)
{
    CConfigRegistry r;
    LoadFromWorkingFolder(r);
    ExpectDefaults(r);
}

// Registration order is file order, and there are 25 keys. All of them are in UIConfig except the
// two check templates under CloudService.
TEST_F(SettingsTest, KeysAreRegisteredInFileOrderWithTheirTypes)
{
    CConfigRegistry r;
    r.RegisterItems();
    const struct {
        const wchar_t* key;
        char type; // b, i, s
        const wchar_t* section = L"UIConfig";
    } expected[] = {
        {L"User", 's'},          {L"LoginIp", 's'},        {L"Port", 'i'},
        {L"SearchBoadcast", 'b'}, {L"SearchByIp", 'b'},     {L"SearchIpS", 's'},
        {L"SearchIpE", 's'},      {L"IpTypeFilter", 'i'},   {L"DevTypeFilter", 'i'},
        {L"SDKMethod", 'i'},      {L"Language", 'i'},       {L"nUpdateTimeout_Minute", 'i'},
        {L"nUpdateWaittime_Sec", 'i'}, {L"BroadcastPort", 'i'}, {L"PasswordResetXmlFlag", 'b'},
        {L"DownloadPath", 's'},   {L"CloudURL", 's'},       {L"CloudEnable", 'b'},
        {L"NoticePassword", 'b'}, {L"NoticeCloud", 'b'},    {L"NoticeXMLReset", 'b'},
        {L"P2PServer0", 's'},     {L"P2PServer1", 's'},
        {L"CheckTemplate1", 's', L"CloudService"}, {L"CheckTemplate2", 's', L"CloudService"},
    };
    ASSERT_EQ(r.Items().size(), sizeof(expected) / sizeof(expected[0]));
    size_t i = 0;
    for (const CConfigItem* item : r.Items()) {
        EXPECT_EQ(item->key, expected[i].key);
        EXPECT_EQ(std::wstring(item->section), expected[i].section);
        // The type follows from which value pointer the item sets. No item uses a double, and
        // integer items carry no scale or bounds.
        const char type = item->pBool ? 'b' : item->pInt ? 'i' : item->pString ? 's' : '?';
        EXPECT_EQ(type, expected[i].type) << i;
        EXPECT_EQ(item->pDouble, nullptr);
        if (item->pInt) {
            EXPECT_EQ(item->scale, 0);
            EXPECT_EQ(item->minimum, 0);
            EXPECT_EQ(item->maximum, 0);
        }
        ++i;
    }
    // A second registration starts over instead of doubling the keys.
    r.RegisterItems();
    EXPECT_EQ(r.Items().size(), sizeof(expected) / sizeof(expected[0]));
}

// This is one test file plus the four values it should produce. Port 37777 and user "admin" mean a
// key that fell back to its default.
struct FileCase {
    const char* name;
    const char* text;
    const wchar_t* user;
    int port;
    bool searchByIp;
    bool noticeCloud;
};

// These cases show how lenient reading is. The root's name is not checked. "yes" and "TRUE" read
// as true, and any other word reads as false, even for a key that defaults to true. An empty or
// missing value leaves numbers and strings at their default but makes a bool false. "8000x" reads
// as 8000, while "abc" keeps the default. A file that is not well formed gives all defaults.
TEST_F(SettingsTest, ReadsFilesAsTheyComeInTheField)
{
    const FileCase cases[] = {
        {"plain", "<Setting><UIConfig><User value=\"op\"/><Port value=\"80\"/><SearchByIp value=\"1\"/>"
                  "<NoticeCloud value=\"0\"/></UIConfig></Setting>",
         L"op", 80, true, false},
        {"declaration first", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Setting><UIConfig><User value=\"op\"/>"
                              "<Port value=\"81\"/></UIConfig></Setting>",
         L"op", 81, false, true},
        {"comment first", "<!-- saved by hand --><Setting><UIConfig><Port value=\"82\"/></UIConfig></Setting>",
         L"admin", 82, false, true},
        {"other root name", "<Anything><UIConfig><Port value=\"83\"/></UIConfig></Anything>", L"admin", 83, false, true},
        {"yes", "<Setting><UIConfig><SearchByIp value=\"yes\"/></UIConfig></Setting>", L"admin", 37777, true, true},
        {"No", "<Setting><UIConfig><NoticeCloud value=\"No\"/></UIConfig></Setting>", L"admin", 37777, false, false},
        {"TRUE", "<Setting><UIConfig><SearchByIp value=\"TRUE\"/></UIConfig></Setting>", L"admin", 37777, true, true},
        {"unknown word", "<Setting><UIConfig><SearchByIp value=\"on\"/><NoticeCloud value=\"maybe\"/></UIConfig></Setting>",
         L"admin", 37777, false, false},
        {"empty values", "<Setting><UIConfig><User value=\"\"/><Port value=\"\"/><NoticeCloud value=\"\"/></UIConfig></Setting>",
         L"admin", 37777, false, false},
        {"element without value", "<Setting><UIConfig><User/><Port/><NoticeCloud/></UIConfig></Setting>",
         L"admin", 37777, false, false},
        {"number with junk", "<Setting><UIConfig><Port value=\"8000x\"/></UIConfig></Setting>", L"admin", 8000, false, true},
        {"not a number", "<Setting><UIConfig><Port value=\"abc\"/></UIConfig></Setting>", L"admin", 37777, false, true},
        {"wrong section", "<Setting><Other><Port value=\"1\"/></Other></Setting>", L"admin", 37777, false, true},
        {"key one level too deep", "<Setting><UIConfig><X><Port value=\"1\"/></X></UIConfig></Setting>", L"admin", 37777, false, true},
        {"not well-formed", "<Setting><UIConfig><Port value=\"1\"></UIConfig>", L"admin", 37777, false, true},
        {"utf-8 text", "<Setting><UIConfig><User value=\"Jos\xC3\xA9 \xE7\xAE\xA1\"/></UIConfig></Setting>",
         L"Jos\u00E9 \u7BA1", 37777, false, true},
    };
    for (const FileCase& c : cases) {
        WriteWorkFile(c.text);
        CConfigRegistry r;
        LoadFromWorkingFolder(r);
        EXPECT_EQ(r.User, c.user) << c.name;
        EXPECT_EQ(r.Port, c.port) << c.name;
        EXPECT_EQ(r.SearchByIp, c.searchByIp) << c.name;
        EXPECT_EQ(r.NoticeCloud, c.noticeCloud) << c.name;
        // Keys absent from every case keep their defaults.
        EXPECT_EQ(r.BroadcastPort, 5050) << c.name;
        EXPECT_TRUE(r.NoticePassword) << c.name;
    }
}

TEST_F(SettingsTest, FileIsReadOnceWhenTheReaderIsMade)
{
    // The first file is in place when the reader is made. The second write comes too late, so Port
    // stays 1.
    WriteWorkFile("<Setting><UIConfig><Port value=\"1\"/></UIConfig></Setting>");
    CConfigRegistry r;
    r.SetPersistent(new CConfigXMLPersistImp(std::string()));
    WriteWorkFile("<Setting><UIConfig><Port value=\"2\"/></UIConfig></Setting>");
    r.Load();
    EXPECT_EQ(r.Port, 1);
}

// The expected values show the clamping. 50 with scale 1 and bounds 0..10 becomes 10. -5 with
// scale 2 and bounds 1..10 becomes 2. 7 stays 7. Scale 0, or bounds equal at 10..10, leave 50
// unchanged.
TEST_F(SettingsTest, ScaledIntegersAreClamped)
{
    CConfigXMLPersistImp persist;
    persist.Parse("<Setting><S><A value=\"50\"/><B value=\"-5\"/><C value=\"7\"/><D value=\"50\"/></S></Setting>");
    const struct {
        const wchar_t* key;
        int scale, minimum, maximum;
        int expected;
    } cases[] = {
        {L"A", 1, 0, 10, 10}, {L"B", 2, 1, 10, 2}, {L"C", 1, 0, 10, 7}, {L"D", 0, 0, 10, 50}, {L"A", 1, 10, 10, 50},
    };
    for (const auto& c : cases) {
        int value = -1;
        CConfigItem item(L"S", c.key);
        item.pInt = &value;
        item.scale = c.scale;
        item.minimum = c.minimum;
        item.maximum = c.maximum;
        item.Load(&persist);
        EXPECT_EQ(value, c.expected);
    }
    // GetDouble and GetLong read the parsed text directly. A missing key gives back the default
    // that was passed in, and A reads as 50 because no clamping item applies here.
    EXPECT_DOUBLE_EQ(persist.GetDouble(L"S", L"C", 1.5), 7.0);
    EXPECT_DOUBLE_EQ(persist.GetDouble(L"S", L"Z", 1.5), 1.5);
    EXPECT_EQ(persist.GetLong(L"S", L"A", 0), 50);
}

TEST_F(SettingsTest, NewFileIsWrittenToTheWorkingFolderAndReadsBack)
{
    CConfigRegistry r;
    LoadFromWorkingFolder(r);
    r.User = L"Jos\u00E9";
    r.Port = 8080;
    r.SearchByIp = true;
    r.NoticeXMLReset = false;
    r.Language = 1;
    r.LoginPassword = L"secret";
    r.SearchLocalIp = L"10.0.0.2";
    // No file under the application folder: a new one goes to the working folder.
    ASSERT_TRUE(r.SaveToFileIn(AppDir()));
    // Without a Config folder under the application folder, the save goes to the working folder's
    // file, and no file is created under the application folder.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(AppFile())));

    // A newly written file has no XML declaration. LoginPassword and SearchLocalIp are not
    // registered keys, so they never reach the file. Each element carries its value and its
    // default, and integers and bools also carry bounds.
    const std::string text = ReadAll(WorkFile());
    EXPECT_EQ(text.find("<?xml"), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.find("10.0.0.2"), std::string::npos);
    EXPECT_NE(text.find("<Port value=\"8080\" Default=\"37777\" Min=\"0\" Max=\"0\" Scale=\"0\"/>"), std::string::npos);
    EXPECT_NE(text.find("<SearchBoadcast value=\"1\" Default=\"1\" Min=\"0\" Max=\"1\"/>"), std::string::npos);
    EXPECT_NE(text.find("<User value=\"Jos\xC3\xA9\" Default=\"admin\"/>"), std::string::npos);
    EXPECT_NE(text.find("<LoginIp value=\"\" Default=\"\"/>"), std::string::npos);

    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(WorkFile().c_str()), tinyxml2::XML_SUCCESS);
    ASSERT_STREQ(doc.RootElement()->Name(), "Setting");
    const tinyxml2::XMLElement* section = doc.RootElement()->FirstChildElement();
    ASSERT_STREQ(section->Name(), "UIConfig");
    ASSERT_NE(section->NextSiblingElement(), nullptr);
    EXPECT_STREQ(section->NextSiblingElement()->Name(), "CloudService");
    EXPECT_EQ(section->NextSiblingElement()->NextSiblingElement(), nullptr);
    // Walks the saved elements alongside Items(). The sections and keys must follow registration
    // order exactly, and both must run out at the same point.
    auto item = r.Items().begin();
    for (; section; section = section->NextSiblingElement()) {
        for (const tinyxml2::XMLElement* e = section->FirstChildElement(); e; e = e->NextSiblingElement(), ++item) {
            ASSERT_NE(item, r.Items().end());
            EXPECT_EQ(QString::fromUtf8(e->Name()).toStdWString(), (*item)->key);
            EXPECT_EQ(QString::fromUtf8(section->Name()).toStdWString(), (*item)->section);
        }
    }
    EXPECT_EQ(item, r.Items().end());

    CConfigRegistry again;
    LoadFromWorkingFolder(again);
    EXPECT_EQ(again.User, L"Jos\u00E9");
    EXPECT_EQ(again.Port, 8080);
    EXPECT_TRUE(again.SearchByIp);
    EXPECT_FALSE(again.NoticeXMLReset);
    EXPECT_EQ(again.Language, 1);
    // The reloaded registry does not get the unsaved fields back, so they stay empty.
    EXPECT_TRUE(again.LoginPassword.empty());
    EXPECT_TRUE(again.SearchLocalIp.empty());
}

TEST_F(SettingsTest, SavingKeepsForeignElementsAndTheDeclaration)
{
    // With an existing file under the application folder, the save goes there, and no
    // working-folder file is created.
    ASSERT_TRUE(QDir(m_app.path()).mkdir("Config"));
    std::ofstream(AppFile()) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!-- tools -->\n"
                                "<Setting>\n"
                                "  <APPConfig><App Name=\"Tool\" Version=\"1.0\"/></APPConfig>\n"
                                "  <UIConfig><Port value=\"1\"/><Stale value=\"x\"/></UIConfig>\n"
                                "</Setting>\n";
    CConfigRegistry r;
    LoadFromWorkingFolder(r);
    r.Port = 4242;
    ASSERT_TRUE(r.SaveToFileIn(AppDir()));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(WorkFile())));

    // The declaration and the comment are kept, and so is the foreign APPConfig section. The
    // unknown Stale key inside UIConfig is dropped, and only one UIConfig section is left.
    const std::string first = ReadAll(AppFile());
    EXPECT_EQ(first.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_NE(first.find("<!-- tools -->"), std::string::npos);
    EXPECT_NE(first.find("<App Name=\"Tool\" Version=\"1.0\"/>"), std::string::npos);
    EXPECT_EQ(first.find("Stale"), std::string::npos);
    EXPECT_NE(first.find("<Port value=\"4242\""), std::string::npos);

    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(AppFile().c_str()), tinyxml2::XML_SUCCESS);
    int sections = 0;
    for (auto* e = doc.RootElement()->FirstChildElement("UIConfig"); e; e = e->NextSiblingElement("UIConfig"))
        ++sections;
    EXPECT_EQ(sections, 1);

    // A second save of unchanged values must be byte for byte the same as the first.
    ASSERT_TRUE(r.SaveToFileIn(AppDir()));
    EXPECT_EQ(ReadAll(AppFile()), first) << "saving twice must give the same file";

    // The saved file, declaration first, reads back.
    std::ofstream(WorkFile()) << first;
    CConfigRegistry again;
    LoadFromWorkingFolder(again);
    EXPECT_EQ(again.Port, 4242);
}

TEST_F(SettingsTest, MissingKeyIsWrittenOnTheNextSave)
{
    // Both folders get the same file, so the load and the save see the same content.
    ASSERT_TRUE(QDir(m_app.path()).mkdir("Config"));
    std::ofstream(AppFile()) << "<Setting><UIConfig><Port value=\"9\"/></UIConfig></Setting>";
    std::ofstream(WorkFile()) << "<Setting><UIConfig><Port value=\"9\"/></UIConfig></Setting>";
    CConfigRegistry r;
    LoadFromWorkingFolder(r);
    EXPECT_EQ(r.BroadcastPort, 5050);
    ASSERT_TRUE(r.SaveToFileIn(AppDir()));
    const std::string text = ReadAll(AppFile());
    // BroadcastPort is absent from the file and still gets written at its default. The loaded Port
    // value of 9 is kept.
    EXPECT_NE(text.find("<BroadcastPort value=\"5050\""), std::string::npos);
    EXPECT_NE(text.find("<Port value=\"9\""), std::string::npos);
}

TEST_F(SettingsTest, SaveBeforeLoadLeavesTheFileAlone)
{
    ASSERT_TRUE(QDir(m_app.path()).mkdir("Config"));
    const std::string original = "<Setting><UIConfig><Port value=\"9\"/></UIConfig></Setting>";
    std::ofstream(AppFile()) << original;
    CConfigRegistry r;
    // Nothing has been loaded, so the save is refused and the file is left exactly as it was.
    EXPECT_FALSE(r.SaveToFileIn(AppDir()));
    EXPECT_EQ(ReadAll(AppFile()), original);
}

TEST_F(SettingsTest, UnwritableTargetsAreNotFatal)
{
    // Neither folder has a Config folder: nothing can be written, and nothing breaks.
    ASSERT_TRUE(QDir(m_work.path()).rmdir("Config"));
    CConfigRegistry r;
    LoadFromWorkingFolder(r);
    // The working folder's Config was removed and the application folder never had one. The save
    // fails, and the loaded defaults are untouched.
    EXPECT_FALSE(r.SaveToFileIn(AppDir()));
    ExpectDefaults(r);
}

// The default settings file beside the program: every key at its default, and
// written exactly as the program writes it.
TEST(ShippedSettingsFile, HoldsEveryKeyAtItsDefaultInTheProgramsFormat)
{
    // Tests run in the program's folder.
    const std::string shipped = ReadAll("Config/config.xml");
    // This reads the file shipped in the test's own working folder. It must exist and must not be
    // empty.
    ASSERT_FALSE(shipped.empty());
    CConfigRegistry r;
    r.SetPersistent(new CConfigXMLPersistImp(std::string()));
    r.Load();
    ExpectDefaults(r);
    // Every registered key must appear as an element with a value attribute in the shipped text.
    for (const CConfigItem* item : r.Items()) {
        const std::string key = QString::fromStdWString(item->key).toStdString();
        EXPECT_NE(shipped.find("<" + key + " value="), std::string::npos) << key;
    }

    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    ASSERT_TRUE(QDir(app.path()).mkdir("Config"));
    const std::string copy = app.path().toStdString() + "/Config/config.xml";
    std::ofstream(copy) << shipped;
    // Saving the defaults over a copy of the shipped file must reproduce it byte for byte. This
    // proves the shipped file uses the program's own format.
    ASSERT_TRUE(r.SaveToFileIn(app.path().toStdWString()));
    EXPECT_EQ(ReadAll(copy), shipped);
}

} // namespace

// A save replaces the file whole: nothing is left beside it, and where a stale
// temporary name is in the way the file is still written.
TEST_F(SettingsTest, SaveReplacesTheFileWhole)
{
    ASSERT_TRUE(QDir(m_app.path()).mkdir("Config"));
    const std::string tools = "<APPConfig><App Name=\"Tool\" Version=\"1.0\"/></APPConfig>";
    std::ofstream(AppFile()) << "<Setting>" << tools << "<UIConfig><Port value=\"9\"/></UIConfig></Setting>";
    const std::string before = ReadAll(AppFile());
    // A second name for the old file shows whether its bytes were rewritten in place.
    const std::string keep = m_app.path().toStdString() + "/old.xml";
    // The hard link shares the old file's data. If the save rewrote the file in place, old.xml
    // would change. If a new file replaces the name, old.xml keeps the bytes from before.
    ASSERT_EQ(link(AppFile().c_str(), keep.c_str()), 0);
    CConfigRegistry r;
    LoadFromWorkingFolder(r);
    r.Port = 5151;
    ASSERT_TRUE(r.SaveToFileIn(AppDir()));
    EXPECT_EQ(ReadAll(keep), before) << "the old file was overwritten in place";
    // No temporary file is left beside the saved one after a successful save.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(AppFile() + ".tmp")));
    std::string text = ReadAll(AppFile());
    EXPECT_NE(text.find("<Port value=\"5151\""), std::string::npos);
    EXPECT_NE(text.find("<App Name=\"Tool\" Version=\"1.0\"/>"), std::string::npos);

    // A folder now sits at the temporary name. The save still has to succeed and keep the foreign
    // section.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(AppFile() + ".tmp")));
    r.Port = 6161;
    ASSERT_TRUE(r.SaveToFileIn(AppDir()));
    text = ReadAll(AppFile());
    EXPECT_NE(text.find("<Port value=\"6161\""), std::string::npos);
    EXPECT_NE(text.find("<App Name=\"Tool\" Version=\"1.0\"/>"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Saving must never lose what the file held: unreadable files are kept aside, a
// read-only file stays read-only, links stay links, a full disk fails the save.

namespace {

std::vector<std::string>& LogLines()
{
    // A single process-wide store, filled by CollectLog and read by LogCapture::Has.
    static std::vector<std::string> lines;
    return lines;
}

// Keeps the message text of every Qt log message and ignores its type and context.
void CollectLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    LogLines().push_back(text.toStdString());
}

// Collects the program's log lines while it lives.
class LogCapture {
public:
    // Clears lines left over from earlier captures, then installs the collector. The destructor
    // puts back whatever handler was installed before.
    LogCapture()
    {
        LogLines().clear();
        m_old = qInstallMessageHandler(CollectLog);
    }
    ~LogCapture() { qInstallMessageHandler(m_old); }
    // Matches a substring against each captured line. An empty capture gives false.
    bool Has(const std::string& part) const
    {
        for (const std::string& line : LogLines()) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    QtMessageHandler m_old;
};

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // Binary mode with truncation writes NUL bytes and UTF-16 bytes exactly, replacing any earlier
    // and longer content.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a dangling link or a FIFO still counts as existing.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    // Follows links and keeps only the permission and special bits. It returns 0 when the path
    // cannot be examined.
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Port as a freshly made reader of that file sees it; -1 when the file does not read.
int SavedPort(const std::string& path)
{
    // A file that does not parse, or that lacks a root, UIConfig, Port or the value attribute,
    // gives -1.
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS || !doc.RootElement())
        return -1;
    const tinyxml2::XMLElement* port = doc.RootElement()->FirstChildElement("UIConfig");
    port = port ? port->FirstChildElement("Port") : nullptr;
    return port ? port->IntAttribute("value", -1) : -1;
}

std::string Utf16Le(const std::string& ascii)
{
    // A little-endian byte order mark, followed by each ASCII byte and a zero byte.
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string DeeplyNested(int depth)
{
    // Stays well formed at any depth. The empty <a> elements are nested depth levels below the
    // root, after a readable UIConfig.
    std::string text = "<Setting><UIConfig><Port value=\"9\"/></UIConfig>";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text + "</Setting>";
}

// A readable file with a foreign section and Port 9. Several tests check that the section survives
// a save.
const std::string kGoodFile = "<Setting><APPConfig><App Name=\"Tool\"/></APPConfig><UIConfig><Port value=\"9\"/></UIConfig></Setting>";

} // namespace

// As the program runs: its working folder is its application folder, so a file that
// does not read is the one a save would replace. Each one is kept, byte for byte, before
// the first save over it; a newer one replaces the one kept before.
TEST_F(SettingsTest, UnreadableFileIsKeptBeforeItIsReplaced)
{
    // 50u << 20 is 52 428 800 bytes of spaces. The opening of kGoodFile is placed at the start and
    // "</Setting>" at the end, so only the size can make the file unreadable.
    std::string huge(50u << 20, ' ');
    huge.replace(0, kGoodFile.size() - std::strlen("</Setting>"), kGoodFile, 0, kGoodFile.size() - std::strlen("</Setting>"));
    huge.replace(huge.size() - std::strlen("</Setting>"), std::string::npos, "</Setting>");
    // The string keeps its embedded NUL because its length comes from sizeof minus the final
    // terminator, not from strlen.
    const char kNulInside[] = "<Setting><UIConfig>\0<Port value=\"9\"/></UIConfig></Setting>";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"UTF-16", Utf16Le(kGoodFile)},
        {"truncated", kGoodFile.substr(0, kGoodFile.size() / 2)},
        {"NUL byte inside", std::string(kNulInside, sizeof(kNulInside) - 1)},
        {"NUL byte after the root", kGoodFile + std::string("\0<More/>", 8)},
        {"nested too deep", DeeplyNested(150)},
        {"nested 100 000 deep", DeeplyNested(100000)},
        {"50 MB", huge},
    };
    const std::string bad = WorkFile() + ".bad";
    // The save folder is the working folder itself, so the save replaces exactly the file that did
    // not read.
    const std::wstring appDir = m_work.path().toStdWString();
    for (const auto& c : cases) {
        std::remove(bad.c_str());
        WriteBytes(WorkFile(), c.bytes);
        LogCapture log;
        CConfigRegistry r;
        auto* reader = new CConfigXMLPersistImp(std::string());
        // Whether the file read is known as soon as the reader has been made, before Load.
        EXPECT_TRUE(reader->WasUnreadable()) << c.name;
        r.SetPersistent(reader);
        r.Load();
        EXPECT_EQ(r.Port, 37777) << c.name;
        EXPECT_TRUE(log.Has("Config/config.xml is unreadable")) << c.name;

        r.Port = 1234;
        // The first save over the unreadable file keeps its bytes in config.xml.bad, writes a
        // readable file, and leaves no .bad.new behind.
        ASSERT_TRUE(r.SaveToFileIn(appDir)) << c.name;
        EXPECT_TRUE(ReadAll(bad) == c.bytes) << c.name;
        EXPECT_EQ(SavedPort(WorkFile()), 1234) << c.name;
        EXPECT_TRUE(log.Has("kept as Config/config.xml.bad")) << c.name;
        EXPECT_FALSE(Exists(bad + ".new")) << c.name;

        // The saved file reads; the next save leaves the kept one alone.
        r.Port = 2345;
        // A file saved by the program reads, so a second save leaves the kept copy as it is.
        ASSERT_TRUE(r.SaveToFileIn(appDir)) << c.name;
        EXPECT_TRUE(ReadAll(bad) == c.bytes) << c.name;

        // A later unreadable file holds the newer values: it replaces the older kept one.
        const std::string later = "<Setting><UIConfig><Port value=\"77\"/>";
        // A fresh unreadable file is written in place of the good one, and the next save replaces
        // the older kept copy with it.
        WriteBytes(WorkFile(), later);
        r.Port = 4321;
        ASSERT_TRUE(r.SaveToFileIn(appDir)) << c.name;
        EXPECT_EQ(ReadAll(bad), later) << c.name;
        EXPECT_EQ(SavedPort(WorkFile()), 4321) << c.name;
    }

    // An empty file (or none) holds nothing worth keeping.
    std::remove(bad.c_str());
    // An empty file is not counted as unreadable, so no .bad copy is made.
    WriteBytes(WorkFile(), "");
    CConfigRegistry r;
    auto* reader = new CConfigXMLPersistImp(std::string());
    EXPECT_FALSE(reader->WasUnreadable());
    r.SetPersistent(reader);
    r.Load();
    ASSERT_TRUE(r.SaveToFileIn(appDir));
    EXPECT_FALSE(Exists(bad));
}

// A FIFO in the file's place must neither hang the program nor be replaced.
TEST_F(SettingsTest, FifoInPlaceOfTheFileDoesNotBlock)
{
    // Reading must not block on the FIFO. The save must refuse to replace it and must make no .bad
    // copy.
    ASSERT_EQ(mkfifo(WorkFile().c_str(), 0644), 0);
    CConfigRegistry r;
    LoadFromWorkingFolder(r);
    ExpectDefaults(r);
    EXPECT_FALSE(r.SaveToFileIn(m_work.path().toStdWString()));
    struct stat st;
    ASSERT_EQ(lstat(WorkFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(Exists(WorkFile() + ".bad"));
}

TEST_F(SettingsTest, FileModeSurvivesAndReadOnlyFilesAreNotReplaced)
{
    // A file without the owner's write bit is not replaced and is reported as read-only. A
    // writable file is replaced and keeps its mode.
    const struct {
        mode_t mode;
        bool saved;
    } cases[] = {
        {0444, false}, {0400, false}, {0600, true}, {0640, true}, {0664, true},
    };
    const std::wstring appDir = m_work.path().toStdWString();
    for (const auto& c : cases) {
        WriteBytes(WorkFile(), kGoodFile);
        ASSERT_EQ(chmod(WorkFile().c_str(), c.mode), 0);
        CConfigRegistry r;
        LoadFromWorkingFolder(r);
        r.Port = 2222;
        LogCapture log;
        EXPECT_EQ(r.SaveToFileIn(appDir), c.saved) << std::oct << c.mode;
        EXPECT_EQ(ModeOf(WorkFile()), c.mode) << std::oct << c.mode;
        EXPECT_EQ(SavedPort(WorkFile()), c.saved ? 2222 : 9) << std::oct << c.mode;
        if (!c.saved) {
            EXPECT_TRUE(log.Has("is read-only")) << std::oct << c.mode;
        }
        // Restores a writable mode so that the next case's WriteBytes can overwrite the file.
        ASSERT_EQ(chmod(WorkFile().c_str(), 0644), 0);
    }
}

// The save writes through the link to its target, and the link keeps its exact text. A relative
// link resolves from the Config folder. A chain is followed to its end. A missing target is
// created.
TEST_F(SettingsTest, SymbolicLinksAreFollowedToTheirTarget)
{
    const std::string work = m_work.path().toStdString();
    ASSERT_TRUE(QDir(m_work.path()).mkdir("real"));
    const std::string real = work + "/real/settings.xml";
    const struct {
        const char* name;
        std::string link;   // what Config/config.xml points at
        std::string second; // where the link points on to, when it is a chain
        bool targetExists;
    } cases[] = {
        {"absolute", real, "", true},
        {"relative", "../real/settings.xml", "", true},
        {"chain of two", "chain.xml", "../real/settings.xml", true},
        {"target not made yet", "../real/settings.xml", "", false},
    };
    for (const auto& c : cases) {
        // Removes the target, the chain link and the link itself, so each case starts from
        // nothing.
        std::remove(real.c_str());
        std::remove((work + "/Config/chain.xml").c_str());
        std::remove(WorkFile().c_str());
        if (c.targetExists)
            WriteBytes(real, kGoodFile);
        ASSERT_EQ(symlink(c.link.c_str(), WorkFile().c_str()), 0) << c.name;
        if (!c.second.empty()) {
            ASSERT_EQ(symlink(c.second.c_str(), (work + "/Config/" + c.link).c_str()), 0) << c.name;
        }

        CConfigRegistry r;
        LoadFromWorkingFolder(r);
        r.Port = 3333;
        ASSERT_TRUE(r.SaveToFileIn(m_work.path().toStdWString())) << c.name;
        // readlink does not terminate the text. The zeroed buffer, one byte larger than the length
        // passed, supplies the terminator.
        char target[256] = {};
        ASSERT_GT(readlink(WorkFile().c_str(), target, sizeof(target) - 1), 0) << c.name << ": no longer a link";
        EXPECT_EQ(std::string(target), c.link) << c.name;
        EXPECT_EQ(SavedPort(real), 3333) << c.name;
        if (c.targetExists) {
            EXPECT_NE(ReadAll(real).find("<App Name=\"Tool\"/>"), std::string::npos) << c.name;
        }
    }
}

// A small tmpfs in a mount namespace of the test's own, so a full disk hurts nobody.
class FullDiskTest : public ::testing::Test {
protected:
    // Skips unless the test runs as root. It then moves into a private mount namespace, makes all
    // mounts private so that nothing propagates out, and mounts a 256 KiB tmpfs over the temporary
    // folder. m_mounted is set only once that mount has succeeded.
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the full disk is a small tmpfs in a private mount namespace";
        ASSERT_TRUE(m_dir.isValid());
        if (unshare(CLONE_NEWNS) != 0)
            GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
        // Nothing mounted from here on may reach the machine's own mount table.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "mounts cannot be made private here: " << std::strerror(errno);
        if (mount("tmpfs", Root().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
        m_mounted = true;
        m_oldDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
        ASSERT_TRUE(QDir(m_dir.path()).mkdir("Config"));
    }
    void TearDown() override
    {
        // When setup skipped before mounting, there is nothing to unmount and the working folder
        // was never changed.
        if (!m_mounted)
            return;
        QDir::setCurrent(m_oldDir);
        // A lazy detach still succeeds if something inside the mount is left open.
        umount2(Root().c_str(), MNT_DETACH);
    }

    std::string Root() const { return m_dir.path().toStdString(); }
    std::string File() const { return Root() + "/Config/config.xml"; }
    std::string Filler() const { return Root() + "/filler"; }

    // Fills the file system, then gives back about spare bytes.
    void FillDisk(off_t spare) const
    {
        // Writes 4 KiB blocks until a write fails, which should be with ENOSPC. It then shortens
        // the filler by spare bytes, or to zero if the filler is smaller. For example, spare 8192
        // frees two blocks.
        const int fd = open(Filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        const off_t size = lseek(fd, 0, SEEK_END);
        ASSERT_EQ(ftruncate(fd, size > spare ? size - spare : 0), 0);
        close(fd);
    }

    QTemporaryDir m_dir;
    QString m_oldDir;
    bool m_mounted = false;
};

TEST_F(FullDiskTest, SaveFailsAndLeavesTheOldFileWhole)
{
    // The tools' entries make the file larger than the space left in the partial case.
    std::string tools = "<APPConfig>";
    for (int i = 0; i < 400; ++i)
        tools += "<App Name=\"Tool " + std::to_string(i) + "\" Version=\"1.0\"/>";
    tools += "</APPConfig>";
    const std::string good = "<Setting>" + tools + "<UIConfig><Port value=\"9\"/></UIConfig></Setting>";
    // 400 tool entries push the file past 12 000 bytes, which is larger than the 8192 bytes freed
    // in the partial case, so that write cannot complete.
    ASSERT_GT(good.size(), 12000u);
    const struct {
        const char* name;
        bool exists;
        std::string before;
        off_t spare;
        std::set<std::string> left; // what Config holds after the failed save
    } cases[] = {
        {"no space left", true, good, 0, {"config.xml"}},
        {"space for part of the file", true, good, 8192, {"config.xml"}},
        {"no file yet", false, "", 0, {}},
        {"unreadable file", true, good.substr(0, 5000), 0, {"config.xml", "config.xml.bad"}},
    };
    for (const auto& c : cases) {
        // Clears Config and removes the filler before each case. QDir::System also lists entries
        // that are not regular files.
        for (const QString& name : QDir(QString::fromStdString(Root() + "/Config")).entryList(QDir::Files | QDir::System))
            QFile::remove(QString::fromStdString(Root() + "/Config/") + name);
        std::remove(Filler().c_str());
        if (c.exists)
            WriteBytes(File(), c.before);
        CConfigRegistry r;
        r.SetPersistent(new CConfigXMLPersistImp(std::string()));
        r.Load();
        r.Port = 5555;

        // The disk is filled only after Load, so reading the file is not affected by the lack of
        // space.
        FillDisk(c.spare);
        LogCapture log;
        EXPECT_FALSE(r.SaveToFileIn(m_dir.path().toStdWString())) << c.name;
        EXPECT_TRUE(log.Has("Settings not saved")) << c.name;
        EXPECT_EQ(Exists(File()), c.exists) << c.name;
        if (c.exists) {
            EXPECT_EQ(ReadAll(File()), c.before) << c.name;
        }
        std::set<std::string> left;
        for (const QString& name : QDir(QString::fromStdString(Root() + "/Config")).entryList(QDir::Files | QDir::System))
            left.insert(name.toStdString());
        // After the failed save, only the listed files may remain, with no partial or temporary
        // file among them.
        EXPECT_EQ(left, c.left) << c.name << ": a save must leave nothing half-written behind";

        // With room again the same save goes through: the disk was the only obstacle.
        std::remove(Filler().c_str());
        // The same registry saves once the filler is gone, and the saved Port reads 5555.
        EXPECT_TRUE(r.SaveToFileIn(m_dir.path().toStdWString())) << c.name;
        EXPECT_EQ(SavedPort(File()), 5555) << c.name;
    }
}
