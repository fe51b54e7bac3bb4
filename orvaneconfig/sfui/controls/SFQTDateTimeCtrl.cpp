/*
 * Qt back end's date or time edit. The mode given at construction picks the display format, and
 * each value change the QDateTimeEdit reports is copied field by field into a zeroed
 * _SF_SYSTEMTIME and handed to the sink with the control's id. SetSkin builds one style sheet for
 * the frame and the up and down arrows from the skin record, unless the origin style is 1. GetTime
 * and SetTime move only the time fields between the struct and the widget, and GetDate and SetDate
 * only the date fields.
 */
#include "SFQTDateTimeCtrl.h"

#include <QFileInfo>

#include "SFControlKit.h"
#include "SFFactory.h"

namespace {

// Mode 0 shows a date, 1 hours, minutes and seconds, 2 hours and minutes; any other mode gets an
// empty format string.
QString FormatOfMode(int mode)
{
    switch (mode) {
    case 0:
        return QStringLiteral("yyyy-MM-dd");
    case 1:
        return QStringLiteral("hh:mm:ss");
    case 2:
        return QStringLiteral("hh:mm");
    default:
        return QString();
    }
}

QDate DateOf(const _SF_SYSTEMTIME* t)
{
    return QDate(t->wYear, t->wMonth, t->wDay);
}

} // namespace

CSFQTDateTimeCtrl::CSFQTDateTimeCtrl(ISFDateTimeCtrlEvent* sink, int mode)
    : QDateTimeEdit(nullptr), CSFDateTimeCtrl(sink), m_nMode(mode)
{
    setDisplayFormat(FormatOfMode(mode));
    // With wrapping on, stepping past a section's last value goes back to its first, e.g. minute
    // 59 stepped up becomes 0.
    setWrapping(true);
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // No signal is paused anywhere, so value changes made through SetTime and SetDate reach the
    // sink as well as the user's edits.
    connect(this, &QDateTimeEdit::dateTimeChanged, this, &CSFQTDateTimeCtrl::OnDateTimeChanged);
}

CSFQTDateTimeCtrl::~CSFQTDateTimeCtrl() = default;

int CSFQTDateTimeCtrl::Create(unsigned long, const RECT& rect, void* parent, unsigned id)
{
    SFSetGeometryExclusive(this, rect);
    setParent(static_cast<QWidget*>(parent));
    // The style argument is ignored, so visibility is left as it is, and Create always reports
    // success.
    m_nID = static_cast<int>(id);
    return 1;
}

int CSFQTDateTimeCtrl::SetSkin(ImageDateTimeStyle* skin)
{
    if (m_nOriginStyle == 1 || !skin)
        return 0;
    struct Rule {
        const char* text;
        int image;
        // The control's own picture where the record names no picture of the skin folder
        // (the screens put the frame's rectangles in the arrows' places): without one the
        // arrows would be blank.
        const wchar_t* own;
    };
    static const Rule rules[] = {
        {"QDateTimeEdit { padding: 0 8px; border-image: url(", 1, nullptr},
        {"QDateTimeEdit::up-button {width: 21px; border-image: url(", 6, L"time_up.png"},
        {"QDateTimeEdit::up-button:hover {border-image: url(", 6, L"time_up.png"},
        {"QDateTimeEdit::up-button:pressed {border-image: url(", 8, L"time_up_press.png"},
        {"QDateTimeEdit::up-button:disabled {border-image: url(", 9, L"time_up_dis.png"},
        {"QDateTimeEdit::down-button {width: 21px; border-image: url(", 2, L"time_down.png"},
        {"QDateTimeEdit::down-button:hover {border-image: url(", 2, L"time_down.png"},
        {"QDateTimeEdit::down-button:pressed {border-image: url(", 4, L"time_down_press.png"},
        {"QDateTimeEdit::down-button:disabled {border-image: url(", 5, L"time_down_dis.png"},
    };
    QString sheet;
    for (const Rule& r : rules) {
        const std::wstring& named = (*skin)[r.image];
        // A rule uses its own picture when the record's name is empty or names no file in the skin
        // folder. For example, an empty entry 6 makes both up-button rules use time_up.png. Rule 1
        // has no own picture, so it keeps the record's entry even when that entry is empty.
        const bool picture = !named.empty() && QFileInfo(SFSkinFile(named)).isFile();
        sheet += QLatin1String(r.text) + SFSkinFile(picture || !r.own ? named : r.own) + QLatin1String(");}");
    }
    setStyleSheet(sheet);
    return 1;
}

