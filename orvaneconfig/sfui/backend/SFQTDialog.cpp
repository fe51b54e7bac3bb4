/*
 * Qt dialog behind the CSFDialog interface: lifecycle, OK, cancel and mouse-leave are forwarded to
 * the ISFDialogEvent sink, while frame, dragging and system buttons are left to the shared chrome.
 * The four window signals are connected queued, so close and size changes run from the event loop
 * after the handler that emits them has returned.
 */
#include "SFQTDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimerEvent>
#include <QUrl>

#include "SFProgramEnd.h"
#include "SFQTWindowCommon.h"
#include "SFQtProcess.h"

CSFQTDialog::CSFQTDialog(ISFDialogEvent* sink, QWidget* parent, int windowFlags)
    : CSFQTSkinnedWindow<QDialog>(sink, false, parent, Qt::WindowFlags(windowFlags))
{
    // Whatever flags reached the base are replaced: the dialog is frameless because the chrome
    // draws its frame.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    connect(this, &CSFQTDialog::sgnClose, this, &QWidget::close, Qt::QueuedConnection);
    connect(this, &CSFQTDialog::sgnMaximized, this, &QWidget::showMaximized, Qt::QueuedConnection);
    connect(this, &CSFQTDialog::sgnMinimized, this, &QWidget::showMinimized, Qt::QueuedConnection);
    connect(this, &CSFQTDialog::sgnNormal, this, &QWidget::showNormal, Qt::QueuedConnection);
}

CSFQTDialog::~CSFQTDialog()
{
    // Timers stop first; the sink is then detached from this window before it hears of the
    // destroy.
    m_timers.StopAll(this);
    delete m_pTitle;
    m_pTitle = nullptr;
    if (m_pEvent) {
        m_pEvent->SetUIWnd(nullptr);
        m_pEvent->Dlg_Destroy();
    }
}

int CSFQTDialog::CreateDlg(void*)
{
    return 1;
}

int CSFQTDialog::DoModalDlg()
{
    // Once the program's end has begun no modal run starts, as if cancelled: its window, or
    // the local loop it enters, would drop the close's pending quit (Qt does for a window
    // shown or a loop entered), and a box left to a dropped work's answer keeps the process.
    if (LumivoBase::ProgramEnding())
        return 2;
    setWindowModality(Qt::ApplicationModal);
    setModal(true);
    // The sink initialises the dialog before exec shows it.
    if (m_pEvent)
        m_pEvent->OnInitDialog(0);
    QWidget::setFocus(Qt::OtherFocusReason);
    // Goes null if the dialog is deleted during exec, so the check below touches no destroyed
    // object.
    const QPointer<QDialog> alive(this);
    const int result = exec();
    // Back while still shown: not ended by this dialog but by the program's end, which ends
    // every modal run at once from now on.
    if (alive && isVisible()) {
        hide();
        SFNoteAppQuitting();
    }
    // exec's 0 (rejected) is reported as 2, like the program-end case; other results pass through.
    return result == 0 ? 2 : result;
}

void CSFQTDialog::ShowWindow(int show)
{
    // Shown non-modally, clearing any modality an earlier modal run set.
    setWindowModality(Qt::NonModal);
    setVisible(show != 0);
}



void CSFQTDialog::MFCOK()
{
    accept();
}

void CSFQTDialog::MFCCancel()
{
    reject();
}

void CSFQTDialog::accept()
{
    if (m_pEvent)
        m_pEvent->Dlg_OnOK();
    QDialog::accept();
}

void CSFQTDialog::reject()
{
    if (m_pEvent)
        m_pEvent->Dlg_OnCancel();
    QDialog::reject();
}

void CSFQTDialog::CenterWindow(void**)
{
    // Without a screen the area is empty and the dialog goes to (0, 0).
    const QScreen* holder = screen();
    const QRect area = holder ? holder->availableGeometry() : QRect();
    m_chrome.m_centerPoint = m_chrome.CenterPoint(area);
    move(m_chrome.m_centerPoint);
}







int CSFQTDialog::IsDlgZoomed()
{
    return 1;
}



int CSFQTDialog::ModifyDlgStyleEx(unsigned long remove, unsigned long add, unsigned)
{
    // remove and add are read as Qt window flag bits.
    Qt::WindowFlags flags = windowFlags();
    if (remove)
        flags &= ~Qt::WindowFlags(static_cast<int>(remove));
    flags |= Qt::WindowFlags(static_cast<int>(add));
    const bool wasVisible = isVisible();
    setWindowFlags(flags);
    if (wasVisible)
        show(); // changing the flags hid the window
    return 1;
}

void CSFQTDialog::SetWindowTextW(const wchar_t* text)
{
    SetTitle(SFWideToQString(text));
}

void CSFQTDialog::SetDlgIcon(const wchar_t* path)
{
    const QIcon icon(SFWideToQString(path));
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
}








void CSFQTDialog::MacShowMaximize(bool on)
{
    on ? showMaximized() : showNormal();
}

int CSFQTDialog::HasFocus()
{
    return hasFocus() ? 1 : 0;
}

void CSFQTDialog::SetFocus()
{
    activateWindow();
}

int CSFQTDialog::IsActiveWindow()
{
    return isActiveWindow() ? 1 : 0;
}

void CSFQTDialog::ActiveWindow()
{
    raise();
    activateWindow();
}

void CSFQTDialog::OnSwitchSize() {}

// The label sits 5 px down: at x 15 when left-aligned, else centred or flush right by the measured
// width plus 1. E.g. width 400, text 101 wide, centred: x 149. It is made once and then reused.
void CSFQTDialog::SetTitle(const QString& text)
{
    m_title = text;
    const QFontMetrics metrics(font());
    const int tw = metrics.horizontalAdvance(text) + 1;
    const int th = metrics.height() + 1;
    int x = 15;
    if (m_chrome.m_titleAlign == 1)
        x = (width() - tw) / 2;
    else if (m_chrome.m_titleAlign == 2)
        x = width() - tw;
    const QRect place(x, 5, tw + 1, th + 1);
    if (m_pTitle) {
        m_pTitle->setText(text);
        m_pTitle->setGeometry(place);
        return;
    }
    m_pTitle = SFMakeTitleLabel(this, text, place, m_chrome.m_titleColor);
}

bool CSFQTDialog::event(QEvent* e)
{
    return QDialog::event(e);
}

bool CSFQTDialog::eventFilter(QObject*, QEvent*)
{
    return true;
}





void CSFQTDialog::mouseReleaseEvent(QMouseEvent* e)
{
    // The chrome's release action goes out before the base handling.
    SFEmitReleaseAction(this, m_chrome.Release(*e));
    QDialog::mouseReleaseEvent(e);
}





void CSFQTDialog::leaveEvent(QEvent* e)
{
    // Button states reset before the sink hears of the leave.
    m_chrome.ResetButtons();
    if (m_pEvent)
        m_pEvent->OnDlgMouseLeave();
    QDialog::leaveEvent(e);
}






