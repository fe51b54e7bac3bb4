// Small pieces every Qt control of the framework shares: text conversion, bounded
// text copies, skin pictures (backend/SFSkinPictures.h, which the windows' chrome uses
// too), the visible style bit and the command to the parent.
#pragma once

#include <string>

#include <QString>

#include "backend/SFQTChrome.h" // SFWideToQString
#include "backend/SFSkinPictures.h"
#include "wincompat.h"

class QPropertyAnimation;
class QWidget;

// Copies at most max - 1 characters of text into buf and always terminates it
// (nothing is written for a null buffer or max <= 0). Returns the characters copied.
int SFCopyTextBounded(const QString& text, wchar_t* buf, int max);
// The same copy, answering the length of the whole text (callers compare it with
// what they allowed to see whether the text was cut).
int SFCopyTextReportLength(const QString& text, wchar_t* buf, int max);

// Shows the widget when style has the visible bit, hides it otherwise.
void SFApplyVisibleStyle(QWidget* w, unsigned long style);

// Geometry from a Create rectangle: width right - left, height bottom - top.
void SFSetGeometryExclusive(QWidget* w, const RECT& rect);
// Geometry from a MoveWindow rectangle: width right - left + 1, height bottom - top + 1.
void SFSetGeometryInclusive(QWidget* w, const RECT* rect);
// left, top, left + width - 1, top + height - 1 in the parent.
RECT SFGeometryRect(const QWidget* w);

// Sends CSFCustomEvent(273, 0, null, id) synchronously to the widget's Qt parent,
// when it has one.
void SFSendCommandToParent(QWidget* w, int id);

// Starts a 300 ms fade of target's "picTransparence" (1 -> 0.5 -> 1, OutInBack) and
// returns it. The previous fade, when given, is stopped first (stopping emits no
// finished()) so only the newest one ever finishes and releases the record.
QPropertyAnimation* SFStartPicFade(QWidget* target, QPropertyAnimation* previous);