void CSFQTDateTimeCtrl::ShowWindow(int show)
{
    setVisible(show != 0);
}

void CSFQTDateTimeCtrl::MoveWindow(RECT* rect)
{
    SFSetGeometryInclusive(this, rect);
}

void CSFQTDateTimeCtrl::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
}

void CSFQTDateTimeCtrl::EnableWindow(int enable)
{
    setEnabled(enable != 0);
}

void CSFQTDateTimeCtrl::GetWindowRect(RECT* rect)
{
    // The rectangle is in the control's own coordinates with inclusive right and bottom edges: a
    // 100x20 control gives {0, 0, 99, 19}.
    if (rect)
        *rect = RECT{0, 0, width() - 1, height() - 1};
}

int CSFQTDateTimeCtrl::GetTime(_SF_SYSTEMTIME* time) const
{
    if (!time)
        return 0;
    // Only the hour, minute and second fields are written; the caller's other fields keep their
    // values.
    const QTime t = this->time();
    time->wHour = static_cast<WORD>(t.hour());
    time->wMinute = static_cast<WORD>(t.minute());
    time->wSecond = static_cast<WORD>(t.second());
    return 1;
}

int CSFQTDateTimeCtrl::GetDate(_SF_SYSTEMTIME* date) const
{
    if (!date)
        return 0;
    const QDate d = this->date();
    date->wYear = static_cast<WORD>(d.year());
    date->wMonth = static_cast<WORD>(d.month());
    date->wDay = static_cast<WORD>(d.day());
    return 1;
}

int CSFQTDateTimeCtrl::SetTime(_SF_SYSTEMTIME* time)
{
    if (!time)
        return 0;
    // Milliseconds are always set to zero.
    setTime(QTime(time->wHour, time->wMinute, time->wSecond, 0));
    return 1;
}

int CSFQTDateTimeCtrl::SetDate(_SF_SYSTEMTIME* date)
{
    if (!date)
        return 0;
    setDate(DateOf(date));
    return 1;
}

void CSFQTDateTimeCtrl::SetOriginStyle(int origin)
{
    m_nOriginStyle = origin;
}

void CSFQTDateTimeCtrl::SetDateRange(_SF_SYSTEMTIME* const& min, _SF_SYSTEMTIME* const& max)
{
    // If either bound is null, the current range is left unchanged.
    if (min && max)
        setDateRange(DateOf(min), DateOf(max));
}

void CSFQTDateTimeCtrl::OnDateTimeChanged(const QDateTime& value)
{
    if (!m_pEvent)
        return;
    const QDate d = value.date();
    const QTime t = value.time();
    _SF_SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(d.year());
    st.wMonth = static_cast<WORD>(d.month());
    st.wDay = static_cast<WORD>(d.day());
    st.wHour = static_cast<WORD>(t.hour());
    st.wMinute = static_cast<WORD>(t.minute());
    st.wSecond = static_cast<WORD>(t.second());
    m_pEvent->DTN_DateTimeChange(static_cast<unsigned>(m_nID), st);
}

CSFDateTimeCtrl* CreateSFDateTimeCtrl(ISFDateTimeCtrlEvent* sink, int mode)
{
    return new CSFQTDateTimeCtrl(sink, mode);
}
