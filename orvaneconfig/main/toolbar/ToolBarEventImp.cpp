/*
 * Drives the top tool bar. Create makes the bar's view, whose creation calls OnCreate to build the
 * counter, the package-center picture, the search animation and the buttons. OnSize then keeps the
 * window buttons and the corner block pinned to the right edge. Clicks reach the OnBtn handlers
 * through the message map and act on the main frame only while the weak host reference can still
 * be locked. A language switch saves the choice, records this program's path in a file-static slot
 * and closes the main window; after the event loop ends, StartAskedInstance takes that path once
 * and hands it to the launcher.
 */
#include "ToolBarEventImp.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <string>

#include "BarView.h"
#include "SFConfigRegistry.h"
#include "SFControl.h"
#include "SFFactory.h"
#include "SFMedia.h"
#include "SFWindow.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "search/DeviceListUILogic.h"

namespace {

using toolbar::kBarColour;
using toolbar::kChild;
using toolbar::kVisible;
// Sent to the main window by CloseMainWindow to start its close.
constexpr unsigned kCloseMessage = 16;
// Side of the about, minimise and close buttons; OnSize keeps each a square of this size.
constexpr int kButtonSize = 24;
// Size of the bar-coloured block behind the window buttons. For a width of 932, OnSize puts it at
// 932 - 97 = 835, the same rectangle OnCreate gives it.
constexpr int kCornerWidth = 97;
constexpr int kCornerHeight = 80;

// This process as the next instance knows it: its id and its start time (an id alone may
// be taken again by another process).
QString ThisInstance()
{
    // When the file cannot be opened, line stays empty.
    QFile stat("/proc/self/stat");
    const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
    // The last ')' is searched because the command name inside the parentheses may itself hold
    // spaces or ')'. With an empty line, lastIndexOf gives -1, mid(1) is empty and split yields
    // one empty field. value(19) then returns an empty string, so the result is the pid followed
    // by a space and no start time.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // After the name: state is the first field, the start time the twentieth.
    return QString("%1 %2").arg(QCoreApplication::applicationPid()).arg(QString::fromLatin1(fields.value(19)));
}

// One launcher for the whole process, kept in a function-local static so SetLauncher can replace
// it before any switch.
CToolBarEventImp::Launcher& LauncherSlot()
{
    // The default copies the whole environment, adds kEarlierInstanceVariable set to
    // ThisInstance(), and starts the program detached so it outlives this process. It returns
    // startDetached's result.
    static CToolBarEventImp::Launcher launcher = [](const QString& program) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(CToolBarEventImp::kEarlierInstanceVariable, ThisInstance());
        QProcess next;
        next.setProgram(program);
        next.setProcessEnvironment(env);
        return next.startDetached();
    };
    return launcher;
}

// The program a language switch asked to be started at the end (empty: none).
QString& AskedInstance()
{
    // At most one pending path. A second switch before the loop ends overwrites it with the same
    // value.
    static QString program;
    return program;
}

// Hides the main window and closes it, which starts the program's staged close.
void CloseMainWindow(IToolBarHost& host)
{
    // Without a main window nothing happens, and the close does not start.
    if (CSFDialog* wnd = host.GetMainWnd()) {
        wnd->ShowWindow(0);
        wnd->SendDlgMessage(kCloseMessage, 0, 0);
    }
}

// Four images per button, in the order normal, hover, pressed, disabled that the about and window
// buttons name. The language flags use one image for all four states, so they do not change under
// the mouse.
const wchar_t* const kRefreshImages[4] = {L"update_n.png", L"update_h.png", L"update_p.png", L"update_d.png"};
const wchar_t* const kSearchSettingImages[4] = {L"ip_other_n.png", L"ip_other_h.png", L"ip_other_p.png",
                                                L"ip_other_d.png"};
const wchar_t* const kLoginImages[4] = {L"login_dev_nor.png", L"login_dev_over.png", L"login_dev_down.png",
                                        L"login_dev_nor.png"};
const wchar_t* const kGermanImages[4] = {L"German.png", L"German.png", L"German.png", L"German.png"};
const wchar_t* const kEnglishImages[4] = {L"English.png", L"English.png", L"English.png", L"English.png"};
const wchar_t* const kAboutImages[4] = {L"about-normal.png", L"about-hover.png", L"about-pressed.png",
                                        L"about-disabled.png"};
const wchar_t* const kMinImages[4] = {L"min-normal.png", L"min-hover.png", L"min-pressed.png", L"min-disabled.png"};
const wchar_t* const kCloseImages[4] = {L"close-normal.png", L"close-hover.png", L"close-pressed.png",
                                        L"close-disabled.png"};

} // namespace

