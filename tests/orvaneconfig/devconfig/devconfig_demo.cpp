// Demo host of the encode page: a 1000 x 700 window with the page laid out in it,
// stepped through its states (start panel, loading, the failure panel with each
// code's text, each tab). For codes 1 and 2 the account dialog comes up, is filled
// in and confirmed; the owner prints the calls the page makes.
//   devconfig_demo [--lang 0|1] [--grab <folder>] [--step-ms <ms>]
// With --grab each state is saved as <folder>/<nn>_<state>.png and the program ends.
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "AcountDlg.h"
#include "CodeVideoCfgEventImp.h"
#include "CodeVideoCfgOwner.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"

namespace {

// Stands in for the page's owner by printing each request to stdout; window moves, tool bars and
// full screen are ignored, and both rectangles are the fixed 0,0,999,699 of the demo window.
class DemoOwner : public ICodeVideoCfgOwner {
public:
    void* GetOwnerWnd() override { return window; }
    void LoadSelectedDevice() override { std::printf("owner: open the selected device again\n"); }
    void SetSelectedDeviceAccount(const std::string& user, const std::string& password) override
    {
        // Only the password's length in bytes is printed, never its text.
        std::printf("owner: account of the selected device: user \"%s\", password of %zu bytes\n", user.c_str(),
                    password.size());
    }
    void CancelVideoInFocus() override { std::printf("owner: focus assistant closed\n"); }
    void StartRealPlay(int channel, HWND) override { std::printf("owner: play channel %d\n", channel); }
    void StopRealPlay(int handle) override { std::printf("owner: stop play %d\n", handle); }
    void VideoInFocus() override { std::printf("owner: focus data on\n"); }
    void MoveMainWindow(const RECT*, bool) override {}
    CSFView* GetOwnerView() override { return nullptr; }
    void GetPageRect(CSFRect& rect) override { rect = CSFRect(0, 0, 999, 699); }
    CSFRect GetEncodeRect() override { return CSFRect(0, 0, 999, 699); }
    void ShowToolBars(bool) override {}
    void OnFullScreen(int) override {}
    QWidget* window = nullptr;
};

// Empty unless --grab is given, which makes Save a no-op; g_shot numbers the saved files in the
// order they are taken.
QString g_out;
int g_shot = 0;

void Save(QWidget* w, const std::string& name)
{
    if (g_out.isEmpty())
        return;
    // With "%02d_" the fourth save gets "03_"; from 100 on the prefix is "100_", which still fits
    // the eight bytes with its terminator.
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%02d_", g_shot++);
    w->grab().save(g_out + "/" + prefix + QString::fromStdString(name) + ".png");
}

// Fills in the account dialog when it comes up, saves it, and confirms it.
void AnswerAccountDialog(const std::string& name)
{
    // The dialog runs modally inside the step that raises it, so this timer polls every 20 ms from
    // the dialog's own event loop; once a visible modal widget is found it stops and deletes
    // itself, so it answers a single dialog.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, name]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        std::vector<QLineEdit*> edits;
        for (QLineEdit* e : modal->findChildren<QLineEdit*>())
            edits.push_back(e);
        // The two edits are ordered top to bottom so the user name goes in the upper one and the
        // password in the lower; with any other count nothing is typed.
        if (edits.size() == 2) {
            if (edits[0]->y() > edits[1]->y())
                std::swap(edits[0], edits[1]);
            QTest::keyClicks(edits[0], "demo_admin");
            QTest::keyClicks(edits[1], "Zq7-demo-pass");
        }
        // Lets the typed text paint before the dialog is grabbed.
        QTest::qWait(50);
        Save(modal, name);
        // Return in the password field confirms the dialog; with no edits found the dialog is left
        // open.
        if (!edits.empty())
            QTest::keyClick(edits[1], Qt::Key_Return);
    });
    timer->start();
}

} // namespace

