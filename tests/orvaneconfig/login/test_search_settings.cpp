// The search settings dialog offscreen, driven by keys and clicks: the range rules, the
// two independent addresses, the user and password rules, what it stores and hands to the home
// page, and what a cancel shows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <string>
#include <vector>

#include "SFConfigRegistry.h"
#include "SFControl.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "login/UserSearchSettingEventImp.h"
#include "modal_script.h"

using modaltest::App;
using modaltest::Contains;
using modaltest::ModalScript;

namespace {

// Records each range handed over as "mode count start" text and counts the refreshes, so the tests
// compare what the dialog handed to the home page as plain strings.
class Host : public ISearchSettingHost {
public:
    CSFDialog* GetMainWnd() const override { return nullptr; }
    void OnModuleStopped(int) override {}
    void SetSearchRange(int mode, int count, std::string start) override
    {
        ranges.push_back(std::to_string(mode) + " " + std::to_string(count) + " " + start);
    }
    void RefreshSearch() override { ++refreshes; }
    std::vector<std::string> ranges;
    int refreshes = 0;
};

// Formats the control's four octets as a dotted address for comparison.
std::string Read(CSFIPAddressCtrl* c)
{
    unsigned char a = 0, b = 0, x = 0, d = 0;
    c->GetAddress(a, b, x, d);
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(x) + "." + std::to_string(d);
}

// Parses a well-formed dotted address and writes its four octets into the control.
void Set(CSFIPAddressCtrl* c, const char* ip)
{
    unsigned a, b, x, d;
    sscanf(ip, "%u.%u.%u.%u", &a, &b, &x, &d);
    c->SetAddress((unsigned char)a, (unsigned char)b, (unsigned char)x, (unsigned char)d);
}

class SearchSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests write Config/config.xml beside the executable, so they refuse to run from
        // anywhere but the suite's own folder.
        ASSERT_TRUE(QCoreApplication::applicationDirPath().endsWith("/search_settings_suite"))
            << "the suite must not write the program's own files";
        QDir(QCoreApplication::applicationDirPath()).mkpath("Config");
        CConfigRegistry& cfg = CConfigRegistry::Instance();
        cfg.RegisterItems();
        cfg.SearchBoadcast = true;
        cfg.SearchByIp = false;
        cfg.SearchIpS = L"192.168.1.1";
        cfg.SearchIpE = L"192.168.1.20";
        cfg.User = L"admin";
        dlg = CUserSearchSettingEventImp::Create(host);
        ASSERT_NE(dlg->GetDialog(), nullptr);
    }
    void TearDown() override { dlg.reset(); }
    static QLineEdit* Edit(CSFEditCtrl* e) { return dynamic_cast<QLineEdit*>(e); }
    static void Type(CSFEditCtrl* e, const QString& text)
    {
        Edit(e)->clear();
        QTest::keyClicks(Edit(e), text);
    }
    static void Click(CSFCheckBox* box) { QTest::mouseClick(dynamic_cast<QAbstractButton*>(box), Qt::LeftButton); }
    static bool Checked(CSFCheckBox* box)
    {
        int state = 0;
        box->GetCheck(&state);
        return state != 0;
    }
    // The script is created before the modal loop starts, so its steps drive the dialog and any
    // box opened from it. The texts it collected are returned, and a step left unused fails the
    // test.
    std::vector<std::string> Run(std::vector<ModalScript::Step> steps)
    {
        ModalScript script(std::move(steps));
        dlg->GetDialog()->DoModalDlg();
        EXPECT_TRUE(script.Done());
        return script.texts;
    }
    // Clicks any button whose tooltip is "Close", which closes the dialog without OK.
    ModalScript::Step CloseBox()
    {
        return [](QWidget* w) {
            for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
                if (b->toolTip() == "Close")
                    b->click();
        };
    }

    App app;
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<CUserSearchSettingEventImp> dlg;
};

