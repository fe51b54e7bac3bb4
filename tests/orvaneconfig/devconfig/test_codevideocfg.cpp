// The encode page: places of its controls for a page size, the panels and tabs it
// shows, the failure texts and the account dialog they open, and the controls whose
// clicks do (or do not) reach the page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>

#include <cstring>
#include <map>
#include <set>

#include "AcountDlg.h"
#include "DevConfigTestKit.h"
#include "controls/SFQTComboBox.h"
#include "switch_rule.h"

using namespace devcfgtest;

namespace {

// Each test builds a new PageHost, so panel states, checks and owner calls never carry over
// between tests.
class CodeVideoCfgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TheApp();
        host = std::make_unique<PageHost>();
    }
    // Short form for the control set of the host's page.
    const CodeVideoCfgControls& C() const { return host->C(); }
    CCodeVideoCfgEventImp& Page() { return *host->page; }
    std::unique_ptr<PageHost> host;
};

// A null widget gives an empty rectangle, so a missing control fails the comparison instead of
// being dereferenced.
QRect Geo(QWidget* w)
{
    return w ? w->geometry() : QRect();
}

// A control at its place and size; a label may be wider than its box where its text
// needs it (the width of a text depends on the font).
void ExpectPlaced(QWidget* w, const QRect& at, const char* name)
{
    // An ASSERT in a helper returns only from the helper; the calling test goes on to its next
    // row.
    ASSERT_NE(w, nullptr) << name;
    // Labels are checked by position, height and a minimum width, because a text may widen its
    // label. Every other control must match its rectangle exactly.
    if (dynamic_cast<CSFStatic*>(w)) {
        EXPECT_EQ(w->pos(), at.topLeft()) << name;
        EXPECT_EQ(w->height(), at.height()) << name;
        EXPECT_GE(w->width(), at.width()) << name;
    } else {
        EXPECT_EQ(w->geometry(), at) << name;
    }
}

// Every control of the page with a name, for snapshots of what is shown.
std::vector<std::pair<const char*, QWidget*>> AllControls(const CodeVideoCfgControls& c)
{
    // X pairs each member's name, made into a string by #m, with its widget, so a failure names
    // the member.
    std::vector<std::pair<const char*, QWidget*>> all = {
#define X(m) {#m, W(c.m)}
        X(m_pPicStart),
        X(m_pGifLoading),
        X(m_pPicLoadFailed),
        X(m_pPicTabBorder),
        X(m_pTabEncode),
        X(m_pTabImage),
        X(m_pTabFileManage),
        X(m_pBtnDeviceInfo),
        X(m_pStcDeviceInfoHint),
        X(m_pStcLoadFailed),
        X(m_pBtnRefresh),
        X(m_pBtnOK),
        X(m_pBtnApplyTo),
        X(m_pScrollEncode),
        X(m_pStcChannel),
        X(m_pCmbChannel),
        X(m_pStcMainStream),
        X(m_pPicMainBorder),
        X(m_pCmbMainStreamType),
        X(m_pCmbMainCompression),
        X(m_pRadMainCBR),
        X(m_pRadMainVBR),
        X(m_pSldMainFrameRate),
        X(m_pStcMainFrameRateValue),
        X(m_pCmbMainResolution),
        X(m_pSldMainQuality),
        X(m_pStcMainQualityValue),
        X(m_pCmbMainBitRate),
        X(m_pEdtMainBitRate),
        X(m_pStcMainIFrameInterval),
        X(m_pEdtMainIFrameInterval),
        X(m_pStcMainIFrameRange),
        X(m_pStcMainSVC),
        X(m_pCmbMainSVC),
        X(m_pRadWatermark),
        X(m_pStcWatermark),
        X(m_pStcWatermarkText),
        X(m_pEdtWatermarkText),
        X(m_pStcSubStream),
        X(m_pCmbSubStreamType),
        X(m_pRadSubCBR),
        X(m_pSldSubQuality),
        X(m_pCmbSubBitRate),
        X(m_pEdtSubBitRate),
        X(m_pChkMainAudio),
        X(m_pChkMainVideo),
        X(m_pCmbMainAudioEncode),
        X(m_pStcMainAudioFrequency),
        X(m_pCmbMainAudioFrequency),
        X(m_pChkSubAudio),
        X(m_pChkSubVideo),
        X(m_pCmbSubAudioEncode),
        X(m_pStcSubAudioFrequency),
        X(m_pCmbSubAudioFrequency),
        X(m_pStcSubIFrameInterval),
        X(m_pEdtSubIFrameInterval),
        X(m_pStcSubIFrameRange),
        X(m_pStcSubSVC),
        X(m_pCmbSubSVC),
        X(m_pVideoWnd),
        X(m_pBtnFullScreen),
        X(m_pCmbConfigFile),
        X(m_pCmbImageChannel),
        X(m_pRadColorStandard),
        X(m_pSldBrightness),
        X(m_pStcBrightnessValue),
        X(m_pStcSaturationValue),
        X(m_pStcBLCValue),
        X(m_pCmbBLCMode),
        X(m_pSldBLCLevel),
        X(m_pEdtChannelName),
        X(m_pRadDayNightBW),
        X(m_pBtnEasyFocus),
        X(m_pBtnDefault),
        X(m_pStcProfileMode),
        X(m_pRadProfileNormal),
        X(m_pStcAlwaysUse),
        X(m_pCmbAlwaysUse),
        X(m_pStcDayStart),
        X(m_pTimeDayStart),
        X(m_pTimeDayEnd),
        X(m_pBtnProfileSave),
#undef X
    };
    return all;
}

