// Shared fixtures of the SF UI tests: the application object, a skin folder with
// small frame pictures drawn here, a dialog skin over them, a sink that records
// what it is told, and waiting while events run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QColor>
#include <QString>

#include "SFFactory.h"

class QWidget;

// Creates the QApplication once and registers it with the framework.
void SFTestApp();

// Colours of the fixture frame picture's pieces.
namespace SFFix {
const QColor TopLeft(255, 0, 0);
const QColor Top(0, 255, 0);
const QColor TopRight(0, 0, 255);
const QColor LeftTop(255, 255, 0);
const QColor LeftLower(255, 0, 255); // left middle and bottom pieces
const QColor BottomLeft(0, 255, 255);
const QColor Bottom(255, 128, 0);
const QColor BottomRight(128, 0, 128);
const QColor RightLower(128, 128, 128); // right middle and bottom pieces
const QColor RightTop(0, 128, 0);
const QColor CloseNormal(200, 0, 0);
const QColor CloseHover(0, 200, 0);
const QColor ClosePressed(0, 0, 200);
const QColor Background(255, 255, 255);
// Separate close-button pictures (CloseN.png, CloseH.png, CloseP.png).
const QColor ImageNormal(10, 20, 30);
const QColor ImageHover(40, 50, 60);
const QColor ImagePressed(70, 80, 90);
// BigFrame.png, 1000 x 700: this colour, with a marker square at (400..409, 300..309).
const QColor BigFrame(30, 60, 90);
const QColor BigMarker(220, 10, 10);
} // namespace SFFix

// Writes the fixture pictures into a fresh temporary folder and makes it the skin
// root (with the trailing slash). Returns the folder.
QString SFTestMakeSkin();

// The message-box-like skin over Frame.png: 10 x 27 corners, tiled edges, white
// background, close button 23 x 14 placed 30 px from the right edge at y 4, title
// strip 27 px high.
DialogStyle SFTestDialogStyle();

// Runs events until cond holds or ms pass; returns cond's last answer.
bool SFTestWaitFor(const std::function<bool()>& cond, int ms = 10000); // only a fault waits this long
// Runs events for about ms.
void SFTestPump(int ms);

// A dialog sink that records what it is told. Enter and Escape call MFCOK and
// MFCCancel on the dialog when keysEndDialog is set.
class SFRecordingDialogSink : public ISFDialogEvent {
public:
    int OnInitDialog(int create) override;
    void Dlg_OnOK() override { Log("ok"); }
    void Dlg_OnCancel() override { Log("cancel"); }
    void OnDlgSize(unsigned type, int& width, int& height) override;
    int Dlg_Close() override;
    void Dlg_Destroy() override;
    void OnDlgNcActivate(int active) override { Log("ncactivate " + std::to_string(active)); }
    void OnDlgFileDrop(const wchar_t* path) override;
    void OnDlgMouseLeave() override { Log("leave"); }
    void OnDlgMouseHover() override { ++hovers; }
    void OnDlgShowWindow(int show, unsigned status) override;
    void OnDlgTimer(unsigned id) override { timerIds.push_back(id); }
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    void OnDlgKeyUp(unsigned modifiers, unsigned key) override;
    void OnMacMenu(unsigned id) override { Log("menu " + std::to_string(id)); }
    void SendTimerMessge() override { ++wakeUps; }

    void Log(const std::string& entry) { log.push_back(entry); }
    bool Has(const std::string& entry) const;

    CSFDialog* dialog = nullptr;
    bool keysEndDialog = false;
    int closeAnswer = 0;
    int closeRequests = 0;
    int hovers = 0;
    int wakeUps = 0;
    void* uiWndAtDestroy = reinterpret_cast<void*>(1);
    std::vector<unsigned> timerIds;
    std::vector<std::string> log;
};

// A left click (press and release) at a widget point, as the pointer would give it.
void SFTestClick(QWidget* w, int x, int y);
// A pointer move to a widget point with the given buttons held.
void SFTestMove(QWidget* w, int x, int y, Qt::MouseButtons buttons);
