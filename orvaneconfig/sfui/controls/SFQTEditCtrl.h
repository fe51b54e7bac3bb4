// One-line edit control: text changes and the end of an edit reach the sink;
// validators by pattern, integer or decimal range.
#pragma once

#include <string>

#include <QLineEdit>

#include "SFControl.h"

class QRegExpValidator;

class CSFQTEditCtrl : public QLineEdit, public CSFEditCtrl {
    Q_OBJECT

public:
    explicit CSFQTEditCtrl(ISFEditCtrlEvent* sink);
    ~CSFQTEditCtrl() override;

    int Create(unsigned long style, const RECT& rect, void* parent, unsigned id, bool password) override;
    void SetCursor() override {}
    int SetSkin(const wchar_t* image) override;
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    // Copies at most max - 1 characters and terminates; returns the length of the
    // whole text (more than was copied when the buffer was too small).
    int GetWindowTextW(wchar_t* buf, int max) const override;
    void SetWindowTextW(const wchar_t* text) override;
    void EnableWindow(int enable) override;
    void SetReadOnly(int readOnly) override;
    void GetEditCtrolPos(RECT& rect) override;
    void SetRegExp(std::string pattern) override;
    void SetRegExp() override;
    void SetEditFocus() override;
    void SetObjectName(const wchar_t* name) override;
    void SetTextColor(unsigned long) override {}
    void SetNumType(int on) override;
    void SetASCIIType(int on) override;
    void SetEmailType() override;
    bool CheckEmailMatch() override;
    void SetMaxLength(int n) override;
    void SetIntValidator(int lo, int hi) override;
    void SetDoubleValidator(double lo, double hi) override;

    unsigned GetControlId() const { return m_nID; }

private slots:
    void OnTextChange(const QString& text);
    void OnKeyPressed();
    void editingFinishe();

private:
    void InstallPattern(const QString& pattern);
    void ConnectTextChange();

    unsigned m_nID = static_cast<unsigned>(-1);
    int m_nEnterSuppression = 0;
    QRegExpValidator* m_pValidator;
    QMetaObject::Connection m_textConnection;
};
