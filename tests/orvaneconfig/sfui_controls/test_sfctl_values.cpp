// Combo box, address, date-time, progress and slider, animated picture, menu and
// scroll area.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFont>
#include <QLabel>
#include <QMovie>
#include <QScrollBar>
#include <QTest>

#include "SFCtlTestKit.h"
#include "SFFactory.h"
#include "controls/SFQTComboBox.h"
#include "controls/SFQTDateTimeCtrl.h"
#include "controls/SFQTIPAddressCtrl.h"
#include "controls/SFQTMenu.h"
#include "controls/SFQTPictureEx.h"
#include "controls/SFQTProgressCtrl.h"
#include "controls/SFQTSliderCtrl.h"
#include "backend/SFQtProcess.h"

namespace {

using Entries = std::vector<std::string>;

// ValuesTest adds nothing to SFCtlTest; the tests below use the parent widget and the shared log
// that fixture supplies.
class ValuesTest : public SFCtlTest {};

// ---------------------------------------------------------------------------
// Combo box

struct ComboSink : ISFComboBoxEvent {
    // Both SelectChanged overloads write to the same log, so a test can check that the control
    // raises both and in which order. The three-argument form also keeps the control pointer it
    // was handed.
    explicit ComboSink(SFCtlLog* l) : log(l) {}
    void SelectChanged(int id, int index) override
    {
        log->Add("sel " + std::to_string(id) + " " + std::to_string(index));
    }
    void SelectChanged(int id, int index, void* control) override
    {
        log->Add("sel3 " + std::to_string(id) + " " + std::to_string(index));
        lastControl = control;
    }
    SFCtlLog* log;
    void* lastControl = nullptr;
};

// The control is created with id 31, which is the first number in every logged "sel" entry.
TEST_F(ValuesTest, ComboSettersRaiseNoEventsButTheUsersChoiceDoes)
{
    ComboSink sink(&log);
    CSFComboBox* combo = CreateSFComboBox(&sink);
    ASSERT_NE(combo, nullptr);
    combo->Create(SF_WS_VISIBLE, RECT{10, 10, 110, 32}, parent.get(), 31);
    EXPECT_EQ(combo->AddString(L"zero"), 0);
    EXPECT_EQ(combo->AddString(L"one"), 1);
    EXPECT_EQ(combo->AddString(L"two"), 2);
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_EQ(combo->SetCurSel(2), 2);
    // With three items the valid indexes are 0 to 2. SetCurSel(3) and SetCurSel(-1) both return -1
    // and leave the selection at 2, as the next check shows.
    EXPECT_EQ(combo->SetCurSel(3), -1);
    EXPECT_EQ(combo->SetCurSel(-1), -1);
    EXPECT_EQ(combo->GetCurSel(), 2);
    // unsigned(-1) is out of range and is refused with -1. Deleting index 2 returns 2, which is
    // also the number of items left.
    EXPECT_EQ(combo->DeleteString(static_cast<unsigned>(-1)), -1);
    EXPECT_EQ(combo->DeleteString(2), 2);
    // None of the setters above reached the sink: only user input raises SelectChanged.
    EXPECT_TRUE(log.entries.empty());

    auto* qt = static_cast<CSFQTComboBox*>(combo);
    // Resetting to 0 first means one Down key moves to index 1. That gives "sel 31 1" followed by
    // "sel3 31 1" in that order.
    combo->SetCurSel(0);
    QTest::keyClick(qt, Qt::Key_Down);
    EXPECT_EQ(log.entries, (Entries{"sel 31 1", "sel3 31 1"}));
    // The control passes itself as the third argument, so the pointer equals the Qt widget.
    EXPECT_EQ(sink.lastControl, static_cast<void*>(qt));

    log.Clear();
    // Both Clear and ResetContent empty the list. Afterwards GetCurSel reports -1, and neither
    // logs a selection change.
    combo->Clear();
    EXPECT_EQ(combo->GetCount(), 0);
    combo->AddString(L"a");
    combo->AddString(L"b");
    combo->ResetContent();
    EXPECT_EQ(combo->GetCount(), 0);
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(ValuesTest, ComboItemDataAndWheel)
{
    auto* combo = static_cast<CSFQTComboBox*>(CreateSFComboBox(nullptr));
    combo->Create(SF_WS_VISIBLE, RECT{0, 0, 100, 22}, parent.get(), 1);
    combo->AddString(L"a");
    combo->AddString(L"b");
    combo->SetItemData(1, 0xDEADBEEF);
    // Index 5 does not exist in a two-item combo, so this call stores nothing. GetItemData then
    // returns 0 for index 5, just as for index 0, which never had data.
    combo->SetItemData(5, 7);
    EXPECT_EQ(combo->GetItemData(0), 0u);
    EXPECT_EQ(combo->GetItemData(1), 0xDEADBEEFu);
    EXPECT_EQ(combo->GetItemData(5), 0u);
    // A negative delta of 120 is one notch down. The selection stays at 0, so the wheel does not
    // change the choice.
    SFCtlWheel(combo, -120);
    EXPECT_EQ(combo->GetCurSel(), 0);
}

TEST_F(ValuesTest, ComboFacePartByState)
{
    auto* combo = static_cast<CSFQTComboBox*>(CreateSFComboBox(nullptr));
    ImageComboBoxStyle skin;
    skin[0] = L"n.png";
    // Rectangles read as x, y, width, height: part 3, "0,66,88,22", has top 66 and bottom 66 + 22
    // = 88, as checked below.
    skin[1] = L"0,0,88,21";
    skin[3] = L"0,66,88,22";
    skin[4] = L"0,44,88,22";
    skin[5] = L"0,22,88,22";
    // SetSkin is called before Create and succeeds with 1.
    ASSERT_EQ(combo->SetSkin(&skin), 1);
    EXPECT_EQ(combo->Part(3).top, 66);
    EXPECT_EQ(combo->Part(3).bottom, 88);
    combo->Create(SF_WS_VISIBLE, RECT{0, 0, 88, 22}, parent.get(), 1);
    // Twelve items give the popup enough height that its placement near the screen bottom matters
    // for the part chosen.
    for (int i = 0; i < 12; ++i)
        combo->AddString(L"item");
    // Part 1 is the face at rest, and part 5 is the face while disabled.
    EXPECT_EQ(combo->CurrentPart(), 1);
    combo->EnableWindow(0);
    EXPECT_EQ(combo->CurrentPart(), 5);
    combo->EnableWindow(1);
    // Open with room below: part 3; open near the screen bottom: part 4.
    parent->move(0, 0);
    combo->showPopup();
    EXPECT_EQ(combo->CurrentPart(), 3);
    combo->hidePopup();
    EXPECT_EQ(combo->CurrentPart(), 1);
    // The desktop rectangle comes back in RECT form and is converted to a QRect so its bottom can
    // place the parent.
    QRect screen;
    {
        RECT r{};
        SFGetDesktopRect(&r);
        screen = SFWinRectToQRect(r);
    }
    // The combo sits 30 px above the parent's bottom edge, and the parent sits 10 px above the
    // screen's bottom, so the popup cannot open downward.
    combo->move(0, parent->height() - 30);
    parent->move(0, screen.bottom() - parent->height() - 10);
    // Events are pumped so the window moves take effect before the popup works out where to open.
    SFCtlPump(20);
    combo->showPopup();
    EXPECT_EQ(combo->CurrentPart(), 4);
    combo->hidePopup();
    // With the origin style set, SetSkin refuses the skin with 0, and the combo no longer reports
    // a face part.
    combo->SetOriginStyle(1);
    EXPECT_EQ(combo->SetSkin(&skin), 0);
    EXPECT_EQ(combo->CurrentPart(), 0);
}

// The drop-down list is made when first needed; until then style changes are held. A
// combo whose list was made at once (as QComboBox does on each style change) is the
// reference: hints, item painter, list look and focus must come out the same.
TEST_F(ValuesTest, ComboListMadeLateLooksAndSizesAsOneMadeAtOnce)
{
    // Each case builds two combos under the same parent settings and compares the one whose list
    // is made late against the one whose list is made early.
    struct Case {
        const char* name;
        bool skin;
        bool hintBeforeSkin; // a layout asks for the size before the skin's style sheet
        const char* parentSheet;
        int parentFontPixels; // 0: the application's font
        bool listWaits;       // a font change makes the list at once
    };
    // listWaits is false where a style sheet or font applies, because then the list is made at
    // once and its absence cannot be checked.
    const Case cases[] = {
        {"plain", false, false, "", 0, true},
        {"skinned", true, false, "", 0, true},
        {"skinned, hint asked first", true, true, "", 0, false},
        {"parent style sheet", false, false, "QWidget { font-size: 19px; padding: 3px; }", 0, false},
        {"skinned under a style sheet", true, false, "QComboBox { min-width: 140px; }", 0, true},
        {"parent font", false, false, "", 23, false},
        {"skinned, parent font", true, false, "", 21, false},
    };
    // The starting font is kept so the last lines can restore the parent for the tests that
    // follow.
    const QFont appFont = parent->font();
    ImageComboBoxStyle skin;
    skin[0] = L"n.png";
    skin[1] = L"0,0,88,21";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parent->setStyleSheet(QString::fromLatin1(c.parentSheet));
        QFont font = appFont;
        if (c.parentFontPixels)
            font.setPixelSize(c.parentFontPixels);
        parent->setFont(font);
        CSFQTComboBox* combos[2] = {};
        // made 0 leaves the list unmade. made 1 calls view() before Create, which forces the list
        // into being.
        for (int made = 0; made < 2; ++made) {
            auto* combo = static_cast<CSFQTComboBox*>(CreateSFComboBox(nullptr));
            if (made)
                combo->view();
            // The second combo sits 40 px lower so the two never overlap.
            combo->Create(SF_WS_VISIBLE, RECT{0, 40 * made, 100, 40 * made + 22}, parent.get(), 1);
            if (c.hintBeforeSkin)
                combo->sizeHint();
            if (c.skin)
                combo->SetSkin(&skin);
            combo->AddString(L"first choice");
            combo->AddString(L"a much longer second choice");
            combos[made] = combo;
        }
        CSFQTComboBox* late = combos[0];
        CSFQTComboBox* early = combos[1];
        if (c.listWaits) {
            // No QAbstractItemView child yet means the list really is still deferred.
            EXPECT_EQ(late->findChild<QAbstractItemView*>(), nullptr);
        }
        late->move(early->pos());
        // The comparison is pixel for pixel, so any difference in how the held style changes were
        // applied shows up here.
        EXPECT_EQ(late->grab().toImage(), early->grab().toImage());
        // A skinned face paints from its sprite: showing it needs no list.
        if (c.skin && c.listWaits) {
            EXPECT_EQ(late->findChild<QAbstractItemView*>(), nullptr);
        }
        // The size hints must match even in the case where one was asked for before the skin was
        // set.
        EXPECT_EQ(late->sizeHint(), early->sizeHint());
        EXPECT_EQ(late->minimumSizeHint(), early->minimumSizeHint());
        // Opening the popup forces the late list into being. From here on both combos have a view
        // to compare.
        for (CSFQTComboBox* combo : combos) {
            combo->showPopup();
            EXPECT_TRUE(combo->view()->isVisible());
            // The viewport must take no focus, so keyboard focus stays with the combo.
            EXPECT_EQ(combo->view()->viewport()->focusPolicy(), Qt::NoFocus);
        }
        EXPECT_EQ(late->iconSize(), early->iconSize());
        EXPECT_STREQ(late->view()->itemDelegate()->metaObject()->className(),
                     early->view()->itemDelegate()->metaObject()->className());
        EXPECT_EQ(late->view()->palette().color(QPalette::Base), early->view()->palette().color(QPalette::Base));
        EXPECT_EQ(late->view()->font(), early->view()->font());
        EXPECT_EQ(late->view()->sizeHintForRow(1), early->view()->sizeHintForRow(1));
        EXPECT_EQ(late->view()->window()->width(), early->view()->window()->width());
        // The popups are closed before the combos are deleted, and each case starts with two new
        // combos.
        for (CSFQTComboBox* combo : combos) {
            combo->hidePopup();
            delete combo;
        }
    }
    // An empty sheet and the saved font undo the case settings.
    parent->setStyleSheet(QString());
    parent->setFont(appFont);
}

// ---------------------------------------------------------------------------
// IP address

struct IPSink : ISFIPAddressCtrlEvent {
    void EDIT_OnIPTextChange(unsigned id, wchar_t* text, unsigned field) override
    {
        // Each change is kept as "id/field=text", for example "55/1=100" for field 1 of control
        // 55.
        changes.push_back(std::to_wstring(id) + L"/" + std::to_wstring(field) + L"=" + text);
    }
    std::vector<std::wstring> changes;
};

class IPTest : public ValuesTest {
protected:
    // The control gets id 55. The test waits until the window is active and field 1 has focus,
    // because typed keys go to the focused editor.
    void SetUp() override
    {
        ValuesTest::SetUp();
        ip = static_cast<CSFQTIPAddressCtrl*>(CreateSFIPAddressCtrl(&sink));
        ip->Create(SF_WS_VISIBLE, RECT{10, 10, 224, 34}, parent.get(), 55, true);
        parent->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(parent.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ip->Field(1)->hasFocus(); }));
    }
    IPSink sink;
    CSFQTIPAddressCtrl* ip = nullptr;
};

