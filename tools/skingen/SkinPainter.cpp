/*
 * Draws every bitmap of a UI skin with QPainter: frames, buttons in their states, check boxes,
 * combo and slider sprite sheets, cards, flags, banners, icons, a cursor and animation frames. All
 * colours come from one shared palette. All shapes come from DrawGlyph, a set of line icons laid
 * out on a 24-unit grid and scaled into any box. Most painters take an Entry and read its width,
 * height, state, glyph and arg, each in its own way. Draw is the public entry point and picks a
 * painter from e.kind. DrawFrames builds multi-frame animations from either the dot ring or a
 * rotating bar button.
 */
#include "SkinPainter.h"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace skin {
namespace {

// One flat palette for the whole skin.
const QColor kNavy(0x07, 0x16, 0x25);         // tool bars, title bands
const QColor kNavyHover(0x15, 0x30, 0x49);
const QColor kNavyLine(0x3B, 0x5A, 0x7A);
const QColor kNavyMuted(0x8F, 0xA3, 0xB8);    // glyphs on the bars
const QColor kNavyDisabled(0x4A, 0x5B, 0x6D);
const QColor kAccent(0x2F, 0x8F, 0xEF);
const QColor kAccentDark(0x1F, 0x6F, 0xC4);
const QColor kAccentLight(0xE4, 0xF0, 0xFD);
const QColor kAccentMid(0xCF, 0xE3, 0xFB);
const QColor kInk(0x5A, 0x67, 0x78);
const QColor kMuted(0x8A, 0x94, 0xA3);
const QColor kBorder(0xC9, 0xD0, 0xDA);
const QColor kBorderLight(0xE1, 0xE5, 0xEB);
const QColor kFace(0xF5, 0xF7, 0xFA);
const QColor kDisabledFace(0xF1, 0xF3, 0xF6);
const QColor kDisabledInk(0xB8, 0xBF, 0xC9);
const QColor kPage(0xED, 0xEF, 0xF5);
const QColor kRed(0xE5, 0x48, 0x4D);
const QColor kRedLight(0xEF, 0x6A, 0x6E);
const QColor kRedDark(0xC9, 0x37, 0x3C);
const QColor kWhite(Qt::white);

// Every image is premultiplied ARGB and starts fully transparent unless a fill is given, so
// painters that fill only part of the canvas leave the rest clear.
QImage NewImage(int w, int h, const QColor& fill = Qt::transparent)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

void Antialias(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
}

// Glyphs are designed on a 24 x 24 grid; penPx is the stroke in output pixels.
void DrawGlyph(QPainter& p, Glyph g, const QRectF& box, const QColor& color, double penPx)
{
    // None draws nothing and leaves the painter state untouched.
    if (g == Glyph::None)
        return;
    // The transform, pen and brush set below are all undone by the matching restore at the end.
    // Callers therefore keep their own state even when a case switches to a fill brush.
    p.save();
    Antialias(p);
    p.translate(box.topLeft());
    const double s = box.width() / 24.0;
    p.scale(s, box.height() / 24.0);
    QPen pen(color, penPx / s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto line = [&](double x1, double y1, double x2, double y2) { p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); };
    auto poly = [&](std::initializer_list<QPointF> pts, bool closed) {
        QPolygonF pg(pts);
        if (closed)
            p.drawPolygon(pg);
        else
            p.drawPolyline(pg);
    };
    // Filled disc of radius r in grid units. It saves and restores so the pen-less fill does not
    // leak into the strokes drawn after it.
    auto dot = [&](double x, double y, double r) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(x, y), r, r);
        p.restore();
    };
    switch (g) {
    case Glyph::None:
        break;
    case Glyph::Close:
        line(6, 6, 18, 18);
        line(18, 6, 6, 18);
        break;
    case Glyph::Minimize:
        line(6, 12, 18, 12);
        break;
    case Glyph::Menu:
        line(5, 7, 19, 7);
        line(5, 12, 19, 12);
        line(5, 17, 19, 17);
        break;
    case Glyph::Home:
        poly({{3, 11.5}, {12, 4}, {21, 11.5}}, false);
        poly({{6, 10}, {6, 20}, {18, 20}, {18, 10}}, false);
        poly({{10, 20}, {10, 15}, {14, 15}, {14, 20}}, false);
        break;
    case Glyph::Network:
        p.drawRoundedRect(QRectF(8, 2.5, 8, 6), 1, 1);
        line(12, 8.5, 12, 12.5);
        line(5, 12.5, 19, 12.5);
        line(5, 12.5, 5, 15.5);
        line(19, 12.5, 19, 15.5);
        p.drawRoundedRect(QRectF(2, 15.5, 6, 5.5), 1, 1);
        p.drawRoundedRect(QRectF(16, 15.5, 6, 5.5), 1, 1);
        break;
    case Glyph::Camera:
        p.drawRoundedRect(QRectF(2.5, 7, 13, 8.5), 1.5, 1.5);
        poly({{15.5, 9.5}, {21.5, 6.5}, {21.5, 16}, {15.5, 13}}, true);
        poly({{7, 15.5}, {7, 20}, {11.5, 20}}, false);
        break;
    // A ring of radius 6 with a hub of radius 2.5. Eight spokes, 45 degrees apart, run from radius
    // 6 out to radius 9 along each angle.
    case Glyph::Gear:
        p.drawEllipse(QPointF(12, 12), 6, 6);
        p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            line(12 + 6 * std::cos(a), 12 + 6 * std::sin(a), 12 + 9 * std::cos(a), 12 + 9 * std::sin(a));
        }
        break;
    case Glyph::Key:
        p.drawEllipse(QPointF(7.5, 12), 4, 4);
        line(11.5, 12, 21, 12);
        line(17, 12, 17, 15.5);
        line(20.5, 12, 20.5, 14.5);
        break;
    case Glyph::Upgrade:
        line(12, 4, 12, 15);
        poly({{7, 9}, {12, 4}, {17, 9}}, false);
        poly({{4, 15}, {4, 20}, {20, 20}, {20, 15}}, false);
        break;
    // Three circles and a rectangle overlap. simplified() merges them into one outline so no inner
    // seams are stroked.
    case Glyph::Cloud: {
        QPainterPath cloud;
        cloud.addEllipse(QRectF(2.5, 9.5, 8, 8));
        cloud.addEllipse(QRectF(7, 5, 10.5, 10.5));
        cloud.addEllipse(QRectF(13.5, 9.5, 8, 8));
        cloud.addRect(QRectF(6.5, 13.5, 11, 4));
        p.drawPath(cloud.simplified());
        line(12, 21, 12, 13.5);
        poly({{9.5, 16}, {12, 13.5}, {14.5, 16}}, false);
        break;
    }
    case Glyph::Template:
        poly({{6, 3}, {15, 3}, {19, 7}, {19, 21}, {6, 21}}, true);
        poly({{15, 3}, {15, 7}, {19, 7}}, false);
        line(9, 11, 16, 11);
        line(9, 14, 16, 14);
        line(9, 17, 14, 17);
        break;
    // Tools and App share the same four 7-unit squares. App switches to a solid brush with no pen,
    // so it draws them filled instead of outlined.
    case Glyph::Tools:
    case Glyph::App:
        if (g == Glyph::App) {
            p.setBrush(color);
            p.setPen(Qt::NoPen);
        }
        p.drawRoundedRect(QRectF(4, 4, 7, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13, 4, 7, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(4, 13, 7, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13, 13, 7, 7), 1.5, 1.5);
        break;
    // Qt arc angles are in sixteenths of a degree. The two 140-degree arcs start at 40 and 220
    // degrees and leave two 40-degree gaps. The filled triangles sit in those gaps as arrowheads.
    case Glyph::Refresh: {
        const QRectF r(5, 5, 14, 14);
        p.drawArc(r, 40 * 16, 140 * 16);
        p.drawArc(r, 220 * 16, 140 * 16);
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({{2, 10.5}, {8, 10.5}, {5, 15}}));
        p.drawPolygon(QPolygonF({{16, 13.5}, {22, 13.5}, {19, 9}}));
        break;
    }
    // This case draws nothing. DrawBarPill draws a Gear and a Search glyph side by side instead.
    case Glyph::GearSearch:
        break; // drawn as two glyphs by the pill
    case Glyph::User:
        p.drawEllipse(QPointF(12, 8), 4, 4);
        {
            QPainterPath body;
            body.moveTo(4, 21);
            body.cubicTo(4, 13.5, 20, 13.5, 20, 21);
            p.drawPath(body);
        }
        break;
    case Glyph::Search:
        p.drawEllipse(QPointF(10, 10), 6, 6);
        line(14.5, 14.5, 20, 20);
        break;
    case Glyph::Plus:
        line(12, 5, 12, 19);
        line(5, 12, 19, 12);
        break;
    case Glyph::Check:
        poly({{5, 12.5}, {10, 17.5}, {19, 7}}, false);
        break;
    case Glyph::Pencil:
        poly({{5, 19}, {6, 15}, {16, 5}, {19, 8}, {9, 18}}, true);
        line(14, 7, 17, 10);
        break;
    case Glyph::Pin:
        line(9, 4, 15, 4);
        line(10, 4, 10, 10);
        line(14, 4, 14, 10);
        poly({{10, 10}, {7, 14}, {17, 14}, {14, 10}}, false);
        line(12, 14, 12, 21);
        break;
    case Glyph::Chevron:
        poly({{6, 9}, {12, 15}, {18, 9}}, false);
        break;
    case Glyph::ChevronUp:
        poly({{6, 15}, {12, 9}, {18, 15}}, false);
        break;
    case Glyph::OpenFolder:
        // A folder with an arrow coming out of it.
        poly({{3, 7}, {3, 20}, {21, 20}, {21, 9}, {11, 9}, {9, 6}, {3, 6}}, true);
        line(12, 18, 12, 11);
        poly({{9, 14}, {12, 11}, {15, 14}}, false);
        break;
    case Glyph::ChevronLeft:
        poly({{15, 6}, {9, 12}, {15, 18}}, false);
        break;
    case Glyph::ChevronRight:
        poly({{9, 6}, {15, 12}, {9, 18}}, false);
        break;
    case Glyph::Expand:
        poly({{4, 9}, {4, 4}, {9, 4}}, false);
        poly({{15, 4}, {20, 4}, {20, 9}}, false);
        poly({{20, 15}, {20, 20}, {15, 20}}, false);
        poly({{9, 20}, {4, 20}, {4, 15}}, false);
        break;
    case Glyph::Shrink:
        poly({{4, 9}, {9, 9}, {9, 4}}, false);
        poly({{15, 4}, {15, 9}, {20, 9}}, false);
        poly({{20, 15}, {15, 15}, {15, 20}}, false);
        poly({{9, 20}, {9, 15}, {4, 15}}, false);
        break;
    case Glyph::Warning:
        poly({{12, 3.5}, {21.5, 20}, {2.5, 20}}, true);
        line(12, 9.5, 12, 14);
        dot(12, 17, 1.2);
        break;
    case Glyph::HideDown:
        poly({{6, 8}, {12, 14}, {18, 8}}, false);
        line(6, 19, 18, 19);
        break;
    case Glyph::Trash:
        line(5, 7, 19, 7);
        poly({{10, 7}, {10, 4}, {14, 4}, {14, 7}}, false);
        poly({{7, 7}, {8, 20}, {16, 20}, {17, 7}}, false);
        line(10.5, 10, 10.5, 17);
        line(13.5, 10, 13.5, 17);
        break;
    case Glyph::Dome:
        p.drawRoundedRect(QRectF(4, 4, 16, 5), 1, 1);
        p.drawChord(QRectF(6, 3, 12, 16), 180 * 16, 180 * 16);
        dot(12, 14, 1.6);
        break;
    case Glyph::Recorder:
    case Glyph::Nvr:
        p.drawRoundedRect(QRectF(2.5, 7, 19, 9), 1.5, 1.5);
        dot(6.5, 11.5, 1.3);
        dot(10, 11.5, 1.3);
        line(13.5, 11.5, 18.5, 11.5);
        if (g == Glyph::Nvr) {
            line(12, 16, 12, 20);
            line(7, 20, 17, 20);
        }
        break;
    case Glyph::Snapshot:
        poly({{3, 8}, {8, 8}, {9.5, 5}, {14.5, 5}, {16, 8}, {21, 8}, {21, 19}, {3, 19}}, true);
        p.drawEllipse(QPointF(12, 13.5), 3.5, 3.5);
        break;
    case Glyph::Record:
        p.drawEllipse(QPointF(12, 12), 7, 7);
        dot(12, 12, 3.5);
        break;
    // Unlike Record, the inner disc uses its own fixed colour instead of the glyph colour, inside
    // a local save/restore.
    case Glyph::RecordOn:
        p.drawEllipse(QPointF(12, 12), 7, 7);
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFA, 0, 0));
        p.drawEllipse(QPointF(12, 12), 4.5, 4.5);
        p.restore();
        break;
    case Glyph::Sliders:
        line(4, 7, 20, 7);
        line(4, 12, 20, 12);
        line(4, 17, 20, 17);
        dot(9, 7, 2.4);
        dot(15, 12, 2.4);
        dot(11, 17, 2.4);
        break;
    }
    p.restore();
}

