// The template record, the template file writer and CTemplateXmlReader: file format,
// round trips, names from paths, validity and hostile attribute values.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "TemplateInfo.h"
#include "TemplateWriter.h"
#include "TemplateXmlReader.h"

namespace {

// Reads the whole file in binary mode, so the byte-for-byte comparisons see exactly what is on
// disk. A file that cannot be opened gives an empty string, because nothing is inserted into the
// stream.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates and writes the bytes unchanged. Writing a std::string uses its full size, so an
// embedded NUL such as std::string("G\0A", 3) reaches the file.
void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Zeroing with memset also clears padding and the bytes after each string's terminator. The memcmp
// at the round trip and the "buffer untouched" checks depend on that known starting state.
tagTEMPLATEINFO Zero()
{
    tagTEMPLATEINFO t;
    std::memset(&t, 0, sizeof t);
    return t;
}

// The record the reference file was written from (an invented camera set-up).
tagTEMPLATEINFO Sample(const wchar_t* kind = L"IPC", int fileManage = 2)
{
    // Starts from Zero so the unused tails of every text field stay zero. The last six file-manage
    // values are the start and end hour, minute and second that the round-trip test expects back
    // (6:30:00 to 18:45:59). The second value is the file-manage code passed in.
    tagTEMPLATEINFO t = Zero();
    std::wcscpy(t.szKind, kind);
    t.stuColor = {1, 2, 50, 51, 52, 53, 0};
    t.stuBLC = {1, 2, 40, 0, 0};
    t.stuDayNight = {7, 1, 0};
    t.stuFileManage = {1, fileManage, 6, 30, 0, 18, 45, 59};
    tagTEMPLATEENCODE& e = t.stuEncode;
    e.nMainStreamType = 0, e.nMainFrameRate = 25, e.nMainBitRateControl = 1, e.nMainImageQuality = 4;
    e.nMainBitRate = 4096, e.nMainHeight = 1080, e.nMainWidth = 1920, e.nMainVideoStandard = 0;
    e.bMainAudioEnable = 1, e.bExtraStreamEnable = 1, e.nExtraStreamType = 0, e.nExtraFrameRate = 15;
    e.nExtraBitRateControl = 0, e.nExtraImageQuality = 3, e.nExtraBitRate = 512, e.nExtraHeight = 288;
    e.nExtraWidth = 352, e.nExtraVideoStandard = 0, e.bExtraAudioEnable = 0;
    std::strcpy(e.szMainCodeMode, "H.264H");
    std::strcpy(e.szExtraCodeMode, "H.264");
    std::strcpy(e.szMainAudioEncode, "G.711A");
    std::strcpy(e.szExtraAudioEncode, "AAC");
    return t;
}

// Each test gets its own fresh folder under /tmp, which TearDown deletes. Tests may therefore
// reuse file names freely.
class TemplateFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pattern must be a writable array, because mkdtemp replaces the trailing XXXXXX in
        // place.
        char pattern[] = "/tmp/orv_template_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // The quotes keep the shell from splitting the path. A name made by mkdtemp from this
        // pattern holds no quote character.
        const std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string dir;
};

} // namespace

