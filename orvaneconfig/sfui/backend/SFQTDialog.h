// The frameless, skinned Qt dialog behind CSFDialog.
#pragma once

#include <QDialog>

#include "SFQTChrome.h"
#include "SFWindow.h"

class QLabel;

class CSFQTDialog : public QDialog, public CSFDialog {
    Q_OBJECT

public:
    CSFQTDialog(ISFDialogEvent* sink, QWidget* parent, int windowFlags);
    ~CSFQTDialog() override;

    int CreateDlg(void* parent) override;
    int DoModalDlg() override;
    int Create(const wchar_t* title, void* parent) override;
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void MFCOK() override;
    void MFCCancel() override;
    void CenterWindow(void** parent) override;
    void SetSkin(DialogStyle* style) override;
    void Screen2Client(POINT* pt) override;
    void Screen2Client(RECT* rect) override;
    void GetDlgClientRect(RECT* rect) override;
    void GetDlgWindowRect(RECT* rect) override;
    void SendDlgMessage(unsigned msg, unsigned wParam, long lParam) override;
    int IsDlgZoomed() override;
    void SetDrawBackGround(int) override {}
    int DlgIsWindow() override;
    int SetDlgWindowPos(void* insertAfter, int x, int y, int cx, int cy, unsigned flags) override;
    int ModifyDlgStyleEx(unsigned long remove, unsigned long add, unsigned) override;
    void SetWindowTextW(const wchar_t* text) override;
    void SetDlgIcon(unsigned) override {}
    void SetDlgIcon(const wchar_t* path) override;
    int IsDlgVisible() override;
    void EnableNcLBtnDown(int on) override;
    unsigned SetDlgTimer(unsigned id, unsigned ms) override;
    int KillDlgTimer(unsigned id) override;
    void SetSizeRoundCorner(const wchar_t* radii) override;
    void MacShowFullScreen(bool on) override;
    void MacShowMinimize(bool on) override;
    void MacShowMaximize(bool on) override;
    int HasFocus() override;
    void SetFocus() override;
    int IsActiveWindow() override;
    void ActiveWindow() override;

signals:
    void sgnClose();
    void sgnMaximized();
    void sgnMinimized();
    void sgnNormal();

public slots:
    void OnSwitchSize();
    void accept() override;
    void reject() override;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void customEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void enterEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void SetTitle(const QString& text);

    CSFQTChrome m_chrome;
    QLabel* m_pTitle = nullptr;
    QString m_title;
    CSFQTTimerTable m_timers;
};