TEST_F(IPTest, ThreeDigitsMoveOnAndTheDotMovesToo)
{
    // The third digit fills field 1, and focus moves on to field 2 without a dot being typed.
    QTest::keyClicks(ip->Field(1), "192");
    EXPECT_TRUE(ip->Field(2)->hasFocus());
    QTest::keyClicks(ip->Field(2), "16");
    QTest::keyClick(ip->Field(2), Qt::Key_Period);
    EXPECT_TRUE(ip->Field(3)->hasFocus());
    EXPECT_EQ(ip->Field(2)->text(), QStringLiteral("16"));
    QTest::keyClicks(ip->Field(3), "25");
    QTest::keyClick(ip->Field(3), Qt::Key_Period);
    // The leading zero is dropped, so "01" shows as "1".
    QTest::keyClicks(ip->Field(4), "01");
    EXPECT_EQ(ip->Field(4)->text(), QStringLiteral("1"));
    // Backspace in an emptied field goes back; "." in an empty field stays.
    QTest::keyClick(ip->Field(4), Qt::Key_Backspace);
    QTest::keyClick(ip->Field(4), Qt::Key_Period);
    EXPECT_TRUE(ip->Field(4)->hasFocus());
    QTest::keyClick(ip->Field(4), Qt::Key_Backspace);
    EXPECT_TRUE(ip->Field(3)->hasFocus());
    EXPECT_EQ(ip->Field(3)->cursorPosition(), 2);
    EXPECT_EQ(ip->Field(3)->text(), QStringLiteral("25"));

    // Each byte starts at 9 so the test can see which ones GetAddress writes.
    unsigned char a = 9, b = 9, c = 9, d = 9;
    // The result 1 is the number of blank fields. Field 4 was emptied, so d keeps its 9.
    EXPECT_EQ(ip->GetAddress(a, b, c, d), 1);
    EXPECT_EQ(a, 192);
    EXPECT_EQ(b, 16);
    EXPECT_EQ(c, 25);
    EXPECT_EQ(d, 9);
}

