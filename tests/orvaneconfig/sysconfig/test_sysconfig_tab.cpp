// The operation tabs of the batch system configuration page, offscreen: the tab strip,
// the live filters, the DST lists, the values handed to a batch and the buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SFConfigRegistry.h"
#include "SFWindow.h"
#include "SysConfigTypes.h"
#include "SysTabEventImp.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "controls/SFQTButton.h"
#include "controls/SFQTComboBox.h"
#include "controls/SFQTEditCtrl.h"
#include "controls/SFQTRadioBox.h"
#include "controls/SFQTStatic.h"
#include "modal_script.h"

using modaltest::App;
using modaltest::ModalScript;

namespace {

// Owner records what the tab asks of its owner. A SysConfig call with the flag set is stored as
// type + 1000, so the two forms of the same operation can be told apart.
class Owner : public ISysTabOwner {
public:
    void* GetUIWnd() const override { return window; }
    void SysConfig(int type, bool flag) override { calls.push_back(type + (flag ? 1000 : 0)); }
    void EnableClockTimer(bool enable) override { clock.push_back(enable); }
    bool IsRecorderChecked() override { return recorderTicked; }
    void EnableRecorderItems(bool enable) override { recorders.push_back(enable); }
    // Returned by GetUIWnd; SetUp points it at the test window before the tab is created.
    QWidget* window = nullptr;
    // Lets a test decide what IsRecorderChecked answers.
    bool recorderTicked = false;
    std::vector<bool> recorders;
    std::vector<int> calls;
    std::vector<bool> clock;
};

class TabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window is shown and the view is moved to 700x600 before the events are processed, so
        // geometry is settled before controls are looked up by position.
        window.resize(720, 620);
        window.show();
        owner->window = &window;
        tab = CSysTabEventImp::Create(owner);
        ASSERT_NE(tab->GetView(), nullptr);
        RECT r = {0, 0, 700, 600};
        tab->GetView()->MoveWindow(&r);
        view = dynamic_cast<QWidget*>(tab->GetView());
        ASSERT_NE(view, nullptr);
        view->show();
        QApplication::processEvents();
    }

    // Returns the first child of type W whose control id matches, or null. CredentialTest's
    // non-template ById hides this one inside that class.
    template <class W> W* ById(unsigned id)
    {
        for (W* w : view->findChildren<W*>())
            if (unsigned(w->GetControlId()) == id)
                return w;
        return nullptr;
    }
    QLineEdit* Edit(unsigned id) { return ById<CSFQTEditCtrl>(id); }
    QComboBox* Combo(unsigned id) { return ById<CSFQTComboBox>(id); }
    QRadioButton* Radio(unsigned id) { return ById<CSFQTRadioBox>(id); }
    // Controls without an id of their own, by where the layout puts them.
    template <class W> W* At(int x, int y)
    {
        for (W* w : view->findChildren<W*>())
            if (w->geometry().topLeft() == QPoint(x, y))
                return w;
        return nullptr;
    }
    // The same text, such as "OK" or "Save", appears on several pages, so a button is picked by
    // its translated text together with its y.
    QPushButton* Button(const wchar_t* key, int y)
    {
        const QString text = QString::fromStdWString(GetLangText(key));
        for (QPushButton* b : view->findChildren<QPushButton*>())
            if (b->text() == text && b->geometry().y() == y)
                return b;
        return nullptr;
    }
    // isVisibleTo(view) counts controls on hidden pages as not shown, even though the view itself
    // is visible.
    bool Shown(QWidget* w) { return w && w->isVisibleTo(view); }
    // Clicks at (5,5) inside the widget and then processes events, so the slots have run before
    // anything is checked.
    void Click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QApplication::processEvents();
    }
    std::vector<std::string> Entries(QComboBox* c)
    {
        std::vector<std::string> out;
        // A null combo gives an empty list.
        for (int i = 0; c && i < c->count(); ++i)
            out.push_back(c->itemText(i).toStdString());
        return out;
    }
    static std::vector<std::string> Days(int n)
    {
        std::vector<std::string> out;
        for (int d = 1; d <= n; ++d)
            out.push_back(std::to_string(d));
        return out;
    }
    // Start (0) or end (1) lists of the DST rows: month at 150, then week, day and time;
    // in Date mode the hidden week list and the day list share a place.
    QComboBox* DstList(int x, int which, bool weeks)
    {
        for (QComboBox* c : view->findChildren<QComboBox*>())
            if (c->geometry().topLeft() == QPoint(x, which ? 306 : 272) && (c->itemText(0) == "1st") == weeks)
                return c;
        return nullptr;
    }
    QComboBox* DayList(int which, bool week) { return DstList(week ? 346 : 248, which, false); }
    QComboBox* WeekList(int which) { return DstList(248, which, true); }

    // The members are built in declaration order, so the application exists before the window and
    // the tab, and is destroyed after them.
    App app;
    QWidget window;
    // Shared because Create takes the owner as a shared pointer.
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    std::shared_ptr<CSysTabEventImp> tab;
    QWidget* view = nullptr;
};

TEST_F(TabTest, StripShowsFiveTabsKeepsTheSelectionAndHidesTheCertificateTab)
{
    // Ids of the six tab radios; the last one is the Certificate tab, which starts hidden.
    const unsigned ids[6] = {1065, 1066, 1067, 1148, 1196, 1237};
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ(Shown(Radio(ids[p])), p != 5) << ids[p];
    EXPECT_EQ(tab->GetSelectedPage(), CSysTabEventImp::PAGE_TIMING);
    QPushButton* syncPc = Button(L"Sync PC", 84);
    QPushButton* reboot = Button(L"Reboot", 286);
    ASSERT_TRUE(syncPc && reboot);
    EXPECT_TRUE(Shown(syncPc));
    EXPECT_FALSE(Shown(reboot));
    EXPECT_TRUE(owner->clock.empty()) << "building the screen starts no clock";

    Click(Radio(1066));
    EXPECT_EQ(tab->GetSelectedPage(), CSysTabEventImp::PAGE_REBOOT);
    EXPECT_FALSE(Shown(syncPc));
    EXPECT_TRUE(Shown(reboot));
    EXPECT_FALSE(Radio(1065)->isChecked());
    // Each page change reports whether the clock should run: leaving Timing gives false, and
    // coming back in the final step gives true.
    EXPECT_EQ(owner->clock, std::vector<bool>{false});
    // A click on the selected tab keeps it.
    Click(Radio(1066));
    EXPECT_TRUE(Radio(1066)->isChecked());
    EXPECT_EQ(tab->GetSelectedPage(), CSysTabEventImp::PAGE_REBOOT);
    EXPECT_TRUE(Shown(reboot));

    // A hidden Certificate tab cannot be chosen; shown, it selects its own page.
    Click(Radio(1237));
    // Clicking the hidden Certificate tab leaves the Reboot page selected.
    EXPECT_EQ(tab->GetSelectedPage(), CSysTabEventImp::PAGE_REBOOT);
    tab->SetCertificateTabHidden(false);
    EXPECT_TRUE(Shown(Radio(1237)));
    Click(Radio(1237));
    EXPECT_EQ(tab->GetSelectedPage(), CSysTabEventImp::PAGE_CERTIFICATE);
    for (int p = 0; p < 5; ++p)
        EXPECT_FALSE(Radio(ids[p])->isChecked()) << ids[p];
    EXPECT_FALSE(Shown(reboot));
    Click(Radio(1065));
    EXPECT_TRUE(Shown(syncPc));
    EXPECT_EQ(owner->clock, (std::vector<bool>{false, false, true}));
}

