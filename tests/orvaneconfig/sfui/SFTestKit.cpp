/*
 * Builds the shared UI test fixtures: one process-wide QApplication, a generated skin folder with
 * a matching DialogStyle, event-pumping waits, a recording dialog sink and synthetic mouse input.
 * SFTestMakeSkin paints each frame piece in its own SFFix colour at the rectangle that
 * SFTestDialogStyle names for it, so tests can tell from pixel colours which piece was drawn
 * where. SFTestApp creates the application that widgets need, so tests call it before building any
 * UI.
 */
#include "SFTestKit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include "backend/SFQtProcess.h"

void SFTestApp()
{
    // These are static because QApplication keeps referring to argc and argv for as long as it
    // exists.
    static int argc = 1;
    static char name[] = "sfui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = nullptr;
    if (!app) {
        app = new QApplication(argc, argv); // lives for the whole test process
        SFSetApplication(app);
    }
}

namespace {

// The painter ends when it goes out of scope, so the image can be saved right after the last fill.
void FillPiece(QImage& image, int x, int y, int w, int h, const QColor& colour)
{
    QPainter p(&image);
    p.fillRect(QRect(x, y, w, h), colour);
}

void SolidPng(const QString& path, int w, int h, const QColor& colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    image.save(path, "PNG");
}

} // namespace

QString SFTestMakeSkin()
{
    // Created only once, so every call writes into the same folder.
    static QTemporaryDir* dir = nullptr;
    if (!dir)
        dir = new QTemporaryDir; // removed when the process ends
    const QString root = dir->path() + "/";

    // Each piece sits at the rectangle the dialog style gives it; for example, the top-right
    // corner is 10 x 27 at x 138, and 138 + 10 = 148 reaches the right edge.
    QImage frame(148, 140, QImage::Format_ARGB32);
    frame.fill(Qt::transparent);
    FillPiece(frame, 0, 0, 10, 27, SFFix::TopLeft);
    FillPiece(frame, 30, 0, 1, 27, SFFix::Top);
    FillPiece(frame, 138, 0, 10, 27, SFFix::TopRight);
    FillPiece(frame, 0, 27, 1, 80, SFFix::LeftTop);
    FillPiece(frame, 0, 110, 1, 20, SFFix::LeftLower);
    FillPiece(frame, 0, 139, 10, 1, SFFix::BottomLeft);
    FillPiece(frame, 10, 139, 1, 1, SFFix::Bottom);
    FillPiece(frame, 138, 139, 10, 1, SFFix::BottomRight);
    FillPiece(frame, 147, 110, 1, 20, SFFix::RightLower);
    FillPiece(frame, 147, 27, 1, 80, SFFix::RightTop);
    // The three close-button states lie side by side in the frame picture, 30 px apart.
    FillPiece(frame, 11, 41, 23, 14, SFFix::CloseNormal);
    FillPiece(frame, 41, 41, 23, 14, SFFix::CloseHover);
    FillPiece(frame, 71, 41, 23, 14, SFFix::ClosePressed);
    frame.save(root + "Frame.png", "PNG");

    SolidPng(root + "CloseN.png", 23, 14, SFFix::ImageNormal);
    SolidPng(root + "CloseH.png", 23, 14, SFFix::ImageHover);
    SolidPng(root + "CloseP.png", 23, 14, SFFix::ImagePressed);

    QImage big(1000, 700, QImage::Format_ARGB32);
    big.fill(SFFix::BigFrame);
    FillPiece(big, 400, 300, 10, 10, SFFix::BigMarker);
    big.save(root + "BigFrame.png", "PNG");

    // The folder becomes the skin root before it is returned, so later skin loads read these
    // files.
    SFSetSkinPath(root.toStdWString());
    return root;
}

