// The shell's dialogs driven as a user would: About, the notice with its "Never notify"
// flags, the operation result and the program settings.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

#include <tinyxml2.h>

#include "FrameTestKit.h"
#include "SFConfigRegistry.h"
#include "SFControl.h"
#include "SFWindow.h"
#include "common/LangText.h"
#include "shell/ShellDialogs.h"

namespace {

// Created by the first SetUpTestSuite that finds it null and then kept, so any later suite in the
// same program reuses the same application object.
ShellTestApp* g_app = nullptr;

// A host with no main window that ignores module stops, so each dialog is built and shown with no
// parent window.
class NoHost : public IPageHost {
public:
    CSFDialog* GetMainWnd() const override { return nullptr; }
    void OnModuleStopped(int) override {}
};

QString AppDir()
{
    // Every file the suite reads or writes is resolved against this directory.
    return QCoreApplication::applicationDirPath();
}

// The program's language files with "ProductVer" taken out of the English one.
void WriteLanguageFiles()
{
    // The sources are read from the Lang directory one level above the binary. In Lang_0.xml each
    // opening tag beginning with the ProductVer item name is cut up to its first '>', so the About
    // dialog has no text for that key. A failed ASSERT here only leaves this function, and the
    // files after it are not written.
    QDir(AppDir()).mkpath("Lang");
    for (const char* name : {"Lang_0.xml", "Lang_1.xml"}) {
        QFile in(AppDir() + "/../Lang/" + name);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << name;
        QString text = QString::fromUtf8(in.readAll());
        if (QString(name) == "Lang_0.xml")
            text.remove(QRegularExpression("<Item name=\"ProductVer\"[^>]*>"));
        QFile out(AppDir() + "/Lang/" + name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
    }
}

// Screenshots for a look by eye, when asked for.
void Shot(QWidget* w, const QString& name)
{
    // Nothing is saved unless ORV_SHOT_DIR is set and non-empty; the image goes to that directory
    // as name.png.
    const QByteArray dir = qgetenv("ORV_SHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

QWidget* W(CSFDialog* d)
{
    // A dialog that is not also a QWidget gives null here, which the tests catch with ASSERT_NE.
    return dynamic_cast<QWidget*>(d);
}

QString TextAt(QWidget* dialog, int x, int y)
{
    auto* s = dynamic_cast<CSFStatic*>(dialog->childAt(x, y));
    if (!s)
        return "<none>";
    wchar_t buf[512] = {};
    s->GetStaticText(buf, 511);
    return QString::fromWCharArray(buf);
}

QString Labels(QWidget* w)
{
    // Joins every QLabel text, each followed by '|', in findChildren order; callers only use it
    // with contains().
    QString out;
    for (QLabel* l : w->findChildren<QLabel*>())
        out += l->text() + "|";
    return out;
}

// The value a flag of the settings file holds, -1 when missing.
int FileFlag(const char* key)
{
    // Returns the "value" attribute of the first element named key found directly under any child
    // of the root. An integer is returned as it stands, for example value="25" gives 25. A
    // non-integer falls back to its boolean reading, so value="true" gives 1. A missing file or a
    // missing key gives -1.
    tinyxml2::XMLDocument doc;
    const QByteArray path = (AppDir() + "/Config/config.xml").toLocal8Bit();
    if (doc.LoadFile(path.constData()) != tinyxml2::XML_SUCCESS)
        return -1;
    for (auto* s = doc.RootElement()->FirstChildElement(); s; s = s->NextSiblingElement())
        if (auto* e = s->FirstChildElement(key))
            return e->IntAttribute("value", e->BoolAttribute("value") ? 1 : 0);
    return -1;
}

class ShellDialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!g_app)
            g_app = new ShellTestApp;
        // Checked before any file is written, so a run from the program's own directory stops here
        // without touching its language or config files.
        ASSERT_TRUE(AppDir().endsWith("/shell_suite")) << "the suite must not write the program's own files";
        WriteLanguageFiles();
        PrepareShell();
        QDir(AppDir()).mkpath("Config");
        // Removing the stored config makes the suite start without a file left from an earlier
        // run.
        QFile::remove(AppDir() + "/Config/config.xml");
        CConfigRegistry::Instance().RegisterItems();
    }
    // Some tests switch the language, so each test starts again from index 0.
    void SetUp() override { g_nLangIndex = 0; }

    std::shared_ptr<IPageHost> host = std::make_shared<NoHost>();
};

TEST_F(ShellDialogsTest, AboutShowsBannerAndLinesAndClosesByKey)
{
    auto about = CAboutDlgEventImp::Create(host);
    QWidget* dlg = W(about->GetDialog());
    ASSERT_NE(dlg, nullptr);
    // The same dialog is shown twice, closed once by Return and once by Escape, and both runs must
    // return 2.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        QString version, rights;
        bool bannerThere = false, webHidden = false;
        OnNextModal([&](QWidget* m) {
            // At these positions the test expects the version line at y 115, the rights line at y
            // 145 and a banner at (100, 50), with no control at (100, 175).
            version = TextAt(m, 30, 115);
            rights = TextAt(m, 30, 145);
            bannerThere = m->childAt(100, 50) != nullptr;
            webHidden = !m->childAt(100, 175);
            Shot(m, "about");
            QTest::keyClick(m, key);
        });
        EXPECT_EQ(about->GetDialog()->DoModalDlg(), 2);
        EXPECT_EQ(dlg->size(), QSize(358, 250));
        // The key stands where the language file lacks it.
        EXPECT_EQ(version, "ProductVer");
        EXPECT_EQ(rights, QString::fromWCharArray(GetLangText(L"CopyrightString")));
        EXPECT_NE(rights, "CopyrightString");
        EXPECT_TRUE(bannerThere);
        EXPECT_TRUE(webHidden);
    }
}