TEST_F(TabTest, ClockAndCountLabels)
{
    auto shown = [&](const char* text) {
        for (QLabel* l : view->findChildren<QLabel*>())
            if (l->text() == text && l->isVisibleTo(view))
                return true;
        return false;
    };
    // These default texts show until ShowPCTime runs; after it the fields are zero-padded, as in
    // 2026-03-07 09:05:04.
    EXPECT_TRUE(shown("2015-8-23"));
    EXPECT_TRUE(shown("10:23:33"));
    tab->ShowPCTime(SF_SOFT_BASE::CSFTime(2026, 3, 7, 9, 5, 4));
    EXPECT_TRUE(shown("2026-03-07"));
    EXPECT_TRUE(shown("09:05:04"));
    EXPECT_FALSE(shown("2015-8-23"));
    tab->ShowCheckedCount(12);
    // The count label joins two translated texts around the number; the translation fixes the
    // grammar of the key "You have choose ".
    const std::string count
        = QString::fromStdWString(std::wstring(GetLangText(L"You have choose ")) + L"12" + GetLangText(L" devices"))
              .toStdString();
    EXPECT_EQ(count, "You have chosen 12 devices");
    EXPECT_TRUE(shown(count.c_str()));
}

TEST_F(TabTest, PortAndPeriodEditsKeepTheirRangeAndTheServerNameIsCut)
{
    struct Case {
        const wchar_t* typed;
        const wchar_t* kept;
    } cases[] = {{L"007", L"7"},       {L"70000", L"65535"}, {L"123456", L"65535"}, {L"abc", L"0"}, {L"", L""},
                 {L"65535", L"65535"}, {L"0", L"0"},         {L"00000", L"0"},      {L"12a", L"0"}, {L"-1", L"0"}};
    // Leading zeros are dropped and values above 65535 become 65535. Any non-digit, including '-',
    // turns the whole text into "0", and an empty text stays empty.
    for (const Case& c : cases)
        EXPECT_EQ(CSysTabEventImp::FilterPortText(c.typed), c.kept) << QString::fromWCharArray(c.typed).toStdString();

    // As a user types, character by character.
    for (unsigned id : {1154u, 1153u}) {
        QLineEdit* edit = Edit(id);
        ASSERT_NE(edit, nullptr);
        edit->clear();
        EXPECT_EQ(edit->text(), "") << "an emptied edit stays empty";
        // Typed one character at a time, "70000" passes through 7, 70, 700 and 7000 before the
        // fifth key clamps it to 65535.
        QTest::keyClicks(edit, "007");
        EXPECT_EQ(edit->text(), "7") << id;
        edit->clear();
        QTest::keyClicks(edit, "70000");
        EXPECT_EQ(edit->text(), "65535") << id;
        edit->clear();
        QTest::keyClicks(edit, "x");
        EXPECT_EQ(edit->text(), "0") << id;
    }
    QLineEdit* server = Edit(1155);
    server->clear();
    // The server edit keeps only the first 64 of the 70 characters typed.
    QTest::keyClicks(server, QString(70, 'n'));
    EXPECT_EQ(server->text(), QString(64, 'n'));
}

TEST_F(TabTest, NtpSaveRefusesABadServerNameAndHandsTheRecord)
{
    QPushButton* save = Button(L"Save", 562);
    ASSERT_NE(save, nullptr);
    struct Case {
        const char* name;
        bool passes;
    } cases[]
        = {{"", false}, {"ntp host", false}, {"ntp:123", false}, {"time_1.ex-ample.test", true}, {"10.0.0.1", true}};
    for (const Case& c : cases) {
        owner->calls.clear();
        Edit(1155)->setText(c.name);
        ModalScript box({ModalScript::Press(Qt::Key_Return)});
        Click(save);
        if (c.passes) {
            EXPECT_TRUE(box.texts.empty()) << c.name;
            EXPECT_EQ(owner->calls, std::vector<int>{SYSCONFIG_NTP}) << c.name;
        } else {
            ASSERT_EQ(box.texts.size(), 1u) << c.name;
            EXPECT_NE(box.texts[0].find("NTP server name can only consist of"), std::string::npos);
            EXPECT_TRUE(owner->calls.empty()) << c.name;
        }
    }

    // The record: enable, UTF-8 server, port, period, zone index; zeros elsewhere.
    Click(At<QRadioButton>(20, 408));
    Edit(1155)->setText(QString::fromUtf8("zeit.gerät.test"));
    Edit(1154)->setText("4123");
    Edit(1153)->setText("");
    QComboBox* zone = At<QComboBox>(150, 374);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->count(), CSysTabEventImp::kZoneCount);
    EXPECT_EQ(zone->currentText(), "GMT+08:00");
    zone->setCurrentIndex(23);
    CFG_NTP_INFO ntp;
    // The record is filled with 0x5A first, so the check below shows that GetNTPInfo zero-fills
    // the address after the UTF-8 text.
    memset(&ntp, 0x5A, sizeof ntp);
    memset(ntp.reserved, 0, sizeof ntp.reserved);
    tab->GetNTPInfo(&ntp);
    EXPECT_EQ(ntp.bEnable, 1);
    EXPECT_STREQ(ntp.szAddress, "zeit.ger\xc3\xa4t.test");
    for (size_t i = strlen(ntp.szAddress); i < sizeof ntp.szAddress; ++i)
        ASSERT_EQ(ntp.szAddress[i], 0) << i;
    EXPECT_EQ(ntp.nPort, 4123);
    // The empty period edit gives 0, and the zone field is the list index, 23.
    EXPECT_EQ(ntp.nUpdatePeriod, 0) << "an empty edit gives 0";
    EXPECT_EQ(ntp.nTimeZone, 23);
}

