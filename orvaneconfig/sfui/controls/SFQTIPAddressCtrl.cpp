/*
 * Builds an IPv4 address control from a read-only QLineEdit frame holding four IPFieldItem editors
 * and three dot labels, all created in Create and laid out by MoveWindow. Each editor knows its
 * neighbours and its owner. Keys are handled in the editor, which places digits itself through
 * TypeDigit and hands pastes to the owner's PasteText. Every text change goes to the owner, which
 * reports it to the sink with the editor number when Create turned reporting on. Values above 255
 * are cut to 255 by Octet and shown red with a beep. Until Create runs the editors are null, and
 * the address methods do nothing or report four blanks.
 */
#include "SFQTIPAddressCtrl.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QRegExpValidator>
#include <QRegularExpression>

#include "SFControlKit.h"
#include "SFFactory.h"

namespace {
const char kFieldSheet[] = "QLineEdit{border-width:0;padding-left:0;padding-right:0;border-style:outset}";
const char kFieldSheetDisabled[] = "QLineEdit{background-color:rgb(230, 230, 230);color:gray;border-width:0;"
                                   "padding-left:0;padding-right:0;border-style:outset}";
// A value cut to 255 shows red until the next key in its editor.
const char kFieldSheetFlagged[] = "QLineEdit{color:rgb(220, 0, 0);border-width:0;padding-left:0;padding-right:0;"
                                  "border-style:outset}";

// The octet a text stands for, cut to 255; `cut` tells whether it was larger.
QString Octet(const QString& digits, bool& cut)
{
    // Leading zeros are stripped but one character is always kept, so "007" gives "7" and "000"
    // gives "0". The length test catches strings too long for toInt, which returns 0 when a number
    // does not fit an int. Example: "0300" becomes "300", which is above 255, so the function
    // returns "255" with cut set.
    QString text = digits;
    while (text.size() > 1 && text.at(0) == QLatin1Char('0'))
        text.remove(0, 1);
    cut = text.size() > 3 || text.toInt() > 255;
    return cut ? QStringLiteral("255") : text;
}
} // namespace

// ---------------------------------------------------------------------------
// IPFieldItem

IPFieldItem::IPFieldItem(int number, CSFQTIPAddressCtrl* owner) : QLineEdit(owner), m_pOwner(owner), m_nNumber(number)
{
    // Exactly 0 to 255 without leading zeros.
    setValidator(new QRegExpValidator(
        QRegExp(QStringLiteral("(2[0-5]{2}|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])"), Qt::CaseSensitive), this));
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Every text change goes to the owner's OnFieldTextChange, whether it was typed, pasted or set
    // by the owner.
    connect(this, &QLineEdit::textChanged, this, &IPFieldItem::OnTextChange);
    connect(this, &QLineEdit::returnPressed, this, &IPFieldItem::OnKeyPressed);
    connect(this, &QLineEdit::editingFinished, this, &IPFieldItem::editingFinished);
    connect(this, &QLineEdit::textEdited, this, &IPFieldItem::textEdited);
}

void IPFieldItem::OnTextChange(const QString& text)
{
    // Only typing moves the focus (TypeDigit): a text set by a screen must not pull the
    // focus into this control while the user types in another.
    m_pOwner->OnFieldTextChange(this, text);
}

void IPFieldItem::SetFlagged(bool flagged)
{
    // The style sheet is left alone when nothing changes, because keyPressEvent clears the flag on
    // every key.
    if (m_bFlagged == flagged)
        return;
    m_bFlagged = flagged;
    ApplySheet();
}

void IPFieldItem::SetDisabledLook(bool disabled)
{
    m_bDisabledLook = disabled;
    ApplySheet();
}

void IPFieldItem::ApplySheet()
{
    // The disabled look wins over the red flag, and the red flag wins over the plain sheet. Each
    // setter stores its own state and rebuilds the sheet from both states.
    setStyleSheet(QLatin1String(m_bDisabledLook ? kFieldSheetDisabled
                                : m_bFlagged    ? kFieldSheetFlagged
                                                : kFieldSheet));
}

void IPFieldItem::FocusNext()
{
    if (!m_pNext)
        return;
    // Selecting everything means the next TypeDigit removes the old content as a selection and
    // starts the octet afresh.
    m_pNext->setFocus();
    m_pNext->selectAll();
}

