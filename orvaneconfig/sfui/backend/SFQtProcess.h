// Process-wide values of the Qt back end (application object, application folder,
// skin root, style sheet) and the conversions every Qt control shares.
#pragma once

#include <string>

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

#include "wincompat.h"

class QApplication;

// Registers the application object; the process's working folder becomes the
// folder of the executable.
void SFSetApplication(QApplication* app);
QApplication* SFGetApplication();

// Whether the program is ending: its event loop has been told to end (the last window has
// closed), and from then on every local event loop (a modal dialog, a wait that keeps the
// window answering) returns at once, so a wait that ran one per turn would spin. The local
// waits that see it note it (GUI thread); forgotten once the event loop has returned.
bool SFAppQuitting();
void SFNoteAppQuitting();

// Application folder, forward slashes, no trailing slash; empty until an
// application object is registered.
std::wstring SFGetAppPath();

// Primary screen rectangle with inclusive right/bottom; all zero without an application.
void SFGetDesktopRect(RECT* rect);

// Skin root: joined to image names without a separator, so it ends with a slash.
void SFSetSkinPath(const std::wstring& path);
QString SFGetSkinPath();

// Remembers the path and, with an application registered, applies the file (UTF-8)
// as the application's style sheet. A file that does not open changes nothing.
void SFLoadStyleSheet(const std::wstring& path);
QString SFGetStyleSheetPath();

// UTF-8 to the local 8-bit code page into a fixed buffer. Unlike strncpy the result
// is always terminated inside the buffer (a text too long is cut); the rest is zero.
void SFUtf8ToLocal8Bit(const char* utf8, char* buffer, int length);

QString SFUtf8ToQString(const char* utf8);
// Windows colour value 0x00BBGGRR, opaque.
QColor SFQColorFromColorRef(unsigned colour);

// Skin record values. Colour "RRGGBB" (any other length: opaque black);
// rectangle "x,y,w,h"; size "w,h". A field that is not a whole number reads as 0.
QColor SFParseSkinColor(const std::wstring& text);
QRect SFParseSkinRect(const std::wstring& text);
RECT SFParseWinRect(const std::wstring& text);
QSize SFParseSkinSize(const std::wstring& text);
QSize SFParseSkinSize(const QString& text);

// Inclusive right/bottom on the Windows side.
RECT SFQRectToRect(const QRect& rect);
QRect SFWinRectToQRect(const RECT& rect);
