// The operation tabs of the batch system configuration page, offscreen: the tab strip,
// the live filters, the DST lists, the values handed to a batch and the buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstring>
#include <string>
#include <vector>

#include "SFConfigRegistry.h"
#include "SFWindow.h"
#include "SysConfigTypes.h"
#include "SysTabEventImp.h"
#include "common/LangText.h"
#include "controls/SFQTComboBox.h"
#include "controls/SFQTEditCtrl.h"
#include "controls/SFQTRadioBox.h"
#include "modal_script.h"

using modaltest::App;
using modaltest::ModalScript;

namespace {

class Owner : public ISysTabOwner {
public:
    void* GetUIWnd() const override { return window; }
    void SysConfig(int type, bool flag) override { calls.push_back(type + (flag ? 1000 : 0)); }
    void EnableClockTimer(bool enable) override { clock.push_back(enable); }
    QWidget* window = nullptr;
    std::vector<int> calls;
    std::vector<bool> clock;
};

class TabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
    QPushButton* Button(const wchar_t* key, int y)
    {
        const QString text = QString::fromStdWString(GetLangText(key));
        for (QPushButton* b : view->findChildren<QPushButton*>())
            if (b->text() == text && b->geometry().y() == y)
                return b;
        return nullptr;
    }
    bool Shown(QWidget* w) { return w && w->isVisibleTo(view); }
    void Click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QApplication::processEvents();
    }
    std::vector<std::string> Entries(QComboBox* c)
    {
        std::vector<std::string> out;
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

    App app;
    QWidget window;
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    std::shared_ptr<CSysTabEventImp> tab;
    QWidget* view = nullptr;
};

TEST_F(TabTest, StripShowsFiveTabsKeepsTheSelectionAndHidesTheCertificateTab)
{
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
    EXPECT_EQ(owner->clock, std::vector<bool>{false});
    // A click on the selected tab keeps it.
    Click(Radio(1066));
    EXPECT_TRUE(Radio(1066)->isChecked());
    EXPECT_EQ(tab->GetSelectedPage(), CSysTabEventImp::PAGE_REBOOT);
    EXPECT_TRUE(Shown(reboot));

    // A hidden Certificate tab cannot be chosen; shown, it selects its own page.
    Click(Radio(1237));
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
    EXPECT_TRUE(shown("2015-8-23"));
    EXPECT_TRUE(shown("10:23:33"));
    tab->ShowPCTime(SF_SOFT_BASE::CSFTime(2026, 3, 7, 9, 5, 4));
    EXPECT_TRUE(shown("2026-03-07"));
    EXPECT_TRUE(shown("09:05:04"));
    EXPECT_FALSE(shown("2015-8-23"));
    tab->ShowCheckedCount(12);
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
    for (const Case& c : cases)
        EXPECT_EQ(CSysTabEventImp::FilterPortText(c.typed), c.kept) << QString::fromWCharArray(c.typed).toStdString();

    // As a user types, character by character.
    for (unsigned id : {1154u, 1153u}) {
        QLineEdit* edit = Edit(id);
        ASSERT_NE(edit, nullptr);
        edit->clear();
        EXPECT_EQ(edit->text(), "") << "an emptied edit stays empty";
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
    memset(&ntp, 0x5A, sizeof ntp);
    memset(ntp.reserved, 0, sizeof ntp.reserved);
    tab->GetNTPInfo(&ntp);
    EXPECT_EQ(ntp.bEnable, 1);
    EXPECT_STREQ(ntp.szAddress, "zeit.ger\xc3\xa4t.test");
    for (size_t i = strlen(ntp.szAddress); i < sizeof ntp.szAddress; ++i)
        ASSERT_EQ(ntp.szAddress[i], 0) << i;
    EXPECT_EQ(ntp.nPort, 4123);
    EXPECT_EQ(ntp.nUpdatePeriod, 0) << "an empty edit gives 0";
    EXPECT_EQ(ntp.nTimeZone, 23);
}

TEST_F(TabTest, DstRecordInDateAndWeekModes)
{
    QRadioButton* date = Radio(1135);
    QRadioButton* week = Radio(1136);
    ASSERT_TRUE(date && week);
    EXPECT_TRUE(date->isChecked());
    EXPECT_EQ(Entries(DayList(0, false)), Days(31)) << "January";
    EXPECT_EQ(Entries(DayList(1, false)), Days(29)) << "February, always 29";
    EXPECT_FALSE(Shown(WeekList(0)));

    Click(At<QRadioButton>(20, 204)); // DST Enable
    Combo(1138)->setCurrentIndex(2); // Mar
    Combo(1139)->setCurrentIndex(3); // Apr
    EXPECT_EQ(Entries(DayList(1, false)), Days(30));
    DayList(0, false)->setCurrentIndex(30);
    DayList(1, false)->setCurrentIndex(29);
    At<QDateTimeEdit>(368, 272)->setTime(QTime(2, 30));
    At<QDateTimeEdit>(368, 306)->setTime(QTime(3, 15));
    CFG_LOCALES_INFO dst;
    memset(&dst, 0, sizeof dst);
    tab->GetDSTInfo(&dst);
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
        ModalScript box({ModalScript::Press(c.answer ? Qt::Key(c.answer) : Qt::Key_Return)});
        Click(button);
        if (c.question) {
            ASSERT_EQ(box.texts.size(), 1u);
            EXPECT_NE(box.texts[0].find(c.question), std::string::npos);
        } else {
            EXPECT_TRUE(box.texts.empty());
        }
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
        settings.PasswordResetXmlFlag = flag;
        Click(Radio(1196));
        EXPECT_FALSE(Shown(button));
        Click(Radio(1148));
        EXPECT_EQ(Shown(button), flag);
    }
    settings.PasswordResetXmlFlag = before;
}

} // namespace