// Returns a side-by-side square centred in outer. For example, outer 40x40 and side 30 give the
// square at (5, 5).
QRectF Centered(const QSizeF& outer, double side)
{
    return QRectF((outer.width() - side) / 2, (outer.height() - side) / 2, side, side);
}

// A 148x140 sheet. It has a 27-pixel title band, 1-pixel sides and a bottom edge. The rest stays
// transparent.
QImage DrawFrame()
{
    QImage img = NewImage(148, 140);
    QPainter p(&img);
    p.fillRect(0, 0, 148, 27, kNavy);
    p.fillRect(0, 27, 1, 113, kNavy);
    p.fillRect(147, 27, 1, 113, kNavy);
    p.fillRect(0, 139, 148, 1, kNavy);
    // Close-button pieces: normal, hover, pressed.
    const QColor backs[3] = {kNavy, kRed, kRedDark};
    const QColor inks[3] = {kNavyMuted, kWhite, kWhite};
    for (int i = 0; i < 3; ++i) {
        // Pieces are 23x14 at x = 11, 41 and 71. The 10x10 glyph box sits at (6.5, 2) inside each
        // piece, which centres it: (23 - 10) / 2 and (14 - 10) / 2.
        const QRect piece(11 + 30 * i, 41, 23, 14);
        p.fillRect(piece, backs[i]);
        DrawGlyph(p, Glyph::Close, QRectF(piece.x() + 6.5, piece.y() + 2, 10, 10), inks[i], 1.4);
    }
    return img;
}