// Key sequences as a user types them, into whichever editor has the focus. Keys: digits
// and "." as typed, "<" Backspace, "P" the paste key, "|" Home (a click left of the text).
TEST_F(IPTest, TypedKeysGiveTheShownTextAndAddress)
{
    // Each case is fed key by key to the focused editor and then checked for the shown text, blank
    // count, packed address, flagged field and focus.
    struct Case {
        bool prefilled; // SetAddress(0) first: the fields show 0.0.0.0
        const char* clipboard;
        const char* keys;
        const char* shown;  // the four editors joined by "."
        int blanks;         // GetAddress result
        unsigned long address;
        int flagged;        // editor flagged as cut to 255, 0 none
        int focus;          // editor with the focus afterwards
    } cases[] = {
        {true, "", "|127.10.0.1", "127.10.0.1", 0, 0x7F0A0001ul, 0, 4},
        {true, "", "127.10.0.1", "127.10.0.1", 0, 0x7F0A0001ul, 0, 4},
        {false, "", "192.168.1.20", "192.168.1.20", 0, 0xC0A80114ul, 0, 4},
        {false, "", "300", "255...", 3, 0xFF000000ul, 1, 2},
        {false, "", "10.300.1.2", "10.255.1.2", 0, 0x0AFF0102ul, 2, 4},
        {false, "", "256", "255...", 3, 0xFF000000ul, 1, 2},
        {false, "", "01", "1...", 3, 0x01000000ul, 0, 1},
        {false, "", "1234", "123.4..", 2, 0x7B040000ul, 0, 2},
        {false, "", "10.20<<<5", "105...", 3, 0x69000000ul, 0, 2},
        {false, "", "10.2<<7", "107...", 3, 0x6B000000ul, 0, 2},
        {true, "", "...9", "0.0.0.9", 0, 0x9ul, 0, 4},
        {false, "", "1.2..3", "1.2.3.", 1, 0x01020300ul, 0, 3},
        {false, "10.1.2.3", "P", "10.1.2.3", 0, 0x0A010203ul, 0, 4},
        {true, " 127.10.0.250\n", "P", "127.10.0.250", 0, 0x7F0A00FAul, 0, 4},
        {false, "999.1.2.3", "P", "255.1.2.3", 0, 0xFF010203ul, 1, 4},
        {false, "1922", "P", "192.2..", 2, 0xC0020000ul, 0, 2},
        {true, "not an address", "P", "0.0.0.0", 0, 0ul, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " / " + c.clipboard);
        ip->ClearAddress();
        if (c.prefilled)
            ip->SetAddress(0ul);
        QApplication::clipboard()->setText(QString::fromLatin1(c.clipboard));
        ip->Field(1)->setFocus();
        // The cursor is put at the end of field 1's text so digits append. The "|" key sends Home
        // to move it to the start.
        ip->Field(1)->setCursorPosition(ip->Field(1)->text().size());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ip->Field(1)->hasFocus(); }));
        for (const char* k = c.keys; *k; ++k) {
            // Focus is looked up anew for each key because the control moves it between editors
            // while typing.
            QWidget* target = QApplication::focusWidget();
            ASSERT_NE(target, nullptr);
            if (*k == '<')
                QTest::keyClick(target, Qt::Key_Backspace);
            else if (*k == '|')
                QTest::keyClick(target, Qt::Key_Home);
            else if (*k == 'P')
                QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
            else
                QTest::keyClick(target, *k);
        }
        QStringList shown;
        for (int n = 1; n <= 4; ++n)
            shown << ip->Field(n)->text();
        EXPECT_EQ(shown.join(QLatin1Char('.')).toStdString(), c.shown);
        unsigned long packed = 0;
        EXPECT_EQ(ip->GetAddress(packed), c.blanks);
        EXPECT_EQ(packed, c.address);
        for (int n = 1; n <= 4; ++n)
            EXPECT_EQ(ip->Field(n)->IsFlagged(), n == c.flagged) << n;
        EXPECT_TRUE(ip->Field(c.focus)->hasFocus());
    }
}