// The names of the controls shown (not explicitly hidden).
std::set<std::string> ShownSet(const CodeVideoCfgControls& c)
{
    // isHidden is used rather than isVisible, so a control counts as shown when it was not
    // explicitly hidden even while the page's window is not on screen.
    std::set<std::string> shown;
    for (const auto& [name, w] : AllControls(c))
        if (w && !w->isHidden())
            shown.insert(name);
    return shown;
}

// Controls no layout places and no rule shows.
std::vector<std::pair<const char*, QWidget*>> NeverShown(const CodeVideoCfgControls& c)
{
    // The selection goes by name: any member containing IFrame, SVC, Watermark or Value, plus the
    // main video box. For example, m_pStcMainFrameRateValue falls in through "Value".
    std::vector<std::pair<const char*, QWidget*>> out;
    for (const auto& [name, w] : AllControls(c)) {
        const std::string n = name;
        if (n.find("IFrame") != std::string::npos || n.find("SVC") != std::string::npos
            || n.find("Watermark") != std::string::npos || n.find("Value") != std::string::npos
            || n == "m_pChkMainVideo")
            out.push_back({name, w});
    }
    return out;
}

// Clicks the centre of the widget; a null widget fails the assertion and skips the click.
void Click(QWidget* w)
{
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
}

// The page as the owner leaves it when a load finished on tab current.
void ShowLoaded(CCodeVideoCfgEventImp& page, int current)
{
    // Mirrors what the owner does after a load. Any tab other than 0 or 1 shows the FileManage
    // content, so 2 opens it.
    page.ShowStartPanel(false);
    page.ShowLoading(false);
    page.ShowTabButtons(true);
    page.CurrentTab = current;
    page.ShowEncodeTab(current == 0);
    page.ShowImageTab(current == 1);
    page.ShowFileManageTab(current != 0 && current != 1);
}

std::wstring StaticText(CSFStatic* text)
{
    // The zeroed buffer of 256 wide characters keeps the text terminated when it is read back.
    wchar_t buf[256] = {0};
    text->GetStaticText(buf, 256);
    return buf;
}