// Only a 1-pixel outline on all four sides of a transparent 148x140 image.
QImage DrawFrameMain()
{
    QImage img = NewImage(148, 140);
    QPainter p(&img);
    const QColor line(0x0B, 0x21, 0x36);
    p.fillRect(0, 0, 148, 1, line);
    p.fillRect(0, 139, 148, 1, line);
    p.fillRect(0, 0, 1, 140, line);
    p.fillRect(147, 0, 1, 140, line);
    return img;
}

void RoundedBox(QPainter& p, const QRectF& r, double radius, const QColor& fill, const QColor& border, double borderPx = 1.0)
{
    p.save();
    Antialias(p);
    p.setBrush(fill);
    if (border.isValid() && border.alpha() > 0)
        p.setPen(QPen(border, borderPx));
    else
        p.setPen(Qt::NoPen);
    const double inset = borderPx / 2;
    p.drawRoundedRect(r.adjusted(inset, inset, -inset, -inset), radius, radius);
    p.restore();
}

// e.state indexes the four-entry tables, so it must be below four. A non-zero e.arg selects the
// filled-face colours but keeps the same border per state.
QImage DrawPushButton(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    const QColor fills[4] = {kFace, kAccentLight, kAccentMid, kDisabledFace};
    const QColor borders[4] = {kBorder, kAccent, kAccentDark, kBorderLight};
    // arg 1: a filled face that carries white text.
    const QColor filled[4] = {kAccent, QColor(0x4A, 0xA0, 0xF2), kAccentDark, kDisabledFace};
    RoundedBox(p, img.rect(), 3, e.arg ? filled[e.state] : fills[e.state], borders[e.state]);
    return img;
}

// With e.arg == 1, hover and press turn red. Otherwise they use navy and accent colours. Normal
// and disabled states have no background, only a glyph.
QImage DrawTitleButton(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    const bool danger = e.arg == 1;
    QColor back = Qt::transparent;
    QColor ink = kNavyMuted;
    if (e.state == Hover) {
        back = danger ? kRed : kNavyHover;
        ink = kWhite;
    } else if (e.state == Pressed) {
        back = danger ? kRedDark : kAccentDark;
        ink = kWhite;
    } else if (e.state == Disabled) {
        ink = kNavyDisabled;
    }
    if (back.alpha() > 0)
        RoundedBox(p, img.rect(), 3, back, QColor());
    const double side = e.width * 0.6;
    // The glyph takes 60% of the width. Buttons 24 pixels wide or more get a 1.8-pixel stroke,
    // smaller ones 1.5.
    DrawGlyph(p, e.glyph, Centered(img.size(), side), ink, e.width >= 24 ? 1.8 : 1.5);
    return img;
}

// Paints on the caller's painter and does not save the antialias hint, brush or pen it sets. Only
// the rotation is wrapped in save/restore.
void DrawBarButton(QPainter& p, const QSize& size, int state, Glyph glyph, double rotation)
{
    Antialias(p);
    // The circle's diameter is the width minus 5, and both sides use that same number. The button
    // is meant to be square.
    const QRectF circle = Centered(size, size.width() - 5);
    QColor fill = Qt::transparent;
    QColor ring = kNavyLine;
    QColor ink = QColor(0xDC, 0xE6, 0xF0);
    if (state == Hover) {
        fill = kNavyHover;
        ring = kAccent;
        ink = kWhite;
    } else if (state == Pressed) {
        fill = kAccent;
        ring = kAccent;
        ink = kWhite;
    } else if (state == Disabled) {
        ring = QColor(0x1A, 0x2B, 0x3C);
        ink = kNavyDisabled;
    }
    p.setBrush(fill);
    p.setPen(QPen(ring, 2));
    p.drawEllipse(circle);
    p.save();
    // Rotating about the image centre keeps the glyph in place while it turns. DrawFrames relies
    // on this to animate the glyph.
    p.translate(size.width() / 2.0, size.height() / 2.0);
    p.rotate(rotation);
    p.translate(-size.width() / 2.0, -size.height() / 2.0);
    // The glyph box is a fixed 30 pixels whatever the image size, drawn with a 3-pixel stroke.
    DrawGlyph(p, glyph, Centered(size, 30), ink, 3);
    p.restore();
}

QImage DrawBarPill(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    QColor fill = Qt::transparent;
    QColor border = kNavyLine;
    QColor ink = QColor(0xDC, 0xE6, 0xF0);
    if (e.state == Hover) {
        fill = kNavyHover;
        border = kAccent;
        ink = kWhite;
    } else if (e.state == Pressed) {
        fill = kAccent;
        border = kAccent;
        ink = kWhite;
    } else if (e.state == Disabled) {
        border = QColor(0x1A, 0x2B, 0x3C);
        ink = kNavyDisabled;
    }
    // A corner radius of half the height gives fully round ends.
    RoundedBox(p, img.rect(), e.height / 2.0, fill, border, 1.5);
    const double side = e.height * 0.62;
    const double y = (e.height - side) / 2;
    // Two glyphs of the same side are centred as a pair with a 12-pixel gap. For example, height
    // 34 and width 90 give side 21.08 and x = (90 - 42.16 - 12) / 2 = 17.92.
    if (e.glyph == Glyph::GearSearch) {
        const double gap = 12;
        const double x = (e.width - 2 * side - gap) / 2;
        DrawGlyph(p, Glyph::Gear, QRectF(x, y, side, side), ink, 1.8);
        DrawGlyph(p, Glyph::Search, QRectF(x + side + gap, y, side, side), ink, 1.8);
    } else {
        DrawGlyph(p, e.glyph, QRectF((e.width - side) / 2, y, side, side), ink, 1.8);
    }
    return img;
}