TEST(TemplateRecord, EqualityComparesWhatTheFormsEditAndNothingElse)
{
    EXPECT_TRUE(Zero() == Zero());
    const tagTEMPLATEINFO base = Sample();
    const tagTEMPLATEINFO copy = base;
    EXPECT_TRUE(copy == base);
    EXPECT_FALSE(copy != base);

    // When equal is true, the change must be invisible to == and !=. Those fields (profile
    // indexes, file times, bytes past a terminator) are not part of the comparison.
    struct Case {
        const char* what;
        void (*change)(tagTEMPLATEINFO&);
        bool equal;
    } cases[] = {
        {"end hour", [](tagTEMPLATEINFO& t) { t.stuFileManage.nEndHour = 3; }, true},
        {"start second", [](tagTEMPLATEINFO& t) { t.stuFileManage.nStartSecond = 9; }, true},
        {"colour profile", [](tagTEMPLATEINFO& t) { t.stuColor.nProfileIndex = 2; }, true},
        {"backlight profile", [](tagTEMPLATEINFO& t) { t.stuBLC.nProfileIndex = 1; }, true},
        {"day/night profile", [](tagTEMPLATEINFO& t) { t.stuDayNight.nProfileIndex = 1; }, true},
        {"bytes after the code mode", [](tagTEMPLATEINFO& t) { t.stuEncode.szMainCodeMode[40] = 'x'; }, true},
        {"bytes after the name", [](tagTEMPLATEINFO& t) { t.szName[100] = L'x'; }, true},
        {"kind", [](tagTEMPLATEINFO& t) { std::wcscpy(t.szKind, L"NVR"); }, false},
        {"name", [](tagTEMPLATEINFO& t) { std::wcscpy(t.szName, L"Lobby"); }, false},
        {"code mode H.264B", [](tagTEMPLATEINFO& t) { std::strcpy(t.stuEncode.szMainCodeMode, "H.264HB"); }, false},
        {"extra code mode", [](tagTEMPLATEINFO& t) { std::strcpy(t.stuEncode.szExtraCodeMode, "H.264B"); }, false},
        {"extra audio encode", [](tagTEMPLATEINFO& t) { t.stuEncode.szExtraAudioEncode[0] = 0; }, false},
        {"main audio encode", [](tagTEMPLATEINFO& t) { std::strcpy(t.stuEncode.szMainAudioEncode, "g.711a"); }, false},
        {"file manage code", [](tagTEMPLATEINFO& t) { t.stuFileManage.nFileManage = 3; }, false},
        {"file manage id", [](tagTEMPLATEINFO& t) { t.stuFileManage.nId = 0; }, false},
        {"hue", [](tagTEMPLATEINFO& t) { t.stuColor.nHue = 0; }, false},
        {"colour id", [](tagTEMPLATEINFO& t) { t.stuColor.nId = 2; }, false},
        {"glare", [](tagTEMPLATEINFO& t) { t.stuBLC.byGlareInhibition = 1; }, false},
        {"day/night", [](tagTEMPLATEINFO& t) { t.stuDayNight.byDayNight = 2; }, false},
        {"main standard", [](tagTEMPLATEINFO& t) { t.stuEncode.nMainVideoStandard = 1; }, false},
        {"extra standard", [](tagTEMPLATEINFO& t) { t.stuEncode.nExtraVideoStandard = 1; }, false},
        {"extra enable", [](tagTEMPLATEINFO& t) { t.stuEncode.bExtraStreamEnable = 0; }, false},
        {"main audio", [](tagTEMPLATEINFO& t) { t.stuEncode.bMainAudioEnable = 0; }, false},
        {"extra audio", [](tagTEMPLATEINFO& t) { t.stuEncode.bExtraAudioEnable = 1; }, false},
        {"extra width", [](tagTEMPLATEINFO& t) { t.stuEncode.nExtraWidth = 704; }, false},
    };
    // Each change is applied to a fresh copy of base, so one case never carries over into the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tagTEMPLATEINFO changed = base;
        c.change(changed);
        EXPECT_EQ(changed == base, c.equal);
        // != must always be the exact negation of ==.
        EXPECT_EQ(changed != base, !c.equal);
    }
    // "H.264" is a prefix of "H.264B". This checks that a shorter text that matches the start of a
    // longer one still counts as different.
    tagTEMPLATEENCODE a = base.stuEncode, b = base.stuEncode;
    std::strcpy(a.szMainCodeMode, "H.264");
    std::strcpy(b.szMainCodeMode, "H.264B");
    EXPECT_TRUE(a != b);
}

TEST(TemplateRecord, ResolutionNamesFollowTheTables)
{
    EXPECT_STREQ(g_szTemplateResolutionNames[0], L"QQNHD");
    EXPECT_STREQ(g_szTemplateResolutionNames[12], L"D1");
    EXPECT_STREQ(g_szTemplateResolutionNames[25], L"1080P");
    EXPECT_STREQ(g_szTemplateResolutionNames[46], L"2560*1440");
}

TEST_F(TemplateFileTest, SavedFileIsTheReferenceByteForByte)
{
    const std::string path = dir + "/Lobby.xml";
    ASSERT_TRUE(WriteTemplateFile(path, "IPC", Sample()));
    // TEMPLATE_TEST_DATA is a string literal, so it joins the file name at compile time. The
    // writer's output must match the reference exactly, including spacing and line ends.
    EXPECT_EQ(ReadAll(path), ReadAll(TEMPLATE_TEST_DATA "/reference_ipc.xml"));
}

TEST_F(TemplateFileTest, EveryKindAndFileCodeReadsBackAsWritten)
{
    // Four kinds times five file codes gives 20 round trips. They all write the same path, so each
    // write replaces the previous one.
    for (const char* kind : {"IPC", "NVR", "DVR", "SD"}) {
        for (int code = 0; code <= 4; ++code) {
            SCOPED_TRACE(std::string(kind) + " code " + std::to_string(code));
            // Widening one char at a time is only correct because the kind names are plain ASCII.
            std::wstring wkind(kind, kind + std::strlen(kind));
            tagTEMPLATEINFO written = Sample(wkind.c_str(), code);
            std::wcscpy(written.szName, L"Gate 3");
            const std::string path = dir + "/Gate 3.xml";
            ASSERT_TRUE(WriteTemplateFile(path, kind, written));
            const std::string text = ReadAll(path);
            // The writer emits no XML declaration; the text starts straight at the root.
            EXPECT_EQ(text.compare(0, 5, "<?xml") == 0, false);
            // Code 1 leaves the FileManage attribute out, and only code 2 writes the start and end
            // times.
            EXPECT_EQ(text.find("FileManage=") != std::string::npos, code != 1) << text;
            EXPECT_EQ(text.find("StartTimeHour=") != std::string::npos, code == 2) << text;

            CTemplateXmlReader reader(path);
            EXPECT_EQ(reader.IsValidTemplate(), 1);
            tagTEMPLATEINFO read = Zero();
            ASSERT_EQ(reader.ReadTemplate(&read), 1);
            tagTEMPLATEINFO expected = written;
            // Code 1 is not in the file, so the reader leaves the zero from Zero() in place.
            if (code == 1)
                expected.stuFileManage.nFileManage = 0; // not written, the zero-filled value stays
            // This passes even though written still holds 6:30:00 to 18:45:59 for codes other than
            // 2. It works because == ignores the file times, as the equality test shows.
            EXPECT_TRUE(read == expected);
            // This is stricter than ==. It also compares padding and the bytes after each
            // terminator, which works because both records start from Zero().
            EXPECT_EQ(std::memcmp(&read.stuEncode, &expected.stuEncode, sizeof read.stuEncode), 0);
            // The name comes from the file name "Gate 3.xml" rather than from a field in the file.
            EXPECT_STREQ(read.szName, L"Gate 3");
            EXPECT_STREQ(read.szKind, wkind.c_str());
            const tagTEMPLATEFILEMANAGE& f = read.stuFileManage;
            const int times[] = {f.nStartHour, f.nStartMinute, f.nStartSecond, f.nEndHour, f.nEndMinute, f.nEndSecond};
            const int want[] = {6, 30, 0, 18, 45, 59};
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(times[i], code == 2 ? want[i] : 0) << i;
            EXPECT_EQ(reader.GetGroupEnable(L"Encode"), 1);
            EXPECT_EQ(reader.GetGroupEnable(L"PcSyn"), 0);
        }
    }
}