// Two controls side by side, as the search settings dialog has them: typing into one
// never changes the other or takes the focus there.
TEST_F(IPTest, TypingStaysInItsOwnControl)
{
    IPSink otherSink;
    // The second control has id 56 and its own sink, and sits 30 px below the first.
    auto* other = static_cast<CSFQTIPAddressCtrl*>(CreateSFIPAddressCtrl(&otherSink));
    other->Create(SF_WS_VISIBLE, RECT{10, 40, 224, 64}, parent.get(), 56, true);
    other->SetAddress(0x7F0A0014ul);
    ip->SetAddress(0ul);
    ip->Field(1)->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ip->Field(1)->hasFocus(); }));
    for (char k : std::string("127.10.0.1"))
        QTest::keyClick(QApplication::focusWidget(), k);
    unsigned long a = 0, b = 0;
    EXPECT_EQ(ip->GetAddress(a), 0);
    EXPECT_EQ(a, 0x7F0A0001ul);
    EXPECT_EQ(other->GetAddress(b), 0);
    EXPECT_EQ(b, 0x7F0A0014ul);
    EXPECT_TRUE(ip->Field(4)->hasFocus());
    // Setting an address moves no focus: a screen writing one control keeps the user's place.
    other->SetAddress(100, 200, 150, 1);
    EXPECT_TRUE(ip->Field(4)->hasFocus());
}

TEST_F(IPTest, SetAddressReportsFourFieldsAndGetAddressCountsBlanks)
{
    ip->SetAddress(100, 20, 3, 255);
    // SetAddress reports all four fields, in order 1 to 4.
    EXPECT_EQ(sink.changes, (std::vector<std::wstring>{L"55/1=100", L"55/2=20", L"55/3=3", L"55/4=255"}));
    unsigned long packed = 0;
    EXPECT_EQ(ip->GetAddress(packed), 0);
    EXPECT_EQ(packed, 0x641403FFul);

    ip->ClearAddress();
    // Field 2 stays empty. It counts as the one blank and packs as 0, giving 0x0A000001.
    ip->Field(1)->setText(QStringLiteral("10"));
    ip->Field(3)->setText(QStringLiteral("0"));
    ip->Field(4)->setText(QStringLiteral("1"));
    EXPECT_EQ(ip->GetAddress(packed), 1);
    EXPECT_EQ(packed, 0x0A000001ul);

    // 0x1FF is above 255, and field 2 shows 255.
    ip->SetAddressOnline(0x1FF, 2, 0);
    EXPECT_EQ(ip->Field(2)->text(), QStringLiteral("255"));
    ip->SetAddressOnline(7, 4, 0);
    // With these arguments, fields 4 and 1 keep the texts set above.
    ip->SetAddressOnline(7, 1, 1);
    EXPECT_EQ(ip->Field(4)->text(), QStringLiteral("1"));
    EXPECT_EQ(ip->Field(1)->text(), QStringLiteral("10"));
}

TEST_F(IPTest, LayoutOfFieldsAndDots)
{
    ip->MoveWindow(0, 0, 214, 24);
    // With a width of 214, fields are 50 px wide and start every 54 px from x 2. Each dot takes
    // the 4 px after its field: 2 + 50 = 52.
    const int fieldLeft[] = {2, 56, 110, 164};
    const int dotLeft[] = {52, 106, 160};
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(ip->Field(n)->geometry(), QRect(fieldLeft[n - 1], 1, 50, 22)) << n;
    }
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(ip->Dot(n)->geometry(), QRect(dotLeft[n - 1], 1, 4, 22)) << n;
    // MoveWindow with a RECT treats right and bottom as exclusive: 219 - 5 = 214 and 30 - 6 = 24.
    RECT r{5, 6, 219, 30};
    ip->MoveWindow(&r);
    EXPECT_EQ(ip->geometry(), QRect(5, 6, 214, 24));
}

// ---------------------------------------------------------------------------
// Slider and progress

struct SliderSink : ISFSliderCtrlEvent {
    // Every report is kept as an (id, position) pair in arrival order.
    void SF_OnSliderPos(int id, int pos) override { reports.push_back({id, pos}); }
    std::vector<std::pair<int, int>> reports;
};