// The video is cx - 300 wide and three quarters of that high, with the fraction truncated. A width
// of 1000 gives 700 x 525, 1001 gives 701 x 525, and 159 gives -141 x -105. OK sits at cx - 122,
// cy - 44. The device info column is centred as (cx - 160) / 2, so 1000 gives 420. The profile
// Save x follows the height: 680, 580 and 380 for heights 700, 600 and 400.
TEST_F(CodeVideoCfgTest, FrameAndImageTabPlacesFollowThePageSize)
{
    const struct {
        int cx, cy;
        QRect video, fullScreen, defaults, easyFocus, configLabel, ok, deviceInfo, hint, save, border;
    } cases[] = {
        {1000,
         700,
         {20, 50, 700, 525},
         {686, 541, 24, 24},
         {40, 585, 82, 24},
         {618, 585, 82, 24},
         {740, 50, 80, 24},
         {878, 656, 82, 24},
         {420, 381, 145, 35},
         {318, 421, 350, 35},
         {680, 70, 82, 24},
         {0, 33, 999, 3}},
        // Odd widths: the video height and the centred column both truncate.
        {1001,
         600,
         {20, 50, 701, 525},
         {687, 541, 24, 24},
         {40, 585, 82, 24},
         {619, 585, 82, 24},
         {741, 50, 80, 24},
         {879, 556, 82, 24},
         {420, 381, 145, 35},
         {318, 421, 350, 35},
         {580, 70, 82, 24},
         {0, 33, 1000, 3}},
        // (159 - 160) / 2 truncates toward zero: 0, not -1.
        {159,
         400,
         {20, 50, -141, -105},
         {},
         {},
         {},
         {},
         {37, 356, 82, 24},
         {0, 381, 145, 35},
         {-102, 421, 350, 35},
         {380, 70, 82, 24},
         {0, 33, 158, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cx) + " x " + std::to_string(c.cy));
        // The first argument is 0 in every size call of these tests.
        Page().OnSize(0, c.cx, c.cy);
        const CSFRect v = Page().GetVideoRect();
        EXPECT_EQ(QRect(v.left, v.top, v.Width(), v.Height()), c.video);
        // When the video width is not positive, the controls placed from the video rectangle are
        // not compared.
        if (c.video.width() > 0) {
            EXPECT_EQ(Geo(W(C().m_pVideoWnd)), c.video);
            EXPECT_EQ(Geo(W(C().m_pBtnFullScreen)), c.fullScreen);
            EXPECT_EQ(Geo(W(C().m_pBtnDefault)), c.defaults);
            EXPECT_EQ(Geo(W(C().m_pBtnEasyFocus)), c.easyFocus);
            ExpectPlaced(W(C().m_pStcConfigFile), c.configLabel, "profile label");
        }
        EXPECT_EQ(Geo(W(C().m_pBtnOK)), c.ok);
        EXPECT_EQ(Geo(W(C().m_pBtnDeviceInfo)), c.deviceInfo);
        EXPECT_EQ(Geo(W(C().m_pBtnRefresh)), c.deviceInfo);
        EXPECT_EQ(Geo(W(C().m_pStcDeviceInfoHint)), c.hint);
        // The failure text starts where the hint starts; its size is not compared.
        EXPECT_EQ(Geo(W(C().m_pStcLoadFailed)).topLeft(), c.hint.topLeft());
        EXPECT_EQ(Geo(W(C().m_pBtnProfileSave)), c.save);
        EXPECT_EQ(Geo(W(C().m_pPicTabBorder)), c.border);
        // The three tab buttons overlap by one pixel: each is 100 wide and starts 99 after the
        // previous one.
        EXPECT_EQ(Geo(W(C().m_pTabEncode)), QRect(0, 0, 100, 35));
        EXPECT_EQ(Geo(W(C().m_pTabImage)), QRect(99, 0, 100, 35));
        EXPECT_EQ(Geo(W(C().m_pTabFileManage)), QRect(198, 0, 100, 35));
        // The panel pictures keep their places whatever the size.
        EXPECT_EQ(Geo(W(C().m_pPicStart)), QRect(200, 200, 240, 241));
        EXPECT_EQ(Geo(W(C().m_pPicLoadFailed)), QRect(200, 200, 240, 241));
        EXPECT_EQ(Geo(W(C().m_pGifLoading)), QRect(180, 150, 351, 341));
    }
}

TEST_F(CodeVideoCfgTest, ImageTabRightColumnRowsAtWidth1000)
{
    // At width 1000 the video ends at x 720, and the right column starts 20 pixels later at 740.
    Page().OnSize(0, 1000, 700);
    const int X = 740;
    const struct {
        const char* name;
        QWidget* w;
        QRect at;
    } rows[] = {
        {"profile combo", W(C().m_pCmbConfigFile), {X + 80, 50, 150, 22}},
        {"channel", W(C().m_pStcImageChannel), {X, 84, 80, 24}},
        {"brightness", W(C().m_pSldBrightness), {X + 80, 186, 122, 24}},
        {"saturation value", W(C().m_pStcSaturationValue), {X + 202, 288, 50, 24}},
        {"blc label", W(C().m_pStcBLCMode), {X - 20, 390, 100, 24}},
        {"blc level", W(C().m_pSldBLCLevel), {X + 80, 422, 122, 24}},
        {"channel name", W(C().m_pEdtChannelName), {X + 80, 456, 140, 24}},
    };
    for (const auto& r : rows)
        ExpectPlaced(r.w, r.at, r.name);
    // The radio rows start at the column (or at most 20 pixels left of it), side by side,
    // each wide enough for its state image and its text, all within the page.
    const struct {
        int y;
        std::vector<CSFRadioBox*> radios;
    } radioRows[] = {{152, {C().m_pRadColorStandard, C().m_pRadColorBright, C().m_pRadColorSoft}},
                     {356, {C().m_pRadDayNightColor, C().m_pRadDayNightAuto, C().m_pRadDayNightBW}}};
    for (const auto& row : radioRows) {
        // The first radio's left sets the row's start. Each following radio must start one pixel
        // after the previous one's right edge.
        int left = Geo(W(row.radios.front())).left();
        EXPECT_GE(left, X - 20);
        EXPECT_LE(left, X);
        for (CSFRadioBox* r : row.radios) {
            auto* radio = dynamic_cast<QAbstractButton*>(W(r));
            ASSERT_NE(radio, nullptr);
            const QRect at = Geo(radio);
            EXPECT_EQ(at.topLeft(), QPoint(left, row.y)) << radio->text().toStdString();
            // Each radio must fit its text width plus 20 pixels for the state image.
            EXPECT_GE(at.width(), radio->fontMetrics().horizontalAdvance(radio->text()) + 20)
                << radio->text().toStdString();
            left = at.right() + 1;
        }
        // The running left edge after the last radio must stay within the 1000-pixel page.
        EXPECT_LE(left, 1000);
    }
    // A label whose text is wider than its box keeps its place and grows, not cut.
    C().m_pStcDayNight->SetStaticText(L"A day and night mode label far wider than eighty pixels");
    // The layout is run again after the text change, since the label is sized only by OnSize.
    Page().OnSize(0, 1000, 700);
    const QRect grown = Geo(W(C().m_pStcDayNight));
    EXPECT_EQ(grown.topLeft(), QPoint(X, 322));
    EXPECT_GT(grown.width(), 200);
    EXPECT_EQ(grown.height(), 24);
}

