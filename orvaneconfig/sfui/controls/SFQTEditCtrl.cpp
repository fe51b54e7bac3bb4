/*
 * Wraps a frameless QLineEdit as the edit control behind CSFEditCtrl, passing text changes and
 * finished edits to the event sink together with the id given to Create. Input rules are installed
 * as validators. The pattern setters share one owned regular-expression validator, while the
 * integer and decimal ranges install new validators parented to the widget; whichever validator
 * was set last replaces the one before it. Text set through SetWindowTextW is not reported as a
 * change, and the Enter and editing-finished paths share a counter so that one Enter reaches the
 * sink once.
 */
#include "SFQTEditCtrl.h"

#include <QDoubleValidator>
#include <QIntValidator>
#include <QLocale>
#include <QPalette>
#include <QRegExpValidator>

#include "SFControlKit.h"
#include "SFFactory.h"

namespace {

// The same pattern serves as the installed validator and as the test in CheckEmailMatch, so both
// accept the same addresses.
const char kEmailPattern[] = "[a-zA-Z0-9_.-]+@[a-zA-Z0-9_-]+(\\.[a-zA-Z0-9_-]+)+";

// A wide copy that lives for the duration of one sink call.
std::wstring Wide(const QString& text)
{
    return text.toStdWString();
}

} // namespace

// The pattern validator starts with an empty pattern and no parent. It is installed only when a
// pattern setter runs, and the destructor deletes it.
CSFQTEditCtrl::CSFQTEditCtrl(ISFEditCtrlEvent* sink)
    : QLineEdit(nullptr), CSFEditCtrl(sink), m_pValidator(new QRegExpValidator(QRegExp(QString()), nullptr))
{
    setAutoFillBackground(true);
    setFrame(false);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    ConnectTextChange();
    connect(this, &QLineEdit::returnPressed, this, &CSFQTEditCtrl::OnKeyPressed);
    connect(this, &QLineEdit::editingFinished, this, &CSFQTEditCtrl::editingFinishe);
}

CSFQTEditCtrl::~CSFQTEditCtrl()
{
    // The line edit may still refer to the pattern validator while it goes.
    setValidator(nullptr);
    delete m_pValidator;
}

void CSFQTEditCtrl::ConnectTextChange()
{
    // The handle is kept so SetWindowTextW can drop exactly this connection and make it again.
    m_textConnection = connect(this, &QLineEdit::textChanged, this, &CSFQTEditCtrl::OnTextChange);
}

int CSFQTEditCtrl::Create(unsigned long style, const RECT& rect, void* parent, unsigned id, bool password)
{
    setObjectName(QStringLiteral("Others"));
    setParent(static_cast<QWidget*>(parent));
    SFSetGeometryExclusive(this, rect);
    m_nID = id;
    SFApplyVisibleStyle(this, style);
    if (password)
        setEchoMode(QLineEdit::Password);
    return 1;
}

int CSFQTEditCtrl::SetSkin(const wchar_t* image)
{
    const QPixmap picture = SFLoadSkinPixmap(image ? std::wstring(image) : std::wstring());
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Base, QBrush(picture));
    setPalette(pal);
    return 1;
}

void CSFQTEditCtrl::ShowWindow(int show)
{
    setVisible(show != 0);
}

void CSFQTEditCtrl::MoveWindow(RECT* rect)
{
    SFSetGeometryInclusive(this, rect);
}

void CSFQTEditCtrl::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
}

int CSFQTEditCtrl::GetWindowTextW(wchar_t* buf, int max) const
{
    return SFCopyTextReportLength(text(), buf, max);
}

void CSFQTEditCtrl::SetWindowTextW(const wchar_t* text)
{
    // Text set by the program is not reported as a change. The connection is dropped around
    // setText and restored afterwards, which replaces the stored handle.
    disconnect(m_textConnection);
    setText(SFWideToQString(text));
    ConnectTextChange();
}

void CSFQTEditCtrl::EnableWindow(int enable)
{
    setEnabled(enable != 0);
    // A disabled control gets a grey background. The style sheet replaces any sheet set earlier by
    // SetObjectName.
    setStyleSheet(enable ? QStringLiteral("background-color:white")
                         : QStringLiteral("background-color:rgb(230,230,230)"));
}

void CSFQTEditCtrl::SetReadOnly(int readOnly)
{
    // Read-only still leaves the control enabled, so it keeps its normal look and its text can
    // still be selected.
    setEnabled(true);
    setReadOnly(readOnly != 0);
}