class SliderTest : public ValuesTest {
protected:
    // The skin is set before Create because Create scales the two groove pictures to the slider's
    // width. The slider gets id 61 and spans x 10 to 10 + width.
    CSFQTSliderCtrl* Make(int mode, int width = 110)
    {
        auto* s = static_cast<CSFQTSliderCtrl*>(CreateSFSliderCtrl(&sink));
        ImageSliderStyle skin;
        skin[0] = L"sheet.png";
        // 10 x 10 pieces written as w, h = 9 (the piece is one wider and taller).
        const wchar_t* rects[] = {L"0,0,9,9", L"10,0,9,9", L"20,0,9,9", L"30,0,9,9", L"40,0,9,9", L"50,0,9,9"};
        for (int k = 0; k < 6; ++k)
            skin[k + 1] = rects[k];
        s->SetSkin(&skin);
        s->Create(SF_WS_VISIBLE, RECT{10, 10, 10 + width, 30}, parent.get(), 61,
                  static_cast<SLIDER_RESPONSE_MODE>(mode));
        return s;
    }
    SliderSink sink;
};

TEST_F(SliderTest, SkinPiecesAreOnePixelLargerThanTheirText)
{
    CSFQTSliderCtrl* s = Make(0);
    ASSERT_NE(s->Image(2), nullptr);
    // The piece is 10 × 10 although its text gives 9 for width and height.
    EXPECT_EQ(s->Image(2)->size(), QSize(10, 10));
    EXPECT_EQ(s->Image(2)->toImage().pixelColor(5, 5), QColor(Qt::blue));
    // The grooves were scaled to the slider's width by Create.
    EXPECT_EQ(s->Image(0)->width(), 110);
}

TEST_F(SliderTest, SlidersOfOneSkinShareTheirPiecesAndTheGroovesOfTheirWidth)
{
    CSFQTSliderCtrl* a = Make(0, 110);
    CSFQTSliderCtrl* b = Make(0, 110);
    CSFQTSliderCtrl* narrow = Make(0, 70);
    const QPixmap sheet(SFCtlSkin() + QStringLiteral("/sheet.png"));
    ASSERT_FALSE(sheet.isNull());
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(a->Image(k) && b->Image(k) && narrow->Image(k));
        // Equal cache keys mean the two sliders hold the same pixmap, not two copies of it.
        EXPECT_EQ(a->Image(k)->cacheKey(), b->Image(k)->cacheKey()) << "one picture for both";
        QPixmap piece = sheet.copy(QRect(k * 10, 0, 10, 10));
        // Pieces 2 to 5 do not depend on width, so even the 70 px slider shares them.
        if (k >= 2) {
            EXPECT_EQ(narrow->Image(k)->cacheKey(), a->Image(k)->cacheKey());
            EXPECT_TRUE(a->Image(k)->toImage() == piece.toImage());
            continue;
        }
        // The grooves are scaled to each slider's own width.
        EXPECT_NE(narrow->Image(k)->cacheKey(), a->Image(k)->cacheKey());
        // Grooves 0 and 1 are scaled with FastTransformation to the slider's own width, so sliders
        // of different widths get different pictures.
        EXPECT_TRUE(a->Image(k)->toImage() == piece.scaledToWidth(110, Qt::FastTransformation).toImage());
        EXPECT_TRUE(narrow->Image(k)->toImage() == piece.scaledToWidth(70, Qt::FastTransformation).toImage());
    }
}

// A disabled slider (a read-only value) shows its groove without the filled part: the
// filled picture left of the handle is what makes a slider look adjustable.
TEST_F(SliderTest, ADisabledSliderShowsNoFilledPart)
{
    CSFQTSliderCtrl* s = Make(0, 110);
    s->SetRange(0, 100, 0);
    s->SetPos(80);
    // Picture 0 is the filled groove and picture 1 the empty one. They must differ at x 2, or the
    // check below would prove nothing.
    const QColor filled = s->Image(0)->toImage().pixelColor(2, 5);
    const QColor empty = s->Image(1)->toImage().pixelColor(2, 5);
    ASSERT_NE(filled, empty);
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        s->EnableWindow(enabled ? 1 : 0);
        const QImage shown = s->grab().toImage();
        // At position 80 of 0..100, x 4 lies left of the handle. Enabled it shows the filled
        // picture; disabled it shows the empty one.
        EXPECT_EQ(shown.pixelColor(4, 5), enabled ? filled : empty);
    }
}

TEST_F(SliderTest, ResponseModeZeroReportsPressAndDragButNotRelease)
{
    CSFQTSliderCtrl* s = Make(0);
    // Handle 10 wide: x 5 is the minimum, x 105 the maximum.
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(0, 5));
    EXPECT_TRUE(sink.reports.empty()); // already at 0
    // QTest::mouseMove carries no held button, so a move with the left button held is also sent
    // directly.
    QTest::mouseMove(s, QPoint(55, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(55, 5), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s, &move);
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(55, 5));
    // x 55 maps to (55 - 5) × 100 / 100 = 50. That drag is reported once; the release adds
    // nothing.
    EXPECT_EQ(sink.reports, (std::vector<std::pair<int, int>>{{61, 50}}));
    // x 200 lies past the maximum at 105, and the value is clamped to 100.
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(200, 5));
    EXPECT_EQ(s->GetPos(), 100);
    EXPECT_EQ(sink.reports.back(), (std::pair<int, int>{61, 100}));
    // The wheel moves and reports in this mode.
    const size_t before = sink.reports.size();
    SFCtlWheel(s, -120);
    EXPECT_EQ(sink.reports.size(), before + 1);
}