TEST_F(TabTest, DstRecordInDateAndWeekModes)
{
    QRadioButton* date = Radio(1135);
    QRadioButton* week = Radio(1136);
    ASSERT_TRUE(date && week);
    EXPECT_TRUE(date->isChecked());
    // In Date mode the day lists follow the month lists, which start as January and February;
    // February always offers 29 days.
    EXPECT_EQ(Entries(DayList(0, false)), Days(31)) << "January";
    EXPECT_EQ(Entries(DayList(1, false)), Days(29)) << "February, always 29";
    EXPECT_FALSE(Shown(WeekList(0)));

    Click(At<QRadioButton>(20, 204)); // DST Enable
    Combo(1138)->setCurrentIndex(2); // Mar
    Combo(1139)->setCurrentIndex(3); // Apr
    EXPECT_EQ(Entries(DayList(1, false)), Days(30));
    // Indexes 30 and 29 choose days 31 and 30, which appear below as the 31 and the 30 of the
    // start and end points.
    DayList(0, false)->setCurrentIndex(30);
    DayList(1, false)->setCurrentIndex(29);
    At<QDateTimeEdit>(368, 272)->setTime(QTime(2, 30));
    At<QDateTimeEdit>(368, 306)->setTime(QTime(3, 15));
    CFG_LOCALES_INFO dst;
    memset(&dst, 0, sizeof dst);
    tab->GetDSTInfo(&dst);
    // The size is a fixed 96, and the point fields are compared byte for byte against the month,
    // day, hour and minute chosen above.
    EXPECT_EQ(dst.nStructSize, 96);
    EXPECT_EQ(dst.bDSTEnable, 1);
    const CFG_DST_POINT start = {28, 0, 3, 0, 31, 2, 30};
    const CFG_DST_POINT end = {28, 0, 4, 0, 30, 3, 15};
    EXPECT_EQ(memcmp(&dst.stuDstStart, &start, sizeof start), 0);
    EXPECT_EQ(memcmp(&dst.stuDstEnd, &end, sizeof end), 0);
    const char zeros[32] = {};
    EXPECT_EQ(memcmp(dst.reserved, zeros, sizeof zeros), 0);

    // "Date" clicked while Date is on switches to Week: weekdays, week lists shown.
    Click(date);
    EXPECT_FALSE(date->isChecked());
    EXPECT_TRUE(week->isChecked());
    EXPECT_TRUE(Shown(WeekList(0)));
    EXPECT_TRUE(Shown(WeekList(1)));
    ASSERT_NE(DayList(0, true), nullptr);
    EXPECT_EQ(DayList(0, true)->count(), 7);
    EXPECT_EQ(DayList(0, true)->itemText(0), "Sunday");
    WeekList(0)->setCurrentIndex(4); // LastWeek
    WeekList(1)->setCurrentIndex(1); // 2nd
    DayList(0, true)->setCurrentIndex(0);
    DayList(1, true)->setCurrentIndex(6);
    // A month change in Week mode leaves the weekdays alone.
    Combo(1139)->setCurrentIndex(1);
    EXPECT_EQ(DayList(1, true)->count(), 7);
    memset(&dst, 0, sizeof dst);
    tab->GetDSTInfo(&dst);
    // The "LastWeek" entry at index 4 gives nWeek -1, "2nd" gives 2, and the weekday index goes
    // straight into nDay; the end month at index 1 gives nMonth 2.
    EXPECT_EQ(dst.stuDstStart.nWeek, -1);
    EXPECT_EQ(dst.stuDstStart.nDay, 0);
    EXPECT_EQ(dst.stuDstEnd.nWeek, 2);
    EXPECT_EQ(dst.stuDstEnd.nDay, 6);
    EXPECT_EQ(dst.stuDstEnd.nMonth, 2);

    // Leaving the Timing page and coming back starts both day lists at their first entry.
    Click(Radio(1066));
    EXPECT_FALSE(Shown(WeekList(0)));
    EXPECT_FALSE(Shown(DayList(0, true)));
    Click(Radio(1065));
    EXPECT_TRUE(Shown(WeekList(0)));
    EXPECT_EQ(DayList(1, true)->currentIndex(), 0);
    // Back to Date: the day numbers of the chosen months again.
    Click(date);
    EXPECT_TRUE(date->isChecked());
    EXPECT_FALSE(week->isChecked());
    EXPECT_EQ(Entries(DayList(0, false)), Days(31)) << "March";
    EXPECT_EQ(Entries(DayList(1, false)), Days(29)) << "February";
    EXPECT_FALSE(Shown(WeekList(1)));
}

TEST_F(TabTest, ManualTimeAndAutomaticRebootValues)
{
    At<QDateTimeEdit>(138, 134)->setDate(QDate(2031, 11, 28));
    At<QDateTimeEdit>(270, 134)->setTime(QTime(23, 59, 58));
    int t[6] = {};
    // Fills year, month, day, hour, minute and second in that order.
    tab->GetManualSyncTime(t);
    EXPECT_EQ(std::vector<int>(t, t + 6), (std::vector<int>{2031, 11, 28, 23, 59, 58}));

    Click(Radio(1066));
    QComboBox* day = Combo(1021);
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->count(), 8);
    EXPECT_EQ(day->currentIndex(), 0);
    At<QDateTimeEdit>(385, 159)->setTime(QTime(4, 45));
    struct Case {
        int dayIndex;
        bool untick;
        std::vector<int> values;
    } cases[] = {{7, false, {1, 7, 4, 45}}, {3, true, {0, 3, 4, 45}}};
    for (const Case& c : cases) {
        day->setCurrentIndex(c.dayIndex);
        if (c.untick)
            Click(Radio(1010));
        int r[4] = {-1, -1, -1, -1};
        tab->GetAutoRebootInfo(r);
        EXPECT_EQ(std::vector<int>(r, r + 4), c.values) << c.dayIndex;
    }
}