// The Encode rows have fixed coordinates inside the scroll area's content, whatever the page size.
TEST_F(CodeVideoCfgTest, EncodeRowsAreFixedInTheScrollArea)
{
    Page().OnSize(0, 1000, 700);
    const struct {
        const char* name;
        QWidget* w;
        QRect at;
    } rows[] = {
        {"channel label", W(C().m_pStcChannel), {20, 10, 130, 24}},
        {"channel combo", W(C().m_pCmbChannel), {150, 10, 150, 22}},
        {"main header", W(C().m_pStcMainStream), {20, 44, 130, 24}},
        {"main border", W(C().m_pPicMainBorder), {20, 68, 960, 1}},
        {"main compression", W(C().m_pCmbMainCompression), {490, 79, 150, 22}},
        {"main audio box", W(C().m_pChkMainAudio), {510, 123, 15, 15}},
        {"main video box", W(C().m_pChkMainVideo), {545, 123, 15, 15}},
        {"main audio encode", W(C().m_pCmbMainAudioEncode), {490, 167, 153, 24}},
        {"main sampling", W(C().m_pStcMainAudioFrequency), {360, 211, 130, 24}},
        {"main VBR", W(C().m_pRadMainVBR), {250, 113, 80, 26}},
        {"main frame rate", W(C().m_pSldMainFrameRate), {150, 147, 122, 24}},
        {"main frame value", W(C().m_pStcMainFrameRateValue), {272, 147, 130, 24}},
        {"main resolution", W(C().m_pCmbMainResolution), {150, 181, 150, 22}},
        {"main quality", W(C().m_pSldMainQuality), {150, 215, 122, 24}},
        {"main custom rate", W(C().m_pEdtMainBitRate), {320, 249, 150, 22}},
        {"sub header", W(C().m_pStcSubStream), {20, 293, 130, 24}},
        {"sub border", W(C().m_pPicSubBorder), {20, 317, 960, 1}},
        {"sub type", W(C().m_pCmbSubStreamType), {150, 328, 150, 22}},
        {"sub audio/video", W(C().m_pStcSubAudioVideo), {360, 372, 130, 24}},
        {"sub video box", W(C().m_pChkSubVideo), {545, 372, 15, 15}},
        {"sub sampling", W(C().m_pCmbSubAudioFrequency), {490, 460, 153, 24}},
        {"sub CBR", W(C().m_pRadSubCBR), {150, 362, 80, 26}},
        {"sub quality value", W(C().m_pStcSubQualityValue), {272, 464, 130, 24}},
        {"sub bit rate", W(C().m_pCmbSubBitRate), {150, 498, 150, 22}},
        {"sub custom rate", W(C().m_pEdtSubBitRate), {320, 498, 150, 22}},
    };
    for (const auto& r : rows)
        ExpectPlaced(r.w, r.at, r.name);
    // The border lines follow the width the handlers lay out with; the area itself stays.
    Page().LayoutEncodeTab(CCodeVideoCfgEventImp::kEncodeLayoutWidth, CCodeVideoCfgEventImp::kEncodeLayoutHeight);
    EXPECT_EQ(Geo(W(C().m_pPicSubBorder)), QRect(20, 317, 659, 1));
    EXPECT_EQ(Geo(W(C().m_pScrollEncode)), QRect(8, 40, 692, 510));
    // Every Encode control lives in the area's content.
    for (const auto& r : rows)
        EXPECT_EQ(r.w->parentWidget(), static_cast<QWidget*>(C().m_pScrollEncode->GetUIWnd())) << r.name;
}