QImage DrawFlag(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    // The picture area leaves 3 transparent pixels above and below. The clip keeps the wide
    // diagonal strokes from spilling into them.
    const QRectF area(0, 3, e.width, e.height - 6);
    p.setClipRect(area);
    // arg 0 gives three equal horizontal stripes. Any other value gives a field with diagonal and
    // upright crosses.
    if (e.arg == 0) {
        const double h = area.height() / 3;
        p.fillRect(QRectF(area.x(), area.y(), area.width(), h), QColor(0, 0, 0));
        p.fillRect(QRectF(area.x(), area.y() + h, area.width(), h), QColor(0xDD, 0, 0));
        p.fillRect(QRectF(area.x(), area.y() + 2 * h, area.width(), h), QColor(0xFF, 0xCE, 0));
    } else {
        Antialias(p);
        p.fillRect(area, QColor(0x01, 0x21, 0x69));
        // Each cross is drawn twice: first a wide white stroke, then a narrower coloured one on
        // top, which leaves white edging.
        p.setPen(QPen(kWhite, 2.6));
        p.drawLine(area.topLeft(), area.bottomRight());
        p.drawLine(area.bottomLeft(), area.topRight());
        p.setPen(QPen(QColor(0xC8, 0x10, 0x2E), 1));
        p.drawLine(area.topLeft(), area.bottomRight());
        p.drawLine(area.bottomLeft(), area.topRight());
        // Antialiasing is turned off for the upright bars so their 4- and 2-pixel widths land on
        // whole pixels.
        p.setRenderHint(QPainter::Antialiasing, false);
        const QPointF c = area.center();
        p.fillRect(QRectF(c.x() - 2, area.y(), 4, area.height()), kWhite);
        p.fillRect(QRectF(area.x(), c.y() - 2, area.width(), 4), kWhite);
        p.fillRect(QRectF(c.x() - 1, area.y(), 2, area.height()), QColor(0xC8, 0x10, 0x2E));
        p.fillRect(QRectF(area.x(), c.y() - 1, area.width(), 2), QColor(0xC8, 0x10, 0x2E));
    }
    // Clipping is turned off so the translucent outline can be drawn. The half-pixel inset puts
    // the 1-pixel stroke exactly on the edge pixels of the area.
    p.setClipping(false);
    p.setPen(QPen(QColor(0, 0, 0, 60), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
    return img;
}

// An outlined cube on the 24-unit grid. Points scale by width only, so box should be square.
void DrawCube(QPainter& p, const QRectF& box, const QColor& ink)
{
    p.save();
    Antialias(p);
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double s = box.width() / 24.0;
    auto at = [&](double x, double y) { return QPointF(box.x() + x * s, box.y() + y * s); };
    p.drawPolygon(QPolygonF({at(12, 3), at(21, 7.5), at(21, 17), at(12, 21.5), at(3, 17), at(3, 7.5)}));
    p.drawPolyline(QPolygonF({at(3, 7.5), at(12, 12), at(21, 7.5)}));
    p.drawLine(at(12, 12), at(12, 21.5));
    p.restore();
}

QImage DrawPackageBanner(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    // The 32-pixel cube spans x 4 to 36. The caption starts at x 46, vertically centred.
    DrawCube(p, QRectF(4, 5, 32, 32), kWhite);
    Antialias(p);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(17);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kWhite);
    p.drawText(QRectF(46, 0, e.width - 46, e.height), Qt::AlignVCenter | Qt::AlignLeft,
               e.arg == 0 ? QStringLiteral("Package Center") : QStringLiteral("Paketzentrum"));
    return img;
}

// The product mark: an accent disc with a lens ring.
void DrawMark(QPainter& p, const QPointF& c, double r)
{
    p.save();
    Antialias(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(c, r, r);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kWhite, r * 0.16));
    p.drawEllipse(c, r * 0.55, r * 0.55);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawEllipse(c, r * 0.2, r * 0.2);
    p.drawEllipse(c + QPointF(r * 0.5, -r * 0.5), r * 0.1, r * 0.1);
    p.restore();
}

// An opaque navy image with the mark centred. Its radius is 30% of the width.
QImage DrawLogo(const Entry& e)
{
    QImage img = NewImage(e.width, e.height, kNavy);
    QPainter p(&img);
    DrawMark(p, QPointF(e.width / 2.0, e.height / 2.0), e.width * 0.3);
    return img;
}

QImage DrawNavToggle(const Entry& e)
{
    // Checked draws an accent background with a 3-pixel white strip on the left edge. Hover draws
    // a lighter navy. Every other state uses plain navy.
    const QColor back = e.state == Checked ? kAccent : e.state == Hover ? kNavyHover : kNavy;
    QImage img = NewImage(e.width, e.height, back);
    QPainter p(&img);
    if (e.state == Checked)
        p.fillRect(0, 0, 3, e.height, kWhite);
    // Only the Normal state uses the muted ink. Every other state, including Disabled, draws
    // white.
    const QColor ink = e.state == Normal ? kNavyMuted : kWhite;
    DrawGlyph(p, e.glyph, Centered(img.size(), 30), ink, 2.2);
    return img;
}

QImage DrawCheckBox(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    // A non-zero arg gives a 16-pixel box at x 4. Zero gives a 14-pixel box at x 1. Both are
    // centred vertically.
    const int box = e.arg ? 16 : 14;
    const double x = e.arg ? 4 : 1;
    const QRectF r(x, (e.height - box) / 2.0, box, box);
    // Only the four checked/unchecked states are told apart here. Any other state value draws as
    // unchecked and enabled.
    const bool checked = e.state == Checked || e.state == CheckedDisabled;
    const bool disabled = e.state == CheckedDisabled || e.state == UncheckedDisabled;
    if (checked) {
        RoundedBox(p, r, 3, disabled ? kBorder : kAccent, QColor());
        DrawGlyph(p, Glyph::Check, r.adjusted(1.5, 1.5, -1.5, -1.5), kWhite, 1.8);
    } else {
        RoundedBox(p, r, 3, disabled ? kDisabledFace : kWhite, disabled ? kBorderLight : QColor(0x9A, 0xA5, 0xB4));
    }
    return img;
}