TEST_F(ShellDialogsTest, NoticeAnswersAndNeverNotifyFlags)
{
    auto notice = CNoticeDlgEventImp::Create(host);
    CConfigRegistry& reg = CConfigRegistry::Instance();
    // Indexed by kind 0 to 2: each registry flag with the XML key it is saved under.
    bool* flags[] = {&reg.NoticePassword, &reg.NoticeCloud, &reg.NoticeXMLReset};
    const char* keys[] = {"NoticePassword", "NoticeCloud", "NoticeXMLReset"};
    enum Answer { AGREE, DISAGREE, CLOSE_BOX };
    for (int kind = 0; kind < 3; ++kind) {
        for (Answer answer : {AGREE, DISAGREE, CLOSE_BOX}) {
            for (bool never : {false, true}) {
                // Three kinds × three answers × two ticks gives 18 runs; skipping kind 2's
                // Disagree leaves 16.
                if (kind == 2 && answer == DISAGREE)
                    continue; // kind 2 has no Disagree
                const QString what = QString("kind %1 answer %2 never %3").arg(kind).arg(answer).arg(never);
                *flags[kind] = true;
                reg.Save();
                QStringList buttons;
                OnNextModal([&](QWidget* m) {
                    // "Never notify" starts unticked on every showing.
                    auto* box = m->findChild<QRadioButton*>();
                    ASSERT_NE(box, nullptr);
                    EXPECT_FALSE(box->isChecked()) << what.toStdString();
                    // Only visible buttons in the bottom row (y above 200) are recorded, as
                    // text@x.
                    for (QPushButton* b : ButtonsOf(m))
                        if (b->isVisibleTo(m) && b->y() > 200)
                            buttons << QString("%1@%2").arg(b->text()).arg(b->x());
                    if (never)
                        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
                    if (kind == 0 && !never && answer == AGREE)
                        Shot(m, "notice_kind0");
                    if (kind == 2 && !never && answer == AGREE)
                        Shot(m, "notice_kind2");
                    // Agree is clicked at x 150, or at x 340 for kind 2, whose single button is OK
                    // at x 300. Disagree is clicked at x 280, and the close box at (387, 14).
                    QPoint at = answer == AGREE ? QPoint(kind == 2 ? 340 : 150, 217)
                                : answer == DISAGREE ? QPoint(280, 217) : QPoint(387, 14);
                    QTest::mouseClick(m->childAt(at), Qt::LeftButton);
                });
                const int result = RunNotice(notice.get(), L"Read this first.", kind);
                const bool agreed = answer == AGREE;
                EXPECT_EQ(result, agreed ? 1 : 0) << what.toStdString();
                // Only Agree with "Never notify" ticked clears the flag. For example, kind 1 with
                // Disagree and the box ticked keeps the flag true and the file value at 1.
                const bool cleared = agreed && never;
                EXPECT_EQ(*flags[kind], !cleared) << what.toStdString();
                EXPECT_EQ(FileFlag(keys[kind]), cleared ? 0 : 1) << what.toStdString();
                const QStringList expected = kind == 2 ? QStringList{"OK@300"}
                                                       : QStringList{"Agree@110", "Disagree@240"};
                EXPECT_EQ(buttons, expected) << what.toStdString();
                if (cleared) {
                    // No modal handler is set for this call, yet it must return 1.
                    EXPECT_EQ(RunNotice(notice.get(), L"Again.", kind), 1) << "no dialog once cleared";
                }
            }
        }
    }
    // Kind 3 is outside the three flags and must also return 1 without a dialog.
    EXPECT_EQ(RunNotice(notice.get(), L"x", 3), 1);
    // All three flags are restored and saved, so later tests see the notices again.
    for (bool* f : flags)
        *f = true;
    reg.Save();
}

