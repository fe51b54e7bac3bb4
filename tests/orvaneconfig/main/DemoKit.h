// What the screens' demos share: their arguments, waiting with the GUI running, and the
// program's start-up with an emulated fleet on a loopback block of the demo's own.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "devemu/emulator.h"
#include "qxnetsdk.h"
#include "startup/AppStartup.h"

namespace demokit {

// The value after name (--lang, --grab), empty without one.
inline QString Arg(const QStringList& args, const char* name)
{
    const int at = args.indexOf(QString::fromLatin1(name));
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

// Lets the GUI run for ms, or until done; whether done.
inline bool Wait(
    int ms, const std::function<bool()>& done = [] { return false; })
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && !done()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

// Saves w as the picture png and says so.
inline void Save(QWidget* w, const QString& png)
{
    std::printf("%s %s\n", w && w->grab().save(png) ? "saved" : "could not save", qPrintable(png));
}

// Saves widgets as <folder>/<stem>_<n>.png, n counting from 1; nothing without a folder.
class Shots {
public:
    Shots(QString folder, QString stem) : m_folder(std::move(folder)), m_stem(std::move(stem)) {}
    void operator()(QWidget* w)
    {
        if (!m_folder.isEmpty())
            Save(w, m_folder + QString("/%1_%2.png").arg(m_stem).arg(++m_shot));
    }

private:
    QString m_folder, m_stem;
    int m_shot = 0;
};

// The application as the program starts it (the language of --lang with its Qt
// translation, the style sheet, font and skin beside the program, the message loops),
// output unbuffered for the lines a demo prints. The fleet, once started, is reached
// through the SDK until the demo ends.
class Demo {
    // Before the application object, as in the program.
    struct Attributes {
        Attributes() { SetAppAttributes(); }
    } m_attributes;

public:
    Demo(int& argc, char** argv) : app(argc, argv), args(QApplication::arguments())
    {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        g_nLangIndex = demokit::Arg(args, "--lang") == "1" ? 1 : 0;
        SFSetApplication(&app);
        InstallAppLook(SFGetAppPath());
        InstallQtTranslation(SFGetAppPath(), g_nLangIndex);
        loops = CreateMessageLoops();
    }
    ~Demo()
    {
        if (m_sdk)
            QXNet_Cleanup();
        SFSetApplication(nullptr);
    }
    Demo(const Demo&) = delete;
    Demo& operator=(const Demo&) = delete;

    QString Arg(const char* name) const { return demokit::Arg(args, name); }

    // Starts a fleet of one device of each kind, from address start on, with the SDK's
    // search on its port (a device's reset description goes by MAC, over that port), then
    // the SDK; false, said, when it cannot.
    bool StartFleet(const char* start, uint16_t searchPort, std::vector<std::string> kinds)
    {
        options.count = int(kinds.size());
        options.start = start;
        options.searchPort = searchPort;
        options.kinds = std::move(kinds);
        setenv("QXSDK_SEARCH_PORT", std::to_string(searchPort).c_str(), 1);
        std::string error;
        if (!emulator.Start(options, &error)) {
            std::printf("emulator: %s\n", error.c_str());
            return false;
        }
        QXNet_Init(nullptr, nullptr);
        m_sdk = true;
        return true;
    }

    QApplication app;
    const QStringList args;
    ShellLoops loops;
    devemu::FleetOptions options;
    devemu::Emulator emulator;

private:
    bool m_sdk = false;
};

} // namespace demokit
