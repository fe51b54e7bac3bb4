// Operations the Qt dialog, main window and view answer the same way.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>

#include "SFEvent.h"
#include "SFQTChrome.h"

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QWidget;

// The Windows close message, the one SendDlgMessage acts on.
enum : unsigned { SF_WM_CLOSE = 16 };
// SetDlgWindowPos flags: keep the size, keep the position.
enum : unsigned { SF_SWP_NOSIZE = 0x1, SF_SWP_NOMOVE = 0x2 };

// Screen to widget coordinates in place (a rectangle's two corners alike).
void SFScreenToClient(const QWidget* w, POINT* pt);
void SFScreenToClient(const QWidget* w, RECT* rect);
// {0, 0, width - 1, height - 1}, and the same corners in screen coordinates.
void SFClientRect(const QWidget* w, RECT* rect);
void SFWindowRect(const QWidget* w, RECT* rect);
// Sets the geometry keeping position or size as the flags say, schedules a repaint; 1.
int SFSetWindowPos(QWidget* w, int x, int y, int cx, int cy, unsigned flags);

// The title label: a child at place, text in colour (when valid), no background.
QLabel* SFMakeTitleLabel(QWidget* parent, const QString& text, const QRect& place, const QColor& colour);

// Drags that carry URLs are accepted with the proposed action.
void SFAcceptUrlDrag(QDragEnterEvent* e);
// Raises OnDlgFileDrop with the local path of the first URL when it has one.
void SFDeliverFileDrop(QDropEvent* e, ISFDialogEvent* sink);

// A close request: Dlg_Close answering 1 refuses it; anything else (or no sink) lets it close.
void SFDecideClose(QCloseEvent* e, ISFDialogEvent* sink);

// Emits the window signal a system-button release asks for (the dialog and the main
// window have the same four queued signals).
template <class Window> void SFEmitReleaseAction(Window* w, CSFQTChrome::ReleaseAction action)
{
    switch (action) {
    case CSFQTChrome::RA_CLOSE:
        emit w->sgnClose();
        break;
    case CSFQTChrome::RA_MAXIMIZE:
        emit w->sgnMaximized();
        break;
    case CSFQTChrome::RA_MINIMIZE:
        emit w->sgnMinimized();
        w->setWindowState(Qt::WindowMinimized);
        break;
    case CSFQTChrome::RA_NORMAL:
        emit w->sgnNormal();
        break;
    case CSFQTChrome::RA_NONE:
        break;
    }
}