// One face of a combo sprite: box, separator and arrow (pointing up when up).
void DrawComboFace(QPainter& p, const QRectF& face, int state, bool up)
{
    const struct {
        QColor fill, border, ink;
    } looks[3] = {
        {kWhite, kBorder, kInk},
        {kDisabledFace, kBorderLight, kDisabledInk},
        {kWhite, kAccent, kAccent},
    };
    // state indexes the three looks, so it must be 0 (normal), 1 (disabled) or 2 (accent-bordered
    // open face).
    const auto& look = looks[state];
    RoundedBox(p, face, 3, look.fill, look.border);
    // The arrow side is capped at 14 and otherwise leaves 4 pixels above and below. For a 22-pixel
    // face, min(14, 14) = 14. The arrow sits 4 pixels from the right edge, with a 1-pixel
    // separator 4 pixels to its left.
    const double side = std::min(14.0, face.height() - 8);
    const QRectF arrow(face.right() - side - 4, face.center().y() - side / 2, side, side);
    p.fillRect(QRectF(arrow.left() - 4, arrow.top(), 1, side), look.border);
    // The up arrow is the same chevron turned 180 degrees about the arrow box centre. The painter
    // is restored after drawing only when it was rotated.
    if (up) {
        p.save();
        p.translate(arrow.center());
        p.rotate(180);
        p.translate(-arrow.center());
    }
    DrawGlyph(p, Glyph::Chevron, arrow, look.ink, 1.6);
    if (up)
        p.restore();
}

QImage DrawComboFaces(const Entry& e)
{
    const int w = e.width;
    // Four 22-pixel faces stacked vertically make the fixed height 88.
    QImage img = NewImage(w, 88);
    QPainter p(&img);
    // normal, disabled, list open above, list open below
    DrawComboFace(p, QRectF(0, 0, w, 22), 0, false);
    DrawComboFace(p, QRectF(0, 22, w, 22), 1, false);
    DrawComboFace(p, QRectF(0, 44, w, 22), 2, false);
    DrawComboFace(p, QRectF(0, 66, w, 22), 2, true);
    return img;
}

// The pieces as screens cut them, each one pixel larger than written ("0,2,150,22").
QImage DrawComboSheet()
{
    QImage img = NewImage(151, 110);
    QPainter p(&img);
    // Each face is 151 wide, one more than the cut width. The faces start at y 2, 30, 58 and 86.
    // The third face points up and the fourth points down, the reverse of DrawComboFaces.
    DrawComboFace(p, QRectF(0, 2, 151, 23), 0, false);
    DrawComboFace(p, QRectF(0, 30, 151, 23), 1, false);
    DrawComboFace(p, QRectF(0, 58, 151, 24), 2, true);
    DrawComboFace(p, QRectF(0, 86, 151, 24), 2, false);
    return img;
}

// Stretched over a 26-pixel field: edges 4 pixels thick top and bottom come out thin.
QImage DrawTimeField(const Entry& e)
{
    // Opaque white base. The 4-pixel top and bottom bands and the 1-pixel sides are all border
    // colour.
    QImage img = NewImage(e.width, e.height, kWhite);
    QPainter p(&img);
    p.fillRect(0, 0, e.width, 4, kBorder);
    p.fillRect(0, e.height - 4, e.width, 4, kBorder);
    p.fillRect(0, 0, 1, e.height, kBorder);
    p.fillRect(e.width - 1, 0, 1, e.height, kBorder);
    // The right part, from x 161, gets the shaded face and a light divider. The width must exceed
    // 162, or the fill width is zero or negative and the part is missing.
    p.fillRect(161, 4, e.width - 162, e.height - 8, kFace);
    p.fillRect(161, 4, 1, e.height - 8, kBorderLight);
    return img;
}

QImage DrawSpinButton(const Entry& e)
{
    // Pressed tints the whole background. The 1-pixel left line separates the button from the
    // field beside it.
    QImage img = NewImage(e.width, e.height, e.state == Pressed ? kAccentMid : kFace);
    QPainter p(&img);
    p.fillRect(0, 0, 1, e.height, kBorderLight);
    const QColor ink = e.state == Disabled ? kDisabledInk : e.state == Pressed ? kAccentDark : kInk;
    // The glyph box is one pixel taller than the image, so the chevron fills the button height.
    DrawGlyph(p, e.glyph, Centered(img.size(), e.height + 1), ink, 1.6);
    return img;
}

QImage DrawPanelPicture(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    Antialias(p);
    // The Disabled state switches the picture to a red-tinted failure look.
    const bool failed = e.state == Disabled;
    // The upper part only: the page puts its button and text just below the picture's middle.
    const QRectF disc(e.width / 2.0 - 75, 15, 150, 150);
    p.setPen(Qt::NoPen);
    p.setBrush(failed ? QColor(0xFD, 0xEC, 0xEC) : kAccentLight);
    p.drawEllipse(disc);
    p.setBrush(failed ? QColor(0xFA, 0xD7, 0xD8) : kAccentMid);
    p.drawEllipse(disc.adjusted(22, 22, -22, -22));
    const double side = 70;
    DrawGlyph(p, e.glyph, QRectF(disc.center().x() - side / 2, disc.center().y() - side / 2, side, side),
              failed ? kRed : kAccentDark, 4);
    return img;
}

// Looks like a code to scan but encodes nothing: three corner squares, a fixed scatter of
// modules and the glyph on a white middle.
QImage DrawHoverCard(const Entry& e)
{
    QImage img = NewImage(e.width, e.height, kWhite);
    QPainter p(&img);
    const int cells = 21;
    // 21 cells fill the width inside a 4-pixel margin. For example, width 176 gives cells of (176
    // - 8) / 21 = 8 pixels.
    const double cell = (e.width - 8) / double(cells);
    auto module = [&](int i, int j) { p.fillRect(QRectF(4 + j * cell, 4 + i * cell, cell, cell), kInk); };
    // Each corner square is a 7x7 outline ring plus a solid 3x3 centre.
    auto finder = [&](int top, int left) {
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 7; ++j)
                if (i == 0 || i == 6 || j == 0 || j == 6 || (i >= 2 && i <= 4 && j >= 2 && j <= 4))
                    module(top + i, left + j);
    };
    finder(0, 0);
    finder(0, cells - 7);
    finder(cells - 7, 0);
    // A fixed seed makes the scatter the same on every run. App gets a different seed from every
    // other glyph, so the two cards differ.
    unsigned seed = e.glyph == Glyph::App ? 0x5EEDu : 0xC0DEu;
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            // A linear congruential step. Bits above 16 are used, and about one cell in three is
            // filled.
            seed = seed * 1103515245u + 12345u;
            // The exclusion zones are 8x8, one cell larger than the corner squares, so a blank row
            // and column surround each square.
            const bool inFinder = (i < 8 && j < 8) || (i < 8 && j >= cells - 8) || (i >= cells - 8 && j < 8);
            if (!inFinder && (seed >> 16) % 3 == 0)
                module(i, j);
        }
    Antialias(p);
    const QRectF middle(e.width / 2.0 - 22, e.height / 2.0 - 22, 44, 44);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawRoundedRect(middle, 6, 6);
    DrawGlyph(p, e.glyph, middle.adjusted(6, 6, -6, -6), kAccentDark, 3);
    // The image is opaque white throughout, so dropping the alpha channel with RGB888 loses
    // nothing.
    return img.convertToFormat(QImage::Format_RGB888);
}