DialogStyle SFTestDialogStyle()
{
    DialogStyle s;
    s[0] = L"Frame.png";
    s[2] = L"tile";
    s[3] = L"FFFFFF";
    // The left-lower and right-lower rectangles each appear twice because one frame area serves
    // two pieces, as the SFFix colours note.
    const wchar_t* pieces[12] = {L"0,0,10,27",  L"30,0,1,27",    L"138,0,10,27",  L"0,27,1,80",
                                 L"0,110,1,20", L"0,110,1,20",   L"0,139,10,1",   L"10,139,1,1",
                                 L"138,139,10,1", L"147,110,1,20", L"147,110,1,20", L"147,27,1,80"};
    for (int i = 0; i < 12; ++i) {
        // Pieces fill slots 4 to 27 in pairs; for example, piece 2 (top right) goes to s[8] and
        // its mode to s[9].
        s[4 + 2 * i] = pieces[i];
        s[5 + 2 * i] = L"tile";
    }
    s[37] = L"11,41,23,14";
    s[38] = L"41,41,23,14";
    s[39] = L"71,41,23,14";
    // A negative x places the close button 30 px in from the right edge, as the header describes.
    s[44] = L"-30,4,23,14";
    s[45] = L"Tahoma";
    s[46] = L"11";
    s[47] = L"normal";
    s[48] = L"FFFFFF";
    s[49] = L"999999";
    s[53] = L"left";
    s[54] = L"10,0,1000,27";
    s.bFlag = true;
    s[55] = L"0,0,-1,-1";
    return s;
}

bool SFTestWaitFor(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer timer;
    timer.start();
    // Each pass runs events for up to 20 ms and then sleeps 2 ms. At the deadline cond is asked
    // once more, so a condition that became true during the last pass still counts.
    while (!cond()) {
        if (timer.elapsed() > ms)
            return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void SFTestPump(int ms)
{
    // A condition that never holds turns the wait into a plain timed pump.
    SFTestWaitFor([] { return false; }, ms);
}

int SFRecordingDialogSink::OnInitDialog(int create)
{
    Log("init " + std::to_string(create));
    return 1;
}

void SFRecordingDialogSink::OnDlgSize(unsigned type, int& width, int& height)
{
    Log("size " + std::to_string(type) + " " + std::to_string(width) + "x" + std::to_string(height));
}

int SFRecordingDialogSink::Dlg_Close()
{
    // Counts the request and returns closeAnswer, which the test sets in advance.
    ++closeRequests;
    Log("close");
    return closeAnswer;
}

void SFRecordingDialogSink::Dlg_Destroy()
{
    // Keeps the window pointer as it is at destroy time; the header's starting value of 1 shows
    // whether this ever ran.
    uiWndAtDestroy = GetUIWnd();
    Log("destroy");
}

void SFRecordingDialogSink::OnDlgFileDrop(const wchar_t* path)
{
    Log("drop " + QString::fromWCharArray(path).toStdString());
}

void SFRecordingDialogSink::OnDlgShowWindow(int show, unsigned status)
{
    Log("show " + std::to_string(show) + " " + std::to_string(status));
}

void SFRecordingDialogSink::OnDlgKeyDown(unsigned modifiers, unsigned key)
{
    Log("keydown " + std::to_string(modifiers) + " " + std::to_string(key));
    // Acts only when the test opted in and set dialog; keys 13 and 27 are Enter and Escape.
    if (keysEndDialog && dialog) {
        if (key == 13)
            dialog->MFCOK();
        else if (key == 27)
            dialog->MFCCancel();
    }
}

void SFRecordingDialogSink::OnDlgKeyUp(unsigned modifiers, unsigned key)
{
    Log("keyup " + std::to_string(modifiers) + " " + std::to_string(key));
}

bool SFRecordingDialogSink::Has(const std::string& entry) const
{
    for (const std::string& e : log) {
        if (e == entry)
            return true;
    }
    return false;
}

namespace {

void SendMouse(QWidget* w, QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPoint local(x, y);
    // The local and window positions are the same point, and the global one is mapped from the
    // widget, so all three agree.
    QMouseEvent e(type, local, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

// The release reports no buttons held, as after a real click.
void SFTestClick(QWidget* w, int x, int y)
{
    SendMouse(w, QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton);
}

void SFTestMove(QWidget* w, int x, int y, Qt::MouseButtons buttons)
{
    SendMouse(w, QEvent::MouseMove, x, y, Qt::NoButton, buttons);
}