// Each button's click arrives as a command carrying its id. MakeButton gives the buttons no sink
// of their own, so this map is where the listed ids are handed to their handlers.
SF_BEGIN_MSGMAP(CToolBarEventImp)
SF_ON_COMMAND(CToolBarEventImp::ID_REFRESH, OnBtnRefresh)
SF_ON_COMMAND(CToolBarEventImp::ID_SEARCH_SETTING, OnBtnSearchSetting)
SF_ON_COMMAND(CToolBarEventImp::ID_GERMAN, OnBtnGerman)
SF_ON_COMMAND(CToolBarEventImp::ID_ENGLISH, OnBtnEnglish)
SF_ON_COMMAND(CToolBarEventImp::ID_ABOUT, OnBtnAbout)
SF_ON_COMMAND(CToolBarEventImp::ID_MIN, OnBtnMin)
SF_ON_COMMAND(CToolBarEventImp::ID_CLOSE, OnBtnClose)
SF_END_MSGMAP()

std::shared_ptr<CToolBarEventImp> CToolBarEventImp::Create(std::weak_ptr<IToolBarHost> host)
{
    // Made shared first, so the bar already lives when its view takes it as sink.
    auto bar = std::make_shared<CToolBarEventImp>();
    bar->m_host = host;
    // Creating the view calls OnCreate, so every child control exists when Create returns. The bar
    // starts at x 68, right of the 68-wide left bar, and is 80 high.
    bar->m_pView = toolbar::CreateBarView(bar.get(), host, L"ToolBar", RECT{68, 0, 1000, 80}, ID_VIEW);
    return bar;
}

CToolBarEventImp::~CToolBarEventImp()
{
    ReleaseOwnView(this, m_pView);
}

void CToolBarEventImp::SetLauncher(Launcher launcher)
{
    // Replaces the launcher for the whole process; the next StartAskedInstance uses it.
    LauncherSlot() = std::move(launcher);
}

bool CToolBarEventImp::StartAskedInstance()
{
    // The path is copied and cleared before launching, so it is used at most once, even if the
    // launcher fails or the call is repeated. An empty path returns false without calling the
    // launcher.
    const QString program = AskedInstance();
    AskedInstance().clear();
    return !program.isEmpty() && LauncherSlot()(program);
}

// Every button is a child of the bar's own window (GetUIWnd), placed by its corners. When visible
// is false, the button is created hidden. Returns null when the button cannot be made; callers
// keep that null in their field, and each later use checks it.
CSFButton* CToolBarEventImp::MakeButton(unsigned id, int left, int top, int right, int bottom,
                                        const wchar_t* const images[4], const wchar_t* tooltip, bool visible)
{
    // No sink: the click reaches this bar's message map through the view.
    CSFButton* button = CreateSFButton(nullptr);
    if (!button)
        return nullptr;
    const RECT rect = {left, top, right, bottom};
    button->Create(L"", kChild | (visible ? kVisible : 0), rect, GetUIWnd(), id);
    ImageButtonStyle skin = dlgkit::ButtonImages(images);
    button->SetSkin(&skin);
    // The tooltip is given as a key and shown translated by GetLangText.
    button->SetToolTipText(GetLangText(tooltip));
    return button;
}