TEST_F(SliderTest, ResponseModeOneReportsOnlyOnRelease)
{
    CSFQTSliderCtrl* s = Make(1);
    // In mode 1, the press at x 30 and the drag to x 80 move the value but report nothing until
    // release.
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(30, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 5), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s, &move);
    EXPECT_TRUE(sink.reports.empty());
    // (80 - 5) × 100 / 100 = 75.
    EXPECT_EQ(s->GetPos(), 75);
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(80, 5));
    EXPECT_EQ(sink.reports, (std::vector<std::pair<int, int>>{{61, 75}}));
    // The wheel leaves the value at 75 in this mode.
    SFCtlWheel(s, -120);
    EXPECT_EQ(s->GetPos(), 75);
    // A right press changes nothing, but its release still reports the value.
    QTest::mouseClick(s, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(s->GetPos(), 75);
    EXPECT_EQ(sink.reports.size(), 2u);
    // Arrow keys do not move the slider.
    QTest::keyClick(s, Qt::Key_Left);
    QTest::keyClick(s, Qt::Key_Up);
    EXPECT_EQ(s->GetPos(), 75);
    EXPECT_EQ(sink.reports.size(), 2u);
}

TEST_F(SliderTest, PressPositionToValueAndDegenerateRanges)
{
    struct Case {
        int width;
        int min, max;
        int x;
        int value;
    } cases[] = {
        {110, 0, 100, 0, 0},    {110, 0, 100, 5, 0},    {110, 0, 100, 105, 100}, {110, 0, 100, 500, 100},
        {110, 0, 100, 55, 50},  {110, 0, 10, 11, 1},    {110, 20, 30, 55, 25},   {110, 7, 7, 0, 7},
        {110, 7, 7, 110, 7},    {10, 0, 100, 0, 50},    {10, 0, 100, 9, 50},
    };
    for (const Case& c : cases) {
        sink.reports.clear();
        CSFQTSliderCtrl* s = Make(0, c.width);
        s->SetRange(c.min, c.max, 0);
        // Setting the middle first shows what a degenerate slider keeps when a press cannot move
        // it.
        s->SetPos((c.min + c.max) / 2);
        QTest::mousePress(s, Qt::LeftButton, {}, QPoint(c.x, 5));
        QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(c.x, 5));
        EXPECT_EQ(s->GetPos(), c.value) << "width " << c.width << " range " << c.min << ".." << c.max << " x " << c.x;
        s->grab(); // painting a degenerate slider must not fail either
        delete s;
    }
}

TEST_F(SliderTest, LabelTextsForValueAndPercentage)
{
    CSFQTSliderCtrl* s = Make(0);
    struct Case {
        int min, max, value, mode;
        const char* text;
    } cases[] = {{0, 100, 37, 0, "37%"}, {50, 100, 75, 0, "150%"}, {0, 3, 1, 0, "33.3%"},
                 {0, 100, 37, 1, "37"},  {5, 5, 5, 0, "0%"},       {-10, 10, -5, 2, "-5"}};
    for (const Case& c : cases) {
        s->SetRange(c.min, c.max, 0);
        s->SetTooltipEnable(1, c.mode);
        s->SetPos(c.value);
        EXPECT_EQ(s->ValueLabel()->text(), QLatin1String(c.text)) << c.text;
        // The label is visible only for modes other than 0.
        EXPECT_EQ(s->ValueLabel()->isVisibleTo(parent.get()), c.mode != 0) << c.text;
    }
    // SetPos raised no reports; only the user's input does.
    EXPECT_TRUE(sink.reports.empty());
    // The label sits 10 px right of the slider.
    EXPECT_EQ(s->ValueLabel()->geometry(), QRect(10 + 110 - 1 + 10, 10, 24, 24));
}

TEST_F(ValuesTest, ProgressIgnoresStepsAndOutOfRangePositions)
{
    CSFProgressCtrl* bar = CreateSFProgressCtrl(nullptr);
    bar->Create(SF_WS_VISIBLE, RECT{0, 0, 200, 10}, parent.get(), 3);
    bar->SetRange(0, 50);
    bar->SetPos(20);
    // SetStep and StepIt both return 0.
    EXPECT_EQ(bar->SetStep(5), 0);
    EXPECT_EQ(bar->StepIt(), 0);
    // 80 lies outside 0..50 and is refused, so the position stays at 20.
    bar->SetPos(80);
    EXPECT_EQ(bar->GetPos(), 20);
    int lo = -1, hi = -1;
    bar->GetRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 50);
    EXPECT_EQ(static_cast<CSFQTProgressCtrl*>(bar)->GetControlId(), 3);
    ImageProgressCtrlStyle skin;
    skin[0] = L"h.png";
    skin[1] = L"n.png";
    EXPECT_EQ(bar->SetSkin(&skin), 1);
    // The skin's first picture appears in the control's style sheet with the skin path in front.
    EXPECT_TRUE(static_cast<CSFQTProgressCtrl*>(bar)->styleSheet().contains(SFGetSkinPath() + "h.png"));
}

// ---------------------------------------------------------------------------
// Date and time

struct DateSink : ISFDateTimeCtrlEvent {
    // The sink keeps the last id and time it received and counts how many changes arrived.
    void DTN_DateTimeChange(unsigned id, _SF_SYSTEMTIME t) override
    {
        lastId = id;
        last = t;
        ++changes;
    }
    unsigned lastId = 0;
    _SF_SYSTEMTIME last{};
    int changes = 0;
};

TEST_F(ValuesTest, DateTimeFormatsByMode)
{
    struct Case {
        int mode;
        const char* format;
    } cases[] = {{0, "yyyy-MM-dd"}, {1, "hh:mm:ss"}, {2, "hh:mm"}};
    for (const Case& c : cases) {
        auto* dt = static_cast<CSFQTDateTimeCtrl*>(CreateSFDateTimeCtrl(nullptr, c.mode));
        EXPECT_EQ(dt->displayFormat(), QLatin1String(c.format)) << c.mode;
        delete dt;
    }
}

