#include "SFQTIPAddressCtrl.h"

#include <QKeyEvent>
#include <QLabel>
#include <QRegExpValidator>

#include "SFControlKit.h"
#include "SFFactory.h"

namespace {
const char kFieldSheet[] = "QLineEdit{border-width:0;padding-left:0;padding-right:0;border-style:outset}";
const char kFieldSheetDisabled[] = "QLineEdit{background-color:rgb(230, 230, 230);color:gray;border-width:0;"
                                   "padding-left:0;padding-right:0;border-style:outset}";
} // namespace

// ---------------------------------------------------------------------------
// IPFieldItem

IPFieldItem::IPFieldItem(int number, CSFQTIPAddressCtrl* owner) : QLineEdit(owner), m_pOwner(owner), m_nNumber(number)
{
    // Exactly 0 to 255 without leading zeros.
    setValidator(new QRegExpValidator(
        QRegExp(QStringLiteral("(2[0-5]{2}|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])"), Qt::CaseSensitive), this));
    setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(this, &QLineEdit::textChanged, this, &IPFieldItem::OnTextChange);
    connect(this, &QLineEdit::returnPressed, this, &IPFieldItem::OnKeyPressed);
    connect(this, &QLineEdit::editingFinished, this, &IPFieldItem::editingFinished);
    connect(this, &QLineEdit::textEdited, this, &IPFieldItem::textEdited);
}

void IPFieldItem::OnTextChange(const QString& text)
{
    m_pOwner->OnFieldTextChange(this, text);
    if (text.size() == 3 && m_pNext) {
        m_pNext->setFocus();
        m_pNext->selectAll();
    }
}

void IPFieldItem::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Backspace:
        if (text().isEmpty() && m_pPrevious) {
            m_pPrevious->setFocus();
            m_pPrevious->setCursorPosition(m_pPrevious->text().size());
        }
        break;
    case Qt::Key_Period:
        if (!text().isEmpty() && !hasSelectedText() && m_pNext) {
            m_pNext->setFocus();
            m_pNext->selectAll();
        }
        break;
    case Qt::Key_Left:
        if (cursorPosition() == 0 && m_pPrevious) {
            m_pPrevious->setFocus();
            m_pPrevious->setCursorPosition(m_pPrevious->text().size());
        }
        break;
    case Qt::Key_Right:
        if (cursorPosition() == text().size() && m_pNext) {
            m_pNext->setFocus();
            m_pNext->setCursorPosition(0);
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(e);
}

// ---------------------------------------------------------------------------
// CSFQTIPAddressCtrl

CSFQTIPAddressCtrl::CSFQTIPAddressCtrl(ISFIPAddressCtrlEvent* sink) : QLineEdit(nullptr), CSFIPAddressCtrl(sink)
{
    setAutoFillBackground(true);
    setFrame(false);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

CSFQTIPAddressCtrl::~CSFQTIPAddressCtrl() = default;

int CSFQTIPAddressCtrl::Create(unsigned long style, const RECT& rect, void* parent, unsigned id, bool report)
{
    setParent(static_cast<QWidget*>(parent));
    setReadOnly(true);
    setObjectName(QStringLiteral("ParentEdit"));
    m_nID = id;
    m_bReport = report;
    for (int n = 0; n < 4; ++n)
        m_pFields[n] = new IPFieldItem(n + 1, this);
    for (int n = 0; n < 4; ++n) {
        m_pFields[n]->m_pPrevious = n > 0 ? m_pFields[n - 1] : nullptr;
        m_pFields[n]->m_pNext = n < 3 ? m_pFields[n + 1] : nullptr;
    }
    for (QLabel*& dot : m_pDots)
        dot = new QLabel(QStringLiteral("."), this);
    // Shown after the editors exist, so they show with the control.
    SFApplyVisibleStyle(this, style);
    MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return 1;
}

void CSFQTIPAddressCtrl::ShowWindow(int show)
{
    setVisible(show != 0);
}

void CSFQTIPAddressCtrl::MoveWindow(RECT* rect)
{
    if (rect)
        MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
}

void CSFQTIPAddressCtrl::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
    if (!m_pFields[0])
        return;
    const int fw = (w - 14) / 4;
    const int fh = h - 2;
    for (int n = 0; n < 4; ++n) {
        m_pFields[n]->setStyleSheet(QLatin1String(kFieldSheet));
        m_pFields[n]->setAlignment(Qt::AlignCenter);
        m_pFields[n]->setGeometry(2 + n * (fw + 4), 1, fw, fh);
    }
    for (int n = 0; n < 3; ++n) {
        m_pDots[n]->setFrameShape(QFrame::NoFrame);
        m_pDots[n]->setAlignment(Qt::AlignCenter);
        m_pDots[n]->setGeometry(fw + 2 + n * (fw + 4), 1, 4, fh);
    }
    m_pFields[0]->setFocus();
}