TEST_F(TabTest, ButtonsAskWhereTheyMustAndStartTheirOperation)
{
    struct Case {
        unsigned tab;
        const wchar_t* key;
        int y;
        int answer; // 0 no question, else the key pressed on it
        const char* question;
        std::vector<int> calls;
    } cases[] = {
        {1065, L"Sync PC", 84, 0, nullptr, {SYSCONFIG_PCSYNC}},
        {1065, L"Manual Sync", 134, 0, nullptr, {SYSCONFIG_MANUALSYNC}},
        {1065, L"Save", 335, 0, nullptr, {SYSCONFIG_DST}},
        {1066, L"OK", 159, 0, nullptr, {SYSCONFIG_AUTOREBOOT}},
        {1066, L"Reboot", 286, Qt::Key_Escape, "Are you sure to reboot?", {}},
        {1066, L"Reboot", 286, Qt::Key_Return, "Are you sure to reboot?", {SYSCONFIG_MANUALREBOOT}},
        {1067, L"Factory Default", 104, Qt::Key_Escape, "Are you sure to factory default?", {}},
        {1067, L"Factory Default", 104, Qt::Key_Return, "Are you sure to factory default?", {SYSCONFIG_RESTORE}},
    };
    for (const Case& c : cases) {
        Click(Radio(c.tab));
        owner->calls.clear();
        QPushButton* button = Button(c.key, c.y);
        ASSERT_NE(button, nullptr) << QString::fromWCharArray(c.key).toStdString();
        ASSERT_TRUE(Shown(button));
        // A Return press is armed even where no question is expected, so an unexpected box neither
        // blocks the test nor goes unrecorded.
        ModalScript box({ModalScript::Press(c.answer ? Qt::Key(c.answer) : Qt::Key_Return)});
        Click(button);
        if (c.question) {
            ASSERT_EQ(box.texts.size(), 1u);
            EXPECT_NE(box.texts[0].find(c.question), std::string::npos);
        } else {
            EXPECT_TRUE(box.texts.empty());
        }
        // Escape on a question starts nothing; Return starts the operation.
        EXPECT_EQ(owner->calls, c.calls) << QString::fromWCharArray(c.key).toStdString() << " " << c.answer;
    }
}

TEST_F(TabTest, ContinueResetButtonFollowsTheSavedFlag)
{
    CConfigRegistry& settings = CConfigRegistry::Instance();
    const bool before = settings.PasswordResetXmlFlag;
    const QString text = QString::fromStdWString(GetLangText(L"Continue modify password,please import xml file"));
    QPushButton* button = nullptr;
    for (QPushButton* b : view->findChildren<QPushButton*>())
        if (b->text() == text)
            button = b;
    ASSERT_NE(button, nullptr);
    for (bool flag : {true, false}) {
        // The flag is read each time the page is entered: after leaving for page 1196, coming back
        // to 1148 shows the button only when the flag is set.
        settings.PasswordResetXmlFlag = flag;
        Click(Radio(1196));
        EXPECT_FALSE(Shown(button));
        Click(Radio(1148));
        EXPECT_EQ(Shown(button), flag);
    }
    // CConfigRegistry is a process-wide instance, so the flag is put back for the tests that
    // follow.
    settings.PasswordResetXmlFlag = before;
}

// ---- DevPassword, Video Password and the certificate rows ------------------------------

class CredentialTest : public TabTest {
protected:
    // Edits 1150, 1151 and 1152 hold the old, new and confirm passwords.
    QLineEdit* Pwd(int k) { return Edit(1150 + unsigned(k)); }
    // The "input error" marks beside the new (0) and confirm (1) edits.
    QLabel* ErrorMark(int k) { return At<QLabel>(355, k ? 254 : 171); }
    // Which strength bars are lit, as "010".
    std::string Bars()
    {
        std::string out;
        for (int x : {152, 214, 276}) {
            QLabel* bar = At<QLabel>(x, 219);
            if (!bar)
                return "missing";
            // Samples one pixel of each bar and compares it with the lit and unlit colours; any
            // other colour gives "?".
            const QColor c = bar->grab().toImage().pixelColor(30, 4);
            out += c == SFQColorFromColorRef(0x41BE47) ? "1" : c == SFQColorFromColorRef(0xBEBEBE) ? "0" : "?";
        }
        return out;
    }
    // Runs a click that opens a chooser, typing path into it (or cancelling when empty);
    // the texts of the message boxes that follow are returned.
    std::vector<std::string> Choose(QWidget* button, const QString& path)
    {
        // The first modal is the chooser: a file dialog gets the path typed into its name field,
        // or is rejected when the path is empty, and any other modal is closed with Return. A
        // second Return answers one message box that may follow.
        ModalScript script({[path](QWidget* w) {
                                auto* d = qobject_cast<QFileDialog*>(w);
                                if (!d) {
                                    QTest::keyClick(w, Qt::Key_Return);
                                    return;
                                }
                                if (path.isEmpty()) {
                                    d->reject();
                                    return;
                                }
                                auto* line = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                line->setText(path);
                                QTest::keyClick(line, Qt::Key_Return);
                            },
                            ModalScript::Press(Qt::Key_Return)});
        Click(button);
        std::vector<std::string> boxes;
        // texts[0] belongs to the chooser, so only the boxes after it are returned.
        for (size_t i = 1; i < script.texts.size(); ++i)
            boxes.push_back(script.texts[i]);
        return boxes;
    }
    // The texts of the message boxes a click raises.
    std::vector<std::string> Boxes(QWidget* button)
    {
        // Two Return presses answer up to two boxes in a row.
        ModalScript script({ModalScript::Press(Qt::Key_Return), ModalScript::Press(Qt::Key_Return)});
        Click(button);
        return script.texts;
    }
    // Matches CSFQTButton's GetID; inside CredentialTest this hides TabTest's template ById.
    QPushButton* ById(unsigned id)
    {
        for (CSFQTButton* b : view->findChildren<CSFQTButton*>())
            if (b->GetID() == id)
                return b;
        return nullptr;
    }
};