int CToolBarEventImp::OnCreate()
{
    // Runs while CreateBarView creates the view, so GetUIWnd is already the bar's own window. A
    // control whose factory returns null is skipped and its field stays null.
    void* parent = GetUIWnd();
    m_pCounter = CreateSFStatic(nullptr);
    if (m_pCounter) {
        const RECT r = {45, 15, 105, 52};
        m_pCounter->Create(L"0", kChild | kVisible, r, parent, 0);
        m_pCounter->SetTextColor(0xFFFFFF);
        m_pCounter->SetTextSize(40);
        m_pCounter->SetTextAlignFlag(37);
    }
    m_pCounterLabel = CreateSFStatic(nullptr);
    if (m_pCounterLabel) {
        const RECT r = {135, 30, 335, 50};
        // Starts with the plural wording; SetDeviceCount replaces both the number and this text.
        m_pCounterLabel->Create(GetLangText(L"Devices ware found"), kChild | kVisible, r, parent, 0);
        m_pCounterLabel->SetTextSize(20);
        m_pCounterLabel->SetTextColor(0xFFFFFF);
        m_pCounterLabel->SetTextAlignFlag(32);
    }
    m_pPackageCenter = CreateSFPictureCtrl(nullptr);
    if (m_pPackageCenter) {
        const RECT r = {15, 20, 233, 62};
        m_pPackageCenter->Create(L"", kChild | kVisible, r, parent, 0);
        // Language index 1 takes the _chn image, any other value the plain one. The picture starts
        // hidden and is shown by EnableSearchControls(false).
        m_pPackageCenter->SetImage(g_nLangIndex == 1 ? L"package_center_chn.png" : L"package_center.png", false);
        m_pPackageCenter->ShowWindow(0);
    }
    m_pBtnRefresh = MakeButton(ID_REFRESH, 367, 10, 426, 69, kRefreshImages, L"Refresh to restart search devices.", true);
    m_pSearching = CreateSFPictureEx(nullptr);
    if (m_pSearching) {
        // Same rectangle as the refresh button: the animation is created hidden and ShowSearching
        // swaps the two in place.
        const RECT r = {367, 10, 426, 69};
        m_pSearching->Create(L"", kChild, r, parent, 0);
        m_pSearching->Load(L"update_p.gif", 1);
        m_pSearching->ShowWindow(0);
    }
    m_pBtnSearchSetting =
        MakeButton(ID_SEARCH_SETTING, 431, 25, 547, 57, kSearchSettingImages, L"Setting search method.", true);
    m_pBtnLogin = MakeButton(ID_LOGIN, 512, 12, 634, 50, kLoginImages, L"Login Device", false);
    // The two flags are 17-pixel squares side by side, 750–767 and 772–789.
    m_pBtnGerman = MakeButton(ID_GERMAN, 750, 10, 767, 27, kGermanImages, L"Switch German Interface", true);
    m_pBtnEnglish = MakeButton(ID_ENGLISH, 772, 10, 789, 27, kEnglishImages, L"Switch English Interface", true);
    m_pCorner = CreateSFView(nullptr);
    if (m_pCorner) {
        // This is where OnSize puts the block for a width of 932. OnSize moves it later, so only
        // its size matters here.
        const RECT r = {835, 0, 932, 80};
        m_pCorner->Create(nullptr, L"", kChild | kVisible, r, parent, 0);
        m_pCorner->SetBGClr(kBarColour);
        m_pCorner->ShowWindow(1);
    }
    // The three window buttons are made at the origin; OnSize gives them their places.
    m_pBtnAbout = MakeButton(ID_ABOUT, 0, 0, kButtonSize, kButtonSize, kAboutImages, L"About", true);
    m_pBtnMin = MakeButton(ID_MIN, 0, 0, kButtonSize, kButtonSize, kMinImages, L"Min", true);
    if (m_pBtnMin)
        m_pBtnMin->SetTooltipEnable(1);
    m_pBtnClose = MakeButton(ID_CLOSE, 0, 0, kButtonSize, kButtonSize, kCloseImages, L"Close", true);
    return 1;
}

// Worked example: cx = 932 puts close at 896, minimise at 866 and about at 836, each at top 6, and
// the corner block at 835. Without the close button nothing is moved.
void CToolBarEventImp::OnSize(unsigned, int cx, int)
{
    if (!m_pBtnClose)
        return;
    const int closeLeft = cx - 36;
    m_pBtnClose->MoveWindow(closeLeft, 6, kButtonSize, kButtonSize);
    if (m_pBtnMin)
        m_pBtnMin->MoveWindow(closeLeft - 30, 6, kButtonSize, kButtonSize);
    if (m_pBtnAbout)
        m_pBtnAbout->MoveWindow(closeLeft - 60, 6, kButtonSize, kButtonSize);
    if (m_pCorner)
        m_pCorner->MoveWindow(cx - kCornerWidth, 0, kCornerWidth, kCornerHeight);
}

void CToolBarEventImp::SetDeviceCount(int count)
{
    // The number is shown as written by std::to_wstring.
    if (m_pCounter)
        m_pCounter->SetStaticText(std::to_wstring(count).c_str());
    // GetCountLangText chooses between the singular and the plural key from count.
    if (m_pCounterLabel)
        m_pCounterLabel->SetStaticText(GetCountLangText(count, L"Device was found", L"Devices ware found"));
}

void CToolBarEventImp::ShowSearching(bool searching)
{
    // Returns without change while refresh is missing or disabled, which
    // EnableSearchControls(false) causes; m_bShowingSearch then keeps its last value.
    if (!m_pBtnRefresh || !m_pBtnRefresh->IsEnabled())
        return;
    if (m_pSearching)
        m_pSearching->ShowWindow(searching ? 1 : 0);
    m_pBtnRefresh->ShowWindow(searching ? 0 : 1);
    m_bShowingSearch = searching;
}

