// Dotted IPv4 address field: four octet editors (0-255) between three dots inside
// a read-only frame; typing, Backspace, the arrows and "." move between them.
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

protected:
    void keyPressEvent(QKeyEvent* e) override;

private slots:
    void OnTextChange(const QString& text);
    void OnKeyPressed() {}
    void editingFinished() {}
    void textEdited(const QString&) {}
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

private:
    unsigned m_nID = 0;
    bool m_bReport = false;
    IPFieldItem* m_pFields[4] = {};
    QLabel* m_pDots[3] = {};
};