// LoginErrorRow maps codes 1 to 11 onto rows 0 to 10 and everything else onto row 9. So 0, -1 and
// 12 share row 9 with code 10, the general text, while codes 8 and 9 both read "Connection
// failed.".
TEST_F(CodeVideoCfgTest, LoadFailureShowsTheTextOfTheCode)
{
    const std::wstring general = L"* Failed to get the device Information, Please check The NetWork or Device.";
    const struct {
        int code;
        std::wstring text;
        bool opensAccount;
    } cases[] = {
        {0, general, false},
        {12, general, false},
        {-1, general, false},
        {10, general, false},
        {1, L"Incorrect password.", true},
        {2, L"Account doesn't exist.", true},
        {3, L"Login over time.", false},
        {7, L"System is busy.", false},
        {8, L"Connection failed.", false},
        {9, L"Connection failed.", false},
        {11, L"Modify password failed.", false},
    };
    QWidget* account = W(Page().GetAccountDlg()->GetDialog());
    ASSERT_NE(account, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Resets the failure panel so each case starts from the same state.
        Page().ShowLoadFailure(false, 0);
        int opened = 0;
        // Closes any modal window that comes up during the call.
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&]() {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->isVisible()) {
                EXPECT_EQ(modal, account);
                ++opened;
                QTest::keyClick(modal, Qt::Key_Escape);
            }
        });
        closer.start();
        Page().ShowLoadFailure(true, c.code);
        closer.stop();
        EXPECT_EQ(StaticText(C().m_pStcLoadFailed), c.text);
        EXPECT_EQ(opened, c.opensAccount ? 1 : 0);
        EXPECT_TRUE(account->isHidden());
        EXPECT_TRUE(Shown(C().m_pPicLoadFailed));
        EXPECT_TRUE(Shown(C().m_pBtnRefresh));
        EXPECT_TRUE(Shown(C().m_pStcLoadFailed));
        EXPECT_EQ(CCodeVideoCfgEventImp::LoginErrorRow(c.code), c.code >= 1 && c.code <= 11 ? c.code - 1 : 9);
    }
    // Every code refused the account dialog stored nothing.
    EXPECT_TRUE(host->owner->calls.empty());
}

// Walks the four panel states in the order the owner uses them. After each step only the listed
// controls may be shown, and the tab border is shown in every state.
TEST_F(CodeVideoCfgTest, EachPanelStateShowsOnlyItsControls)
{
    const std::set<std::string> idle = {"m_pPicStart", "m_pPicTabBorder"};
    // A fresh page shows only the start picture and the tab border.
    EXPECT_EQ(ShownSet(C()), idle) << "after creation";

    // Loading: the owner hides every panel and shows the animation.
    Page().ShowStartPanel(false);
    Page().ShowLoadFailure(false, 0);
    Page().ShowTabButtons(false);
    Page().ShowEncodeTab(false);
    Page().ShowImageTab(false);
    Page().ShowFileManageTab(false);
    Page().ShowLoading(true);
    EXPECT_EQ(ShownSet(C()), (std::set<std::string>{"m_pGifLoading", "m_pPicTabBorder"})) << "loading";

    Page().ShowLoading(false);
    Page().ShowLoadFailure(true, 8);
    EXPECT_EQ(ShownSet(C()),
              (std::set<std::string>{"m_pPicLoadFailed", "m_pBtnRefresh", "m_pStcLoadFailed", "m_pPicTabBorder"}))
        << "failed";

    Page().ShowLoadFailure(false, 0);
    // Loading on tab 2 shows the FileManage rows of the Normal mode only, not those of the other
    // modes.
    ShowLoaded(Page(), 2);
    EXPECT_EQ(ShownSet(C()),
              (std::set<std::string>{"m_pPicTabBorder", "m_pTabEncode", "m_pTabImage", "m_pTabFileManage",
                                     "m_pStcProfileMode", "m_pRadProfileNormal", "m_pBtnProfileSave"}))
        << "loaded on FileManage";

    // Closing the device: everything but the start panel hidden.
    Page().ShowLoading(false);
    Page().ShowLoadFailure(false, 0);
    Page().ShowTabButtons(false);
    Page().ShowEncodeTab(false);
    Page().ShowImageTab(false);
    Page().ShowFileManageTab(false);
    // Closing the device also shows the device info button and its hint, which the fresh page did
    // not.
    Page().ShowStartPanel(true);
    EXPECT_EQ(ShownSet(C()),
              (std::set<std::string>{"m_pPicStart", "m_pBtnDeviceInfo", "m_pStcDeviceInfoHint", "m_pPicTabBorder"}))
        << "idle after closing";
}