IPFieldItem* IPFieldItem::TypeDigit(QChar digit)
{
    QString current = text();
    int pos = cursorPosition();
    // A selection is removed first and the digit goes where the selection began. A lone "0" counts
    // as empty, so typing "7" over it gives "7", not "07".
    if (hasSelectedText()) {
        pos = selectionStart();
        current.remove(pos, selectedText().size());
    } else if (current == QLatin1String("0")) {
        current.clear(); // the placeholder of an unset octet
        pos = 0;
    }
    // Example: with "123" and the cursor at its end, the digit moves into the next editor. With
    // the cursor inside the text, or in the fourth editor, the digit is dropped and this editor is
    // returned.
    if (current.size() >= 3) {
        // A full editor passes a digit typed at its end on to the next one.
        if (pos >= current.size() && m_pNext) {
            FocusNext();
            return m_pNext->TypeDigit(digit);
        }
        return this;
    }
    QString typed = current;
    typed.insert(pos, digit);
    bool cut = false;
    const QString octet = Octet(typed, cut);
    // dropped counts the leading zeros that Octet removed, which keeps the cursor just after the
    // new digit. Example: "5" with the cursor at 0 and the digit "0" gives "05", which is reduced
    // to "5", and the cursor goes to max(0, 0+1-1) = 0.
    const int dropped = typed.size() - octet.size();
    setText(octet);
    setCursorPosition(cut ? octet.size() : qMax(0, pos + 1 - dropped));
    // Example: "25" plus "6" gives "256". It is set as "255", flagged red with a beep, and the
    // cursor goes to the end, which also triggers the move below.
    if (cut) {
        SetFlagged(true);
        QApplication::beep();
    }
    // Only a third digit typed at the end moves the focus on; a digit inserted earlier keeps the
    // focus here. The next editor's flag is set after the move and lasts until that editor gets a
    // key or loses the focus.
    if (octet.size() == 3 && cursorPosition() == 3 && m_pNext) {
        FocusNext();
        m_pNext->m_bAdvanced = true; // a "." typed next belongs to this move
        return m_pNext;
    }
    return this;
}

void IPFieldItem::focusOutEvent(QFocusEvent* e)
{
    // Leaving an editor ends the period during which a "." is swallowed.
    m_bAdvanced = false;
    QLineEdit::focusOutEvent(e);
}

