// The kind forms' values: a record loaded into a form and read back, the modified test,
// the reset and the save, with the messages answered as a user answers them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <climits>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>

#include "../common/ProgramApp.h"
#include "TemplateFormKit.h"
#include "TemplateFormRanges.h"
#include "TemplateXmlReader.h"
#include "modal_script.h"

using namespace tplform;
using modaltest::ModalScript;

namespace {

// One App for the whole program, shared by every test here.
App& TheApp()
{
    return testkit::ProgramApp<App>();
}

std::wstring WideKind(int kind)
{
    // The kind's name as wide text, for the record's kind field.
    return QString::fromLatin1(KindName(kind)).toStdWString();
}

// A record every form shows as it is: a size of the PAL table, codecs and audio of the
// lists, levels inside the sliders' ranges.
tagTEMPLATEINFO Sample(int kind)
{
    tagTEMPLATEINFO r{};
    std::wcscpy(r.szName, L"Lobby");
    std::wcscpy(r.szKind, WideKind(kind).c_str());
    r.stuColor = {1, 1, 40, 60, 45, 55, 0};
    r.stuBLC = {1, 2, 70, 0, 0};
    r.stuDayNight = {1, 1, 0};
    r.stuFileManage = {1, 4, 0, 0, 0, 0, 0, 0};
    tagTEMPLATEENCODE& e = r.stuEncode;
    e.nMainStreamType = 0;
    // The main size is in the table as "1080P", and the extra 704x576 shows as "D1" under PAL
    // (video standard 0), so both lists keep their 47 entries.
    e.nMainWidth = 1920;
    e.nMainHeight = 1080;
    e.nMainFrameRate = 25;
    // Control 1 leaves the main quality slider enabled, while the extra stream's 0 disables its
    // slider, as the sample case checks.
    e.nMainBitRateControl = 1;
    e.nMainImageQuality = 4;
    e.nMainBitRate = 4096;
    e.nMainVideoStandard = 0;
    e.bMainAudioEnable = 1;
    std::strcpy(e.szMainCodeMode, "H.265");
    std::strcpy(e.szMainAudioEncode, "G.711A");
    e.bExtraStreamEnable = 1;
    e.nExtraStreamType = 0;
    e.nExtraWidth = 704;
    e.nExtraHeight = 576;
    e.nExtraFrameRate = 15;
    e.nExtraBitRateControl = 0;
    e.nExtraImageQuality = 3;
    e.nExtraBitRate = 512;
    e.nExtraVideoStandard = 0;
    e.bExtraAudioEnable = 0;
    std::strcpy(e.szExtraCodeMode, "H.264");
    std::strcpy(e.szExtraAudioEncode, "AAC");
    return r;
}

std::wstring ListText(CSFComboBox* list)
{
    // The selected entry's text, read into a 260-character buffer.
    wchar_t text[260] = {0};
    list->GetLBText(list->GetCurSel(), text);
    return text;
}

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class FormValues : public ::testing::TestWithParam<int> {
protected:
    // The host's name matches the sample's "Lobby", so loading the sample alone does not count as
    // a change.
    FormValues() { f.host->name = L"Lobby"; }
    // First member, so the application exists before the form is built.
    App& app = TheApp();
    // A form of the parameter's kind, built and shown for each test.
    ShownForm f{GetParam()};
    const TemplateFormControls& c = f.C();
    tagTEMPLATEINFO Read()
    {
        tagTEMPLATEINFO r{};
        // ReadForm can fail, for example on an invalid time window; the record is returned either
        // way.
        EXPECT_TRUE(f.form->ReadForm(&r));
        return r;
    }
};

std::string KindParamName(const ::testing::TestParamInfo<int>& info)
{
    // Each instance is named after its kind.
    return KindName(info.param);
}

// Each case changes the sample, loads it, looks at the form and reads it back (after the
// sample, so lists a record leaves alone hold the sample's); the record read equals the
// loaded one after expect (none when it comes back whole).
struct RoundTrip {
    const char* name;
    std::function<void(tagTEMPLATEINFO&)> change;
    std::function<void(tagTEMPLATEINFO&)> expect;
    std::function<void(const TemplateFormControls&)> look;
};

TEST_P(FormValues, RoundTripTable)
{
    // Only two cases have an expect: file management 1 reads back as 4, and backlight 2 with level
    // 0 reads back as 0. These are the only cases that leave the form modified.
    const RoundTrip cases[] = {
        {"sample", nullptr, nullptr,
         [](const TemplateFormControls& c) {
             EXPECT_EQ(c.main.pCmbResolution->GetCount(), 47);
             EXPECT_EQ(ListText(c.main.pCmbResolution), GetLangText(L"1080P"));
             EXPECT_EQ(ListText(c.extra.pCmbResolution), GetLangText(L"D1"));
             EXPECT_EQ(Text(c.main.pEdtBitRate), L"4096");
             EXPECT_EQ(c.main.pSldFrameRate->GetPos(), 25);
             EXPECT_EQ(c.pCmbBLCMode->GetCurSel(), 2);
             EXPECT_EQ(c.pSldBLCLevel->GetPos(), 70);
             EXPECT_TRUE(Enabled(c.pSldBLCLevel));
             EXPECT_TRUE(Enabled(c.main.pSldQuality));
             EXPECT_FALSE(Enabled(c.extra.pSldQuality));
             EXPECT_EQ(c.extra.pRadAudio->GetCheck(), 0);
         }},
        {"file management 1 leaves the lists as they were",
         [](tagTEMPLATEINFO& r) { r.stuFileManage.nFileManage = 1; },
         [](tagTEMPLATEINFO& r) { r.stuFileManage.nFileManage = 4; },
         [](const TemplateFormControls& c) { EXPECT_EQ(c.pCmbFileManage->GetCurSel(), 0); }},
        {"size missing from the table, both columns",
         [](tagTEMPLATEINFO& r) {
             r.stuEncode.nMainWidth = r.stuEncode.nExtraWidth = 2592;
             r.stuEncode.nMainHeight = r.stuEncode.nExtraHeight = 1944;
         },
         nullptr,
         [](const TemplateFormControls& c) {
             // 2592x1944 is not among the 47, so it is appended as entry 47 under its own WxH
             // text, in both lists.
             EXPECT_EQ(c.main.pCmbResolution->GetCount(), 48);
             EXPECT_EQ(c.main.pCmbResolution->GetCurSel(), 47);
             EXPECT_EQ(ListText(c.main.pCmbResolution), L"2592x1944");
             EXPECT_EQ(ListText(c.extra.pCmbResolution), L"2592x1944");
         }},
        {"1280 x 960 is 1.3M",
         [](tagTEMPLATEINFO& r) {
             r.stuEncode.nMainWidth = 1280;
             r.stuEncode.nMainHeight = 960;
         },
         nullptr,
         [](const TemplateFormControls& c) {
             EXPECT_EQ(c.main.pCmbResolution->GetCount(), 47);
             EXPECT_EQ(ListText(c.main.pCmbResolution), GetLangText(L"1.3M"));
         }},
        {"D1 under NTSC",
         [](tagTEMPLATEINFO& r) {
             r.stuEncode.nExtraHeight = 480;
             r.stuEncode.nExtraVideoStandard = 1;
         },
         nullptr, [](const TemplateFormControls& c) { EXPECT_EQ(ListText(c.extra.pCmbResolution), GetLangText(L"D1")); }},
        {"704 x 480 under PAL is an added entry",
         [](tagTEMPLATEINFO& r) { r.stuEncode.nExtraHeight = 480; }, nullptr,
         [](const TemplateFormControls& c) {
             // Under PAL the D1 entry stands for 704x576, so 704x480 is appended as the 48th
             // entry.
             EXPECT_EQ(c.extra.pCmbResolution->GetCount(), 48);
             EXPECT_EQ(ListText(c.extra.pCmbResolution), L"704x480");
         }},
        {"MJPG with VBR",
         [](tagTEMPLATEINFO& r) {
             std::strcpy(r.stuEncode.szMainCodeMode, "MJPG");
             r.stuEncode.nMainBitRateControl = 1;
         },
         nullptr,
         [](const TemplateFormControls& c) {
             // MJPG disables the control list but keeps its selection.
             EXPECT_FALSE(Enabled(c.main.pCmbBitRateControl));
             EXPECT_EQ(c.main.pCmbBitRateControl->GetCurSel(), 1);
             EXPECT_TRUE(Enabled(c.main.pSldQuality));
         }},
        {"file management 0: all day, day",
         [](tagTEMPLATEINFO& r) { r.stuFileManage.nFileManage = 0; }, nullptr,
         [](const TemplateFormControls& c) {
             EXPECT_EQ(c.pCmbFileManage->GetCurSel(), 1);
             EXPECT_EQ(c.pCmbAlwaysUse->GetCurSel(), 0);
             EXPECT_TRUE(Shown(c.pCmbAlwaysUse));
         }},
        {"file management 3: all day, night",
         [](tagTEMPLATEINFO& r) { r.stuFileManage.nFileManage = 3; }, nullptr,
         [](const TemplateFormControls& c) {
             EXPECT_EQ(c.pCmbAlwaysUse->GetCurSel(), 1);
             EXPECT_TRUE(Shown(c.pCmbAlwaysUse));
         }},
        {"file management 2 with its window",
         [](tagTEMPLATEINFO& r) { r.stuFileManage = {1, 2, 8, 30, 5, 18, 45, 50}; }, nullptr,
         [](const TemplateFormControls& c) {
             EXPECT_EQ(c.pCmbFileManage->GetCurSel(), 2);
             EXPECT_TRUE(Shown(c.pTimeDayStart));
             _SF_SYSTEMTIME t = {};
             c.pTimeDayEnd->GetTime(&t);
             EXPECT_EQ(t.wHour * 3600 + t.wMinute * 60 + t.wSecond, 18 * 3600 + 45 * 60 + 50);
         }},
        {"Bright", [](tagTEMPLATEINFO& r) { r.stuColor.nColorMode = 2; }, nullptr,
         [](const TemplateFormControls& c) {
             EXPECT_EQ(c.pCmbColorMode->GetCurSel(), 2);
             EXPECT_EQ(c.pSldPicture[0]->GetPos(), 40); // the record's value, not the preset
         }},
        {"backlight 2 without a level is OFF",
         [](tagTEMPLATEINFO& r) { r.stuBLC = {1, 2, 0, 0, 0}; },
         [](tagTEMPLATEINFO& r) { r.stuBLC.byBacklight = 0; },
         [](const TemplateFormControls& c) { EXPECT_FALSE(Enabled(c.pSldBLCLevel)); }},
        {"glare inhibition", [](tagTEMPLATEINFO& r) { r.stuBLC = {1, 3, 0, 35, 0}; }, nullptr, nullptr},
        {"extra stream off is still read",
         [](tagTEMPLATEINFO& r) { r.stuEncode.bExtraStreamEnable = 0; }, nullptr,
         [](const TemplateFormControls& c) { EXPECT_FALSE(Enabled(c.extra.pCmbEncodeMode)); }},
    };
    for (const RoundTrip& k : cases) {
        SCOPED_TRACE(k.name);
        // The form is not rebuilt between cases; each case loads a fresh sample into the same
        // form.
        tagTEMPLATEINFO loaded = Sample(GetParam());
        if (k.change)
            k.change(loaded);
        ASSERT_EQ(f.form->SetTemplateInfo(&loaded), 1);
        if (k.look)
            k.look(c);
        tagTEMPLATEINFO expected = loaded;
        if (k.expect)
            k.expect(expected);
        const tagTEMPLATEINFO read = Read();
        EXPECT_TRUE(read == expected);
        // These are also compared one by one, so a mismatch shows its numbers.
        EXPECT_EQ(read.stuEncode.nMainWidth, expected.stuEncode.nMainWidth);
        EXPECT_EQ(read.stuEncode.nExtraHeight, expected.stuEncode.nExtraHeight);
        if (expected.stuFileManage.nFileManage == 2) {
            // For window mode 2 the window times are compared byte by byte as well.
            EXPECT_EQ(std::memcmp(&read.stuFileManage, &expected.stuFileManage, sizeof read.stuFileManage), 0);
        }
        // A record that came back whole is no change; one the form had to alter is.
        EXPECT_EQ(f.form->IsModified(), bool(k.expect));
    }
}

TEST_P(FormValues, VideoStandardDecidesTheSizeOfD1)
{
    tagTEMPLATEINFO r = Sample(GetParam());
    f.form->SetTemplateInfo(&r);
    // The sample's extra size is 704x576 under PAL; switching the standard to 1 makes the same D1
    // entry 704x480.
    EXPECT_EQ(Read().stuEncode.nExtraHeight, 576);
    Choose(c.extra.pCmbStandard, 1);
    EXPECT_EQ(Read().stuEncode.nExtraWidth, 704);
    EXPECT_EQ(Read().stuEncode.nExtraHeight, 480);
}

// The edit's leading number, held within the edit's range: a file written from a form is
// one the apply worker takes.
TEST_P(FormValues, BitRateTextAsTyped)
{
    // Leading digits are kept and the rest dropped. Text without a number gives 0, negatives give
    // 0, and numbers past the range, even ones too long for an int, give kBitRate.maximum; 1000000
    // stays as typed while 1000001 is clamped.
    const struct {
        const char* typed;
        int value;
    } cases[] = {{"2048abc", 2048},
                 {"abc", 0},
                 {"", 0},
                 {"12345678901234567890", tplform::kBitRate.maximum},
                 {"-99999999999", 0},
                 {"-5", 0},
                 {"1000000", 1000000},
                 {"1000001", tplform::kBitRate.maximum}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.typed);
        // Each text replaces what the previous case typed.
        Type(c.main.pEdtBitRate, k.typed);
        EXPECT_EQ(Read().stuEncode.nMainBitRate, k.value);
    }
}