TEST_F(ShellDialogsTest, ResultTextsFromCodes)
{
    auto res = CDetialsResDlgEventImp::Create(host);
    QWidget* dlg = W(res->GetDialog());
    struct Case {
        int operation;
        std::vector<int> codes;
        QString op;
        QString result;
    };
    // Each code adds its own CRLF-ended line, and a repeated code is shown once, as in {1, 1}.
    // With {26, 1} only the failure line appears. No codes give an empty result, and operation 30
    // has no name.
    const Case cases[] = {
        {0, {1}, "Sync PC", "Success\r\n"},
        {0, {1, 1}, "Sync PC", "Success\r\n"},
        {15, {26, 1}, "Import Certificate", "CA Import Failed\r\n"},
        {21, {2, 26}, "Import Certificate", "Login Error\r\nCA Import Failed\r\n"},
        {3, {0}, "Manual Reboot", "Fail\r\n"},
        {3, {3}, "Manual Reboot", "Fail\r\n"},
        {3, {48}, "Manual Reboot", "Fail\r\n"},
        {8, {51}, "Modify Password", "Account doesn't exist.\r\n"},
        {24, {60}, "Server Info", "Fail\r\n"},
        {24, {}, "Server Info", ""},
        {30, {1}, "", "Success\r\n"},
    };
    for (const Case& c : cases) {
        // The texts are filled without showing the dialog and are read from the statics at x 260:
        // host at y 90, operation at y 130, result at y 170.
        res->ShowResults("10.1.2.3", c.operation, c.codes);
        EXPECT_EQ(TextAt(dlg, 260, 90), "10.1.2.3");
        EXPECT_EQ(TextAt(dlg, 260, 130), c.op) << c.operation;
        EXPECT_EQ(TextAt(dlg, 260, 170), c.result) << c.operation;
    }
    // A UTF-8 host name must come back unchanged.
    res->SetResultText("f\xc3\xbcnf.local", L"Op", L"Done");
    EXPECT_EQ(TextAt(dlg, 260, 90), QString::fromUtf8("f\xc3\xbcnf.local"));
    // Shown modally, closed by Enter.
    res->ShowResults("10.1.2.3", 21, {2, 26});
    QString seen;
    OnNextModal([&](QWidget* m) {
        seen = Labels(m);
        Shot(m, "result");
        QTest::keyClick(m, Qt::Key_Return);
    });
    res->GetDialog()->DoModalDlg();
    EXPECT_TRUE(seen.contains("Login Error")) << seen.toStdString();
    EXPECT_EQ(dlg->size(), QSize(550, 250));
}

