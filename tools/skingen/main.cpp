// Draws the program's skin images into the folder given as the only argument, and the
// pictures the program loads from its own folder into that folder's parent.
#include <cstdio>

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include "GifWriter.h"
#include "SkinList.h"
#include "SkinPainter.h"

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <skin folder>\n", argv[0]);
        return 2;
    }
    // Drawing needs no display; text needs the font database of a GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    int failures = 0;
    for (const skin::Entry& e : skin::kEntries) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(e.name);
        bool ok = false;
        if (e.kind == skin::Kind::Spinner) {
            QFile f(path);
            ok = f.open(QIODevice::WriteOnly) && f.write(skin::EncodeAnimatedGif(skin::DrawFrames(e), 80)) > 0;
        } else {
            const QImage img = skin::Draw(e);
            ok = !img.isNull() && img.width() == e.width && img.height() == e.height &&
                 img.save(path, path.endsWith(QLatin1String(".ico")) ? "ICO" : "PNG");
        }
        if (!ok) {
            std::fprintf(stderr, "failed to write %s\n", qPrintable(path));
            ++failures;
        }
    }
    const QString programDir = QDir::cleanPath(dir + QLatin1String("/.."));
    for (const skin::Entry& e : skin::kProgramPictures) {
        const QString path = programDir + QLatin1Char('/') + QLatin1String(e.name);
        const QImage img = skin::Draw(e);
        if (img.isNull() || img.width() != e.width || img.height() != e.height || !img.save(path, "BMP")) {
            std::fprintf(stderr, "failed to write %s\n", qPrintable(path));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
