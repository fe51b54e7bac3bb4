// Looking on at a helper that runs the program as main does: its process, its report file
// (a line per step, the first word naming it) and waits on them.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <map>

namespace runkit {

inline QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Running (a zombie nobody has reaped yet counts as gone).
inline bool Alive(qint64 pid)
{
    const QByteArray stat = Read(QString("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    return close > 0 && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Processes running this executable.
inline int Running(const QString& executable)
{
    int n = 0;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        if (number && QFileInfo("/proc/" + pid + "/exe").symLinkTarget() == executable && Alive(id))
            ++n;
    }
    return n;
}

// The report's lines by their first word (the last of each).
inline std::map<QString, QStringList> Lines(const QString& report)
{
    std::map<QString, QStringList> out;
    for (const QByteArray& line : Read(report).split('\n'))
        if (!line.isEmpty())
            out[QString::fromUtf8(line).section(' ', 0, 0)] = QString::fromUtf8(line).split(' ');
    return out;
}

inline int Count(const QString& report, const QString& word)
{
    int n = 0;
    for (const QByteArray& line : Read(report).split('\n'))
        n += QString::fromUtf8(line).section(' ', 0, 0) == word ? 1 : 0;
    return n;
}

// Kills the helper as the scope ends: a test that stops early leaves no process behind.
struct KilledAtScopeEnd {
    QProcess& program;
    ~KilledAtScopeEnd()
    {
        program.kill();
        program.waitForFinished(10000);
    }
};

inline bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

} // namespace runkit