TEST_F(ShellDialogsTest, SettingsSavesInRangeRefusesOthersAndCancelRestores)
{
    CConfigRegistry& reg = CConfigRegistry::Instance();
    // These values are set before the dialog is created, and the first showing must display them.
    reg.nUpdateTimeout_Minute = 20;
    reg.nUpdateWaittime_Sec = 30;
    auto setting = CUserConfigSettingEventImp::Create(host);
    QWidget* dlg = W(setting->GetDialog());
    struct Case {
        const char* minutes;
        const char* seconds;
        const char* message; // null: saved
    };
    // For minutes, 5 and 30 are saved while 4 and 31 are refused. For seconds, 5 and 30 are saved
    // while 31 is refused. An empty field has its own message.
    const Case cases[] = {
        {"5", "30", nullptr},
        {"4", "10", "Parameter out of rang."},
        {"10", "31", "Parameter out of rang."},
        {"", "31", "Parameter can't be empty."},
        {"40", "", "Parameter can't be empty."},
        {"30", "5", nullptr},
        {"31", "5", "Parameter out of rang."},
    };
    reg.Save();
    // Tracks what the registry and the file should hold, and changes only after a saved case.
    int storedMin = 20, storedSec = 30;
    for (const Case& c : cases) {
        const std::string what = std::string(c.minutes) + "/" + c.seconds;
        QString message;
        OnNextModal([&](QWidget* m) {
            auto edits = m->findChildren<QLineEdit*>();
            ASSERT_EQ(edits.size(), 2);
            // Sorted by height, so the upper field, which holds minutes, comes first.
            std::sort(edits.begin(), edits.end(), [](QLineEdit* a, QLineEdit* b) { return a->y() < b->y(); });
            // Each showing starts from the stored values.
            EXPECT_EQ(edits[0]->text(), QString::number(storedMin)) << what;
            EXPECT_EQ(edits[1]->text(), QString::number(storedSec)) << what;
            edits[0]->clear();
            edits[1]->clear();
            QTest::keyClicks(edits[0], c.minutes);
            QTest::keyClicks(edits[1], c.seconds);
            // When the values are refused, the message box is dismissed with Return. The next
            // handler then clicks the close box at (487, 14), and the run must return 2.
            if (c.message) {
                // The refusal comes up over the dialog, which stays open; its close box
                // then drops the typed values.
                OnNextModal(
                    [&, m](QWidget* box) {
                        message = Labels(box);
                        QTest::keyClick(box, Qt::Key_Return);
                        OnNextModal(
                            [&](QWidget* again) { QTest::mouseClick(again->childAt(487, 14), Qt::LeftButton); });
                    },
                    m);
            }
            // This click at (456, 167) submits the typed values.
            QTest::mouseClick(m->childAt(456, 167), Qt::LeftButton);
        });
        const int result = setting->GetDialog()->DoModalDlg();
        if (c.message) {
            EXPECT_TRUE(message.contains(c.message)) << what << " " << message.toStdString();
            EXPECT_EQ(result, 2) << what;
        } else {
            EXPECT_EQ(result, 1) << what;
            storedMin = atoi(c.minutes);
            storedSec = atoi(c.seconds);
        }
        // Whatever the outcome, memory and file must still match the last saved values, so a
        // refused entry changes neither.
        EXPECT_EQ(reg.nUpdateTimeout_Minute, storedMin) << what;
        EXPECT_EQ(reg.nUpdateWaittime_Sec, storedSec) << what;
        EXPECT_EQ(FileFlag("nUpdateTimeout_Minute"), storedMin) << what;
        EXPECT_EQ(FileFlag("nUpdateWaittime_Sec"), storedSec) << what;
    }
    EXPECT_EQ(dlg->size(), QSize(500, 200));
}

TEST_F(ShellDialogsTest, SettingsEnterSavesEscCancelsAndGermanSitsFurtherRight)
{
    CConfigRegistry& reg = CConfigRegistry::Instance();
    reg.nUpdateTimeout_Minute = 20;
    reg.nUpdateWaittime_Sec = 30;
    // German first: run alone, the suite then shows (and shoots) the German texts.
    for (int lang : {1, 0}) {
        g_nLangIndex = lang;
        auto setting = CUserConfigSettingEventImp::Create(host);
        int editX = -1, noteX = -1;
        OnNextModal([&](QWidget* m) {
            auto edits = m->findChildren<QLineEdit*>();
            ASSERT_EQ(edits.size(), 2);
            editX = edits[0]->x();
            // The note beside the minutes field is looked for 160 px to the right of it, plus 20
            // more in German. For example, the German field at 225 gives a probe at 405, and the
            // note must begin at 380. Nothing there gives -1.
            noteX = m->childAt(editX + 160 + 20 * lang, 62) ? m->childAt(editX + 160 + 20 * lang, 62)->x() : -1;
            Shot(m, QString("setting_%1").arg(lang));
            edits[0]->setFocus();
            // Typed after the current "20", so the field reads "209" when Escape cancels it.
            QTest::keyClicks(edits[0], "9"); // "209": dropped by Esc
            QTest::keyClick(m, Qt::Key_Escape);
        });
        EXPECT_EQ(setting->GetDialog()->DoModalDlg(), 2);
        EXPECT_EQ(editX, lang ? 225 : 205);
        EXPECT_EQ(noteX, lang ? 380 : 360);
        EXPECT_EQ(reg.nUpdateTimeout_Minute, 20);
        OnNextModal([&](QWidget* m) {
            auto edits = m->findChildren<QLineEdit*>();
            EXPECT_EQ(edits[0]->text(), "20") << "Esc dropped the typed digit";
            // Return must save 7 and return 1. The value is then set back to 20 for the next
            // language.
            edits[0]->setText("7");
            QTest::keyClick(m, Qt::Key_Return);
        });
        EXPECT_EQ(setting->GetDialog()->DoModalDlg(), 1);
        EXPECT_EQ(reg.nUpdateTimeout_Minute, 7);
        reg.nUpdateTimeout_Minute = 20;
    }
    // Leaves English in place for the tests that follow.
    g_nLangIndex = 0;
}

} // namespace