void CToolBarEventImp::EnableSearchControls(bool show)
{
    // Refresh is shown and enabled together, so the ShowSearching call below passes its guard only
    // when show is true.
    const int on = show ? 1 : 0;
    if (m_pCounter)
        m_pCounter->ShowWindow(on);
    if (m_pCounterLabel)
        m_pCounterLabel->ShowWindow(on);
    if (m_pBtnRefresh) {
        m_pBtnRefresh->ShowWindow(on);
        m_pBtnRefresh->EnableWindow(on);
    }
    if (m_pBtnSearchSetting)
        m_pBtnSearchSetting->ShowWindow(on);
    // Refresh was just shown: the animation takes its place again while a search runs.
    if (std::shared_ptr<IToolBarHost> host = m_host.lock()) {
        std::shared_ptr<CDeviceListUILogic> list = host->GetDeviceListUILogic();
        // With no device list, false is passed and refresh stays in view. If the host is gone,
        // ShowSearching is not called at all.
        ShowSearching(list && list->IsSearching());
    }
    // The package-center picture is always the opposite of the search controls.
    if (m_pPackageCenter)
        m_pPackageCenter->ShowWindow(show ? 0 : 1);
}

void CToolBarEventImp::OnBtnRefresh()
{
    // Once the host is gone, refresh and search-setting clicks are ignored.
    if (std::shared_ptr<IToolBarHost> host = m_host.lock())
        host->RefreshSearch();
}

void CToolBarEventImp::OnBtnSearchSetting()
{
    if (std::shared_ptr<IToolBarHost> host = m_host.lock())
        host->ShowSearchSettingDlg();
}

void CToolBarEventImp::OnBtnGerman()
{
    // 1 stands for German here and 0 for English; the same values are compared with
    // CConfigRegistry's Language.
    SwitchLanguage(1);
}

void CToolBarEventImp::OnBtnEnglish()
{
    SwitchLanguage(0);
}

// The new language takes effect in a new instance: this one saves it and closes through
// the staged close; the next is started at the event loop's end (StartAskedInstance) and
// waits until this one, which may still hold its work (a 7-Zip unpack, its staging
// folder), has gone.
void CToolBarEventImp::SwitchLanguage(int language)
{
    CConfigRegistry& settings = CConfigRegistry::Instance();
    // Choosing the language already set returns before any save, so no new instance is asked for.
    if (settings.Language == language)
        return;
    const int current = settings.Language;
    settings.Language = language;
    // The next instance reads the language from the file: unsaved (a read-only file, a full
    // disk), it would come up in the old one. This one says so and goes on, and a later
    // save of other settings does not store a language the user was told was not kept.
    if (!settings.SaveToFile()) {
        // The old value is put back in memory before the message is shown.
        settings.Language = current;
        std::shared_ptr<IToolBarHost> host = m_host.lock();
        ShowAttention(L"The language could not be saved; the program goes on in its current language.",
                      host ? PageParentWnd(host) : nullptr);
        return;
    }
    // Only recorded here; it is launched by StartAskedInstance after the event loop ends.
    AskedInstance() = QCoreApplication::applicationFilePath();
    // If the host is gone, the path stays recorded but nothing here closes the window.
    if (std::shared_ptr<IToolBarHost> host = m_host.lock())
        CloseMainWindow(*host);
}

void CToolBarEventImp::OnBtnAbout()
{
    std::shared_ptr<IToolBarHost> host = m_host.lock();
    if (!host || !m_pBtnAbout)
        return;
    // The menu opens at the left and bottom of the about button's rectangle. With no host or no
    // button, nothing opens.
    RECT rect = {0, 0, 0, 0};
    m_pBtnAbout->GetBTNWindowRect(&rect);
    host->PopupMenu(rect.left, rect.bottom);
}

void CToolBarEventImp::OnBtnMin()
{
    std::shared_ptr<IToolBarHost> host = m_host.lock();
    // A null main window skips the minimise.
    if (host && host->GetMainWnd())
        host->GetMainWnd()->MacShowMinimize(true);
}

void CToolBarEventImp::OnBtnClose()
{
    std::shared_ptr<IToolBarHost> host = m_host.lock();
    if (!host)
        return;
    // The checks run in order. A file being sent only asks: an answer of 2 keeps the program open,
    // and any other answer goes on. A loading configuration refuses outright, even after the first
    // question was confirmed. Only then is the window closed.
    void* mainWnd = PageParentWnd(host);
    if (host->IsUpgradeSendingFile()) {
        if (ShowAttention(L"Program is sending file, Are you sure to close software ?", mainWnd, MSGBOX_OKCANCEL) == 2)
            return;
    }
    if (host->IsDevConfigLoading()) {
        ShowAttention(L"Program is operating, please don't close this program.", mainWnd);
        return;
    }
    CloseMainWindow(*host);
}