void CSFQTIPAddressCtrl::SetAddress(unsigned long address)
{
    SetAddress(static_cast<unsigned char>(address >> 24), static_cast<unsigned char>(address >> 16),
               static_cast<unsigned char>(address >> 8), static_cast<unsigned char>(address));
}

void CSFQTIPAddressCtrl::SetAddress(unsigned char a, unsigned char b, unsigned char c, unsigned char d)
{
    if (!m_pFields[0])
        return;
    const unsigned char octets[4] = {a, b, c, d};
    for (int n = 0; n < 4; ++n)
        m_pFields[n]->setText(QString::number(octets[n]));
}

void CSFQTIPAddressCtrl::SetAddressOnline(unsigned long value, unsigned field, int skip)
{
    if (skip == 0 && field >= 1 && field <= 3 && m_pFields[0])
        m_pFields[field - 1]->setText(QString::number(value & 0xFF));
}

int CSFQTIPAddressCtrl::GetAddress(unsigned long& address)
{
    unsigned char octets[4] = {0, 0, 0, 0};
    const int blanks = GetAddress(octets[0], octets[1], octets[2], octets[3]);
    address = (static_cast<unsigned long>(octets[0]) << 24) | (static_cast<unsigned long>(octets[1]) << 16) |
              (static_cast<unsigned long>(octets[2]) << 8) | octets[3];
    return blanks;
}

int CSFQTIPAddressCtrl::GetAddress(unsigned char& a, unsigned char& b, unsigned char& c, unsigned char& d)
{
    unsigned char* outs[4] = {&a, &b, &c, &d};
    if (!m_pFields[0])
        return 4;
    int blanks = 0;
    for (int n = 0; n < 4; ++n) {
        const QString text = m_pFields[n]->text();
        if (text.isEmpty())
            ++blanks;
        else
            *outs[n] = static_cast<unsigned char>(text.toInt() & 0xFF);
    }
    return blanks;
}

void CSFQTIPAddressCtrl::ClearAddress()
{
    for (IPFieldItem* field : m_pFields)
        if (field)
            field->clear();
}

void CSFQTIPAddressCtrl::EnableWindow(int enable)
{
    for (IPFieldItem* field : m_pFields)
        if (field)
            field->setStyleSheet(QLatin1String(enable ? kFieldSheet : kFieldSheetDisabled));
    setEnabled(enable != 0);
    setStyleSheet(enable ? QStringLiteral("QLineEdit#ParentEdit{background:white;color:black;"
                                          "image: url(./Skin/bg_ipedit_nor.png);}")
                         : QStringLiteral("QLineEdit#ParentEdit{background-color:rgb(230, 230, 230);color:gray;"
                                          "image: url(./Skin/bg_ipedit_dis.png);}"));
}

void CSFQTIPAddressCtrl::OnFieldTextChange(IPFieldItem* field, const QString& text)
{
    if (!m_bReport || !m_pEvent)
        return;
    std::wstring copy = text.toStdWString();
    m_pEvent->EDIT_OnIPTextChange(m_nID, copy.data(), static_cast<unsigned>(field->m_nNumber));
}

CSFIPAddressCtrl* CreateSFIPAddressCtrl(ISFIPAddressCtrlEvent* sink)
{
    return new CSFQTIPAddressCtrl(sink);
}