void IPFieldItem::keyPressEvent(QKeyEvent* e)
{
    // Any key clears the red flag. The advanced flag is read and cleared here, so only the first
    // key after an automatic move can see it.
    SetFlagged(false);
    const bool advanced = m_bAdvanced;
    m_bAdvanced = false;
    // Paste is checked before the digit test, so it goes through PasteText instead of the line
    // edit's own paste.
    if (e->matches(QKeySequence::Paste)) {
        m_pOwner->PasteText(this, QApplication::clipboard()->text());
        return;
    }
    const QString typed = e->text();
    // Keypad and Shift are ignored, so keypad digits and shifted digit keys count as digits, while
    // with Ctrl or Alt the key falls through to the default handling. Digits never reach
    // QLineEdit::keyPressEvent, so TypeDigit's setText is the only way they get in.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (typed.size() == 1 && typed.at(0) >= QLatin1Char('0') && typed.at(0) <= QLatin1Char('9') &&
        mods == Qt::NoModifier) {
        TypeDigit(typed.at(0));
        return;
    }
    switch (e->key()) {
    case Qt::Key_Backspace:
        // At the start of an editor Backspace steps back; nothing is deleted there.
        if (cursorPosition() == 0 && !hasSelectedText() && m_pPrevious) {
            m_pPrevious->setFocus();
            m_pPrevious->setCursorPosition(m_pPrevious->text().size());
            return;
        }
        break;
    case Qt::Key_Period:
        // "." after a third digit already moved on is swallowed; an empty editor keeps it.
        if (!advanced && !text().isEmpty() && m_pNext)
            FocusNext();
        // The period is never inserted, since every path returns; it moves on only from a
        // non-empty editor. Example: typing "192.168" moves to editor 2 after the "2" and swallows
        // the ".".
        return;
    case Qt::Key_Left:
        // Left at the start and Right at the end cross into the neighbour with the cursor at the
        // near edge. Anywhere else the line edit moves the cursor as usual.
        if (cursorPosition() == 0 && m_pPrevious) {
            m_pPrevious->setFocus();
            m_pPrevious->setCursorPosition(m_pPrevious->text().size());
            return;
        }
        break;
    case Qt::Key_Right:
        if (cursorPosition() == text().size() && m_pNext) {
            m_pNext->setFocus();
            m_pNext->setCursorPosition(0);
            return;
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(e);
}

void IPFieldItem::contextMenuEvent(QContextMenuEvent* e)
{
    // The menu's Paste goes the same way as the paste key.
    QMenu* menu = createStandardContextMenu();
    for (QAction* action : menu->actions()) {
        // The standard menu's paste action is found by its object name. Its link to the line
        // edit's own paste is removed before the new connection is added.
        if (action->objectName() == QLatin1String("edit-paste")) {
            action->disconnect();
            connect(action, &QAction::triggered, this,
                    [this] { m_pOwner->PasteText(this, QApplication::clipboard()->text()); });
        }
    }
    // popup does not block, so the menu deletes itself once it closes instead of being deleted
    // here.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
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
    // The outer line edit is only a read-only frame behind the four editors. Its object name is
    // the selector that EnableWindow's style sheet targets.
    setReadOnly(true);
    setObjectName(QStringLiteral("ParentEdit"));
    m_nID = id;
    m_bReport = report;
    // The editors are numbered 1 to 4, and that number goes to the sink with each change. The
    // links stop at the ends, so the first editor has no previous one and the fourth has no next
    // one.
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
    // This lays out the editors and dots and also gives the focus to the first editor.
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
    // Before Create the editors do not exist, so only the frame moves.
    if (!m_pFields[0])
        return;
    // The 14 pixels cover the 2-pixel left margin and the three 4-pixel dots. Example: w=134 and
    // h=24 give fw=30 and fh=22, editors at x=2, 36, 70 and 104, and dots at x=32, 66 and 100,
    // each dot filling the gap up to the next editor.
    const int fw = (w - 14) / 4;
    const int fh = h - 2;
    for (int n = 0; n < 4; ++n) {
        m_pFields[n]->SetDisabledLook(false);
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
    // The highest byte is the first octet, so 0xC0A80001 gives 192, 168, 0 and 1.
    SetAddress(static_cast<unsigned char>(address >> 24), static_cast<unsigned char>(address >> 16),
               static_cast<unsigned char>(address >> 8), static_cast<unsigned char>(address));
}

void CSFQTIPAddressCtrl::SetAddress(unsigned char a, unsigned char b, unsigned char c, unsigned char d)
{
    if (!m_pFields[0])
        return;
    const unsigned char octets[4] = {a, b, c, d};
    for (int n = 0; n < 4; ++n) {
        // The red flag left by an earlier cut is cleared. Each setText reaches the sink through
        // OnFieldTextChange when reporting is on.
        m_pFields[n]->SetFlagged(false);
        m_pFields[n]->setText(QString::number(octets[n]));
    }
}

void CSFQTIPAddressCtrl::SetAddressOnline(unsigned long value, unsigned field, int skip)
{
    // Only editors 1 to 3 are written here and only the low byte of value is used. A non-zero skip
    // leaves the control unchanged.
    if (skip == 0 && field >= 1 && field <= 3 && m_pFields[0])
        m_pFields[field - 1]->setText(QString::number(value & 0xFF));
}

int CSFQTIPAddressCtrl::GetAddress(unsigned long& address)
{
    // Blank editors leave their octet at 0, so the packed value treats them as 0, and the return
    // value tells how many there were. Before Create the call returns 4 and the address is 0.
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
        if (field) {
            field->SetFlagged(false);
            // Cleared editors are empty rather than "0", so GetAddress counts them as blanks.
            field->clear();
        }
}

void CSFQTIPAddressCtrl::EnableWindow(int enable)
{
    // The editors only change their look here; setEnabled on the frame below disables them along
    // with it as its children.
    for (IPFieldItem* field : m_pFields)
        if (field)
            field->SetDisabledLook(enable == 0);
    setEnabled(enable != 0);
    setStyleSheet(enable ? QStringLiteral("QLineEdit#ParentEdit{background:white;color:black;"
                                          "image: url(./Skin/bg_ipedit_nor.png);}")
                         : QStringLiteral("QLineEdit#ParentEdit{background-color:rgb(230, 230, 230);color:gray;"
                                          "image: url(./Skin/bg_ipedit_dis.png);}"));
}

void CSFQTIPAddressCtrl::OnFieldTextChange(IPFieldItem* field, const QString& text)
{
    // Reporting is chosen once in Create. The text is passed as a temporary wide copy that lives
    // only for the call.
    if (!m_bReport || !m_pEvent)
        return;
    std::wstring copy = text.toStdWString();
    m_pEvent->EDIT_OnIPTextChange(m_nID, copy.data(), static_cast<unsigned>(field->m_nNumber));
}

void CSFQTIPAddressCtrl::PasteText(IPFieldItem* at, const QString& text)
{
    const QString trimmed = text.trimmed();
    // A dotted address needs exactly four groups of one to three digits and nothing else after
    // trimming. Values over 255 still match here and are cut by Octet.
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = dotted.match(trimmed);
    if (match.hasMatch() && m_pFields[0]) {
        bool anyCut = false;
        for (int n = 0; n < 4; ++n) {
            bool cut = false;
            m_pFields[n]->setText(Octet(match.captured(n + 1), cut));
            m_pFields[n]->SetFlagged(cut);
            anyCut = anyCut || cut;
        }
        if (anyCut)
            QApplication::beep();
        // After a full paste the cursor rests at the end of editor 4.
        m_pFields[3]->setFocus();
        m_pFields[3]->setCursorPosition(m_pFields[3]->text().size());
        return;
    }
    // Up to twelve digits, four full octets, are typed one at a time from the editor pasted into,
    // following the editor each TypeDigit returns. Example: "192168" pasted into editor 1 fills it
    // with 192 and editor 2 with 168, ending in editor 3.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,12}$"));
    if (at && digits.match(trimmed).hasMatch()) {
        IPFieldItem* field = at;
        for (QChar c : trimmed)
            field = field->TypeDigit(c);
        return;
    }
    QApplication::beep(); // not an address: nothing changes
}

CSFIPAddressCtrl* CreateSFIPAddressCtrl(ISFIPAddressCtrlEvent* sink)
{
    return new CSFQTIPAddressCtrl(sink);
}