int main(int argc, char* argv[])
{
    int lang = 0;
    int stepMs = 1200;
    // Every flag takes a value, so the loop stops one short of the end: a flag given last without
    // its value is ignored, and a value atoi cannot read becomes 0.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--lang") == 0)
            lang = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--grab") == 0)
            g_out = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--step-ms") == 0)
            stepMs = std::atoi(argv[++i]);
    }
    // Arguments are read before the application exists because --lang and --grab must be known
    // before the skin, texts and step timing are set up.
    QApplication app(argc, argv);
    SFSetApplication(&app);
    g_nLangIndex = lang;
    SFSetSkinPath(SFGetAppPath() + L"/Skin/");
    SFLoadStyleSheet(SFGetAppPath() + L"/Style.css");
    // The program's font (its start-up is not linked here: it brings the whole frame).
    for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Tahoma"));
    QApplication::setFont(font);
    // In grab mode the output folder is created and the steps run faster, since no one is
    // watching.
    if (!g_out.isEmpty()) {
        QDir().mkpath(g_out);
        stepMs = 400;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Encode page"));
    window.resize(1000, 700);
    auto owner = std::make_shared<DemoOwner>();
    owner->window = &window;
    // Same order as the test kit's PageHost: view moved, window shown, then OnSize lays the page
    // out at 1000 x 700.
    std::shared_ptr<CCodeVideoCfgEventImp> page = CCodeVideoCfgEventImp::Create(owner);
    page->GetView()->MoveWindow(0, 0, 1000, 700);
    window.show();
    page->OnSize(0, 1000, 700);

    // Some entries, so the combos read like a device's.
    const CodeVideoCfgControls& c = page->Controls();
    // Each combo gets at least one entry and is set to its first; the main bit rate is then set to
    // entry 1, the customized one.
    for (const wchar_t* e : {L"CH1", L"CH2"}) {
        c.m_pCmbChannel->AddString(e);
        c.m_pCmbImageChannel->AddString(e);
    }
    for (CSFComboBox* combo : {c.m_pCmbMainStreamType, c.m_pCmbSubStreamType})
        combo->AddString(GetLangText(L"Normal"));
    for (CSFComboBox* combo : {c.m_pCmbMainCompression, c.m_pCmbSubCompression})
        combo->AddString(L"H.265");
    c.m_pCmbMainResolution->AddString(L"2560*1440");
    c.m_pCmbSubResolution->AddString(L"704*576");
    c.m_pCmbMainBitRate->AddString(L"4096");
    c.m_pCmbMainBitRate->AddString(GetLangText(L"Customized"));
    c.m_pCmbSubBitRate->AddString(L"512");
    for (CSFComboBox* combo : {c.m_pCmbMainAudioEncode, c.m_pCmbSubAudioEncode})
        combo->AddString(L"G.711A");
    for (CSFComboBox* combo : {c.m_pCmbMainAudioFrequency, c.m_pCmbSubAudioFrequency})
        combo->AddString(L"8000");
    for (CSFComboBox* combo :
         {c.m_pCmbChannel, c.m_pCmbImageChannel, c.m_pCmbMainStreamType, c.m_pCmbSubStreamType, c.m_pCmbMainCompression,
          c.m_pCmbSubCompression, c.m_pCmbMainResolution, c.m_pCmbSubResolution, c.m_pCmbMainBitRate,
          c.m_pCmbSubBitRate, c.m_pCmbMainAudioEncode, c.m_pCmbSubAudioEncode, c.m_pCmbMainAudioFrequency,
          c.m_pCmbSubAudioFrequency, c.m_pCmbConfigFile})
        combo->SetCurSel(0);
    c.m_pCmbMainBitRate->SetCurSel(1);
    c.m_pCmbSubBitRate->SetCurSel(0);
    c.m_pRadMainCBR->SetCheck(1);
    c.m_pRadSubVBR->SetCheck(1);
    c.m_pRadColorStandard->SetCheck(1);
    c.m_pRadDayNightAuto->SetCheck(1);

    // Puts the page in its loaded state with only the given tab shown: 0 encode, 1 image, 2 file
    // management.
    auto loaded = [page](int tab) {
        page->ShowStartPanel(false);
        page->ShowLoading(false);
        page->ShowLoadFailure(false, 0);
        page->ShowTabButtons(true);
        page->CurrentTab = tab;
        page->ShowEncodeTab(tab == 0);
        page->ShowImageTab(tab == 1);
        page->ShowFileManageTab(tab == 2);
    };
    std::vector<std::pair<std::string, std::function<void()>>> steps;
    steps.push_back({"created", [] {}});
    steps.push_back({"start_panel", [page] { page->ShowStartPanel(true); }});
    steps.push_back({"loading", [page] {
                         page->ShowStartPanel(false);
                         page->ShowLoading(true);
                     }});
    // Each failure code gets its own state, 0 last; the tabs are hidden first so the failure panel
    // stands alone.
    for (int code : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}) {
        const std::string name = "failed_code" + std::to_string(code);
        steps.push_back({name, [page, code, name] {
                             std::printf("load failure, code %d\n", code);
                             page->ShowLoading(false);
                             page->ShowTabButtons(false);
                             page->ShowEncodeTab(false);
                             page->ShowImageTab(false);
                             page->ShowFileManageTab(false);
                             // Armed before ShowLoadFailure, since for these codes the account
                             // dialog comes up from that call and the timer must already be
                             // running to answer it.
                             if (code == 1 || code == 2)
                                 AnswerAccountDialog("account_dialog_code" + std::to_string(code));
                             page->ShowLoadFailure(true, code);
                         }});
    }
    steps.push_back({"tab_encode", [loaded] { loaded(0); }});
    steps.push_back({"tab_image", [loaded] { loaded(1); }});
    steps.push_back({"tab_filemanage", [loaded] { loaded(2); }});
    // The file-management tab is shown again after the radio change so it lays out for the by-time
    // profile; the all-day step below does the same.
    steps.push_back({"tab_filemanage_bytime", [page] {
                         page->Controls().m_pRadProfileNormal->SetCheck(0);
                         page->Controls().m_pRadProfileByTime->SetCheck(1);
                         page->ShowFileManageTab(true);
                     }});
    steps.push_back({"tab_filemanage_allday", [page] {
                         page->Controls().m_pRadProfileByTime->SetCheck(0);
                         page->Controls().m_pRadProfileAllDay->SetCheck(1);
                         page->ShowFileManageTab(true);
                     }});

    // Each tick first saves the state the previous step left, then runs the next one; step 0 runs
    // before the event loop starts, so the first tick saves it as "00_created".
    size_t next = 0;
    QTimer stepper;
    stepper.setInterval(stepMs);
    QObject::connect(&stepper, &QTimer::timeout, [&]() {
        if (next > 0)
            Save(&window, steps[next - 1].first);
        // After the last state is saved the stepper stops; only in grab mode does the program
        // quit, otherwise the window stays up.
        if (next == steps.size()) {
            stepper.stop();
            if (!g_out.isEmpty())
                app.quit();
            return;
        }
        std::printf("state: %s\n", steps[next].first.c_str());
        std::fflush(stdout);
        // A step may run a modal dialog: no next step meanwhile.
        stepper.stop();
        steps[next++].second();
        // Restarting after the step gives a full interval from the end of any modal dialog before
        // the next save.
        stepper.start();
    });
    steps[next++].second();
    stepper.start();
    const int rc = app.exec();
    // The page is released while the application and its SF link still exist.
    page.reset();
    SFSetApplication(nullptr);
    return rc;
}