TEST_F(TemplateFileTest, AFailedSaveReportsFailureAndLeavesTheTargetAsItWas)
{
    // A folder standing at the target's name cannot be replaced.
    const std::string folder = dir + "/Busy.xml";
    // A folder at the target's name makes the save fail. Its contents must survive.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    WriteAll(folder + "/inside", "kept");
    EXPECT_FALSE(WriteTemplateFile(folder, "IPC", Sample()));
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(ReadAll(folder + "/inside"), "kept");

    // A good file under a path whose folder is gone stays untouched elsewhere; no kind, no file.
    const std::string good = dir + "/Good.xml";
    ASSERT_TRUE(WriteTemplateFile(good, "NVR", Sample(L"NVR")));
    const std::string before = ReadAll(good);
    // "Camera" is not a kind the writer accepts, so it refuses. The earlier NVR file must keep its
    // bytes.
    EXPECT_FALSE(WriteTemplateFile(good, "Camera", Sample()));
    EXPECT_FALSE(WriteTemplateFile(dir + "/missing/Any.xml", "IPC", Sample()));
    EXPECT_EQ(ReadAll(good), before);
    // Nothing is left beside the targets.
    EXPECT_EQ(std::system(("test $(ls -A '" + dir + "' | wc -l) -eq 2").c_str()), 0);
}

TEST_F(TemplateFileTest, NameComesFromThePath)
{
    // Taken together, the cases show the name is the last path part with one trailing lower-case
    // ".xml" removed. A ".xml" before the last "/" gives no name, and an empty name gives none
    // either. "Hall.XML" is kept whole because the match is case-sensitive. UTF-8 bytes become
    // wide characters.
    struct Case {
        std::string path; // below dir, or absolute when it starts with "!"
        const wchar_t* name; // nullptr: buffer untouched
    } cases[] = {
        {"Office.xml", L"Office"},
        {"Office", L"Office"},
        {"sub/.xml", nullptr},
        {"a.xml/Office", nullptr}, // ".xml" before the last "/"
        {"a.xml/b.xml.d/Lobby", nullptr}, // last ".xml" before the last "/"
        {"Hall.XML", L"Hall.XML"},
        {"two.xml.xml", L"two.xml"},
        {"\xe5\x8a\x9e\xe5\x85\xac\xe5\xae\xa4.xml", L"\u529e\u516c\u5ba4"},
        {"!Office.xml", L"Office"}, // a path without any "/"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string path;
        // A leading "!" runs the reader from inside dir with a bare relative name, so the path
        // holds no "/" at all.
        if (c.path[0] == '!') {
            path = c.path.substr(1);
            char here[4096];
            ASSERT_NE(getcwd(here, sizeof here), nullptr);
            ASSERT_EQ(chdir(dir.c_str()), 0);
            WriteAll(path, "<IPC/>");
            CTemplateXmlReader reader(path);
            // The working folder is restored right after construction, so the later cases and
            // tests see the original one.
            ASSERT_EQ(chdir(here), 0);
            wchar_t buffer[16] = {};
            reader.GetTemplateName(buffer, 16);
            EXPECT_STREQ(buffer, c.name);
            // This skips the shared part below, which is written for paths under dir.
            continue;
        } else {
            path = dir + "/" + c.path;
            // This creates folders such as "a.xml" and "a.xml/b.xml.d", so the last component is a
            // real file and not the ".xml" part.
            const std::string parent = path.substr(0, path.rfind('/'));
            ASSERT_EQ(std::system(("mkdir -p '" + parent + "'").c_str()), 0);
        }
        WriteAll(path, "<IPC/>");
        CTemplateXmlReader reader(path);
        wchar_t buffer[129];
        // Filling the buffer with '#' plus a terminator lets a case that yields no name prove the
        // buffer was not written at all.
        std::wmemset(buffer, L'#', 129);
        buffer[128] = 0;
        // The return value is 0 both when a name is written and when none is.
        EXPECT_EQ(reader.GetTemplateName(buffer, 129), 0);
        if (c.name)
            EXPECT_STREQ(buffer, c.name);
        else
            EXPECT_EQ(std::wstring(buffer), std::wstring(128, L'#'));
    }
    // Cut to the buffer, terminated; a file that did not open gives no name.
    const std::string longPath = dir + "/" + std::string(40, 'n') + ".xml";
    WriteAll(longPath, "<IPC/>");
    wchar_t small[8];
    CTemplateXmlReader(longPath).GetTemplateName(small, 8);
    EXPECT_STREQ(small, L"nnnnnnn");
    wchar_t untouched[4] = L"abc";
    // A file that does not exist yields no name, so the buffer keeps "abc".
    CTemplateXmlReader(dir + "/absent.xml").GetTemplateName(untouched, 4);
    EXPECT_STREQ(untouched, L"abc");
}

