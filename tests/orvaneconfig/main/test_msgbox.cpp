// The message box: layout by style and text, and how each way of closing it answers.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "SFFactory.h"
#include "ShellTestApp.h"
#include "common/LangText.h"
#include "common/MsgBox.h"

namespace {

// Shared by every test in the suite; it is created on the first SetUpTestSuite and never deleted,
// so later suites reuse the same application.
ShellTestApp* g_app = nullptr;

class MsgBoxTest : public ::testing::Test {
protected:
    // Runs once per suite before its tests; the null check keeps a second suite from building
    // another application.
    static void SetUpTestSuite()
    {
        if (!g_app)
            g_app = new ShellTestApp;
    }
};

// Geometry of a shown box as Measure reads it, in the dialog's coordinates.
struct Layout {
    QSize box;
    QRect text;
    std::vector<QRect> visibleButtons; // left to right
    // True when a visible button sits exactly at the close button's rectangle (295,2,24,24); that
    // button is never put in visibleButtons.
    bool closeVisible = false;
};

// The text is the last direct-child label whose top is at y 30 or below, so the title strip's
// labels are skipped; if several qualify, the last one findChildren returns wins.
Layout Measure(QWidget* dialog)
{
    Layout out;
    out.box = dialog->size();
    for (QLabel* label : dialog->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->geometry().top() >= 30) // below the title strip
            out.text = label->geometry();
    }
    // Buttons the style hides are skipped through isVisibleTo, which answers for the dialog even
    // while it is only being shown.
    for (QPushButton* b : ButtonsOf(dialog)) {
        if (!b->isVisibleTo(dialog))
            continue;
        // The close button is told apart only by its exact geometry, so a moved close button would
        // be counted among the visible buttons.
        if (b->geometry() == QRect(295, 2, 24, 24))
            out.closeVisible = true;
        else
            out.visibleButtons.push_back(b->geometry());
    }
    return out;
}