void CSFQTEditCtrl::GetEditCtrolPos(RECT& rect)
{
    rect = SFGeometryRect(this);
}

void CSFQTEditCtrl::InstallPattern(const QString& pattern)
{
    // QRegExpValidator matches the whole text, so input is acceptable only if all of it fits the
    // pattern. Installing a pattern also replaces any integer or decimal validator set before.
    m_pValidator->setRegExp(QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp));
    setValidator(m_pValidator);
}

void CSFQTEditCtrl::SetRegExp(std::string pattern)
{
    InstallPattern(QString::fromStdString(pattern));
}

void CSFQTEditCtrl::SetRegExp()
{
    InstallPattern(QStringLiteral("[A-Za-z0-9]+$"));
}

void CSFQTEditCtrl::SetEditFocus()
{
    setFocus(Qt::OtherFocusReason);
}

void CSFQTEditCtrl::SetObjectName(const wchar_t* name)
{
    setObjectName(SFWideToQString(name));
    setStyleSheet(QStringLiteral("QLineEdit{background-color:rgb(253,253,253);color:rgb(111,201,97);"
                                 "font-size:14px;font-weight:bold;border-width:0;padding-left:0;"
                                 "padding-right:0;border-style:outset}"));
}

void CSFQTEditCtrl::SetNumType(int on)
{
    // Turning the rule off installs a pattern that accepts any text instead of removing the
    // validator.
    InstallPattern(on ? QStringLiteral("[0-9]+$") : QStringLiteral(".*"));
}

void CSFQTEditCtrl::SetASCIIType(int on)
{
    InstallPattern(on ? QStringLiteral("[0-9a-zA-Z]+$") : QStringLiteral(".*"));
}

void CSFQTEditCtrl::SetEmailType()
{
    InstallPattern(QLatin1String(kEmailPattern));
}

bool CSFQTEditCtrl::CheckEmailMatch()
{
    // This checks the whole current text regardless of which validator is installed. A validator
    // can let incomplete input stay in the field, so this is the test for a complete address.
    return QRegExp(QLatin1String(kEmailPattern), Qt::CaseSensitive, QRegExp::RegExp).exactMatch(text());
}

void CSFQTEditCtrl::SetMaxLength(int n)
{
    setMaxLength(n);
}

void CSFQTEditCtrl::SetIntValidator(int lo, int hi)
{
    // The validator is parented to the control, so Qt deletes it with the widget. The shared
    // pattern validator is owned separately.
    setValidator(new QIntValidator(lo, hi, this));
}

void CSFQTEditCtrl::SetDoubleValidator(double lo, double hi)
{
    auto* v = new QDoubleValidator(lo, hi, 2, this);
    v->setNotation(QDoubleValidator::StandardNotation);
    // The validator allows two decimals, plain notation without exponents, and uses the C locale
    // so the decimal point is '.' whatever the system locale is.
    v->setLocale(QLocale::c());
    setValidator(v);
}

void CSFQTEditCtrl::OnTextChange(const QString& text)
{
    if (!m_pEvent)
        return;
    // The wide buffer lives only for the duration of the call, so the sink has to copy the text if
    // it wants to keep it.
    std::wstring copy = Wide(text);
    m_pEvent->EDIT_OnTextChange(m_nID, copy.data());
}

void CSFQTEditCtrl::OnKeyPressed()
{
    if (!m_pEvent)
        return;
    // Enter gives one editing-finished notification itself and the focus loss below
    // another; both are swallowed. Without focus there is no loss to swallow.
    m_nEnterSuppression = hasFocus() ? 2 : 1;
    std::wstring copy = Wide(text());
    m_pEvent->EDIT_OnEnterPressed(m_nID, copy.data());
    clearFocus();
}

void CSFQTEditCtrl::editingFinishe()
{
    if (!m_pEvent)
        return;
    // Example: Enter with focus sets the counter to 2. The two notifications that follow lower it
    // to 1 and then 0 and are dropped; the next finished edit, such as a later focus loss, is
    // reported.
    if (m_nEnterSuppression == 2 || m_nEnterSuppression == 1) {
        --m_nEnterSuppression;
        return;
    }
    std::wstring copy = Wide(text());
    // A finished edit that did not come from Enter is reported through the same Enter callback.
    m_pEvent->EDIT_OnEnterPressed(m_nID, copy.data());
}

CSFEditCtrl* CreateSFEditCtrl(ISFEditCtrlEvent* sink)
{
    return new CSFQTEditCtrl(sink);
}
