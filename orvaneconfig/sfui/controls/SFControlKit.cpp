/*
 * Implements the helpers the Qt controls share: bounded wide-text copies, conversions between
 * Windows-style rectangles and Qt geometry, the command notification to the parent, and the
 * picture fade. The two geometry setters differ only in whether right and bottom are exclusive or
 * inclusive, and SFGeometryRect returns the inclusive form.
 */
#include "SFControlKit.h"

#include <algorithm>

#include <QCoreApplication>
#include <QPropertyAnimation>
#include <QWidget>

#include "SFEvent.h"

int SFCopyTextBounded(const QString& text, wchar_t* buf, int max)
{
    if (!buf || max <= 0)
        return 0;
    const std::wstring wide = text.toStdWString();
    // With max 5 and a 9-character text, 4 characters are copied and the terminator goes to
    // buf[4].
    const int n = std::min<int>(static_cast<int>(wide.size()), max - 1);
    std::copy(wide.begin(), wide.begin() + n, buf);
    buf[n] = L'\0';
    return n;
}

int SFCopyTextReportLength(const QString& text, wchar_t* buf, int max)
{
    SFCopyTextBounded(text, buf, max);
    // With max 5 and a 9-character text, the buffer holds 4 characters and 9 is returned.
    return static_cast<int>(text.toStdWString().size());
}

void SFApplyVisibleStyle(QWidget* w, unsigned long style)
{
    w->setVisible((style & SF_WS_VISIBLE) != 0);
}

void SFSetGeometryExclusive(QWidget* w, const RECT& rect)
{
    w->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void SFSetGeometryInclusive(QWidget* w, const RECT* rect)
{
    if (rect)
        w->setGeometry(rect->left, rect->top, rect->right - rect->left + 1, rect->bottom - rect->top + 1);
}

RECT SFGeometryRect(const QWidget* w)
{
    const QRect g = w->geometry();
    return RECT{g.left(), g.top(), g.left() + g.width() - 1, g.top() + g.height() - 1};
}

void SFSendCommandToParent(QWidget* w, int id)
{
    QWidget* parent = w->parentWidget();
    if (!parent)
        return;
    CSFCustomEvent command(SF_MSG_COMMAND, 0, nullptr, id);
    // sendEvent delivers synchronously, so the parent has handled the command before this returns,
    // and a stack event is enough.
    QCoreApplication::sendEvent(parent, &command);
}

QPropertyAnimation* SFStartPicFade(QWidget* target, QPropertyAnimation* previous)
{
    if (previous) {
        previous->stop();
        previous->deleteLater();
    }
    auto* fade = new QPropertyAnimation(target, "picTransparence", target);
    fade->setDuration(300);
    fade->setKeyValueAt(0.0, 1.0f);
    fade->setKeyValueAt(0.5, 0.5f);
    fade->setKeyValueAt(1.0, 1.0f);
    fade->setEasingCurve(QEasingCurve::OutInBack);
    fade->start();
    return fade;
}