TEST_F(CredentialTest, PasswordCheckRefusesInItsOrderAndKeepsTheAcceptedPasswords)
{
    Click(Radio(1148));
    QPushButton* ok = Button(L"OK", 254);
    ASSERT_NE(ok, nullptr);
    struct Case {
        const char* oldPwd;
        const char* newPwd;
        const char* confirm;
        const char* message; // null: accepted
    } cases[] = {
        {"admin123", "abcdefg", "abcdefg", "New Password length can't be less than 8 bytes."},
        {"admin123", "abcdefgh", "abcdefgh", "Password input error."},
        {"admin123", "abcdefg1", "abcdefg2", "New passwords do not match."},
        {"abcdefg1", "abcdefg1", "abcdefg1", "The new password is not allowed to be the same as the old password."},
        // The length comes first, even for a text that also mismatches.
        {"admin123", "abc1", "xyz9", "New Password length can't be less than 8 bytes."},
        {"admin123", "Abcdefg1!", "Abcdefg1!", nullptr},
    };
    for (const Case& c : cases) {
        owner->calls.clear();
        Pwd(0)->setText(c.oldPwd);
        Pwd(1)->setText(c.newPwd);
        Pwd(2)->setText(c.confirm);
        const std::vector<std::string> boxes = Boxes(ok);
        if (c.message) {
            ASSERT_EQ(boxes.size(), 1u) << c.newPwd;
            EXPECT_NE(boxes[0].find(c.message), std::string::npos) << boxes[0];
            EXPECT_TRUE(owner->calls.empty());
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(owner->calls, std::vector<int>{SYSCONFIG_MODIFYPASSWORD});
        }
    }
    char newPwd[40];
    char oldPwd[40];
    memset(newPwd, '#', sizeof newPwd);
    memset(oldPwd, '#', sizeof oldPwd);
    // Writes exactly 33 bytes: the accepted text, zeros up to byte 32, and byte 33 left as '#'.
    tab->GetPasswords(newPwd, oldPwd);
    EXPECT_STREQ(newPwd, "Abcdefg1!");
    EXPECT_STREQ(oldPwd, "admin123");
    for (int i = 9; i < 33; ++i)
        ASSERT_EQ(newPwd[i], 0) << i;
    EXPECT_EQ(newPwd[33], '#') << "33 bytes are written, no more";

    // A refusal keeps what was accepted before; a 32-byte password fills its 32 bytes.
    Pwd(1)->setText("short1");
    Boxes(ok);
    tab->GetPasswords(newPwd, oldPwd);
    EXPECT_STREQ(newPwd, "Abcdefg1!");
    const QString longest = QString("Zz9.").repeated(8);
    Pwd(0)->setText(QString::fromUtf8("旧密码admin"));
    Pwd(1)->setText(longest);
    Pwd(2)->setText(longest);
    EXPECT_TRUE(Boxes(ok).empty());
    tab->GetPasswords(newPwd, oldPwd);
    // A 32-character password fills all 32 bytes and is followed by its terminator at byte 32.
    EXPECT_EQ(std::string(newPwd, 32), longest.toStdString());
    EXPECT_EQ(newPwd[32], 0);
    // The old password is handed over in code page 936, so its Chinese characters take two bytes
    // each.
    EXPECT_STREQ(oldPwd,
                 "\xbe\xc9\xc3\xdc\xc2\xeb"
                 "admin")
        << "the old password in code page 936";
}

TEST_F(CredentialTest, PasswordEditsDropOneIllegalCharacterPerChangeAndLightTheStrength)
{
    Click(Radio(1148));
    EXPECT_EQ(Bars(), "000");
    EXPECT_FALSE(Shown(ErrorMark(0)));
    QTest::keyClicks(Pwd(1), "ab");
    EXPECT_EQ(Bars(), "100");
    // An illegal character is removed as soon as it is typed and the error mark appears; the next
    // clean change hides the mark again.
    QTest::keyClicks(Pwd(1), " ");
    EXPECT_EQ(Pwd(1)->text(), "ab");
    EXPECT_TRUE(Shown(ErrorMark(0)));
    QTest::keyClicks(Pwd(1), "c");
    EXPECT_EQ(Pwd(1)->text(), "abc");
    EXPECT_FALSE(Shown(ErrorMark(0))) << "the next clean change hides the mark";
    // A paste with two illegal characters loses only the first.
    Pwd(1)->setText("a b;c");
    EXPECT_EQ(Pwd(1)->text(), "ab;c");
    EXPECT_TRUE(Shown(ErrorMark(0)));
    EXPECT_FALSE(Shown(ErrorMark(1)));
    // The confirm edit has its own mark and no bars.
    Pwd(1)->setText("abc");
    // The confirm edit filters the same way but lights its own mark and leaves the bars alone.
    Pwd(2)->setText("x'y");
    EXPECT_EQ(Pwd(2)->text(), "xy");
    EXPECT_TRUE(Shown(ErrorMark(1)));
    EXPECT_FALSE(Shown(ErrorMark(0)));
    EXPECT_EQ(Bars(), "100");

    struct Case {
        const char* text;
        const char* bars;
    } cases[] = {{"", "000"}, {"abc", "100"}, {"abcdefg12", "010"}, {"Abcdefg12!", "001"}, {"", "000"}};
    for (const Case& c : cases) {
        Pwd(1)->setText(c.text);
        EXPECT_EQ(Bars(), c.bars) << c.text;
    }
    // Choosing the page again empties the edits, the bars and the marks.
    Pwd(1)->setText("Abcdefg12!");
    Pwd(2)->setText("a b");
    // Choosing the page again empties all three edits and clears the bars and both marks.
    Click(Radio(1196));
    Click(Radio(1148));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(Pwd(k)->text(), "") << k;
    EXPECT_EQ(Bars(), "000");
    EXPECT_FALSE(Shown(ErrorMark(0)));
    EXPECT_FALSE(Shown(ErrorMark(1)));
}

