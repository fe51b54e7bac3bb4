// A bare Qt main window of the program's size and title, for bench/startup.sh to time
// beside the program: the least any Qt Widgets program pays for its first window.
//
//   bench_bare_window [raster]
//
// "raster" sets Qt::AA_ForceRasterWidgets as the program does (no OpenGL-capable surface
// for top-level windows); without it Qt's default is timed.
#include <cstring>

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "raster") == 0)
        QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(1000, 660);
    window.show();
    return app.exec();
}