TEST_P(FormValues, AddedEntryGoesAtTheNextLoad)
{
    tagTEMPLATEINFO odd = Sample(GetParam());
    odd.stuEncode.nMainWidth = 2592;
    odd.stuEncode.nMainHeight = 1944;
    f.form->SetTemplateInfo(&odd);
    ASSERT_EQ(c.main.pCmbResolution->GetCount(), 48);
    tagTEMPLATEINFO plain = Sample(GetParam());
    f.form->SetTemplateInfo(&plain);
    // The appended entry is gone at the next load, in both lists.
    EXPECT_EQ(c.main.pCmbResolution->GetCount(), 47);
    EXPECT_EQ(c.extra.pCmbResolution->GetCount(), 47);
}

TEST_P(FormValues, ModifiedTest)
{
    tagTEMPLATEINFO r = Sample(GetParam());
    // Mode 2 with a window from 8:00:00 to 18:00:00.
    r.stuFileManage = {1, 2, 8, 0, 0, 18, 0, 0};
    f.form->SetTemplateInfo(&r);
    EXPECT_FALSE(f.form->IsModified());
    // Only the window changed: times are not compared.
    _SF_SYSTEMTIME t = {};
    t.wHour = 9;
    c.pTimeDayStart->SetTime(&t);
    EXPECT_FALSE(f.form->IsModified());
    // A user's change.
    Choose(c.pCmbDayNight, 2);
    EXPECT_TRUE(f.form->IsModified());
    // A name typed since.
    f.form->SetTemplateInfo(&r);
    f.host->name = L"Lobby 2";
    EXPECT_TRUE(f.form->IsModified());
    f.host->name = L"Lobby";
    // A record exported from a device carries group id 0.
    r.stuFileManage.nId = 0;
    f.form->SetTemplateInfo(&r);
    // A group id of 0 counts as a change.
    EXPECT_TRUE(f.form->IsModified());
    // A codec no list has.
    r = Sample(GetParam());
    // A codec that no list holds cannot be shown, so the form differs from the loaded record.
    std::strcpy(r.stuEncode.szMainCodeMode, "H.266");
    f.form->SetTemplateInfo(&r);
    EXPECT_TRUE(f.form->IsModified());
}