// Shows a box, measures it and closes it with Esc.
Layout ShowAndMeasure(const wchar_t* text, int style, int* result)
{
    Layout layout;
    // The callback is armed before ShowMessageBox enters its modal loop and is the only thing here
    // that closes the box; without it the call would not return.
    OnNextModal([&](QWidget* dialog) {
        layout = Measure(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    *result = ShowMessageBox(text, L"Attention", nullptr, style, 0);
    return layout;
}

TEST_F(MsgBoxTest, LayoutByStyleWithOneLineText)
{
    struct Case {
        int style;
        std::vector<QRect> buttons;
        bool close;
        int height;
    };
    // The widths show the centring: OK alone spans 124..196, and 124+196 = 320, the box width. OK
    // and Cancel span 78..150 and 170..242, leaving a 20 px gap, and 78+242 = 320. The wait style
    // has no buttons and is 20 px shorter (112 against 132).
    const Case cases[] = {
        // Buttons take their rectangle's right and bottom as inclusive.
        {MSGBOX_OK, {QRect(QPoint(124, 97), QPoint(196, 122))}, true, 132},
        {MSGBOX_OKCANCEL, {QRect(QPoint(78, 97), QPoint(150, 122)), QRect(QPoint(170, 97), QPoint(242, 122))}, true, 132},
        {MSGBOX_WAIT, {}, false, 112},
    };
    // A font in which both button texts fit the usual width (as the program's Tahoma does).
    const QFont before = QApplication::font();
    // The font is changed for every case and restored after the loop; EXPECT failures do not
    // return early, so the restore always runs.
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 7));
    for (const Case& c : cases) {
        int result = 0;
        const Layout l = ShowAndMeasure(L"Short text", c.style, &result);
        // Esc answers 2 in each style, the button-less wait box included.
        EXPECT_EQ(result, 2) << "Esc cancels, style " << c.style;
        EXPECT_EQ(l.box, QSize(320, c.height)) << "style " << c.style;
        EXPECT_EQ(l.text.top(), 37);
        // Text from 37 up to 87 exclusive: the 50 px minimum for one line.
        EXPECT_EQ(l.text.bottom() + 1, 87) << "a one-line text gets the minimum height";
        EXPECT_EQ(l.visibleButtons, c.buttons) << "style " << c.style;
        EXPECT_EQ(l.closeVisible, c.close) << "style " << c.style;
    }
    QApplication::setFont(before);
}

// A text wider than the usual button (German "Abbrechen" in Debian's default font) widens
// both buttons alike; they stay centred, apart, and hold their texts.
TEST_F(MsgBoxTest, ButtonsWidenForAWideText)
{
    const QFont before = QApplication::font();
    // At 14 points, "Cancel" measures wider than the 73 px standard button.
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 14));
    std::vector<int> textWidths;
    Layout l;
    OnNextModal([&](QWidget* dialog) {
        l = Measure(dialog);
        // Each width is taken with the button's own font metrics; buttons without text are left
        // out.
        for (QPushButton* b : ButtonsOf(dialog))
            if (b->isVisibleTo(dialog) && !b->text().isEmpty())
                textWidths.push_back(b->fontMetrics().horizontalAdvance(b->text()));
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    ShowMessageBox(L"Short text", L"Attention", nullptr, MSGBOX_OKCANCEL, 0);
    // The font is restored before the ASSERTs, so an early return cannot leave it at 14 points.
    QApplication::setFont(before);
    ASSERT_EQ(l.visibleButtons.size(), 2u);
    ASSERT_EQ(textWidths.size(), 2u);
    const QRect ok = l.visibleButtons[0], cancel = l.visibleButtons[1];
    EXPECT_EQ(ok.width(), cancel.width());
    EXPECT_GT(ok.width(), 73) << "wider than the usual button";
    for (int w : textWidths)
        EXPECT_LE(w, ok.width() - 4) << "the text fits inside the button's text area";
    EXPECT_FALSE(ok.intersects(cancel));
    // Equal margins in a 320 px box give left plus right equal to 320, as 78+242 does in the
    // one-line case; 2 px covers rounding.
    EXPECT_NEAR(ok.left() + cancel.right(), 320, 2) << "the pair stays centred";
}

TEST_F(MsgBoxTest, LongTextGrowsDownwardsOnly)
{
    std::wstring text;
    // Twelve copies of the sentence, far more than one 50 px line holds.
    for (int i = 0; i < 12; ++i)
        text += L"This sentence is long enough to wrap the text over several lines. ";
    int result = 0;
    const Layout l = ShowAndMeasure(text.c_str(), MSGBOX_OK, &result);
    EXPECT_EQ(l.box.width(), 320);
    EXPECT_GT(l.box.height(), 132);
    EXPECT_GT(l.text.height(), 50);
    ASSERT_EQ(l.visibleButtons.size(), 1u);
    // Buttons sit 10 px below the text's inclusive bottom.
    EXPECT_EQ(l.visibleButtons[0].top(), l.text.bottom() + 1 + 10) << "OK stays below the text";
    // The box ends 10 px below the button's inclusive bottom, as 122+10 = 132 does in the one-line
    // case.
    EXPECT_EQ(l.box.height(), l.visibleButtons[0].bottom() + 10);
}

TEST_F(MsgBoxTest, ResultsByKeyAndButton)
{
    enum Action { Enter, Escape, CloseBox, ClickOK, ClickCancel };
    struct Case {
        int style;
        Action action;
        int result;
    };
    // Enter gives 1 in every style, even the button-less wait box; Esc, the close box and Cancel
    // give 2.
    const Case cases[] = {
        {MSGBOX_OK, Enter, 1},          {MSGBOX_OK, Escape, 2},          {MSGBOX_OK, CloseBox, 2},
        {MSGBOX_OK, ClickOK, 1},        {MSGBOX_OKCANCEL, ClickCancel, 2}, {MSGBOX_OKCANCEL, ClickOK, 1},
        {MSGBOX_OKCANCEL, Enter, 1},    {MSGBOX_WAIT, Enter, 1},         {MSGBOX_WAIT, Escape, 2},
    };
    for (const Case& c : cases) {
        OnNextModal([&](QWidget* dialog) {
            std::vector<QPushButton*> visible;
            QPushButton* close = nullptr;
            for (QPushButton* b : ButtonsOf(dialog)) {
                // The close button is found by its top-left alone, whatever its visibility.
                if (b->geometry().topLeft() == QPoint(295, 2))
                    close = b;
                else if (b->isVisibleTo(dialog))
                    visible.push_back(b);
            }
            switch (c.action) {
            case Enter:
                QTest::keyClick(dialog, Qt::Key_Return);
                break;
            case Escape:
                QTest::keyClick(dialog, Qt::Key_Escape);
                break;
            case CloseBox:
                QTest::mouseClick(close, Qt::LeftButton);
                break;
            case ClickOK:
                // OK is taken as the first visible button in ButtonsOf's order and Cancel as the
                // last; under MSGBOX_OK both are the same button.
                QTest::mouseClick(visible.front(), Qt::LeftButton);
                break;
            case ClickCancel:
                QTest::mouseClick(visible.back(), Qt::LeftButton);
                break;
            }
        });
        // A fresh callback is armed in each iteration before the modal call blocks.
        EXPECT_EQ(ShowMessageBox(L"Question?", L"Confirm", nullptr, c.style, 0), c.result)
            << "style " << c.style << " action " << c.action;
    }
}

TEST_F(MsgBoxTest, NullTextsGiveEmptyBox)
{
    OnNextModal([](QWidget* dialog) {
        EXPECT_TRUE(dialog->windowTitle().isEmpty());
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    // Null text and caption still show a box, with an empty title; Enter answers 1.
    EXPECT_EQ(ShowMessageBox(nullptr, nullptr, nullptr, MSGBOX_OK, 0), 1);
}

// The reusable "please wait" box: built once, its text changed between runs, ended by
// its owner hiding it.
TEST_F(MsgBoxTest, WaitBoxKeepsItsSizeAndEndsWhenHidden)
{
    QWidget owner;
    // The box is built by hand in this order: skin, dialog, Create, then centring. A one-line wait
    // box measures 320x112, as in the layout test.
    CMsgDlgEventImp box(L"Get remote information...", L"Attention", MSGBOX_WAIT, 0);
    DialogStyle skin;
    CMsgDlgEventImp::InitDialogStyle(&skin);
    CSFDialog* dialog = CreateSFDialog(&box, &owner, 0);
    box.SetDialog(dialog);
    dialog->SetSkin(&skin);
    dialog->SetDrawBackGround(1);
    dialog->Create(L"", &owner);
    dialog->CenterWindow(nullptr);
    QWidget* w = static_cast<QWidget*>(box.GetUIWnd());
    const QSize before = w->size();
    EXPECT_EQ(before, QSize(320, 112));

    // Two runs on the same dialog show that it can be reused after hiding.
    for (int run = 0; run < 2; ++run) {
        std::wstring text = L"Exporting,please wait...";
        for (int i = 0; i < 8; ++i)
            text += L" and a good deal more text that would need more lines";
        box.SetMsgText(text.c_str());
        OnNextModal([&](QWidget* modal) {
            EXPECT_EQ(modal, w);
            EXPECT_EQ(modal->size(), before) << "a longer text does not lay the box out again";
            // Hiding the dialog from inside its modal loop is what ends DoModalDlg here.
            dialog->ShowWindow(0); // the owner's result handler ends the wait
        });
        dialog->DoModalDlg();
        EXPECT_FALSE(w->isVisible());
    }
    // The dialog is destroyed before box, skin and owner leave scope.
    DestroySFDialog(dialog);
}

// The "Attention" box: the key (or the composed text as it stands) under the translated
// caption, the asked buttons, and the box's own answer passed back.
TEST_F(MsgBoxTest, AttentionBoxTranslatesKeyAndCaption)
{
    // The index is saved and restored around the cases; with index 1 the expected texts are the
    // German ones.
    const int lang = g_nLangIndex;
    g_nLangIndex = 1;
    struct Case {
        bool composed;
        int style;
        Qt::Key key;
        const wchar_t* shown;
        int buttons;
        int result;
    };
    // A key is looked up and shown translated; a composed text is shown as passed.
    const Case cases[] = {
        {false, MSGBOX_OK, Qt::Key_Return, L"Bitte w\u00e4hlen Sie ein Ger\u00e4t aus.", 1, 1},
        {false, MSGBOX_OKCANCEL, Qt::Key_Escape, L"Bitte w\u00e4hlen Sie ein Ger\u00e4t aus.", 2, 2},
        {true, MSGBOX_OKCANCEL, Qt::Key_Return, L"Please select one device.", 2, 1},
    };
    for (const Case& c : cases) {
        QString title, text;
        int buttons = 0;
        OnNextModal([&](QWidget* dialog) {
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                // Title labels are searched among all descendants and found by a top above 27. The
                // text must be a direct child at 30 or below.
                if (label->geometry().top() < 27)
                    title = label->text(); // the title strip
                else if (label->parentWidget() == dialog && label->geometry().top() >= 30)
                    text = label->text();
            }
            for (QPushButton* b : ButtonsOf(dialog))
                if (b->isVisibleTo(dialog) && b->geometry().topLeft() != QPoint(295, 2))
                    ++buttons;
            QTest::keyClick(dialog, c.key);
        });
        const int result = c.composed ? ShowAttentionText(L"Please select one device.", nullptr, c.style)
                                      : ShowAttention(L"Please select one device.", nullptr, c.style);
        EXPECT_EQ(result, c.result) << "style " << c.style;
        EXPECT_EQ(title, QString("Achtung"));
        EXPECT_EQ(text, QString::fromWCharArray(c.shown)) << "a composed text is not looked up again";
        EXPECT_EQ(buttons, c.buttons) << "style " << c.style;
    }
    g_nLangIndex = lang;
}

} // namespace