// The custom rate edit is shown only when index 1 is selected, the Customized entry added second.
// Index 0 (a fixed rate) and -1 (nothing selected) leave it hidden, and hiding the tab always
// hides both edits.
TEST_F(CodeVideoCfgTest, EncodeTabShowsTheCustomRateEditOnlyForCustomized)
{
    for (CSFComboBox* combo : {C().m_pCmbMainBitRate, C().m_pCmbSubBitRate}) {
        combo->AddString(L"2048");
        combo->AddString(GetLangText(L"Customized"));
    }
    const struct {
        int mainSel, subSel;
        bool mainEdit, subEdit;
    } cases[]
        = {{1, 0, true, false}, {0, 1, false, true}, {1, 1, true, true}, {0, 0, false, false}, {-1, -1, false, false}};
    for (const auto& c : cases) {
        C().m_pCmbMainBitRate->SetCurSel(c.mainSel);
        C().m_pCmbSubBitRate->SetCurSel(c.subSel);
        Page().ShowEncodeTab(true);
        EXPECT_EQ(Shown(C().m_pEdtMainBitRate), c.mainEdit) << c.mainSel;
        EXPECT_EQ(Shown(C().m_pEdtSubBitRate), c.subEdit) << c.subSel;
        Page().ShowEncodeTab(false);
        EXPECT_FALSE(Shown(C().m_pEdtMainBitRate));
        EXPECT_FALSE(Shown(C().m_pEdtSubBitRate));
    }
}

// With the flag set, ShowEncodeTab leaves the four sampling controls as they were. Hiding the tab
// then leaves them shown, and showing it leaves them hidden, while the audio encode combo still
// follows the tab.
TEST_F(CodeVideoCfgTest, FrequencyFlagLeavesTheSamplingRowsAsTheyWere)
{
    QWidget* const rows[] = {W(C().m_pStcMainAudioFrequency), W(C().m_pCmbMainAudioFrequency),
                             W(C().m_pStcSubAudioFrequency), W(C().m_pCmbSubAudioFrequency)};
    Page().ShowEncodeTab(true);
    for (QWidget* w : rows)
        EXPECT_FALSE(w->isHidden());
    Page().SetEncodeInfoFlag(true);
    Page().ShowEncodeTab(false);
    EXPECT_TRUE(W(C().m_pCmbMainAudioEncode)->isHidden());
    for (QWidget* w : rows)
        EXPECT_FALSE(w->isHidden()) << "hiding the tab left them";
    Page().SetEncodeInfoFlag(false);
    // Hides the tab with the flag clear so the sampling rows end up hidden before the flag is set
    // again.
    Page().ShowEncodeTab(false);
    Page().SetEncodeInfoFlag(true);
    Page().ShowEncodeTab(true);
    EXPECT_FALSE(W(C().m_pCmbMainAudioEncode)->isHidden());
    for (QWidget* w : rows)
        EXPECT_TRUE(w->isHidden()) << "showing the tab left them";
}