TEST_F(CredentialTest, ContinueResetIsRefusedWithATickedRecorderAndGreysTheRecordersOtherwise)
{
    CConfigRegistry& settings = CConfigRegistry::Instance();
    const bool before = settings.PasswordResetXmlFlag;
    settings.PasswordResetXmlFlag = true;
    Click(Radio(1148));
    QPushButton* button = ById(610);
    ASSERT_TRUE(Shown(button));
    owner->recorderTicked = true;
    // With a recorder ticked the page refuses with a box, leaves the recorder items alone and
    // starts no call.
    std::vector<std::string> boxes = Boxes(button);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("NVR or DVR can't be reset password."), std::string::npos);
    EXPECT_TRUE(owner->recorders.empty());
    EXPECT_TRUE(owner->calls.empty());
    owner->recorderTicked = false;
    EXPECT_TRUE(Boxes(button).empty());
    // Otherwise the recorder items are greyed and the reset starts with the flag set, which the
    // owner records as + 1000.
    EXPECT_EQ(owner->recorders, std::vector<bool>{false});
    EXPECT_EQ(owner->calls, std::vector<int>{SYSCONFIG_PASSWORDRESET + 1000});
    settings.PasswordResetXmlFlag = before;
}

TEST_F(CredentialTest, VideoFileIsChosenByNameKeptWholeAndRefusedWhenTooLong)
{
    QTemporaryDir dir;
    Click(Radio(1196));
    QPushButton* get = ById(1198);
    QPushButton* browse = ById(1102);
    ASSERT_TRUE(Shown(get) && Shown(browse));
    // Asking for a password before any file is chosen only raises a box.
    std::vector<std::string> boxes = Boxes(get);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Please select a video file"), std::string::npos);
    EXPECT_TRUE(owner->calls.empty());

    const QString video = dir.path() + QString::fromUtf8("/录像 ch01.dav");
    QFile(video).open(QIODevice::WriteOnly);
    EXPECT_TRUE(Choose(browse, video).empty());
    // The edit shows only the file name, while GetVideoFilePath gives the full path as UTF-8.
    EXPECT_EQ(Edit(1197)->text(), QString::fromUtf8("录像 ch01.dav"));
    std::string path;
    tab->GetVideoFilePath(path);
    EXPECT_EQ(path, video.toStdString());
    // Cancel, and a path beyond the device's name field, keep the choice.
    EXPECT_TRUE(Choose(browse, QString()).empty());
    QString deep = dir.path() + "/";
    // deep grows to 240 bytes, and the file name then fills the path to exactly 256 bytes, one
    // more than the device's name field holds.
    while (deep.toUtf8().size() < 240)
        deep += "d";
    const QString tooLong = deep + "/" + QString(256 - deep.toUtf8().size() - 1, 'v');
    ASSERT_EQ(tooLong.toUtf8().size(), 256);
    ASSERT_TRUE(QDir().mkpath(deep));
    boxes = Choose(browse, tooLong);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Path Length too Long."), std::string::npos);
    tab->GetVideoFilePath(path);
    // The refused path leaves the earlier choice in place.
    EXPECT_EQ(path, video.toStdString());
    // 255 bytes still fit.
    EXPECT_TRUE(Choose(browse, tooLong.left(tooLong.size() - 1)).empty());
    tab->GetVideoFilePath(path);
    EXPECT_EQ(path.size(), 255u);

    EXPECT_TRUE(Boxes(get).empty());
    EXPECT_EQ(owner->calls, std::vector<int>{SYSCONFIG_VIDEOFILEPWD});
    ModalScript shown({ModalScript::Press(Qt::Key_Return)});
    tab->ShowVideoPassword("Vid-Pass-77");
    ASSERT_EQ(shown.texts.size(), 1u);
    // The password is shown in a box with the "Video Password:" prefix.
    EXPECT_NE(shown.texts[0].find("Video Password:Vid-Pass-77"), std::string::npos) << shown.texts[0];
}

TEST_F(CredentialTest, CodePageBytesAndPathLists)
{
    struct Case {
        const wchar_t* text;
        size_t bytes;
    } cases[] = {{L"", 0}, {L"/tmp/a.pem", 10}, {L"证书", 4}, {L"a证", 3}, {L"\U0001F600", 4}, {L"x\U0001F600证", 7}};
    for (const Case& c : cases)
        EXPECT_EQ(CSysTabEventImp::CodePageBytes(c.text), c.bytes) << QString::fromWCharArray(c.text).toStdString();
    using List = std::vector<std::wstring>;
    EXPECT_EQ(CSysTabEventImp::SplitPathList(L"/a.pem;/b.pem"), (List{L"/a.pem", L"/b.pem"}));
    // Every ';' starts a new piece, so a trailing ';' leaves an empty last entry and ";;x" gives
    // two empty entries before "x".
    EXPECT_EQ(CSysTabEventImp::SplitPathList(L"/a.pem;"), (List{L"/a.pem", L""}));
    EXPECT_EQ(CSysTabEventImp::SplitPathList(L";;x"), (List{L"", L"", L"x"}));
    EXPECT_EQ(CSysTabEventImp::SplitPathList(L"/a.pem"), (List{L"/a.pem"}));
}

// A folder or file path of exactly `bytes` bytes in code page 936 under base, made of
// Chinese characters (two bytes each) and one ASCII letter where the count is odd.
QString PathOfBytes(const QString& base, int bytes, bool folder)
{
    QString path = base;
    // left is the number of bytes still needed after the base. With 4 left, a "/" leaves 3, one
    // two-byte character leaves 1, and the next round appends "a".
    int left = bytes - int(CSysTabEventImp::CodePageBytes(path.toStdWString()));
    while (left > 0) {
        if (left == 1) {
            path += "a";
            break;
        }
        path += "/";
        --left;
        // Components stay well below the file system's 255 UTF-8 bytes.
        for (int n = 0; left > 1 && n < 60; ++n, left -= 2)
            path += QString::fromUtf8("证");
    }
    // For a file, only the parent folders are made, and then an empty file is created.
    QDir().mkpath(folder ? path : path.left(path.lastIndexOf('/')));
    if (!folder)
        QFile(path).open(QIODevice::WriteOnly);
    return path;
}

