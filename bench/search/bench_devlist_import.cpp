// Timed driver: imports generated device-list files into the home page, as the Import
// button does after the file chooser, and prints for each size the time until the
// closing message appears and the longest gap between two ticks of a 1 ms timer on the
// GUI thread meanwhile (how long the GUI thread was blocked at most).
//   bench_devlist_import [rows ...]   (default 10000 100000; a 1000-row warm-up runs first)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SFMessageLoop.h"
#include "bench_home_kit.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "home/SearchDevEventImp.h"
#include "search/DeviceListUILogic.h"

using namespace LumivoBase;

namespace {

using benchhome::Host;
using benchhome::Screens;

// Invented fleet: unique locally administered MACs and addresses in 10.0.0.0/8.
void WriteList(const QString& path, int rows)
{
    static const char* const kinds[] = {"IPC", "NVR", "SD", "DVR"};
    QByteArray text = "Type,Model,IP,Port,MAC,Serial No.,Version,Subnet Mask,Gateway,Initial Status\r\n";
    char line[256];
    for (int i = 0; i < rows; ++i) {
        snprintf(line, sizeof line,
                 "%s,ZQ-%04d,10.%d.%d.%d,37777,02:5a:%02x:%02x:%02x:%02x,ZQSN%08d,1.0.%d,255.0.0.0,10.0.0.254,"
                 "Initialized\r\n",
                 kinds[i % 4], i % 9000, (i / 250 >> 8) & 255, i / 250 & 255, i % 250 + 1, (i >> 24) & 255, (i >> 16) & 255, (i >> 8) & 255, i & 255, i, i % 7);
        text += line;
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
        fprintf(stderr, "cannot write %s\n", qPrintable(path));
        exit(1);
    }
}

struct Result {
    int rows = 0;
    double ms = -1;
    double longestBlockMs = 0;
    std::string message;
};

Result RunImport(QApplication& app, const QString& path)
{
    benchhome::ShownPage shown(app);
    auto& page = shown.page;

    Result out;
    QElapsedTimer clock;
    qint64 lastTick = 0, longestGap = 0, doneAt = -1;
    bool answered = false;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        qint64 now = clock.nsecsElapsed();
        if (doneAt < 0)
            longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && !answered) {
            doneAt = now;
            for (QLabel* l : modal->findChildren<QLabel*>())
                out.message += l->text().toStdString();
            answered = true;
            modal->close();
        } else if (answered && !modal) {
            app.quit();
        }
    });
    QTimer::singleShot(600000, &app, &QApplication::quit);
    QTimer::singleShot(0, [&] { page->ImportFrom(path.toStdString()); });
    clock.start();
    ticker.start();
    app.exec();
    out.rows = page->GetListCtrl()->GetItemCount();
    if (doneAt >= 0)
        out.ms = doneAt / 1e6;
    out.longestBlockMs = longestGap / 1e6;
    page.reset();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::max(1, atoi(argv[i])));
    if (sizes.empty())
        sizes = {10000, 100000};
    QApplication app(argc, argv);
    SFSetApplication(&app);
    // As the program does: the skin folder beside the executable, so every image is loaded.
    SFSetSkinPath(SFGetAppPath() + L"/Skin/");
    g_nLangIndex = 0;
    auto uiLoop = CSFMessageLoop::Create(0);
    CSFMessageLoopManager::Instance()->AddMessageLoop(uiLoop, ML_MAIN);

    QTemporaryDir dir;
    const QString warm = dir.filePath("warm.csv");
    WriteList(warm, 1000);
    RunImport(app, warm);
    int failures = 0;
    for (int rows : sizes) {
        const QString path = dir.filePath(QString("list%1.csv").arg(rows));
        WriteList(path, rows);
        Result r = RunImport(app, path);
        if (r.ms < 0) {
            printf("%7d rows: no closing message within 10 minutes (%d rows shown)\n", rows, r.rows);
            ++failures;
            continue;
        }
        printf("%7d rows: import %.0f ms, rows shown %d, longest GUI-thread block %.1f ms, message \"%s\"\n", rows,
               r.ms, r.rows, r.longestBlockMs, r.message.c_str());
    }
    return failures ? 1 : 0;
}