// Clicking an open tab changes nothing. Opening FileManage disables the other two tabs until
// ShowFileConfigPara delivers a switch rule. Opening any tab other than Image reports "stop 7" for
// the play started with 7.
TEST_F(CodeVideoCfgTest, TabClicksSwitchTabsAndAClickOnTheOpenTabChangesNothing)
{
    ShowLoaded(Page(), 0);
    const struct {
        CSFRadioBox* tab;
        int current;
        QWidget* ownContent;
    } steps[] = {
        {C().m_pTabImage, 1, W(C().m_pVideoWnd)},
        {C().m_pTabImage, 1, W(C().m_pVideoWnd)},
        {C().m_pTabFileManage, 2, W(C().m_pBtnProfileSave)},
        {C().m_pTabEncode, 0, W(C().m_pScrollEncode)},
        {C().m_pTabEncode, 0, W(C().m_pScrollEncode)},
        {C().m_pTabFileManage, 2, W(C().m_pBtnProfileSave)},
        {C().m_pTabImage, 1, W(C().m_pVideoWnd)},
    };
    CSFRadioBox* const tabs[3] = {C().m_pTabEncode, C().m_pTabImage, C().m_pTabFileManage};
    QWidget* const contents[3] = {W(C().m_pScrollEncode), W(C().m_pVideoWnd), W(C().m_pBtnProfileSave)};
    // Starts play id 7, the id the stop calls are expected to carry.
    Page().OnStartPlay(7);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.current);
        // Read before the click, because the click checks the tab.
        const bool alreadyOpen = s.tab->GetCheck() != 0;
        const std::set<std::string> before = ShownSet(C());
        host->owner->calls.clear();
        Click(W(s.tab));
        EXPECT_EQ(Page().CurrentTab, s.current);
        for (int i = 0; i < 3; ++i) {
            // Exactly one tab is checked and exactly one content control is shown, matching
            // CurrentTab.
            EXPECT_EQ(tabs[i]->GetCheck(), i == s.current ? 1 : 0) << i;
            EXPECT_EQ(contents[i]->isHidden(), i != s.current) << i;
        }
        if (alreadyOpen) {
            EXPECT_EQ(ShownSet(C()), before) << "a click on the open tab changed what is shown";
        }
        if (s.current == 2 && !alreadyOpen) {
            // The other tabs wait for the device's switch rule.
            EXPECT_FALSE(W(C().m_pTabEncode)->isEnabled() || W(C().m_pTabImage)->isEnabled());
            // Rule(4) gives mode 4 with all day times zero.
            const tagNET_VIDEOIN_SWITCH_MODE_INFO rule = devcfgtest::Rule(4);
            Page().ShowFileConfigPara(&rule, true);
            EXPECT_TRUE(W(C().m_pTabEncode)->isEnabled() && W(C().m_pTabImage)->isEnabled());
        }
        for (const auto& [name, w] : NeverShown(C()))
            EXPECT_TRUE(w->isHidden()) << name;
        // Opening a tab without video stops the live play; nothing else reaches the owner.
        const bool stops = !alreadyOpen && s.current != 1;
        EXPECT_EQ(host->owner->calls, stops ? std::vector<std::string>{"stop 7"} : std::vector<std::string>{});
    }
}

// The level slider shows only for BLC selections 2 and 3. The value label and the full-screen
// button stay hidden for every selection.
TEST_F(CodeVideoCfgTest, ImageTabShowsTheLevelOnlyForWdrAndHlc)
{
    for (int sel = 0; sel < 4; ++sel) {
        // The slider is hidden first so that its state after ShowImageTab comes from that call
        // alone.
        C().m_pSldBLCLevel->ShowWindow(0);
        C().m_pCmbBLCMode->SetCurSel(sel);
        Page().ShowImageTab(true);
        EXPECT_EQ(Shown(C().m_pSldBLCLevel), sel >= 2) << sel;
        EXPECT_FALSE(Shown(C().m_pStcBLCValue));
        EXPECT_FALSE(Shown(C().m_pBtnFullScreen)) << "only live play shows it";
        Page().ShowImageTab(false);
        EXPECT_FALSE(Shown(C().m_pSldBLCLevel));
    }
}

// Normal shows neither extra row, all-day shows the always-use row, and by-time shows the day
// start and end rows. Hiding the tab hides them all.
TEST_F(CodeVideoCfgTest, FileManageTabShowsTheRowsOfTheCheckedMode)
{
    const struct {
        CSFRadioBox* mode;
        bool alwaysUse, times;
    } cases[] = {{C().m_pRadProfileNormal, false, false},
                 {C().m_pRadProfileAllDay, true, false},
                 {C().m_pRadProfileByTime, false, true}};
    for (const auto& c : cases) {
        // Exactly one mode radio is checked per case.
        for (CSFRadioBox* r : {C().m_pRadProfileNormal, C().m_pRadProfileAllDay, C().m_pRadProfileByTime})
            r->SetCheck(r == c.mode ? 1 : 0);
        Page().ShowFileManageTab(true);
        EXPECT_EQ(Shown(C().m_pStcAlwaysUse), c.alwaysUse);
        EXPECT_EQ(Shown(C().m_pCmbAlwaysUse), c.alwaysUse);
        EXPECT_EQ(Shown(C().m_pStcDayStart), c.times);
        EXPECT_EQ(Shown(C().m_pTimeDayEnd), c.times);
        Page().ShowFileManageTab(false);
        EXPECT_FALSE(Shown(C().m_pCmbAlwaysUse));
        EXPECT_FALSE(Shown(C().m_pTimeDayStart));
    }
}