QImage DrawTabFace(const Entry& e)
{
    // Only Checked counts as selected. Every other state draws the unselected face.
    const bool on = e.state == Checked;
    QImage img = NewImage(e.width, e.height, on ? kWhite : kFace);
    QPainter p(&img);
    // The tab shows its left 100 pixels: frame them, the rest only continues the face.
    const QColor edge = kBorder;
    p.fillRect(0, 0, 100, 1, edge);
    p.fillRect(0, 0, 1, e.height, edge);
    p.fillRect(99, 0, 1, e.height, edge);
    // A selected tab gets a 3-pixel accent strip across its top inside the side edges. An
    // unselected tab gets a bottom border across the full width instead, which sets it apart from
    // the page below.
    if (on)
        p.fillRect(1, 0, 98, 3, kAccent);
    else
        p.fillRect(0, e.height - 1, e.width, 1, edge);
    return img;
}

QImage DrawStepBar(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // arg is the current step, counted from 1. Steps before it are done and later ones are
    // pending. For example, current = 2 marks step 1 done, step 2 current and step 3 pending.
    const int current = int(e.arg);
    for (int i = 0; i < 3; ++i) {
        // Tags are 150 wide at x 20, 230 and 440. The connector runs from 6 to 54 pixels past each
        // tag's right edge, which spans the 60-pixel gap to the next tag.
        const double left = 20 + i * 210, right = left + 150, mid = e.height / 2.0;
        // A tag shape pointing to the next step; the connector between two steps is a line.
        QPolygonF tag;
        tag << QPointF(left, 4) << QPointF(right - 12, 4) << QPointF(right, mid) << QPointF(right - 12, e.height - 4)
            << QPointF(left, e.height - 4);
        const bool done = i + 1 < current, now = i + 1 == current;
        const QColor fill = now ? QColor(0xD6, 0xE8, 0xFA) : done ? QColor(0xE2, 0xF2, 0xE3) : QColor(0xF0, 0xF0, 0xF0);
        const QColor edge = now ? QColor(0x3A, 0x7B, 0xD5) : done ? QColor(0x47, 0xBE, 0x41) : QColor(0xC8, 0xC8, 0xC8);
        p.setPen(QPen(edge, now ? 2.0 : 1.0));
        p.setBrush(fill);
        p.drawPolygon(tag);
        if (i < 2) {
            // Connector i turns green once step i + 2 is reached. With current 2, the first
            // connector is green and the second is grey.
            p.setPen(QPen(i + 2 <= current ? QColor(0x47, 0xBE, 0x41) : QColor(0xC8, 0xC8, 0xC8), 2.0));
            p.drawLine(QPointF(right + 6, mid), QPointF(right + 54, mid));
        }
    }
    return img;
}

QImage DrawRadioDot(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    Antialias(p);
    const bool on = e.state == Checked;
    // The ring is inset 1.5 so the 1.5-pixel pen stays inside the image. The inner dot is inset a
    // further 3.5.
    const QRectF ring(1.5, 1.5, e.width - 3, e.height - 3);
    p.setPen(QPen(on ? kAccent : QColor(0x9A, 0xA5, 0xB4), 1.5));
    p.setBrush(kWhite);
    p.drawEllipse(ring);
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(ring.adjusted(3.5, 3.5, -3.5, -3.5));
    }
    return img;
}

QImage DrawSmallButton(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    // Only Hover gets a background and accent ink. Every other state draws a muted glyph on
    // transparency.
    if (e.state == Hover)
        RoundedBox(p, img.rect(), 3, kAccentLight, QColor());
    DrawGlyph(p, e.glyph, Centered(img.size(), e.width * 0.7), e.state == Hover ? kAccent : kMuted, 1.8);
    return img;
}

QImage DrawAboutBanner(const Entry& e)
{
    QImage img = NewImage(e.width, e.height, kNavy);
    QPainter p(&img);
    // The mark is centred 36 pixels from the left with radius 17. The product name starts at x 66,
    // vertically centred.
    DrawMark(p, QPointF(36, e.height / 2.0), 17);
    Antialias(p);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(22);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kWhite);
    p.drawText(QRectF(66, 0, e.width - 66, e.height), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Orvaneconfig"));
    return img;
}

// A fixed 47x47 sheet. It holds a 34x27 header with a column splitter, scroll tracks 13 pixels
// thick along the bottom and right, a corner square, and thumb tiles.
QImage DrawListPieces()
{
    QImage img = NewImage(47, 47);
    QPainter p(&img);
    const QColor header(0xF3, 0xF5, 0xF8);
    const QColor track(0xEE, 0xF1, 0xF5);
    p.fillRect(0, 0, 34, 27, header);
    p.fillRect(0, 26, 34, 1, kBorder);
    p.fillRect(2, 4, 1, 19, kBorder);   // column splitter
    p.fillRect(0, 34, 34, 13, track);   // horizontal bar: arrows and track
    p.fillRect(34, 0, 13, 34, track);   // vertical bar
    p.fillRect(34, 34, 13, 13, track);  // corner
    p.fillRect(14, 37, 6, 7, kBorder);  // thumb tiles
    p.fillRect(37, 14, 7, 6, kBorder);
    // Rotates one chevron about the centre of r. Angles 90 and -90 make the left and right arrows
    // of the horizontal bar, and 180 and 0 make the up and down arrows of the vertical bar.
    auto chevron = [&](const QRectF& r, double angle) {
        p.save();
        p.translate(r.center());
        p.rotate(angle);
        p.translate(-r.center());
        DrawGlyph(p, Glyph::Chevron, Centered(QSizeF(r.width(), r.height()), 10).translated(r.topLeft()), kMuted, 1.4);
        p.restore();
    };
    chevron(QRectF(0, 34, 14, 13), 90);
    chevron(QRectF(20, 34, 14, 13), -90);
    chevron(QRectF(34, 0, 13, 14), 180);
    chevron(QRectF(34, 20, 13, 14), 0);
    return img;
}