TEST_P(FormValues, ResetBringsBackTheInitialForm)
{
    f.host->name = L"";
    // The initial form is read with an empty name before anything is loaded, as the reference for
    // the reset.
    const tagTEMPLATEINFO initial = Read();
    tagTEMPLATEINFO r = Sample(GetParam());
    r.stuEncode.nMainWidth = 2592;
    r.stuFileManage = {1, 2, 8, 0, 0, 18, 0, 0};
    f.form->SetTemplateInfo(&r);
    Choose(c.pCmbColorMode, 1);
    // ResetForm returns 1 and brings back the 47 entries, file management entry 0 and a window
    // that ends at 23:xx:59.
    EXPECT_EQ(f.form->ResetForm(), 1);
    EXPECT_TRUE(Read() == initial);
    EXPECT_FALSE(f.form->IsModified());
    EXPECT_EQ(c.main.pCmbResolution->GetCount(), 47);
    EXPECT_EQ(c.pCmbFileManage->GetCurSel(), 0);
    _SF_SYSTEMTIME t = {};
    c.pTimeDayEnd->GetTime(&t);
    EXPECT_EQ(t.wHour, 23);
    EXPECT_EQ(t.wSecond, 59);
}

TEST_P(FormValues, SavedFileReloadsIntoTheSameForm)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    tagTEMPLATEINFO r = Sample(GetParam());
    r.stuEncode.nMainWidth = 2592;
    r.stuEncode.nMainHeight = 1944;
    r.stuColor.nColorMode = 2;
    // A window from 7:15:00 to 19:30:00, whose minutes the file must keep.
    r.stuFileManage = {1, 2, 7, 15, 0, 19, 30, 0};
    f.form->SetTemplateInfo(&r);
    Choose(c.pCmbDayNight, 2);
    const std::string path = (dir.path() + "/Lobby.xml").toStdString();
    // A successful save leaves the form unmodified, with the saved record as the stored one.
    ASSERT_EQ(f.form->SaveTemplateFile(path), 1);
    EXPECT_FALSE(f.form->IsModified());

    CTemplateXmlReader reader(path);
    ASSERT_EQ(reader.IsValidTemplate(), 1);
    tagTEMPLATEINFO fromFile{};
    ASSERT_EQ(reader.ReadTemplate(&fromFile), 1);
    // The file holds the stored record, day/night change included.
    EXPECT_TRUE(fromFile == f.form->StoredRecord());
    EXPECT_EQ(fromFile.stuFileManage.nEndMinute, 30);

    ShownForm other(GetParam());
    other.host->name = L"Lobby";
    // A second form that loads the file reads back the same record, window times included.
    other.form->SetTemplateInfo(&fromFile);
    tagTEMPLATEINFO again{};
    ASSERT_TRUE(other.form->ReadForm(&again));
    EXPECT_TRUE(again == f.form->StoredRecord());
    EXPECT_EQ(std::memcmp(&again.stuFileManage, &fromFile.stuFileManage, sizeof again.stuFileManage), 0);
    EXPECT_EQ(other.C().pCmbDayNight->GetCurSel(), 2);
    EXPECT_EQ(ListText(other.C().main.pCmbResolution), L"2592x1944");
}

