/*
 * Free helpers shared by the skinned windows and the view. They convert between screen and widget
 * coordinates using RECT and POINT with inclusive right and bottom edges, apply SetWindowPos-style
 * flags, create the title label, and carry drag-and-drop and close decisions to the dialog sink.
 */
#include "SFQTWindowCommon.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPalette>
#include <QUrl>
#include <QWidget>

#include "SFStreamConvert.h"

void SFScreenToClient(const QWidget* w, POINT* pt)
{
    if (!pt)
        return;
    const QPoint local = w->mapFromGlobal(QPoint(pt->x, pt->y));
    pt->x = local.x();
    pt->y = local.y();
}

void SFScreenToClient(const QWidget* w, RECT* rect)
{
    if (!rect)
        return;
    const QPoint tl = w->mapFromGlobal(QPoint(rect->left, rect->top));
    // The corners are mapped one at a time, so the right and bottom edges stay inclusive.
    const QPoint br = w->mapFromGlobal(QPoint(rect->right, rect->bottom));
    *rect = RECT{tl.x(), tl.y(), br.x(), br.y()};
}

void SFClientRect(const QWidget* w, RECT* rect)
{
    // A 200 x 100 widget gives {0, 0, 199, 99}.
    if (rect)
        *rect = RECT{0, 0, w->width() - 1, w->height() - 1};
}

void SFWindowRect(const QWidget* w, RECT* rect)
{
    if (!rect)
        return;
    const QPoint tl = w->mapToGlobal(QPoint(0, 0));
    const QPoint br = w->mapToGlobal(QPoint(w->width() - 1, w->height() - 1));
    *rect = RECT{tl.x(), tl.y(), br.x(), br.y()};
}

int SFSetWindowPos(QWidget* w, int x, int y, int cx, int cy, unsigned flags)
{
    // SF_SWP_NOMOVE keeps the position and SF_SWP_NOSIZE keeps the size. With both, the geometry
    // stays the same but the widget is still repainted, and the result is always 1.
    const QPoint at = (flags & SF_SWP_NOMOVE) ? w->pos() : QPoint(x, y);
    const QSize size = (flags & SF_SWP_NOSIZE) ? w->size() : QSize(cx, cy);
    w->setGeometry(QRect(at, size));
    w->update();
    return 1;
}

QLabel* SFMakeTitleLabel(QWidget* parent, const QString& text, const QRect& place, const QColor& colour)
{
    QLabel* label = new QLabel(text, parent);
    label->setGeometry(place);
    // An invalid colour keeps the label's palette as it is.
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    label->setAutoFillBackground(false);
    label->show();
    return label;
}

void SFAcceptUrlDrag(QDragEnterEvent* e)
{
    if (e->mimeData() && e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void SFDeliverFileDrop(QDropEvent* e, ISFDialogEvent* sink)
{
    if (!e->mimeData() || !e->mimeData()->hasUrls() || e->mimeData()->urls().isEmpty())
        return;
    // Only the first URL is used. A URL that is not a local file gives an empty path, and the drop
    // is ignored.
    const QString path = e->mimeData()->urls().first().toLocalFile();
    if (path.isEmpty() || !sink)
        return;
    const QByteArray utf8 = path.toUtf8();
    // The path goes to the sink as a wide string, converted from UTF-8.
    SF_SOFT_BASE::CSFStreamConvert convert(utf8.constData(), SF_SOFT_BASE::SF_CP_UTF8);
    sink->OnDlgFileDrop(convert.GetWideChar());
}

void SFDecideClose(QCloseEvent* e, ISFDialogEvent* sink)
{
    // Only a return of 1 refuses the close; any other value, or a null sink, lets it happen.
    if (sink && sink->Dlg_Close() == 1)
        e->ignore();
    else
        e->accept();
}