TEST_F(CredentialTest, CertificateChoosersKeepTheirByteLimits)
{
    QTemporaryDir dir;
    tab->SetCertificateTabHidden(false);
    Click(Radio(1237));
    struct Case {
        unsigned browse;
        unsigned edit;
        bool folder;
        int limit;
    } cases[] = {{1245, 1244, true, 201}, {1248, 1247, false, 260}, {1251, 1250, false, 260},
                 {1260, 1259, true, 260}, {1254, 1253, false, 260}, {1264, 1259, false, 260}};
    int n = 0;
    for (const Case& c : cases) {
        const QString base = dir.path() + "/r" + QString::number(n++);
        QPushButton* browse = ById(c.browse);
        ASSERT_TRUE(Shown(browse)) << c.browse;
        // The remote row's edit shares its id with the encryption row's: the one on its line.
        QLineEdit* edit = nullptr;
        // Since two rows share edit id 1259, the edit is found by the browse button's row and the
        // x of 105.
        for (QLineEdit* e : view->findChildren<QLineEdit*>())
            if (e->geometry().y() == browse->geometry().y() && e->geometry().x() == 105)
                edit = e;
        ASSERT_NE(edit, nullptr);
        ASSERT_EQ(static_cast<CSFQTEditCtrl*>(edit)->GetControlId(), int(c.edit));
        // The path edits are read-only, so only a chooser can fill them.
        EXPECT_TRUE(edit->isReadOnly());
        // limit - 1 bytes is accepted and shown; exactly limit bytes raises "Path Length too
        // Long." and the edit keeps the accepted path.
        const QString fits = PathOfBytes(base + "a", c.limit - 1, c.folder);
        ASSERT_EQ(int(CSysTabEventImp::CodePageBytes(fits.toStdWString())), c.limit - 1);
        EXPECT_TRUE(Choose(browse, fits).empty()) << c.browse;
        EXPECT_EQ(edit->text(), fits) << c.browse;
        const QString over = PathOfBytes(base + "b", c.limit, c.folder);
        ASSERT_EQ(int(CSysTabEventImp::CodePageBytes(over.toStdWString())), c.limit);
        std::vector<std::string> boxes = Choose(browse, over);
        ASSERT_EQ(boxes.size(), 1u) << c.browse;
        EXPECT_NE(boxes[0].find("Path Length too Long."), std::string::npos);
        EXPECT_EQ(edit->text(), fits) << "the edit keeps its path";
    }
}

TEST_F(CredentialTest, CertificateActionsNeedAPathAndHandTheirValues)
{
    tab->SetCertificateTabHidden(false);
    Click(Radio(1237));
    struct Case {
        unsigned action;
        int editY;
        int type;
    } cases[] = {{1246, 249, SYSCONFIG_CERTREQUEST},       {1249, 338, SYSCONFIG_CACERT},
                 {1252, 372, SYSCONFIG_CRLCERT},           {1261, 406, SYSCONFIG_ENCRYPTCERT},
                 {1265, 440, SYSCONFIG_REMOTEENCRYPTCERT}, {1255, 474, SYSCONFIG_USERCERT}};
    for (const Case& c : cases) {
        QPushButton* action = ById(c.action);
        ASSERT_TRUE(Shown(action)) << c.action;
        owner->calls.clear();
        // An empty row raises "Path is null." and starts no call; once the row has a path, the
        // row's operation starts.
        std::vector<std::string> boxes = Boxes(action);
        ASSERT_EQ(boxes.size(), 1u) << c.action;
        EXPECT_NE(boxes[0].find("Path is null."), std::string::npos);
        EXPECT_TRUE(owner->calls.empty());
        At<QLineEdit>(105, c.editY)->setText(QString::fromUtf8("/证书/") + QString::number(c.action) + ";/x.pem;");
        EXPECT_TRUE(Boxes(action).empty());
        EXPECT_EQ(owner->calls, std::vector<int>{c.type}) << c.action;
    }
    std::string path;
    tab->GetCACertPath(path);
    // Paths are handed over as UTF-8, exactly as entered, including the trailing ';'.
    EXPECT_EQ(path, "/\xe8\xaf\x81\xe4\xb9\xa6/1249;/x.pem;") << "UTF-8";
    tab->GetCRLPath(path);
    EXPECT_EQ(path, "/\xe8\xaf\x81\xe4\xb9\xa6/1252;/x.pem;");
    tab->GetUserCertPath(path);
    EXPECT_EQ(path, "/\xe8\xaf\x81\xe4\xb9\xa6/1255;/x.pem;");
    std::vector<std::wstring> remote;
    EXPECT_TRUE(tab->GetRemoteCertFiles(SYSCONFIG_REMOTEENCRYPTCERT, remote));
    // The remote list is split at every ';', so its trailing ';' gives an empty last entry.
    EXPECT_EQ(remote, (std::vector<std::wstring>{L"/证书/1265", L"/x.pem", L""}));
    // The second entry of the request's right-hand list gives certType 1 and network 1, while the
    // left-hand list shows "Encryption".
    At<QComboBox>(360, 217)->setCurrentIndex(1);
    int certType = 0;
    int network = 0;
    tab->GetCertRequestInfo(&certType, &network, &path);
    EXPECT_EQ(certType, 1);
    EXPECT_EQ(network, 1);
    EXPECT_EQ(path, "/\xe8\xaf\x81\xe4\xb9\xa6/1246;/x.pem;");
    EXPECT_EQ(At<QComboBox>(105, 217)->currentText(), QString::fromStdWString(GetLangText(L"Encryption")));
    // SYSCONFIG_GRAB_DIR: the page as filled here, for looking at it.
    if (const char* dir = std::getenv("SYSCONFIG_GRAB_DIR")) {
        // As wide as the page makes it in the main window.
        RECT r = {0, 0, 760, 600};
        tab->GetView()->MoveWindow(&r);
        EXPECT_TRUE(
            view->grab().save(QString(dir) + "/sysconfig_certificate_" + QString::number(g_nLangIndex) + ".png"));
    }
}