TEST_F(SearchSettingsTest, RangeOfAThousandIsTakenOneMoreIsRefused)
{
    CConfigRegistry& cfg = CConfigRegistry::Instance();
    struct Case {
        const wchar_t* end;
        const char* message; // null: taken
    } cases[] = {
        {L"192.168.4.232", nullptr},
        {L"192.168.4.233", "IP Range is too large!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromWCharArray(c.end).toStdString());
        cfg.SearchByIp = true;
        cfg.SearchIpE = c.end;
        host->ranges.clear();
        // The first run only closes the dialog, which loads the stored values into its controls;
        // the second run presses Return to accept them.
        std::vector<ModalScript::Step> steps = {CloseBox()}; // shows the stored values
        Run(steps);
        steps = {ModalScript::Press(Qt::Key_Return)};
        if (c.message) {
            // When the range is refused, Return answers the message box and CloseBox then closes
            // the dialog, which is still open.
            steps.push_back(ModalScript::Press(Qt::Key_Return));
            steps.push_back(CloseBox());
        }
        std::vector<std::string> texts = Run(steps);
        EXPECT_EQ(Read(dlg->GetEndCtrl()), QString::fromWCharArray(c.end).toStdString());
        if (c.message) {
            EXPECT_TRUE(Contains(texts, c.message));
            EXPECT_TRUE(host->ranges.empty());
        } else {
            EXPECT_EQ(host->ranges, std::vector<std::string>{"3 1000 192.168.1.1"});
            EXPECT_EQ(host->refreshes, 1);
        }
    }
    // No case typed a password, so the stored password is the one the dialog showed, "vivez".
    EXPECT_EQ(cfg.LoginPassword, L"vivez");

    // After a restart: the saved range, and the default password again.
    cfg.SearchIpE = L"192.168.4.232";
    cfg.LoginPassword = L"changed";
    dlg.reset();
    dlg = CUserSearchSettingEventImp::Create(host);
    EXPECT_EQ(Read(dlg->GetStartCtrl()), "192.168.1.1");
    EXPECT_EQ(Read(dlg->GetEndCtrl()), "192.168.4.232");
    EXPECT_EQ(Edit(dlg->GetPasswordEdit())->text(), "vivez");
    QFile saved(QCoreApplication::applicationDirPath() + "/Config/config.xml");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QByteArray text = saved.readAll();
    EXPECT_TRUE(text.contains("192.168.4.232"));
    EXPECT_FALSE(text.contains("vivez"));
}

TEST_F(SearchSettingsTest, EndBelowStartIsRefusedAndTheTypedRangeStays)
{
    std::vector<std::string> texts = Run({[&](QWidget* w) {
                                              // Search by IP starts off, so this click turns it on
                                              // and makes the typed range count.
                                              Click(dlg->GetOtherCheck());
                                              Set(dlg->GetStartCtrl(), "192.168.1.50");
                                              Set(dlg->GetEndCtrl(), "192.168.1.40");
                                              QTest::keyClick(w, Qt::Key_Return);
                                          },
                                          ModalScript::Press(Qt::Key_Return),
                                          [&](QWidget* w) {
                                              // Still open, still showing what was typed.
                                              EXPECT_EQ(Read(dlg->GetStartCtrl()), "192.168.1.50");
                                              EXPECT_EQ(Read(dlg->GetEndCtrl()), "192.168.1.40");
                                              CloseBox()(w);
                                          }});
    EXPECT_TRUE(Contains(texts, "IP Range is not valid!"));
    EXPECT_TRUE(host->ranges.empty());
    // The refused range is not stored.
    EXPECT_EQ(CConfigRegistry::Instance().SearchIpS, L"192.168.1.1");
    // Closing without OK shows the stored range again.
    EXPECT_EQ(Read(dlg->GetStartCtrl()), "192.168.1.1");
}

// Each address is typed on its own: a field of one control never writes the other.
TEST_F(SearchSettingsTest, TypedAddressesStayApart)
{
    CConfigRegistry::Instance().SearchIpS = L"";
    CConfigRegistry::Instance().SearchIpE = L"";
    Run({CloseBox()}); // shows the stored (empty) range: 0.0.0.0 twice
    std::vector<std::string> texts = Run({[&](QWidget* w) {
        Click(dlg->GetOtherCheck());
        auto type = [](CSFIPAddressCtrl* c, int field, const char* keys) {
            // Picks the field's own line edit inside the control and sends each key to whichever
            // widget has focus, so keys follow the focus wherever the control moves it.
            QLineEdit* edit = dynamic_cast<QWidget*>(c)->findChildren<QLineEdit*>().at(field - 1);
            edit->setFocus();
            edit->setCursorPosition(0);
            for (const char* k = keys; *k; ++k)
                QTest::keyClick(QApplication::focusWidget(), *k);
        };
        type(dlg->GetStartCtrl(), 1, "127.10.0.1");
        type(dlg->GetEndCtrl(), 1, "127.10.0.250");
        type(dlg->GetEndCtrl(), 3, "1"); // the third field of the end only
        EXPECT_EQ(Read(dlg->GetStartCtrl()), "127.10.0.1");
        EXPECT_EQ(Read(dlg->GetEndCtrl()), "127.10.1.250");
        QTest::keyClick(w, Qt::Key_Return);
    }});
    EXPECT_FALSE(Contains(texts, "IP Range"));
    EXPECT_EQ(host->ranges, std::vector<std::string>{"3 506 127.10.0.1"});
    EXPECT_EQ(CConfigRegistry::Instance().SearchIpE, L"127.10.1.250");
}

// A hyphen in the user name and a space in the password are refused, while an empty user name and
// an empty password are both taken.
TEST_F(SearchSettingsTest, UserAndPasswordRules)
{
    struct Case {
        QString user, password;
        const char* message; // null: taken
    } cases[] = {
        {"ad-min", "vivez", "User Name shall only contain numbers, letters and '_'."},
        {"", "vivez", nullptr},
        {"admin_2", "a b", "Password shall only contain letters or numbers"},
        {"admin_2", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user.toStdString() + "/" + c.password.toStdString());
        host->ranges.clear();
        std::vector<ModalScript::Step> steps = {[&](QWidget* w) {
            Type(dlg->GetUserEdit(), c.user);
            Type(dlg->GetPasswordEdit(), c.password);
            QTest::keyClick(w, Qt::Key_Return);
        }};
        if (c.message) {
            steps.push_back(ModalScript::Press(Qt::Key_Return));
            steps.push_back(CloseBox());
        }
        std::vector<std::string> texts = Run(steps);
        if (c.message) {
            EXPECT_TRUE(Contains(texts, c.message));
            EXPECT_TRUE(host->ranges.empty());
        } else {
            EXPECT_EQ(host->ranges.size(), 1u);
            EXPECT_EQ(CConfigRegistry::Instance().User, c.user.toStdWString());
            EXPECT_EQ(CConfigRegistry::Instance().LoginPassword, c.password.toStdWString());
        }
    }
}

// Broadcast starts checked and search by IP unchecked, so one click on the current check clears
// both boxes, which hands mode 0.
TEST_F(SearchSettingsTest, BothBoxesClearedHandsModeZero)
{
    Run({[&](QWidget* w) {
        Click(dlg->GetCurrentCheck());
        QTest::keyClick(w, Qt::Key_Return);
    }});
    ASSERT_EQ(host->ranges.size(), 1u);
    EXPECT_EQ(host->ranges[0].substr(0, 2), "0 ");
    EXPECT_FALSE(CConfigRegistry::Instance().SearchBoadcast);
    EXPECT_FALSE(CConfigRegistry::Instance().SearchByIp);
}

TEST_F(SearchSettingsTest, CancelAfterARefusedUserShowsWhatWasStored)
{
    Run({[&](QWidget* w) {
             // The broadcast change is stored before the user name is refused, so it survives the
             // cancel, while the refused user name does not.
             Click(dlg->GetCurrentCheck()); // off: stored before the user is refused
             Type(dlg->GetUserEdit(), "bad user");
             QTest::keyClick(w, Qt::Key_Return);
         },
         ModalScript::Press(Qt::Key_Return), CloseBox()});
    EXPECT_FALSE(CConfigRegistry::Instance().SearchBoadcast);
    EXPECT_FALSE(Checked(dlg->GetCurrentCheck()));
    // Closing after the refusal shows the stored user and password again, not the typed ones.
    EXPECT_EQ(Edit(dlg->GetUserEdit())->text(), "admin");
    EXPECT_EQ(Edit(dlg->GetPasswordEdit())->text(), "vivez");
    EXPECT_TRUE(host->ranges.empty());
}

TEST_F(SearchSettingsTest, Screenshots)
{
    if (!modaltest::ShotsWanted())
        GTEST_SKIP() << "ORV_SHOT_DIR not set";
    // Search by IP is on so the picture shows the range controls.
    CConfigRegistry::Instance().SearchByIp = true;
    modaltest::InSuiteLanguage([&](const QString& suffix) {
        std::shared_ptr<CUserSearchSettingEventImp> d = CUserSearchSettingEventImp::Create(host);
        d->GetDialog()->ShowWindow(1);
        QTest::qWait(100);
        modaltest::Shot(dynamic_cast<QWidget*>(d->GetDialog()), "search_settings" + suffix);
        d->GetDialog()->ShowWindow(0);
    });
}

} // namespace