QImage DrawCard(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    // e.state indexes these four-entry tables, so it must be below four. Hover gets a 1.5-pixel
    // border and the other states 1 pixel.
    const QColor fills[4] = {kWhite, kWhite, kAccentLight, kDisabledFace};
    const QColor borders[4] = {kBorderLight, kAccent, kAccent, kBorderLight};
    const bool dis = e.state == Disabled;
    // A tall card (the template tab's choice) has its caption in the middle: the glyph
    // stands above it, centred.
    const bool tall = e.height > 120;
    // The glyph box is used only by the OpenFolder and Plus cards. The default card always uses
    // the fixed slot below.
    const QRectF glyphBox = tall ? QRectF((e.width - 44) / 2.0, 20, 44, 44) : QRectF(20, 19, 52, 52);
    if (e.glyph == Glyph::OpenFolder) {
        RoundedBox(p, img.rect(), 6, fills[e.state], borders[e.state], e.state == Hover ? 1.5 : 1.0);
        DrawGlyph(p, Glyph::OpenFolder, glyphBox, dis ? kDisabledInk : kAccent, 2.5);
        return img;
    }
    // The Plus card has a dashed border. In its Normal state it uses a slightly lighter fill and a
    // plain border instead of the table's values.
    if (e.glyph == Glyph::Plus) {
        p.save();
        Antialias(p);
        p.setBrush(e.state == Normal ? QColor(0xFA, 0xFB, 0xFC) : fills[e.state]);
        QPen pen(e.state == Normal ? kBorder : borders[e.state], 1.5, Qt::DashLine);
        p.setPen(pen);
        p.drawRoundedRect(QRectF(img.rect()).adjusted(1, 1, -1, -1), 6, 6);
        p.restore();
        DrawGlyph(p, Glyph::Plus, glyphBox, dis ? kDisabledInk : kAccent, 3);
        return img;
    }
    RoundedBox(p, img.rect(), 6, fills[e.state], borders[e.state], e.state == Hover ? 1.5 : 1.0);
    const QRectF slot(20, 19, 52, 52);
    // The default card shows a rounded 52-pixel slot. Only App gets the accent tint and a glyph,
    // 28 pixels after the 12-pixel inset.
    RoundedBox(p, slot, 10, dis ? kPage : (e.glyph == Glyph::App ? kAccentLight : kPage), QColor());
    if (e.glyph == Glyph::App)
        DrawGlyph(p, Glyph::App, slot.adjusted(12, 12, -12, -12), dis ? kDisabledInk : kAccent, 2);
    return img;
}

QImage DrawRoundButton(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    Antialias(p);
    // A red disc of diameter width minus 4 with a 2-pixel white ring. Hover lightens it, Pressed
    // darkens it, and every other state uses plain red. The glyph takes 45% of the width.
    const QColor fill = e.state == Hover ? kRedLight : e.state == Pressed ? kRedDark : kRed;
    p.setPen(QPen(kWhite, 2));
    p.setBrush(fill);
    p.drawEllipse(Centered(img.size(), e.width - 4));
    DrawGlyph(p, e.glyph, Centered(img.size(), e.width * 0.45), kWhite, 2);
    return img;
}

QImage DrawSwitch(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    // e.arg == 1 means on. The knob is always drawn at the left end, so on and off show only
    // through the track and glyph colours.
    const bool on = e.arg == 1;
    QColor track = on ? kAccent : kBorder;
    QColor ink = on ? kAccent : kInk;
    if (e.state == Hover)
        track = on ? QColor(0x4A, 0xA0, 0xF2) : QColor(0xB7, 0xC0, 0xCC);
    else if (e.state == Pressed)
        track = on ? kAccentDark : QColor(0xA6, 0xB0, 0xBE);
    else if (e.state == Disabled) {
        track = kBorderLight;
        ink = kDisabledInk;
    }
    RoundedBox(p, img.rect(), e.height / 2.0, track, QColor());
    // The knob is a circle inset 3 pixels from the track. Its glyph is inset a further 5 pixels.
    const QRectF knob(3, 3, e.height - 6, e.height - 6);
    RoundedBox(p, knob, knob.height() / 2, kWhite, QColor());
    DrawGlyph(p, e.glyph, knob.adjusted(5, 5, -5, -5), ink, 1.8);
    return img;
}

QImage DrawDeviceIcon(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    // The glyph fills the whole image with a thin fixed-colour stroke.
    DrawGlyph(p, e.glyph, QRectF(0, 0, e.width, e.height), kInk, 1.3);
    return img;
}

QImage DrawNoVideo(const Entry& e)
{
    // An opaque dark image with a 56-pixel camera glyph centred. A slash runs across it, inset 4
    // pixels from the glyph box corners.
    QImage img = NewImage(e.width, e.height, QColor(0x35, 0x3B, 0x48));
    QPainter p(&img);
    const QColor ink(0x5C, 0x65, 0x76);
    const QRectF box = Centered(img.size(), 56);
    DrawGlyph(p, Glyph::Camera, box, ink, 3);
    Antialias(p);
    p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(box.topLeft() + QPointF(4, 4), box.bottomRight() - QPointF(4, 4));
    return img;
}

QImage DrawOverlayButton(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    QColor ink = kWhite;
    // Pressed and Hover share one highlight colour. Disabled is muted, and every other state stays
    // white.
    if (e.state == Pressed || e.state == Hover)
        ink = QColor(0x38, 0xB6, 0xFF);
    else if (e.state == Disabled)
        ink = kMuted;
    // A dark halo keeps the glyph readable on bright video.
    DrawGlyph(p, e.glyph, QRectF(0, 0, e.width, e.height), QColor(0, 0, 0, 110), 3);
    DrawGlyph(p, e.glyph, QRectF(0, 0, e.width, e.height), ink, 1.4);
    return img;
}

QImage DrawIcon(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    // A navy rounded square with corner radius 20% of the width. The mark's radius is 36% of the
    // width.
    RoundedBox(p, img.rect(), e.width * 0.2, kNavy, QColor());
    DrawMark(p, QPointF(e.width / 2.0, e.height / 2.0), e.width * 0.36);
    return img;
}

