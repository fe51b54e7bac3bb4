// The edit control's events and validators, and the file and folder choosers
// answered the way a user would answer them.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "../sfui_lists/TerminalLines.h"
#include "SFCtlTestKit.h"
#include "SFFactory.h"
#include "controls/SFFileDialog.h"
#include "controls/SFQTEditCtrl.h"

namespace {

// Records each event as "id:text" in the order it arrives, so a test can compare the whole
// sequence at once; 77 is the id given to Create in the fixture.
struct EditSink : ISFEditCtrlEvent {
    void EDIT_OnTextChange(unsigned id, wchar_t* text) override
    {
        changes.push_back(std::to_wstring(id) + L":" + text);
    }
    void EDIT_OnEnterPressed(unsigned id, wchar_t* text) override
    {
        enters.push_back(std::to_wstring(id) + L":" + text);
    }
    std::vector<std::wstring> changes;
    std::vector<std::wstring> enters;
};

// Puts edit 77 at RECT 10,10,110,30 inside an active parent window, with a plain line edit below
// it that gives focus somewhere else to go.
class EditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SFCtlApp();
        parent = std::make_unique<SFCtlParent>(&log);
        // The cast lets the tests also use the Qt widget calls, such as text, hasFocus and
        // selectAll, on the control the factory returns.
        edit = static_cast<CSFQTEditCtrl*>(CreateSFEditCtrl(&sink));
        edit->Create(SF_WS_VISIBLE, RECT{10, 10, 110, 30}, parent.get(), 77, false);
        // Parented to the parent widget, so Qt deletes it together with the parent.
        other = new QLineEdit(parent.get());
        other->setGeometry(10, 50, 100, 20);
        other->show();
        parent->activateWindow();
        // The key clicks and focus checks below rely on the window being active, so the setup
        // stops here if it never becomes active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(parent.get()));
        edit->SetEditFocus();
        // Focus may only arrive after events are processed, so the setup waits for it instead of
        // checking once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
    }
    SFCtlLog log;
    EditSink sink;
    std::unique_ptr<SFCtlParent> parent;
    CSFQTEditCtrl* edit = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(EditTest, EnterRaisesOneEnterPressedAndLeavesTheField)
{
    QTest::keyClicks(edit, "abc");
    QTest::keyClick(edit, Qt::Key_Return);
    SFCtlPump(20);
    EXPECT_EQ(sink.enters, (std::vector<std::wstring>{L"77:abc"}));
    // Besides reporting, Enter moves focus out of the field.
    EXPECT_FALSE(edit->hasFocus());
    // Moving on elsewhere raises nothing more.
    other->setFocus(Qt::MouseFocusReason);
    SFCtlPump(20);
    // The focus loss that follows Enter is not counted as a second end of editing.
    EXPECT_EQ(sink.enters.size(), 1u);
    // Coming back, editing and leaving by mouse is an end of editing of its own.
    edit->SetEditFocus();
    QTest::keyClicks(edit, "d");
    other->setFocus(Qt::MouseFocusReason);
    SFCtlPump(20);
    // The text is now "abc" plus "d", and the mouse focus change reports it as "77:abcd".
    EXPECT_EQ(sink.enters, (std::vector<std::wstring>{L"77:abc", L"77:abcd"}));
}

TEST_F(EditTest, LeavingByTabReportsTheEndOfEditing)
{
    QTest::keyClicks(edit, "x1");
    QTest::keyClick(edit, Qt::Key_Tab);
    SFCtlPump(20);
    EXPECT_EQ(sink.enters, (std::vector<std::wstring>{L"77:x1"}));
}

TEST_F(EditTest, SetWindowTextIsSilentButTypingAndClearingReport)
{
    // Only user edits count as changes: text set in code raises no change event.
    edit->SetWindowTextW(L"preset");
    EXPECT_TRUE(sink.changes.empty());
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Backspace);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Trace: End and Backspace turn "preset" into "prese"; select all and Delete leave "", which
    // is reported as "77:" with nothing after the colon.
    EXPECT_EQ(sink.changes, (std::vector<std::wstring>{L"77:prese", L"77:"}));
}

