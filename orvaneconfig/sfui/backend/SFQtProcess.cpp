/*
 * Keeps the Qt back end's process-wide state in file-local globals (the registered application,
 * the cached application folder, the skin root, the style-sheet path and the quitting flag) and
 * supplies the parsing and rectangle/colour conversions the controls share. SFGetAppPath,
 * SFGetDesktopRect and SFLoadStyleSheet each check g_app first, so until SFSetApplication has run
 * they give only the cached folder, a zero rectangle, or a remembered path with no style sheet
 * applied. SFNoteAppQuitting sets the quitting flag and clears it through a one-shot aboutToQuit
 * connection. The skin parsers all go through FieldToInt and HexPair, so unreadable input becomes
 * zeros rather than errors.
 */
#include "SFQtProcess.h"

#include <cstring>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QScreen>
#include <QStringList>
#include <QTextCodec>

namespace {

// UI thread only, like every control that reads them; the application folder is also
// asked for by the text lookup on worker threads, hence its lock.
QApplication* g_app = nullptr;
// Guards g_appPath, which SFGetAppPath both rewrites and reads on every call.
QMutex g_appPathMutex;
QString g_appPath;
QString g_skinPath;
QString g_styleSheetPath;
// Set by SFNoteAppQuitting and cleared only by the aboutToQuit handler it connects.
bool g_quitting = false;

// A whole decimal number (surrounding blanks allowed); anything else is 0.
int FieldToInt(const QString& field)
{
    bool ok = false;
    // Base 10 after trimming: " 12 " gives 12, while "0x1F" or "1.5" fail to parse and give 0.
    const int value = field.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

// The four "x,y,w,h" fields; missing or unreadable ones are 0.
void ParseFourFields(const std::wstring& text, int out[4])
{
    // Fields past the fourth are ignored and missing ones become 0: "5,6" gives {5, 6, 0, 0}.
    const QStringList parts = QString::fromStdWString(text).split(QLatin1Char(','));
    for (int i = 0; i < 4; ++i)
        out[i] = i < parts.size() ? FieldToInt(parts[i]) : 0;
}

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// A pair of characters read as hexadecimal as far as it holds hex digits.
int HexPair(wchar_t hi, wchar_t lo)
{
    // A bad first digit gives 0, and a bad second digit keeps the first alone: "1G" gives 1, "G1"
    // gives 0.
    int value = 0;
    for (wchar_t c : {hi, lo}) {
        const int d = HexDigit(c);
        if (d < 0)
            break;
        value = value * 16 + d;
    }
    return value;
}

} // namespace

void SFSetApplication(QApplication* app)
{
    g_app = app;
    // Only with an application object, since applicationDirPath needs one.
    if (app)
        QDir::setCurrent(QCoreApplication::applicationDirPath());
}

QApplication* SFGetApplication()
{
    return g_app;
}

bool SFAppQuitting()
{
    return g_quitting;
}

void SFNoteAppQuitting()
{
    QCoreApplication* app = QCoreApplication::instance();
    // A repeat call before aboutToQuit has fired returns here, so no second handler is connected.
    if (g_quitting || !app)
        return;
    g_quitting = true;
    // An event loop run after this one returned is no longer told to end.
    auto* once = new QMetaObject::Connection;
    *once = QObject::connect(app, &QCoreApplication::aboutToQuit, [once] {
        g_quitting = false;
        // The connection removes and frees itself on its first firing, so a later
        // SFNoteAppQuitting connects afresh.
        QObject::disconnect(*once);
        delete once;
    });
}

std::wstring SFGetAppPath()
{
    QMutexLocker lock(&g_appPathMutex);
    // Refreshed from the application on each call while one is registered; without one, the last
    // cached value is returned.
    if (g_app)
        g_appPath = QCoreApplication::applicationDirPath();
    return g_appPath.toStdWString();
}

void SFGetDesktopRect(RECT* rect)
{
    if (!rect)
        return;
    *rect = RECT{0, 0, 0, 0};
    // Every early return below leaves the rectangle zeroed.
    if (!g_app)
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    *rect = SFQRectToRect(screen->geometry());
}

void SFSetSkinPath(const std::wstring& path)
{
    g_skinPath = QString::fromStdWString(path);
}

QString SFGetSkinPath()
{
    return g_skinPath;
}

void SFLoadStyleSheet(const std::wstring& path)
{
    // The path is kept even when there is no application or the file fails to open, so
    // SFGetStyleSheetPath still reports it.
    g_styleSheetPath = QString::fromStdWString(path);
    if (!g_app)
        return;
    QFile file(g_styleSheetPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    g_app->setStyleSheet(QString::fromUtf8(file.readAll()));
}

QString SFGetStyleSheetPath()
{
    return g_styleSheetPath;
}

void SFUtf8ToLocal8Bit(const char* utf8, char* buffer, int length)
{
    if (!buffer || length <= 0)
        return;
    const QByteArray local = QString::fromUtf8(utf8 ? utf8 : "").toLocal8Bit();
    // At most length - 1 bytes, leaving room for the terminator: with length 4, a 6-byte text
    // copies 3.
    int n = qMin(local.size(), length - 1);
    // Do not leave half a character behind when the local code page is UTF-8.
    const QTextCodec* codec = QTextCodec::codecForLocale();
    // Only when cut: while byte n is a UTF-8 continuation byte (10xxxxxx), the cut moves left onto
    // that character's lead byte. Cutting "aé" (61 C3 A9) at n = 2 backs off to n = 1, so only "a"
    // is copied.
    if (n < local.size() && codec && codec->mibEnum() == 106) {
        while (n > 0 && (static_cast<unsigned char>(local[n]) & 0xC0) == 0x80)
            --n;
    }
    // The whole buffer is zeroed first, so the byte at n and every byte after it act as
    // terminators.
    std::memset(buffer, 0, static_cast<size_t>(length));
    std::memcpy(buffer, local.constData(), static_cast<size_t>(n));
}

QString SFUtf8ToQString(const char* utf8)
{
    return QString::fromUtf8(utf8 ? utf8 : "");
}

QColor SFQColorFromColorRef(unsigned colour)
{
    // The layout is 0x00BBGGRR, so 0x0000FF00 becomes (0, 255, 0).
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, 255);
}

QColor SFParseSkinColor(const std::wstring& text)
{
    // Only the length is checked, not the content: "12ZZ56" gives (18, 0, 86).
    if (text.size() != 6)
        return QColor(0, 0, 0, 255);
    return QColor(HexPair(text[0], text[1]), HexPair(text[2], text[3]), HexPair(text[4], text[5]), 255);
}

QRect SFParseSkinRect(const std::wstring& text)
{
    if (text.empty())
        return QRect(0, 0, 0, 0);
    int f[4];
    ParseFourFields(text, f);
    return QRect(f[0], f[1], f[2], f[3]);
}

RECT SFParseWinRect(const std::wstring& text)
{
    if (text.empty())
        return RECT{0, 0, 0, 0};
    int f[4];
    ParseFourFields(text, f);
    // Width and height become right and bottom by addition: "10,20,30,40" gives {10, 20, 40, 60}.
    return RECT{f[0], f[1], f[0] + f[2], f[1] + f[3]};
}

QSize SFParseSkinSize(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(','));
    // Exactly two fields are needed; "5" and "1,2,3" both give 0x0.
    if (parts.size() != 2)
        return QSize(0, 0);
    return QSize(FieldToInt(parts[0]), FieldToInt(parts[1]));
}

QSize SFParseSkinSize(const std::wstring& text)
{
    return SFParseSkinSize(QString::fromStdWString(text));
}

RECT SFQRectToRect(const QRect& rect)
{
    // A rectangle 10 wide at x 5 gives left 5, right 14.
    return RECT{rect.left(), rect.top(), rect.left() + rect.width() - 1, rect.top() + rect.height() - 1};
}

QRect SFWinRectToQRect(const RECT& rect)
{
    // The two-corner QRect constructor treats both corners as inclusive, which undoes
    // SFQRectToRect.
    return QRect(QPoint(rect.left, rect.top), QPoint(rect.right, rect.bottom));
}