TEST_F(TemplateFileTest, ValidityAndReadingOfPartialFiles)
{
    const std::string groups = "<VideoColor enable=\"1\"><Channel id=\"1\" Hue=\"9\"/></VideoColor>"
                               "<BLCMode enable=\"1\"><Channel id=\"1\" Backlight=\"3\"/></BLCMode>"
                               "<DayNightMode enable=\"1\"><Channel id=\"1\" DayNight=\"2\"/></DayNightMode>";
    const std::string fileManage = "<FileManageMode enable=\"1\"><Channel id=\"1\" FileManage=\"3\"/></FileManageMode>";
    const std::string encode = "<Encode enable=\"0\"><Channel MStreamNBitRate=\"2048\"/></Encode>";
    // Taken together, the cases show what each call needs. Validity needs an upper-case known
    // root, Encode and PcSyn, in any order. ReadTemplate ignores the root and PcSyn but needs both
    // FileManageMode and Encode.
    struct Case {
        const char* what;
        std::string text;
        int valid;
        int read;
    } cases[] = {
        {"whole", "<SD>" + groups + fileManage + encode + "<PcSyn/></SD>", 1, 1},
        {"order free", "<DVR><PcSyn/>" + encode + fileManage + groups + "</DVR>", 1, 1},
        {"bad root", "<Camera>" + groups + fileManage + encode + "<PcSyn/></Camera>", 0, 1},
        {"lower-case root", "<ipc>" + groups + fileManage + encode + "<PcSyn/></ipc>", 0, 1},
        {"no PcSyn", "<NVR>" + groups + fileManage + encode + "</NVR>", 0, 1},
        {"no Encode", "<NVR>" + groups + fileManage + "<PcSyn/></NVR>", 0, 0},
        {"no FileManageMode", "<IPC>" + groups + encode + "<PcSyn/></IPC>", 1, 0},
        {"not XML", "<IPC><VideoColor", 0, 0},
        {"empty", "", 0, 0},
    };
    // All cases write the same path. A new reader per case parses the current contents.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/Case.xml";
        WriteAll(path, c.text);
        CTemplateXmlReader reader(path);
        EXPECT_EQ(reader.IsValidTemplate(), c.valid);
        tagTEMPLATEINFO t = Zero();
        EXPECT_EQ(reader.ReadTemplate(&t), c.read);
    }
    // Without "FileManageMode": name, kind, day/night, backlight and colour are filled, then it stops.
    const std::string path = dir + "/Partial.xml";
    // Encode is present here with bit rate 2048. The expected 0 shows reading stops at the missing
    // FileManageMode before Encode is reached.
    WriteAll(path, "<IPC>" + groups + encode + "<PcSyn/></IPC>");
    CTemplateXmlReader reader(path);
    tagTEMPLATEINFO t = Zero();
    ASSERT_EQ(reader.ReadTemplate(&t), 0);
    EXPECT_STREQ(t.szName, L"Partial");
    EXPECT_STREQ(t.szKind, L"IPC");
    EXPECT_EQ(t.stuDayNight.byDayNight, 2);
    EXPECT_EQ(t.stuBLC.byBacklight, 3);
    EXPECT_EQ(t.stuColor.nHue, 9);
    EXPECT_EQ(t.stuEncode.nMainBitRate, 0);
    EXPECT_EQ(reader.GetGroupEnable(L"Encode"), 0);
    EXPECT_EQ(reader.GetGroupEnable(L"VideoColor"), 1);
    EXPECT_EQ(reader.GetGroupEnable(L"FileManageMode"), 0);

    // A missing file: no root, nothing read.
    CTemplateXmlReader none(dir + "/absent.xml");
    wchar_t root[8] = L"keep";
    EXPECT_EQ(none.GetRootName(root, 8), -1);
    EXPECT_STREQ(root, L"keep");
    EXPECT_EQ(none.IsValidTemplate(), 0);
    tagTEMPLATECOLOR colour{};
    EXPECT_EQ(none.ReadVideoColor(L"VideoColor", L"Channel", &colour), 0);
}