// Certificates made with the openssl command into a test folder.
class CertFolderTest : public CredentialTest {
public:
    void SetUp() override
    {
        CredentialTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // One prime256v1 key is made per test, and every certificate below is signed with it.
        ASSERT_TRUE(Run({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", dir.path() + "/key.ec"}));
    }
    bool Run(const QStringList& args)
    {
        QProcess p;
        p.start("openssl", args);
        // True only when openssl ends normally with exit code 0 within 30 seconds.
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // A certificate of the common name at the path (relative to the folder), PEM or DER.
    void Make(const QString& relative, const QString& commonName, bool der = false)
    {
        const QString path = dir.path() + "/" + relative;
        QDir().mkpath(path.left(path.lastIndexOf('/')));
        const QString pem = der ? path + ".tmp" : path;
        // Makes a self-signed certificate valid for two days; for DER a temporary PEM is converted
        // and then removed.
        ASSERT_TRUE(Run({"req", "-new", "-x509", "-key", dir.path() + "/key.ec", "-subj", "/CN=" + commonName, "-days",
                         "2", "-out", pem}));
        if (der) {
            ASSERT_TRUE(Run({"x509", "-in", pem, "-outform", "DER", "-out", path}));
            QFile::remove(pem);
        }
    }
    void Write(const QString& relative, const QByteArray& data)
    {
        const QString path = dir.path() + "/" + relative;
        QDir().mkpath(path.left(path.lastIndexOf('/')));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    std::string Root(const QString& relative) const { return (dir.path() + "/" + relative).toStdString(); }
    std::wstring Path(const QString& relative) const { return (dir.path() + "/" + relative).toStdWString(); }
    QTemporaryDir dir;
};

TEST_F(CertFolderTest, ScansPemAndDerInNestedFoldersByNameOrder)
{
    Make("certs/a.pem", "DEV-A_one");
    Make("certs/sub/b.der", "DEV-B_two", true);
    Make("certs/sub/deeper/c.crt", "DEV-C_three");
    Make("certs/sub/deeper/d.cer", "DEV-D_four", true);
    // Later in name order wins: "sub/..." after "dup.pem".
    Make("certs/dup.pem", "DEV-A_again");
    Write("certs/notes.txt", "not a certificate");
    // Only the lowercase .pem, .der, .crt and .cer extensions are read; b.der and d.cer hold DER,
    // while c.crt holds PEM.
    Write("certs/upper.PEM", "extensions are case-sensitive");
    Write("certs/dotted.", "no extension");
    // A link back up is not followed.
    ASSERT_TRUE(QFile::link(dir.path() + "/certs", dir.path() + "/certs/sub/loop"));
    CSysTabEventImp::CertMap map;
    ASSERT_TRUE(CSysTabEventImp::ScanCertFolder(Root("certs"), map));
    // The key is the part of the common name before '_', so "DEV-A_one" is kept as "DEV-A".
    const CSysTabEventImp::CertMap expected = {{"DEV-A", Path("certs/dup.pem")},
                                               {"DEV-B", Path("certs/sub/b.der")},
                                               {"DEV-C", Path("certs/sub/deeper/c.crt")},
                                               {"DEV-D", Path("certs/sub/deeper/d.cer")}};
    EXPECT_EQ(map, expected);
    // A trailing "/" is not doubled.
    map.clear();
    ASSERT_TRUE(CSysTabEventImp::ScanCertFolder(Root("certs/sub/deeper/"), map));
    EXPECT_EQ(map.at("DEV-C"), Path("certs/sub/deeper/c.crt"));

    // Repeated names in one folder: the later file in name order.
    Make("twice/x1.pem", "SAME_1");
    // x0.pem is made after x1.pem, but x1.pem still wins because the order is by name, not by when
    // a file was made.
    Make("twice/x0.pem", "SAME_0");
    map.clear();
    ASSERT_TRUE(CSysTabEventImp::ScanCertFolder(Root("twice"), map));
    EXPECT_EQ(map, (CSysTabEventImp::CertMap{{"SAME", Path("twice/x1.pem")}}));
}

TEST_F(CertFolderTest, FailuresEndTheScan)
{
    Write("text/a.txt", "x");
    Write("text/b.txt", "y");
    CSysTabEventImp::CertMap map;
    // A folder with no certificate files still scans successfully and gives an empty map.
    EXPECT_TRUE(CSysTabEventImp::ScanCertFolder(Root("text"), map));
    EXPECT_TRUE(map.empty());

    struct Case {
        const char* name;
        std::function<void(CertFolderTest&)> make;
    } cases[] = {
        {"unreadable pem", [](CertFolderTest& t) { t.Write("bad1/zz.pem", "-----BEGIN CERTIFICATE-----\nxx\n"); }},
        {"no '_' in the name", [](CertFolderTest& t) { t.Make("bad2/a.pem", "DEVNAME"); }},
        {"missing folder", [](CertFolderTest&) {}},
    };
    int n = 1;
    for (const Case& c : cases) {
        c.make(*this);
        const QString folder = "bad" + QString::number(n++);
        map.clear();
        // An unreadable PEM, a common name without '_', or a folder that does not exist makes the
        // scan fail; bad3 is never created.
        EXPECT_FALSE(CSysTabEventImp::ScanCertFolder(Root(folder), map)) << c.name;
    }

    // A sub-folder's failure ends that sub-folder only; what it found stays.
    Make("mixed/a/1.pem", "IN-SUB_1");
    Write("mixed/a/2.pem", "garbage");
    // 2.pem ends the scan of folder a, so 3.pem in the same folder is never read, but 1.pem's
    // entry stays and the scan of the top folder goes on to b.pem.
    Make("mixed/a/3.pem", "AFTER-BAD_3");
    Make("mixed/b.pem", "TOP_1");
    map.clear();
    EXPECT_TRUE(CSysTabEventImp::ScanCertFolder(Root("mixed"), map));
    EXPECT_EQ(map, (CSysTabEventImp::CertMap{{"IN-SUB", Path("mixed/a/1.pem")}, {"TOP", Path("mixed/b.pem")}}));

    // Through the page: the encryption row's folder, and its failure message.
    tab->SetCertificateTabHidden(false);
    Click(Radio(1237));
    QLineEdit* encrypt = At<QLineEdit>(105, 406);
    ASSERT_NE(encrypt, nullptr);
    encrypt->setText(dir.path() + "/mixed");
    CSysTabEventImp::CertMap out;
    // The encryption row's edit at (105, 406) is scanned as a folder.
    EXPECT_TRUE(tab->GetCertFolderFiles(SYSCONFIG_ENCRYPTCERT, out));
    EXPECT_EQ(out.size(), 2u);
    // A folder with a bad file and an empty path both raise "Analyze Certificate failed." and
    // leave the map empty.
    for (const QString& folder : {dir.path() + "/bad1", QString()}) {
        encrypt->setText(folder);
        ModalScript box({ModalScript::Press(Qt::Key_Return)});
        out.clear();
        EXPECT_FALSE(tab->GetCertFolderFiles(SYSCONFIG_ENCRYPTCERT, out));
        ASSERT_EQ(box.texts.size(), 1u);
        EXPECT_NE(box.texts[0].find("Analyze Certificate failed."), std::string::npos);
        EXPECT_TRUE(out.empty());
    }
}

} // namespace