QImage DrawCursor(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    Antialias(p);
    // The rounded rectangles overlap. simplified() merges them into one outline, so the black
    // stroke traces only the outer hand shape.
    QPainterPath hand;
    hand.addRoundedRect(QRectF(11, 4, 5, 16), 2.5, 2.5);   // index finger, tip at the hot spot
    hand.addRoundedRect(QRectF(15.5, 11, 4.5, 9), 2.2, 2.2);
    hand.addRoundedRect(QRectF(19.5, 12, 4.5, 9), 2.2, 2.2);
    hand.addRoundedRect(QRectF(23.5, 13.5, 4, 8), 2, 2);
    hand.addRoundedRect(QRectF(6, 16, 6, 5), 2.5, 2.5);     // thumb
    hand.addRoundedRect(QRectF(9, 17, 18.5, 12), 4, 4);     // palm
    p.setPen(QPen(Qt::black, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kWhite);
    p.drawPath(hand.simplified());
    return img;
}

// The slider sprite as screens cut it: grooves "0,0,122,24" and "122,0,122,24",
// handles "244,0,24,24" to "316,0,24,24" (each piece one pixel larger than written).
QImage DrawSliderSheet(const Entry& e)
{
    QImage img = NewImage(e.width, e.height);
    QPainter p(&img);
    Antialias(p);
    // The filled groove spans x 2 to 121 and the empty groove x 124 to 243, both 5 pixels high at
    // y 10. Both stay inside their cut pieces.
    RoundedBox(p, QRectF(2, 10, 119, 5), 2.5, kAccent, QColor());
    RoundedBox(p, QRectF(124, 10, 119, 5), 2.5, kBorderLight, kBorder);
    const struct {
        QColor fill, border;
    } handles[4] = {{kWhite, kAccent}, {kAccentLight, kAccentDark}, {kAccent, kAccentDark}, {kDisabledFace, kBorder}};
    for (int i = 0; i < 4; ++i) {
        p.setPen(QPen(handles[i].border, 2));
        p.setBrush(handles[i].fill);
        // Each 18-pixel handle sits 3 pixels inside its 24-pixel cell. The four handles in order
        // are normal, lighter, solid accent and disabled.
        p.drawEllipse(QRectF(244 + 24 * i + 3, 3, 18, 18));
    }
    return img;
}

} // namespace

// A page's loading animation: twelve dots on a ring, the brightest one turning.
QImage DrawDotRing(const Entry& e, int frame, int count)
{
    QImage img = NewImage(e.width, e.height, kWhite);
    QPainter p(&img);
    Antialias(p);
    p.setPen(Qt::NoPen);
    const QPointF centre(e.width / 2.0, e.height / 2.0);
    // The ring radius is 16% of the smaller side. Every dot has a fixed radius of 6 pixels.
    const double radius = std::min(e.width, e.height) * 0.16;
    for (int i = 0; i < 12; ++i) {
        const double a = 2 * M_PI * i / 12;
        // frame * 12 / count maps the frame onto one of the 12 dots. Adding 24 keeps the
        // difference non-negative before the modulo. For example, count 8 and frame 3 give lead
        // dot 4. Dot 3 has age 1, and dot 5 has age 11 with alpha 1 - 0.77 = 0.23.
        const int age = ((frame * 12 / count) - i + 24) % 12; // 0: the leading dot
        QColor c = kAccent;
        c.setAlphaF(1.0 - age * 0.07);
        p.setBrush(c);
        p.drawEllipse(centre + QPointF(radius * std::cos(a), radius * std::sin(a)), 6.0, 6.0);
    }
    return img;
}

QVector<QImage> DrawFrames(const Entry& e)
{
    QVector<QImage> frames;
    // A zero or negative arg still yields one frame. This keeps the vector non-empty and
    // DrawDotRing's count non-zero.
    const int count = e.arg > 0 ? static_cast<int>(e.arg) : 1;
    for (int i = 0; i < count; ++i) {
        // With no glyph, the frames are the dot ring. Otherwise they are a bar button whose glyph
        // turns 360 / count degrees per frame. For example, 8 frames give 45-degree steps.
        if (e.glyph == Glyph::None) {
            frames.push_back(DrawDotRing(e, i, count));
            continue;
        }
        // Opaque: the animation plays on the tool bar, and GIF has no partial alpha.
        QImage img = NewImage(e.width, e.height, kNavy);
        QPainter p(&img);
        DrawBarButton(p, img.size(), e.state, e.glyph, 360.0 * i / count);
        // Painting is ended before the image is pushed, so every stroke is on it when it is
        // stored.
        p.end();
        frames.push_back(img);
    }
    return frames;
}

// Returns the single image for e.kind. Any kind not matched here yields a null QImage.
QImage Draw(const Entry& e)
{
    switch (e.kind) {
    case Kind::Frame:
        return DrawFrame();
    case Kind::FrameMain:
        return DrawFrameMain();
    case Kind::Solid:
        // arg packs the colour as 0xRRGGBB. The top byte is ignored and the result is fully
        // opaque.
        return NewImage(e.width, e.height, QColor((e.arg >> 16) & 0xFF, (e.arg >> 8) & 0xFF, e.arg & 0xFF));
    case Kind::PushButton:
        return DrawPushButton(e);
    case Kind::TitleButton:
        return DrawTitleButton(e);
    case Kind::BarButton: {
        QImage img = NewImage(e.width, e.height);
        QPainter p(&img);
        DrawBarButton(p, img.size(), e.state, e.glyph, 0);
        return img;
    }
    case Kind::BarPill:
        return DrawBarPill(e);
    case Kind::Flag:
        return DrawFlag(e);
    case Kind::PackageBanner:
        return DrawPackageBanner(e);
    case Kind::Logo:
        return DrawLogo(e);
    case Kind::NavToggle:
        return DrawNavToggle(e);
    case Kind::CheckBox:
        return DrawCheckBox(e);
    case Kind::Separator:
        return NewImage(e.width, e.height, kBorder);
    case Kind::ComboFaces:
        return DrawComboFaces(e);
    case Kind::SmallButton:
        return DrawSmallButton(e);
    case Kind::AboutBanner:
        return DrawAboutBanner(e);
    case Kind::ListPieces:
        return DrawListPieces();
    case Kind::Card:
        return DrawCard(e);
    case Kind::RoundButton:
        return DrawRoundButton(e);
    case Kind::Switch:
        return DrawSwitch(e);
    case Kind::DeviceIcon:
        return DrawDeviceIcon(e);
    case Kind::NoVideo:
        return DrawNoVideo(e);
    case Kind::OverlayButton:
        return DrawOverlayButton(e);
    case Kind::Spinner:
        // Only the first animation frame. DrawFrames always returns at least one, so value(0)
        // never falls back to an empty image.
        return DrawFrames(e).value(0);
    case Kind::Icon:
        return DrawIcon(e);
    case Kind::Cursor:
        return DrawCursor(e);
    case Kind::SliderSheet:
        return DrawSliderSheet(e);
    case Kind::PanelPicture:
        return DrawPanelPicture(e);
    case Kind::HoverCard:
        return DrawHoverCard(e);
    case Kind::TabFace:
        return DrawTabFace(e);
    case Kind::StepBar:
        return DrawStepBar(e);
    case Kind::RadioDot:
        return DrawRadioDot(e);
    case Kind::ComboSheet:
        return DrawComboSheet();
    case Kind::TimeField:
        return DrawTimeField(e);
    case Kind::SpinButton:
        return DrawSpinButton(e);
    }
    return QImage();
}

} // namespace skin