TEST_P(FormValues, InvalidWindowWritesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/Lobby.xml";
    tagTEMPLATEINFO r = Sample(GetParam());
    f.form->SetTemplateInfo(&r);
    ASSERT_EQ(f.form->SaveTemplateFile(path.toStdString()), 1);
    const QByteArray before = FileBytes(path);
    const tagTEMPLATEINFO stored = f.form->StoredRecord();

    Choose(c.pCmbFileManage, 2);
    _SF_SYSTEMTIME start = {}, end = {};
    start.wHour = 10;
    end.wHour = 9;
    end.wMinute = 59;
    end.wSecond = 59;
    c.pTimeDayStart->SetTime(&start);
    // The end, 9:59:59, lies one second before the 10:00:00 start.
    c.pTimeDayEnd->SetTime(&end);
    ModalScript script({ModalScript::Press(Qt::Key_Return)});
    // The save is refused with "The time is invalid.", and both the file and the stored record
    // stay as they were.
    EXPECT_EQ(f.form->SaveTemplateFile(path.toStdString()), 0);
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(modaltest::Contains(script.texts, "The time is invalid."));
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_TRUE(f.form->StoredRecord() == stored);

    // What ReadForm leaves: the whole day, no stream values.
    tagTEMPLATEINFO read{};
    ModalScript again({ModalScript::Press(Qt::Key_Return)});
    EXPECT_FALSE(f.form->ReadForm(&read));
    EXPECT_EQ(read.stuFileManage.nFileManage, 2);
    EXPECT_EQ(read.stuFileManage.nEndHour, 23);
    EXPECT_EQ(read.stuEncode.nMainBitRate, 0);

    // Start equal to end is a valid window.
    end = start;
    c.pTimeDayEnd->SetTime(&end);
    // Saving now succeeds and changes the file.
    EXPECT_EQ(f.form->SaveTemplateFile(path.toStdString()), 1);
    EXPECT_NE(FileBytes(path), before);
}

TEST_P(FormValues, FailedWriteSaysSoAndKeepsTheStoredRecord)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    tagTEMPLATEINFO r = Sample(GetParam());
    f.form->SetTemplateInfo(&r);
    Choose(c.pCmbDayNight, 2);
    // A folder where the file goes: the replace cannot happen, even as root.
    const QString path = dir.path() + "/Lobby.xml";
    // A folder named like the file, with another folder inside, so the replace fails whatever the
    // permissions.
    ASSERT_TRUE(QDir().mkpath(path + "/inside"));
    ModalScript script({ModalScript::Press(Qt::Key_Return)});
    EXPECT_EQ(f.form->SaveTemplateFile(path.toStdString()), 0);
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(modaltest::Contains(script.texts, "Save Template Failed."));
    EXPECT_TRUE(QFileInfo(path + "/inside").isDir());
    // The stored record stays the loaded one, and the form stays modified.
    EXPECT_TRUE(f.form->StoredRecord() == r);
    EXPECT_TRUE(f.form->IsModified());
}

// Every test runs once for each of the four kinds.
INSTANTIATE_TEST_SUITE_P(Kinds, FormValues, ::testing::Values(IPC, NVR, DVR, SD), KindParamName);

} // namespace