TEST_F(ValuesTest, TimeControlReportsRealChangesAndFillsOnlyTimeMembers)
{
    DateSink sink;
    CSFDateTimeCtrl* dt = CreateSFDateTimeCtrl(&sink, 1);
    dt->Create(0, RECT{0, 0, 120, 24}, parent.get(), 71);
    _SF_SYSTEMTIME t{};
    t.wHour = 13;
    t.wMinute = 45;
    t.wSecond = 30;
    // SetTime returns 1 and reports the new time once, with id 71 from Create.
    EXPECT_EQ(dt->SetTime(&t), 1);
    EXPECT_EQ(sink.changes, 1);
    EXPECT_EQ(sink.lastId, 71u);
    EXPECT_EQ(sink.last.wHour, 13);
    EXPECT_EQ(sink.last.wMinute, 45);
    EXPECT_EQ(sink.last.wSecond, 30);
    EXPECT_EQ(sink.last.wDayOfWeek, 0);
    EXPECT_EQ(sink.last.wMilliseconds, 0);
    // Setting the same time again is not a change and is not reported.
    dt->SetTime(&t);
    EXPECT_EQ(sink.changes, 1);

    _SF_SYSTEMTIME out;
    // Filling with 0xAB shows which members GetTime writes. Only hour, minute and second change;
    // year and milliseconds keep 0xABAB.
    std::memset(&out, 0xAB, sizeof(out));
    dt->GetTime(&out);
    EXPECT_EQ(out.wHour, 13);
    EXPECT_EQ(out.wMinute, 45);
    EXPECT_EQ(out.wSecond, 30);
    EXPECT_EQ(out.wYear, 0xABAB);
    EXPECT_EQ(out.wMilliseconds, 0xABAB);
    // A time control still holds a date.
    dt->GetDate(&out);
    EXPECT_EQ(out.wYear, 2000);
    EXPECT_EQ(out.wHour, 13);

    // A wheel turn on the time control raises no change.
    SFCtlWheel(static_cast<CSFQTDateTimeCtrl*>(dt), 120);
    EXPECT_EQ(sink.changes, 1);
}

TEST_F(ValuesTest, DateControlTakesValidDatesWithinItsRange)
{
    DateSink sink;
    CSFDateTimeCtrl* dt = CreateSFDateTimeCtrl(&sink, 0);
    dt->Create(0, RECT{0, 0, 120, 24}, parent.get(), 72);
    // 29 February is valid in 2024, a leap year, and is reported once.
    _SF_SYSTEMTIME d{};
    d.wYear = 2024;
    d.wMonth = 2;
    d.wDay = 29;
    dt->SetDate(&d);
    EXPECT_EQ(sink.changes, 1);
    EXPECT_EQ(sink.last.wYear, 2024);
    EXPECT_EQ(sink.last.wMonth, 2);
    EXPECT_EQ(sink.last.wDay, 29);
    dt->SetDate(&d);
    EXPECT_EQ(sink.changes, 1);

    // 30 February 2023 does not exist. It is refused without a report, and the date stays at
    // 2024-02-29.
    _SF_SYSTEMTIME bad{};
    bad.wYear = 2023;
    bad.wMonth = 2;
    bad.wDay = 30;
    dt->SetDate(&bad);
    EXPECT_EQ(sink.changes, 1);

    _SF_SYSTEMTIME out;
    std::memset(&out, 0xAB, sizeof(out));
    dt->GetDate(&out);
    EXPECT_EQ(out.wYear, 2024);
    EXPECT_EQ(out.wDay, 29);
    // GetDate did not write the hour, which keeps the fill value.
    EXPECT_EQ(out.wHour, 0xABAB);

    _SF_SYSTEMTIME lo{}, hi{};
    lo.wYear = 2025;
    lo.wMonth = 1;
    lo.wDay = 1;
    hi.wYear = 2025;
    hi.wMonth = 12;
    hi.wDay = 31;
    _SF_SYSTEMTIME* plo = &lo;
    _SF_SYSTEMTIME* phi = &hi;
    // Narrowing the range to 2025 moves the 2024 date into it. That counts as the second change.
    dt->SetDateRange(plo, phi);
    EXPECT_EQ(sink.changes, 2);
    // The date outside the new range is moved into it, which is a change.
    dt->GetDate(&out);
    EXPECT_EQ(out.wYear, 2025);
}

TEST_F(ValuesTest, DateTimeSkinSheetAndOriginStyle)
{
    auto* dt = static_cast<CSFQTDateTimeCtrl*>(CreateSFDateTimeCtrl(nullptr, 0));
    const QString root = SFGetSkinPath();
    // Two 21 × 13 arrow pictures are written into the skin folder so the up-arrow rules name files
    // that exist.
    for (const char* name : {"up.png", "upP.png"}) {
        QImage arrow(21, 13, QImage::Format_ARGB32);
        arrow.fill(Qt::darkGray);
        ASSERT_TRUE(arrow.save(root + QLatin1String(name)));
    }
    ImageDateTimeStyle skin;
    skin[1] = L"frame.png";
    skin[6] = L"up.png";
    skin[8] = L"upP.png";
    // What the screens give in the down arrow's places: the frame's rectangles, no picture.
    skin[2] = L"0,0,181,26";
    skin[4] = L"0,52,181,26";
    ASSERT_EQ(dt->SetSkin(&skin), 1);
    const QString sheet = dt->styleSheet();
    auto rule = [&](const char* selector, const char* file) {
        return QLatin1String(selector) + QStringLiteral(" {border-image: url(") + root + QLatin1String(file)
            + QStringLiteral(");}");
    };
    // The sheet opens with the frame rule, which includes the 0 8 px padding.
    EXPECT_TRUE(sheet.startsWith(QStringLiteral("QDateTimeEdit { padding: 0 8px; border-image: url(") + root +
                                 QStringLiteral("frame.png);}")));
    EXPECT_TRUE(sheet.contains(rule("QDateTimeEdit::up-button:pressed", "upP.png")));
    // Arrows the record names no picture for take the control's own: never blank.
    EXPECT_TRUE(sheet.contains(rule("QDateTimeEdit::down-button:pressed", "time_down_press.png")));
    EXPECT_TRUE(sheet.contains(rule("QDateTimeEdit::down-button:hover", "time_down.png")));
    EXPECT_TRUE(sheet.contains(rule("QDateTimeEdit::up-button:disabled", "time_up_dis.png")));
    // With the origin style set, a new skin is refused with 0, and the style sheet stays as it
    // was.
    dt->SetOriginStyle(1);
    ImageDateTimeStyle other;
    EXPECT_EQ(dt->SetSkin(&other), 0);
    EXPECT_EQ(dt->styleSheet(), sheet);
    delete dt;
}