// Each click on the sub video box unchecks the sub audio box and toggles whether it is enabled:
// enabled, then disabled, then enabled.
TEST_F(CodeVideoCfgTest, SubVideoBoxEnablesAndUnchecksTheSubAudioBox)
{
    ShowLoaded(Page(), 0);
    QWidget* video = W(C().m_pChkSubVideo);
    QWidget* audio = W(C().m_pChkSubAudio);
    const bool expectEnabled[] = {true, false, true};
    for (bool enabled : expectEnabled) {
        // Checked again before each click so the unchecking is seen every time.
        C().m_pChkSubAudio->SetCheck(1);
        Click(video);
        int check = -1;
        C().m_pChkSubAudio->GetCheck(&check);
        EXPECT_EQ(audio->isEnabled(), enabled);
        EXPECT_EQ(check, 0);
    }
    // The main audio box touches nothing.
    C().m_pChkSubAudio->SetCheck(1);
    const bool wasEnabled = audio->isEnabled();
    // The main audio box changes neither the check nor the enabled state of the sub audio box.
    Click(W(C().m_pChkMainAudio));
    int check = -1;
    C().m_pChkSubAudio->GetCheck(&check);
    EXPECT_EQ(audio->isEnabled(), wasEnabled);
    EXPECT_EQ(check, 1);
}

// Apply To produces no owner call and no change in what is shown. The device info and refresh
// buttons each send "load", and OnCancelFocus sends "cancel focus", in call order.
TEST_F(CodeVideoCfgTest, ButtonsReachTheOwnerButApplyToDoesNothing)
{
    // Nothing shows "Apply to..."; shown here so a user could click it.
    C().m_pBtnApplyTo->ShowWindow(1);
    const std::set<std::string> before = ShownSet(C());
    Click(W(C().m_pBtnApplyTo));
    EXPECT_TRUE(host->owner->calls.empty());
    EXPECT_EQ(ShownSet(C()), before);

    C().m_pBtnDeviceInfo->ShowWindow(1);
    Click(W(C().m_pBtnDeviceInfo));
    C().m_pBtnRefresh->ShowWindow(1);
    Click(W(C().m_pBtnRefresh));
    Page().OnCancelFocus();
    EXPECT_EQ(host->owner->calls, (std::vector<std::string>{"load", "load", "cancel focus"}));
}

TEST_F(CodeVideoCfgTest, FocusResultEnablesEasyFocus)
{
    QWidget* easyFocus = W(C().m_pBtnEasyFocus);
    // Easy focus is enabled exactly when the latest focus result is true, in either direction.
    for (bool on : {false, true, false, true}) {
        Page().OnVideoInFocus(on);
        EXPECT_EQ(easyFocus->isEnabled(), on);
    }
}

// The day-night profile combo and the always-use combo are different widgets sharing
// ID_CMB_PROFILE, with three entries and two entries respectively.
TEST_F(CodeVideoCfgTest, BothProfileCombosCarryOneId)
{
    auto* dayNight = dynamic_cast<CSFQTComboBox*>(C().m_pCmbConfigFile);
    auto* alwaysUse = dynamic_cast<CSFQTComboBox*>(C().m_pCmbAlwaysUse);
    ASSERT_NE(dayNight, nullptr);
    ASSERT_NE(alwaysUse, nullptr);
    EXPECT_NE(dayNight, alwaysUse);
    EXPECT_EQ(dayNight->GetControlId(), CCodeVideoCfgEventImp::ID_CMB_PROFILE);
    EXPECT_EQ(alwaysUse->GetControlId(), CCodeVideoCfgEventImp::ID_CMB_PROFILE);
    EXPECT_EQ(dayNight->GetCount(), 3);
    EXPECT_EQ(alwaysUse->GetCount(), 2);
    EXPECT_EQ(Page().GetVideoWindow(), C().m_pVideoWnd);
}

TEST_F(CodeVideoCfgTest, PageWithoutOwnerStillBuildsAndIgnoresOwnerCalls)
{
    // An empty weak_ptr gives a page with no owner. The calls below would reach an owner, and the
    // test checks that they return and that the page is still built.
    auto page = CCodeVideoCfgEventImp::Create(std::weak_ptr<ICodeVideoCfgOwner>());
    ASSERT_NE(page->GetView(), nullptr);
    page->OnBtnRefresh();
    page->OnModifyPwd("someone", "secret");
    page->OnCancelFocus();
    EXPECT_NE(page->Controls().m_pBtnProfileSave, nullptr);
}

} // namespace