TEST_F(TemplateFileTest, BadAttributesKeepThePriorValueAndTextsAreCut)
{
    const std::string path = dir + "/Hostile.xml";
    const std::string mode60(60, 'M');
    // The file mixes values that cannot be parsed, values that overflow or are out of range, and
    // texts too long for their buffers.
    WriteAll(
        path,
        "<IPC>"
        "<VideoColor enable=\"x\"><Channel id=\"4\" Brightness=\"bright\" Contrast=\"12abc\" Hue=\"\""
        " Saturation=\"99999999999\" ColorMode=\" 3 \"/></VideoColor>"
        "<BLCMode enable=\"1\"><Channel Backlight=\"300\" WideDynamicRange=\"-1\" GlareInhibition=\"255\"/></BLCMode>"
        "<Encode enable=\"1\"><Channel MStreamNCodeMode=\""
            + mode60 + "\" EStreamNCodeMode=\"" + std::string(48, 'a')
            + "\xe4\xb8\xad\xe6\x96\x87\" MAudioEncode=\"\" MStreamNBitRate=\"1.5\"/></Encode>"
              "<FileManageMode><Channel FileManage=\"1\" StartTimeHour=\"5\"/></FileManageMode>"
              "</IPC>");
    CTemplateXmlReader reader(path);
    // The four 7s mark the fields whose file values are bad. Each one must stay 7, while id 4 and
    // ColorMode " 3 " (spaces around the digits are accepted) are taken.
    tagTEMPLATECOLOR c = {0, 7, 7, 7, 7, 7, 0};
    ASSERT_EQ(reader.ReadVideoColor(L"VideoColor", L"Channel", &c), 1);
    EXPECT_EQ(c.nId, 4);
    EXPECT_EQ(c.nColorMode, 3);
    EXPECT_EQ(c.nBrightness, 7);
    EXPECT_EQ(c.nContrast, 7);
    EXPECT_EQ(c.nHue, 7);
    EXPECT_EQ(c.nSaturation, 7);
    // enable="x" is not a number and reads as 0.
    EXPECT_EQ(reader.GetGroupEnable(L"VideoColor"), 0);

    // In the file, 300 and -1 do not fit a byte, so the prior 1s stay. 255 is in range and is
    // taken.
    tagTEMPLATEBLC b = {0, 1, 1, 1, 0};
    ASSERT_EQ(reader.ReadBLCMode(L"BLCMode", L"Channel", &b), 1);
    EXPECT_EQ(b.byBacklight, 1);
    EXPECT_EQ(b.byWideDynamicRange, 1);
    EXPECT_EQ(b.byGlareInhibition, 255);

    tagTEMPLATEENCODE e;
    std::memset(&e, 0, sizeof e);
    e.nMainBitRate = 64;
    std::strcpy(e.szMainAudioEncode, "AAC");
    ASSERT_EQ(reader.ReadEncode(L"Encode", L"Channel", &e), 1);
    // The 60 'M' characters are cut to 49, which leaves room for the terminator.
    EXPECT_EQ(std::string(e.szMainCodeMode), std::string(49, 'M'));
    // The 48 'a' characters fill all but one of the 49 usable bytes. The three-byte UTF-8
    // character after them does not fit and is dropped whole.
    EXPECT_EQ(std::string(e.szExtraCodeMode), std::string(48, 'a')); // never half a character
    // Unlike a bad number, an empty text does replace the prior "AAC". "1.5" is not an integer, so
    // the bit rate keeps 64.
    EXPECT_STREQ(e.szMainAudioEncode, "");
    EXPECT_EQ(e.nMainBitRate, 64);

    tagTEMPLATEFILEMANAGE f = {0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(reader.ReadFileManage(L"FileManageMode", L"Channel", &f), 1);
    EXPECT_EQ(f.nFileManage, 1);
    // With FileManage="1", the StartTimeHour="5" in the file is not taken.
    EXPECT_EQ(f.nStartHour, 0);
    // A null record and an unknown child element name both give 0.
    EXPECT_EQ(reader.ReadDayNight(L"DayNightMode", L"Channel", nullptr), 0);
    EXPECT_EQ(reader.ReadBLCMode(L"BLCMode", L"Other", &b), 0);
}

TEST_F(TemplateFileTest, OptionalGroupsReadWhenPresent)
{
    const std::string path = dir + "/Extra.xml";
    WriteAll(path,
             "<IPC><IntervalI><IFrameInterval IFrameIntervalM=\"50\"/></IntervalI>"
             "<Romania><TimeFormat DateFormat=\"2\" DSTEnable=\"1\"/><NTP TimeZone=\"13\"/>"
             "<DST StartMonth=\"3\" StartTime=\"2\" StartDay=\"31\" EndMonth=\"10\" EndTime=\"3\" EndDay=\"27\"/>"
             "</Romania></IPC>");
    CTemplateXmlReader reader(path);
    int main = -1, extra = -1;
    ASSERT_EQ(reader.ReadIFrameInterval(&main, &extra), 1);
    EXPECT_EQ(main, 50);
    // The file has no extra-stream interval, so extra keeps its -1.
    EXPECT_EQ(extra, -1);
    int dst = 0, date = 0;
    ASSERT_EQ(reader.ReadTimeFormat(&dst, &date), 1);
    EXPECT_EQ(dst, 1);
    EXPECT_EQ(date, 2);
    std::string domain = "old";
    int zone = 0;
    ASSERT_EQ(reader.ReadNTP(&domain, &zone), 1);
    // The domain becomes empty when the file has none, whereas a missing number keeps its value.
    EXPECT_EQ(domain, "");
    EXPECT_EQ(zone, 13);
    int v[6] = {};
    ASSERT_EQ(reader.ReadDST(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 1);
    // The pointers receive StartMonth, StartTime, StartDay, EndMonth, EndTime and EndDay in that
    // order.
    EXPECT_EQ(std::vector<int>(v, v + 6), (std::vector<int>{3, 2, 31, 10, 3, 27}));

    // The reference file has none of these optional groups, so every read gives 0.
    CTemplateXmlReader plain(TEMPLATE_TEST_DATA "/reference_ipc.xml");
    EXPECT_EQ(plain.ReadIFrameInterval(&main, &extra), 0);
    EXPECT_EQ(plain.ReadNTP(&domain, &zone), 0);
    EXPECT_EQ(plain.ReadDST(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 0);
    EXPECT_EQ(plain.ReadTimeFormat(&dst, &date), 0);
}

namespace {

// The reference file with extra text inserted before its root's end tag.
std::string ReferenceWith(const std::string& inside)
{
    // This relies on the reference root being IPC. The text goes before its last end tag.
    std::string text = ReadAll(TEMPLATE_TEST_DATA "/reference_ipc.xml");
    text.insert(text.rfind("</IPC>"), inside);
    return text;
}

// The reference file with another main stream code mode text, as written.
std::string ReferenceWithCodeMode(const std::string& mode)
{
    const std::string encode = "MStreamNCodeMode=\"H.264H\"";
    std::string text = ReadAll(TEMPLATE_TEST_DATA "/reference_ipc.xml");
    // The reference holds the attribute exactly as written by Sample, so find succeeds and only
    // the main stream's mode changes.
    text.replace(text.find(encode), encode.size(), "MStreamNCodeMode=\"" + mode + "\"");
    return text;
}

// An element of n attributes.
std::string ElementOf(int attributes)
{
    // Each attribute has a different name, a0 to a(n-1), so only the count can make the element
    // bad, never a repeated name.
    std::string e = "<Extra";
    for (int i = 0; i < attributes; ++i)
        e += " a" + std::to_string(i) + "=\"1\"";
    return e + "/>";
}

// True when the reader took nothing from the file: no root, no name, nothing valid.
void ExpectRefused(CTemplateXmlReader& reader)
{
    // The name check matters because the name comes from the path: a refused file must not yield
    // even that.
    EXPECT_EQ(reader.IsValidTemplate(), 0);
    wchar_t root[8] = L"keep";
    EXPECT_EQ(reader.GetRootName(root, 8), -1);
    wchar_t name[8] = L"keep";
    reader.GetTemplateName(name, 8);
    EXPECT_STREQ(name, L"keep");
}

} // namespace

// A template is a few KB with at most the "Encode" channel's 24 attributes to an element,
// all UTF-8: a file past any of that is refused whole before it is parsed (the parser's
// check of repeated names takes the square of an element's attributes: 20 000 of them took
// seconds).
TEST_F(TemplateFileTest, FilesBeyondTheBoundsAreRefusedWhole)
{
    const std::string reference = ReadAll(TEMPLATE_TEST_DATA "/reference_ipc.xml");
    // This builds a file of exactly size bytes. A comment is opened before the root's end, the end
    // tag and what follows are removed, and the comment is filled with 'x'. It is then closed and
    // the root is ended with an 11-byte tail. size must exceed the reference length plus 11.
    auto padded = [&](size_t size) {
        std::string text = ReferenceWith("<!--");
        const std::string end = "-->\n</IPC>\n";
        text.erase(text.rfind("</IPC>"));
        text += std::string(size - text.size() - end.size(), 'x') + end;
        return text;
    };
    const auto withCodeMode = ReferenceWithCodeMode;
    const struct {
        const char* what;
        std::string text;
        bool valid;
    } cases[] = {
        {"at the size bound", padded(size_t(CTemplateXmlReader::MAX_FILE_BYTES)), true},
        {"one byte past it", padded(size_t(CTemplateXmlReader::MAX_FILE_BYTES) + 1), false},
        {"24 attributes to an element", ReferenceWith(ElementOf(CTemplateXmlReader::MAX_ELEMENT_ATTRIBUTES)), true},
        {"25 attributes", ReferenceWith(ElementOf(CTemplateXmlReader::MAX_ELEMENT_ATTRIBUTES + 1)), false},
        {"20 000 attributes", ReferenceWith(ElementOf(20000)), false},
        {"'=' in values and comments is no attribute",
         ReferenceWith("<!-- a=1 b=2 -->" + ElementOf(20).insert(6, " v=\"x=y='z'\"")), true},
        {"a text in UTF-8", withCodeMode("\xe4\xb8\xad\xe6\x96\x87"), true},
        {"a broken sequence", withCodeMode("H\xc3("), false},
        {"an overlong slash", withCodeMode("H\xc0\xaf"), false},
        {"an encoded surrogate", withCodeMode("H\xed\xa0\x80"), false},
        {"a reference to a surrogate", withCodeMode("H&#xD800;"), false},
        {"Latin-1", withCodeMode("H\xe9"), false},
    };
    // MStreamNType must occur once, so the search below lands on the Encode channel.
    ASSERT_EQ(reference.find("MStreamNType"), reference.rfind("MStreamNType"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/Bounds.xml";
        WriteAll(path, c.text);
        CTemplateXmlReader reader(path);
        if (c.valid) {
            EXPECT_EQ(reader.IsValidTemplate(), 1);
        } else {
            ExpectRefused(reader);
        }
    }
    // The writer's own "Encode" channel holds exactly the bound.
    const std::string channel = reference.substr(reference.find("<Channel id=\"7\" MStreamNType"));
    EXPECT_EQ(std::count(channel.begin(), channel.begin() + channel.find("/>"), '='),
              CTemplateXmlReader::MAX_ELEMENT_ATTRIBUTES);
}

// A character reference that names NUL ("G&#0;A" read as "G"), nothing or no character is
// refused as a raw NUL is, wherever the parser decodes references (attribute values and
// text); the same text in a comment or a CDATA section is no reference, and a reference
// to a character reads as that character.
TEST_F(TemplateFileTest, ReferencesThatNameNoCharacterAreRefusedWhole)
{
    const auto withCodeMode = ReferenceWithCodeMode;
    const struct {
        const char* what;
        std::string text;
        const char* read; // null: refused
    } cases[] = {
        {"a raw NUL", withCodeMode(std::string("G\0A", 3)), nullptr},
        {"&#0;", withCodeMode("G&#0;A"), nullptr},
        {"&#x0;", withCodeMode("G&#x0;A"), nullptr},
        {"&#X0;", withCodeMode("G&#X0;A"), nullptr},
        {"leading zeros", withCodeMode("G&#0000000000;A"), nullptr},
        {"no digits", withCodeMode("G&#;A"), nullptr},
        {"no hex digits", withCodeMode("G&#x;A"), nullptr},
        {"a second x", withCodeMode("G&#xx;A"), nullptr},
        {"digits that wrap to 0", withCodeMode("G&#1" + std::string(32, '0') + ";A"), nullptr},
        {"hex digits that wrap to 0", withCodeMode("G&#x1" + std::string(8, '0') + ";A"), nullptr},
        {"past Unicode", withCodeMode("G&#x110000;A"), nullptr},
        {"past what the parser writes", withCodeMode("G&#x200000;A"), nullptr},
        {"in element text", ReferenceWith("<Note>G&#0;A</Note>"), nullptr},
        {"a character", withCodeMode("G&#65;&#x42;&#x00043;A"), "GABCA"},
        {"a high character", withCodeMode("G&#x10FFFD;A"),
         "G\xf4\x8f\xbf\xbd"
         "A"},
        {"escaped", withCodeMode("G&amp;#0;A"), "G&#0;A"},
        {"in a comment", ReferenceWith("<!-- G&#0;A -->"), "H.264H"},
        {"in a CDATA section", ReferenceWith("<Note><![CDATA[G&#0;A]]></Note>"), "H.264H"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/References.xml";
        WriteAll(path, c.text);
        CTemplateXmlReader reader(path);
        tagTEMPLATEENCODE e;
        std::memset(&e, 0, sizeof e);
        // A refused file behaves like one that does not parse, so ReadEncode fails as well.
        if (!c.read) {
            // As a file that does not parse: no root, nothing to read.
            EXPECT_EQ(reader.IsValidTemplate(), 0);
            wchar_t root[8] = L"keep";
            EXPECT_EQ(reader.GetRootName(root, 8), -1);
            EXPECT_EQ(reader.ReadEncode(L"Encode", L"Channel", &e), 0);
            continue;
        }
        EXPECT_EQ(reader.IsValidTemplate(), 1);
        ASSERT_EQ(reader.ReadEncode(L"Encode", L"Channel", &e), 1);
        EXPECT_EQ(std::string(e.szMainCodeMode), c.read);
    }
}

// Only regular files are read: a FIFO in the file's place is refused at once (it used to
// block the opening thread for ever), as are a directory and a link to a device.
TEST_F(TemplateFileTest, OnlyRegularFilesAreReadAndAFifoIsNotWaitedFor)
{
    const std::string fifo = dir + "/x.xml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string toFifo = dir + "/link.xml";
    ASSERT_EQ(symlink(fifo.c_str(), toFifo.c_str()), 0);
    const std::string toZero = dir + "/zero.xml";
    ASSERT_EQ(symlink("/dev/zero", toZero.c_str()), 0);
    // The four paths are the FIFO, a link to it, a link to a character device, and the test folder
    // itself. Each must give 0 without blocking.
    for (const std::string& path : {fifo, toFifo, toZero, dir}) {
        SCOPED_TRACE(path);
        // Construction runs on another thread, so a reader blocked in opening the FIFO cannot hang
        // the test. The timeout below still fires.
        auto reading = std::async(std::launch::async, [path] {
            CTemplateXmlReader reader(path);
            return reader.IsValidTemplate();
        });
        if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the reader waits on the FIFO";
            // Writers come and go until every blocked open has gone on, so the test ends.
            while (reading.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
            continue;
        }
        EXPECT_EQ(reading.get(), 0);
    }
}

// A file far past the bound is refused from its size: not a byte of it is read.
TEST_F(TemplateFileTest, ALargeFileIsRefusedWithoutBeingRead)
{
    const std::string path = dir + "/Large.xml";
    WriteAll(path, ReadAll(TEMPLATE_TEST_DATA "/reference_ipc.xml"));
    // 100 << 20 is 104 857 600 bytes, far past the bound. Extending by truncate adds no data to
    // write.
    ASSERT_EQ(truncate(path.c_str(), 100 << 20), 0);
    // IN_NONBLOCK makes the read loop end once the queue is empty, because read then returns -1.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_ACCESS | IN_OPEN), 0);
    {
        CTemplateXmlReader reader(path);
        ExpectRefused(reader);
    }
    bool opened = false, read = false;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
        for (char* p = events; p < events + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            opened = opened || (e->mask & IN_OPEN);
            read = read || (e->mask & IN_ACCESS);
            p += sizeof(inotify_event) + e->len;
        }
    ::close(watch);
    // The reader must open the file but never read from it, refusing on the size alone.
    EXPECT_TRUE(opened);
    EXPECT_FALSE(read);
}

// Values a form control can hold pass; anything else makes its group one that is not
// applied. Each case is the reference file with one attribute changed.
TEST_F(TemplateFileTest, GroupValuesAreCheckedAgainstTheFormControls)
{
    // The cases show some missing attributes are allowed (Contrast, FileManage, MStreamNType),
    // while a missing WideDynamicRange is not.
    const struct {
        const wchar_t* group;
        const char* attribute;
        const char* value; // nullptr: the attribute taken out
        bool allowed;
    } cases[] = {
        {L"VideoColor", "Brightness", "100", true},
        {L"VideoColor", "Brightness", "101", false},
        {L"VideoColor", "Brightness", "2147483647", false},
        {L"VideoColor", "Hue", "-1", false},
        {L"VideoColor", "Saturation", "0", true},
        {L"VideoColor", "ColorMode", "3", false},
        {L"VideoColor", "Contrast", "bright", false},
        {L"VideoColor", "Contrast", nullptr, true},
        {L"BLCMode", "Backlight", "4", false},
        {L"BLCMode", "WideDynamicRange", "100", true},
        {L"BLCMode", "WideDynamicRange", "0", false},
        {L"BLCMode", "WideDynamicRange", nullptr, false},
        {L"BLCMode", "GlareInhibition", "101", false},
        {L"BLCMode", "GlareInhibition", "0", true},
        {L"DayNightMode", "DayNight", "2", true},
        {L"DayNightMode", "DayNight", "3", false},
        {L"FileManageMode", "FileManage", "1", false},
        {L"FileManageMode", "FileManage", "4", true},
        {L"FileManageMode", "FileManage", nullptr, true},
        {L"FileManageMode", "EndTimeHour", "24", false},
        {L"FileManageMode", "StartTimeSecond", "60", false},
        {L"FileManageMode", "StartTimeMinute", "59", true},
        {L"Encode", "MStreamNFrameRate", "-7", false},
        {L"Encode", "MStreamNFrameRate", "51", false},
        {L"Encode", "EStreamNFrameRate", "0", false},
        {L"Encode", "MStreamNFrameRate", "50", true},
        {L"Encode", "MStreamNHeight", "-2147483648", false},
        {L"Encode", "EStreamNHeight", "0", false},
        {L"Encode", "MStreamNWidth", "100000", false},
        {L"Encode", "MStreamNHeight", "1944", true},
        {L"Encode", "MStreamNBitRate", "-1", false},
        {L"Encode", "EStreamNBitRate", "1000001", false},
        {L"Encode", "MStreamNBitRate", "0", true},
        {L"Encode", "MStreamNImageQuality", "7", false},
        {L"Encode", "MStreamNBitRateControl", "2", false},
        {L"Encode", "MStreamNType", "3", false},
        {L"Encode", "EVideoStandard", "2", false},
        {L"Encode", "MAudioEnable", "2", false},
        {L"Encode", "EStreamMEnable", "-1", false},
        {L"Encode", "MStreamNType", nullptr, true},
    };
    const std::string reference = ReadAll(TEMPLATE_TEST_DATA "/reference_ipc.xml");
    {
        CTemplateXmlReader plain(TEMPLATE_TEST_DATA "/reference_ipc.xml");
        for (const wchar_t* g : {L"VideoColor", L"BLCMode", L"DayNightMode", L"FileManageMode", L"Encode"})
            EXPECT_EQ(plain.GroupValuesAllowed(g), 1) << g;
        // A group absent from the file counts as not allowed.
        EXPECT_EQ(plain.GroupValuesAllowed(L"Absent"), 0);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + "=" + (c.value ? c.value : "(none)"));
        std::string text = reference;
        // The leading space and the `="` make the key match the whole attribute name, not the end
        // of a longer one.
        const std::string key = std::string(" ") + c.attribute + "=\"";
        // Only the first occurrence changes, which is the one in the group named by the case.
        const size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos);
        // end is one past the closing quote. When the attribute is removed, its leading space goes
        // too, so the element stays well formed.
        const size_t end = text.find('"', at + key.size()) + 1;
        text.replace(at, end - at, c.value ? key + c.value + "\"" : std::string());
        const std::string path = dir + "/Values.xml";
        WriteAll(path, text);
        CTemplateXmlReader reader(path);
        EXPECT_EQ(reader.GroupValuesAllowed(c.group), c.allowed ? 1 : 0);
        // Every other group must still pass, showing a bad value only affects its own group.
        for (const wchar_t* g : {L"VideoColor", L"BLCMode", L"DayNightMode", L"FileManageMode", L"Encode"}) {
            if (std::wcscmp(g, c.group) != 0) {
                EXPECT_EQ(reader.GroupValuesAllowed(g), 1) << "one group's value leaves the others alone";
            }
        }
    }
}