// ---------------------------------------------------------------------------
// Animated picture, menu, scroll area

TEST_F(ValuesTest, AnimatedPictureGeometryAndPlayback)
{
    CSFPictureEx* pic = CreateSFPictureEx(nullptr);
    ASSERT_NE(pic, nullptr);
    // With no picture loaded, animation cannot be switched on.
    EXPECT_EQ(pic->SetAnimation(1), 0);
    // Create counts the RECT inclusively: 10..29 gives 20 × 20. MoveWindow with the same RECT
    // gives 19 × 19.
    pic->Create(L"", 0, RECT{10, 10, 29, 29}, parent.get(), 1);
    auto* qt = static_cast<CSFQTPictureEx*>(pic);
    EXPECT_EQ(qt->size(), QSize(20, 20));
    RECT r{10, 10, 29, 29};
    pic->MoveWindow(&r);
    EXPECT_EQ(qt->size(), QSize(19, 19));

    // The generated skin's spinner (the tests run from the program folder).
    SFSetSkinPath((QDir::currentPath() + QStringLiteral("/Skin/")).toStdWString());
    EXPECT_EQ(pic->Load(L"update_p.gif", 0), 1);
    ASSERT_TRUE(qt->Movie()->isValid()) << "Skin/update_p.gif missing in " << qPrintable(QDir::currentPath());
    EXPECT_GT(qt->Movie()->frameCount(), 1);
    // Hiding the picture stops the movie, and showing it starts it again.
    pic->ShowWindow(0);
    EXPECT_EQ(qt->Movie()->state(), QMovie::NotRunning);
    pic->ShowWindow(1);
    EXPECT_EQ(qt->Movie()->state(), QMovie::Running);
    // SetAnimation(0) returns 1 and stops playback.
    EXPECT_EQ(pic->SetAnimation(0), 1);
    EXPECT_EQ(qt->Movie()->state(), QMovie::NotRunning);
    // Loading a file that does not exist still returns 1, but animation can no longer start:
    // SetAnimation(1) gives 0.
    EXPECT_EQ(pic->Load(L"no-such.gif", 0), 1);
    EXPECT_EQ(pic->SetAnimation(1), 0);
    SFCtlSkin();
}

struct MenuSink : ISFMenuEvent {
    void Menu_OnAction(int id) override { ids.push_back(id); }
    std::vector<int> ids;
};

TEST_F(ValuesTest, MenuReportsTheIdOfTheClickedActionOnly)
{
    MenuSink sink;
    CSFMenu* menu = CreateSFMenu(&sink);
    // The menu needs no rectangle. It opens where Popup places it.
    menu->Create(0, RECT{}, parent.get(), 0);
    auto* first = static_cast<QAction*>(menu->AddAction(L"Einstellungen", 1093));
    menu->AddSeparator();
    auto* second = static_cast<QAction*>(menu->AddAction(L"About", 7));
    auto* sub = static_cast<QMenu*>(menu->AddMenu(L"More"));
    sub->addAction(QStringLiteral("inner"));
    auto* qt = static_cast<CSFQTMenu*>(menu);
    menu->Popup(100, 100);
    // The clicks below need the menu to be on screen, so the test waits for it to be exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(qt));
    QAction* separator = qt->actions().at(1);
    // Neither a left click on the separator nor a right click on an action reaches the sink.
    QTest::mouseClick(qt, Qt::LeftButton, {}, qt->actionGeometry(separator).center());
    QTest::mouseClick(qt, Qt::RightButton, {}, qt->actionGeometry(second).center());
    EXPECT_TRUE(sink.ids.empty());
    QTest::mouseClick(qt, Qt::LeftButton, {}, qt->actionGeometry(first).center());
    // Only the left click on an action reports, and it reports the id given to AddAction.
    EXPECT_EQ(sink.ids, (std::vector<int>{1093}));
    EXPECT_EQ(first->text(), QStringLiteral("Einstellungen"));
}

TEST_F(ValuesTest, ScrollAreaContentPageAndBars)
{
    CSFScrollArea* area = CreateSFScrollArea(nullptr);
    // The visible area is 400 × 300, and the page is 400 × 900, with id 4.
    area->Create(SF_WS_VISIBLE, RECT{0, 0, 400, 300}, 400, 900, parent.get(), 4);
    auto* qt = static_cast<CSFQTScrollArea*>(area);
    auto* page = static_cast<QWidget*>(area->GetUIWnd());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(qt->widget(), page);
    EXPECT_EQ(page->minimumSize(), QSize(400, 900));
    // Events are pumped so the layout can set the scroll bar's range from the taller page.
    SFCtlPump(20);
    EXPECT_GT(qt->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(area->IsWindow(), 1);
    EXPECT_EQ(area->IsWindowVisible(), 1);
    // 1 keeps the vertical bar always shown, and 0 always hides it.
    area->SetEnableScrollBar(1);
    EXPECT_EQ(qt->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    area->SetEnableScrollBar(0);
    EXPECT_EQ(qt->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // ResizeScrollArea changes the page's minimum size, here to 400 × 200.
    area->ResizeScrollArea(400, 200);
    EXPECT_EQ(page->minimumSize(), QSize(400, 200));
    ScrollAreaStyle skin;
    skin[0] = L"n.png";
    area->SetSkin(&skin);
    // The background path is the skin path followed by the file name the skin gives.
    EXPECT_EQ(qt->BackgroundPath(), SFGetSkinPath() + QStringLiteral("n.png"));
}

} // namespace
