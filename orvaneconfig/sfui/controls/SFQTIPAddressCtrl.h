// Dotted IPv4 address field: four octet editors (0-255) between three dots inside
// a read-only frame; typing, Backspace, the arrows and "." move between them.
// Digits are placed by the editor itself: a lone "0" is a placeholder the first digit
// replaces, a value above 255 becomes 255 and is flagged, a third digit moves on, and a
// pasted dotted address fills all four editors. Only typing moves the focus.
#pragma once

#include <QLineEdit>

#include "SFControl.h"

class QLabel;
class CSFQTIPAddressCtrl;

class IPFieldItem : public QLineEdit {
    Q_OBJECT

public:
    IPFieldItem(int number, CSFQTIPAddressCtrl* owner);

    IPFieldItem* m_pNext = nullptr;
    IPFieldItem* m_pPrevious = nullptr;
    CSFQTIPAddressCtrl* m_pOwner;
    int m_nNumber;

    // True after a typed or pasted value above 255 was cut to 255, until the next key here.
    bool IsFlagged() const { return m_bFlagged; }
    void SetFlagged(bool flagged);
    void SetDisabledLook(bool disabled);
    // Places one typed digit at the cursor (over the selection or a lone "0"); returns
    // the editor typing goes on in.
    IPFieldItem* TypeDigit(QChar digit);
    void FocusNext();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private slots:
    void OnTextChange(const QString& text);
    void OnKeyPressed() {}
    void editingFinished() {}
    void textEdited(const QString&) {}

private:
    void ApplySheet();
    bool m_bFlagged = false;
    bool m_bDisabledLook = false;
    bool m_bAdvanced = false; // entered by a third digit in the editor before
};

class CSFQTIPAddressCtrl : public QLineEdit, public CSFIPAddressCtrl {
    Q_OBJECT

public:
    explicit CSFQTIPAddressCtrl(ISFIPAddressCtrlEvent* sink);
    ~CSFQTIPAddressCtrl() override;

    int Create(unsigned long style, const RECT& rect, void* parent, unsigned id, bool report) override;
    void SetCursor() override {}
    int SetSkin() override { return 0; }
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void SetAddress(unsigned long address) override;
    void SetAddress(unsigned char a, unsigned char b, unsigned char c, unsigned char d) override;
    void SetAddressOnline(unsigned long value, unsigned field, int skip) override;
    int GetAddress(unsigned long& address) override;
    // Returns the number of blank editors; a blank editor leaves its output alone.
    int GetAddress(unsigned char& a, unsigned char& b, unsigned char& c, unsigned char& d) override;
    void ClearAddress() override;
    void EnableWindow(int enable) override;

    // Editor 1-4 (null before Create).
    IPFieldItem* Field(int number) const { return m_pFields[number - 1]; }
    QLabel* Dot(int number) const { return m_pDots[number - 1]; }
    void OnFieldTextChange(IPFieldItem* field, const QString& text);
    // A dotted address fills all four editors; digits alone are typed into `at`.
    void PasteText(IPFieldItem* at, const QString& text);

private:
    unsigned m_nID = 0;
    bool m_bReport = false;
    IPFieldItem* m_pFields[4] = {};
    QLabel* m_pDots[3] = {};
};