TEST_F(EditTest, NumericFieldRefusesLettersAndEmptyTextEndsNothing)
{
    // With the numeric restriction on and the field empty, neither Enter nor leaving the field
    // reports anything.
    edit->SetNumType(1);
    QTest::keyClick(edit, Qt::Key_Return);
    other->setFocus();
    SFCtlPump(20);
    EXPECT_TRUE(sink.enters.empty());
    edit->SetEditFocus();
    QTest::keyClicks(edit, "4a2");
    // The letter is refused as it is typed, so "4a2" keeps only "42".
    EXPECT_EQ(edit->text(), QStringLiteral("42"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(sink.enters, (std::vector<std::wstring>{L"77:42"}));
    // Switching the restriction off accepts anything again.
    edit->SetNumType(0);
    edit->SetEditFocus();
    QTest::keyClicks(edit, "z");
    EXPECT_EQ(edit->text(), QStringLiteral("42z"));
}

// Cases run in order on one field; each clears the text, installs its check, types, and then
// compares the kept text and whether the result is acceptable.
TEST_F(EditTest, ValidatorsRefuseKeystrokes)
{
    struct Case {
        const char* name;
        std::function<void()> install;
        const char* typed;
        const char* kept;
        // The value hasAcceptableInput should report: text that may still be edited into a valid
        // value is kept but is not acceptable.
        bool acceptable;
    } cases[] = {
        {"ascii", [&] { edit->SetASCIIType(1); }, "a-b_c9", "abc9", true},
        {"default pattern", [&] { edit->SetRegExp(); }, "Ab 1!", "Ab1", true},
        {"caller pattern", [&] { edit->SetRegExp("[a-f]{0,3}"); }, "abcdef", "abc", true},
        // Out of range with as many digits as the maximum may still be edited into range.
        {"int range", [&] { edit->SetIntValidator(0, 255); }, "2x56", "256", false},
        {"int range in", [&] { edit->SetIntValidator(0, 255); }, "2x55", "255", true},
        {"decimal", [&] { edit->SetDoubleValidator(0.0, 99.0); }, "12.345", "12.34", true},
        {"decimal notation", [&] { edit->SetDoubleValidator(0.0, 99.0); }, "1e5", "15", true},
        {"email", [&] { edit->SetEmailType(); }, "a b@c", "ab@c", false},
        {"length", [&] { edit->SetNumType(0); edit->SetMaxLength(3); }, "abcdef", "abc", true},
    };
    for (const Case& c : cases) {
        // Clearing first means the text left by the previous case cannot affect the keystrokes of
        // this one.
        edit->SetWindowTextW(L"");
        c.install();
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(edit->text(), QLatin1String(c.kept)) << c.name;
        // Traces: "2x56" keeps "256", which is outside 0..255 and so not acceptable; "12.345"
        // stops at two decimals as "12.34"; "1e5" loses the "e" and becomes "15"; "a b@c" loses
        // the space and gives "ab@c", which still fails the email check.
        EXPECT_EQ(edit->hasAcceptableInput(), c.acceptable) << c.name;
    }
}

// CheckEmailMatch tests the current text: it needs something before the "@" and a dot after it
// with at least one character following.
TEST_F(EditTest, EmailCheckNeedsADotAfterTheAt)
{
    struct Case {
        const wchar_t* text;
        bool match;
    } cases[] = {{L"a@b", false}, {L"a@b.", false}, {L"a@b.c", true}, {L"first.last@mail.example.org", true},
                 {L"@b.c", false}, {L"a b@c.d", false}};
    for (const Case& c : cases) {
        edit->SetWindowTextW(c.text);
        // The wide text is converted to UTF-8 so gtest can print which case failed.
        EXPECT_EQ(edit->CheckEmailMatch(), c.match) << std::string(QString::fromWCharArray(c.text).toUtf8());
    }
}

// Create with 10,10,110,30 gives 100x20, from right minus left and bottom minus top. MoveWindow
// with the same rectangle gives 101x21. GetEditCtrolPos still reports the original four corners.
TEST_F(EditTest, GeometryRulesOfCreateMoveAndPosition)
{
    EXPECT_EQ(edit->size(), QSize(100, 20));
    RECT r{10, 10, 110, 30};
    edit->MoveWindow(&r);
    EXPECT_EQ(edit->size(), QSize(101, 21));
    RECT out{};
    edit->GetEditCtrolPos(out);
    EXPECT_EQ(out.left, 10);
    EXPECT_EQ(out.top, 10);
    EXPECT_EQ(out.right, 110);
    EXPECT_EQ(out.bottom, 30);
}

// ---------------------------------------------------------------------------
// Choosers

class ChooserTest : public ::testing::Test {
protected:
    // Gives each test a fresh temporary folder holding a one-byte existing.dat and an empty folder
    // named sub.
    void SetUp() override
    {
        SFCtlApp();
        ASSERT_TRUE(dir.isValid());
        QFile f(dir.path() + QStringLiteral("/existing.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        QDir(dir.path()).mkdir(QStringLiteral("sub"));
    }

    // When the chooser is up, answer lets the test act on it like a user would.
    // The retry lives in the fixture: a lambda holding itself would never be freed.
    void WhenShown(std::function<void(QFileDialog*)> answer)
    {
        // Checks every 10 ms for a modal QFileDialog and calls answer once it finds one; the
        // chooser's own event loop runs the timer while the chooser is open.
        attempt = [this, answer] {
            if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                answer(d);
                return;
            }
            // Not found yet, so the check is scheduled again through the member; answer is held by
            // value inside the lambda.
            QTimer::singleShot(10, attempt);
        };
        QTimer::singleShot(10, attempt);
    }
    std::function<void()> attempt;

    static void Type(QFileDialog* d, const QString& name)
    {
        // Finds the file name field by its Qt object name; if it is missing, the assert returns
        // from Type without typing anything.
        auto* line = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(line, nullptr);
        line->setText(name);
        // Return accepts the typed name the way a user pressing Enter would.
        QTest::keyClick(line, Qt::Key_Return);
    }

    QString Path(const char* name) const { return dir.path() + QLatin1Char('/') + QLatin1String(name); }

    QTemporaryDir dir;
};

TEST_F(ChooserTest, SaveChooserAddsTheFilterExtensionAndRemembersTheNewPath)
{
    // Start the save chooser in our folder through the open chooser's initial folder.
    WhenShown([](QFileDialog* d) { d->reject(); });
    // The chooser is cancelled and returns 0, but the folder it was started with is still
    // remembered for the next chooser.
    wchar_t scratch[16] = {};
    std::wstring start = dir.path().toStdWString();
    EXPECT_EQ(SFShowOpenFileDialog(nullptr, scratch, 16, 1, nullptr, 0, nullptr, nullptr, 0, nullptr, start.c_str(),
                                   nullptr),
              0);
    EXPECT_EQ(SFRememberedFolder(), dir.path());

    QString startedIn;
    WhenShown([&](QFileDialog* d) {
        startedIn = d->directory().absolutePath();
        Type(d, QStringLiteral("x"));
    });
    wchar_t file[520];
    // Filling with '#' makes the check below depend on the chooser writing a terminated string.
    std::fill(std::begin(file), std::end(file), L'#');
    // In save mode with this filter, typing the bare name "x" gives back the full path with ".dat"
    // appended.
    ASSERT_EQ(SFShowFileDialog(nullptr, file, 520, 1, 0, L"SaveMode", nullptr, 0x800006, L"dat files (*.dat)", nullptr),
              1);
    EXPECT_EQ(startedIn, dir.path());
    EXPECT_EQ(QString::fromWCharArray(file), Path("x.dat"));
    // A new name is remembered whole and the next chooser starts there.
    EXPECT_EQ(SFRememberedFolder(), Path("x.dat"));

    WhenShown([&](QFileDialog* d) {
        startedIn = d->directory().absolutePath();
        d->reject();
    });
    // A cancelled chooser returns 0.
    EXPECT_EQ(SFShowFileDialog(nullptr, file, 520, 1, 0, nullptr, nullptr, 0, nullptr, nullptr), 0);
}

// Where a chooser starts and what it chose are trace lines, off the terminal.
TEST_F(ChooserTest, ChoosersPrintNothing)
{
    // The chooser calls between here and the check must leave no terminal lines, whether a file is
    // chosen or the chooser is cancelled.
    TerminalDebugLines terminal;
    WhenShown([&](QFileDialog* d) { Type(d, QStringLiteral("x")); });
    wchar_t file[520] = {};
    ASSERT_EQ(SFShowFileDialog(nullptr, file, 520, 1, 0, L"SaveMode", nullptr, 0x800006, L"*.dat", nullptr), 1);
    WhenShown([](QFileDialog* d) { d->reject(); });
    EXPECT_EQ(SFShowFileDialog(nullptr, file, 520, 1, 0, nullptr, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(terminal.lines(), QStringList());
}

TEST_F(ChooserTest, OpeningAnExistingFileRemembersItsFolderAndCutsToTheBuffer)
{
    std::wstring start = dir.path().toStdWString();
    // Cancelling this open chooser only serves to set the folder the next chooser starts in.
    wchar_t scratch[4] = {};
    WhenShown([](QFileDialog* d) { d->reject(); });
    SFShowOpenFileDialog(nullptr, scratch, 4, 1, nullptr, 0, nullptr, nullptr, 0, nullptr, start.c_str(), nullptr);

    WhenShown([&](QFileDialog* d) { Type(d, QStringLiteral("existing.dat")); });
    wchar_t small[8];
    std::fill(std::begin(small), std::end(small), L'#');
    // Only 6 of the 8 slots are offered, so the path is cut to its first five characters plus the
    // terminator; small[6] still holding '#' shows nothing was written past the given size.
    ASSERT_EQ(SFShowFileDialog(nullptr, small, 6, 1, 0, L"savemode", nullptr, 0, L"*.dat", nullptr), 1);
    EXPECT_EQ(std::wstring(small), dir.path().left(5).toStdWString());
    EXPECT_EQ(small[6], L'#');
    EXPECT_EQ(SFRememberedFolder(), dir.path());
}

TEST_F(ChooserTest, FolderChooserWritesIntoTheRecordAndNeedsOne)
{
    std::wstring start = dir.path().toStdWString();
    wchar_t scratch[4] = {};
    WhenShown([](QFileDialog* d) { d->reject(); });
    SFShowOpenFileDialog(nullptr, scratch, 4, 1, nullptr, 0, nullptr, nullptr, 0, nullptr, start.c_str(), nullptr);

    // Prefilling with '#' shows exactly which slots the folder chooser writes.
    std::vector<wchar_t> record(SF_FOLDER_RECORD_SIZE, L'#');
    WhenShown([&](QFileDialog* d) { Type(d, QStringLiteral("sub")); });
    // The chosen folder is written from SF_FOLDER_RECORD_OFFSET on; record[0] is left alone and
    // the last slot ends up as L'\0'.
    ASSERT_EQ(SFShowFileDialog(record.data(), nullptr, 0, 0, 0, nullptr, nullptr, 0x800206, nullptr, nullptr), 1);
    EXPECT_EQ(QString::fromWCharArray(record.data() + SF_FOLDER_RECORD_OFFSET), Path("sub"));
    EXPECT_EQ(record[0], L'#');
    EXPECT_EQ(record[SF_FOLDER_RECORD_SIZE - 1], L'\0');
    EXPECT_EQ(SFRememberedFolder(), Path("sub"));

    WhenShown([&](QFileDialog* d) { Type(d, dir.path()); });
    // Without a record the chooser returns 0, yet the chosen folder is still remembered.
    EXPECT_EQ(SFShowFileDialog(nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x800206, nullptr, nullptr), 0);
    EXPECT_EQ(SFRememberedFolder(), dir.path());
}

TEST_F(ChooserTest, OpenChooserWithEmptyInitialFolderForgetsTheFolderThenRemembersTheChoice)
{
    std::wstring start = dir.path().toStdWString();
    wchar_t scratch[4] = {};
    WhenShown([](QFileDialog* d) { d->reject(); });
    SFShowOpenFileDialog(nullptr, scratch, 4, 1, nullptr, 0, nullptr, nullptr, 0, nullptr, start.c_str(), nullptr);
    // This test depends on a folder already being remembered before the call below.
    ASSERT_EQ(SFRememberedFolder(), dir.path());

    const std::wstring existing = Path("existing.dat").toStdWString();
    QString rememberedWhileOpen = QStringLiteral("unset");
    WhenShown([&](QFileDialog* d) {
        // Read while the chooser is open: the empty initial folder L"" has already cleared what
        // was remembered.
        rememberedWhileOpen = SFRememberedFolder();
        Type(d, QString::fromStdWString(existing));
    });
    wchar_t result[5200] = {};
    // Typing a full path selects existing.dat; its path lands at the start of result, and its
    // folder becomes the remembered one.
    ASSERT_EQ(SFShowOpenFileDialog(result + 520, result, 5200, 1, L"", 0, nullptr, nullptr, 0x200, L"*.dat", L"",
                                   nullptr),
              1);
    EXPECT_TRUE(rememberedWhileOpen.isEmpty());
    EXPECT_EQ(QString::fromWCharArray(result), Path("existing.dat"));
    EXPECT_EQ(SFRememberedFolder(), dir.path());
}

} // namespace
