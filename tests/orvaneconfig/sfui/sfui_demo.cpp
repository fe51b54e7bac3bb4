// Demo screen for looking at the framework under a real X server (Xvfb): a dialog
// screen built the way every screen builds itself, run modally twice (Enter, then
// Escape, each sent by a queued step), and the main window with its menu bar,
// enlarged and restored. Screenshots go to the folder given as the first argument.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "SFTestKit.h"
#include "backend/SFQtProcess.h"

namespace {

// Output folder for screenshots, set in main before any shot is taken.
QString g_out;

// Saves both the widget's own rendering and a grab of the primary screen under the same name.
void Shot(QWidget* w, const char* name)
{
    w->grab().save(g_out + "/" + name + ".png");
    QGuiApplication::primaryScreen()->grabWindow(0).save(g_out + "/" + name + "_screen.png");
    std::printf("saved %s\n", name);
}

// Steps 1-7: the screen derives from the sink interfaces, has a map, is given its
// window by its owner, builds controls in OnInitDialog, hears keys and commands.
class CDemoScreen : public ISFDialogEvent, public ISFButtonEvent {
    SF_DECLARE_MSGMAP()
public:
    void Open()
    {
        // The screen is its own dialog sink, so the dialog reports its events back to this object.
        m_pDlg = CreateSFDialog(this, nullptr, 0);                       // step 2
        DialogStyle style = SFTestDialogStyle();
        // Sets slot 57 on top of the shared test style; the main window below sets the same slot
        // to 640,480.
        style[57] = L"360,240";
        m_pDlg->SetSkin(&style);                                           // step 3
        m_pDlg->Create(L"Demo screen", nullptr);
    }
    int OnInitDialog(int create) override
    {
        // Controls are built only when create is nonzero.
        if (create) {                                                      // step 4
            m_pOk = CreateSFButton(this);
            if (m_pOk) {
                ImageButtonStyle skin;
                m_pOk->SetSkin(&skin);
                // The button's parent is the dialog window and its id is 1, the id the message map
                // sends to OnOk.
                m_pOk->Create(L"OK", SF_WS_VISIBLE, CSFRect(250, 200, 330, 226), GetUIWnd(), 1);
            }
        }
        return 1;
    }
    void OnDlgKeyDown(unsigned, unsigned key) override                     // step 5
    {
        if (key == 13)
            m_pDlg->MFCOK();
        else if (key == 27)
            m_pDlg->MFCCancel();
    }
    void Dlg_OnOK() override { std::printf("Dlg_OnOK\n"); }
    void Dlg_OnCancel() override { std::printf("Dlg_OnCancel\n"); }
    void OnOk() { std::printf("command 1\n"); }
    // Blocks in a modal run and returns its result; main calls this twice on the same dialog.
    int Run() { return m_pDlg->DoModalDlg(); }                             // step 6
    void Close()                                                           // step 7
    {
        // The button is destroyed before the dialog it sits in.
        DestroySFButton(m_pOk);
        DestroySFDialog(m_pDlg);
    }
    QWidget* Widget() const { return static_cast<QWidget*>(GetUIWnd()); }

private:
    CSFDialog* m_pDlg = nullptr;
    CSFButton* m_pOk = nullptr;
};

// Sends command 1 to OnOk.
SF_BEGIN_MSGMAP(CDemoScreen)
SF_ON_COMMAND(1, OnOk)
SF_END_MSGMAP()

class CDemoFrame : public ISFDialogEvent {
public:
    int OnInitDialog(int) override { return 1; }
    // Counts timer wake-ups, which main prints 2.3 s after start.
    void SendTimerMessge() override { ++wakeUps; }
    int wakeUps = 0;
};

void SendMouse(QWidget* w, QEvent::Type type, QPoint local, QPoint global, Qt::MouseButton b, Qt::MouseButtons bs)
{
    QMouseEvent e(type, local, local, global, b, bs, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SFSetApplication(&app);
    SFInitialize();
    // The first argument, if given, is the output folder; otherwise the working folder is used.
    g_out = argc > 1 ? QString(argv[1]) : QDir::currentPath();
    QDir().mkpath(g_out);
    // The skin pictures must exist before Open applies the style and creates the dialog.
    SFTestMakeSkin();

    CDemoScreen screen;
    screen.Open();
    screen.Widget()->move(100, 100);
    QWidget* dlg = screen.Widget();
    // Queued before the modal run so that it fires inside it: hover and press the close button,
    // drag by the title, then Enter ends the run.
    QTimer::singleShot(300, dlg, [dlg] {
        Shot(dlg, "dialog_normal");
        // Point 345,10 lies on the close button: with a 360 px width and x -30 the button spans
        // 330 to 353, and y 4 to 18.
        SendMouse(dlg, QEvent::MouseMove, QPoint(345, 10), dlg->mapToGlobal(QPoint(345, 10)), Qt::NoButton,
                  Qt::NoButton);
        Shot(dlg, "dialog_close_hover");
        SendMouse(dlg, QEvent::MouseButtonPress, QPoint(345, 10), dlg->mapToGlobal(QPoint(345, 10)),
                  Qt::LeftButton, Qt::LeftButton);
        Shot(dlg, "dialog_close_pressed");
        // Moves the pointer off the close button before the title drag begins.
        SendMouse(dlg, QEvent::MouseMove, QPoint(100, 100), dlg->mapToGlobal(QPoint(100, 100)), Qt::NoButton,
                  Qt::NoButton);
        // Drag by the title strip, past the top of the screen.
        const QPoint grab = dlg->mapToGlobal(QPoint(60, 12));
        SendMouse(dlg, QEvent::MouseButtonPress, QPoint(60, 12), grab, Qt::LeftButton, Qt::LeftButton);
        SendMouse(dlg, QEvent::MouseMove, QPoint(60, 12), grab + QPoint(150, 50), Qt::NoButton, Qt::LeftButton);
        std::printf("dragged to %d,%d\n", dlg->x(), dlg->y());
        // A second move far above the screen top shows, in the printed position, where the drag
        // ends up.
        SendMouse(dlg, QEvent::MouseMove, QPoint(60, 12), grab + QPoint(150, -400), Qt::NoButton, Qt::LeftButton);
        SendMouse(dlg, QEvent::MouseButtonRelease, QPoint(60, 12), grab + QPoint(150, -400), Qt::LeftButton,
                  Qt::NoButton);
        std::printf("dragged above the top: %d,%d\n", dlg->x(), dlg->y());
        Shot(dlg, "dialog_dragged");
        QTest::keyClick(dlg, Qt::Key_Return);
    });
    std::printf("first modal run: %d\n", screen.Run());
    // The second run needs its own queued Escape, because the first timer has already fired.
    QTimer::singleShot(200, dlg, [dlg] { QTest::keyClick(dlg, Qt::Key_Escape); });
    std::printf("second modal run: %d\n", screen.Run());
    screen.Close();

    CDemoFrame frame;
    // The main window gets its own sink that builds no controls.
    CSFDialog* main = CreateSFMainWindow(&frame, nullptr);
    DialogStyle style = SFTestDialogStyle();
    style[57] = L"640,480";
    main->SetSkin(&style);
    main->Create(L"Orvaneconfig demo", nullptr);
    main->AddMenuMac(L"File", 1);
    main->AddMenuAction(L"Open", 1, 10);
    main->AddMenuMac(L"Help", 2);
    main->ShowWindow(1);
    QWidget* mw = static_cast<QWidget*>(frame.GetUIWnd());
    // MacShowMaximize(true) is called twice here, first enlarging and then restoring, as the
    // printed labels and IsDlgZoomed values show.
    QTimer::singleShot(300, mw, [main, mw] {
        Shot(mw, "main_window");
        main->MacShowMaximize(true);
        std::printf("enlarged: %d %dx%d\n", main->IsDlgZoomed(), mw->width(), mw->height());
        Shot(mw, "main_window_enlarged");
        main->MacShowMaximize(true);
        std::printf("restored: %d %dx%d\n", main->IsDlgZoomed(), mw->width(), mw->height());
    });
    // Quits after 2.3 s, so the wake-ups from the running main window can be counted before exit.
    QTimer::singleShot(2300, &app, [&frame, &app] {
        std::printf("wake-ups after 2.3 s: %d\n", frame.wakeUps);
        app.quit();
    });
    const int rc = app.exec();
    // The main window is destroyed before SFUninitialize runs.
    DestroySFDialog(main);
    SFUninitialize();
    return rc;
}
