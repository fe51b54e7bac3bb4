#include "SevenZip.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>

#include "SFProgramEnd.h"
#include "backend/SFQtProcess.h"
#include "diskreserve.h"

namespace {

// 7-Zip goes with the thread that started it and waits for it, the program's included: a
// killed program leaves no 7-Zip writing into a folder it no longer claims. It leads a
// process group of its own, so that a stop reaches what it started too (a wrapper's 7-Zip).
class BoundProcess : public QProcess {
protected:
    void setupChildProcess() override
    {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != m_parent) // it went before the line above
            ::_exit(127);
    }

private:
    const pid_t m_parent = ::getpid();
};

// How often a run looks at its clock (and the GUI thread's window answers at least); a
// watched folder is looked at every kWatchMs.
constexpr int kTickMs = 20;
constexpr qint64 kWatchMs = 100;
// How long a stopped run's processes are given to go after SIGKILL (one stuck in the
// kernel ends its call first).
constexpr qint64 kGroupEndMs = 5000;
// What is kept of 7-Zip's standard error: its end, where the error it stopped on is told.
constexpr int kErrorTailBytes = 4096;

// Whether a process of group pgid still runs; a zombie has ended and writes no more.
bool GroupRuns(pid_t pgid)
{
    if (::kill(-pgid, 0) != 0 && errno == ESRCH)
        return false;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return true;
    bool runs = false;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char path[sizeof entry->d_name + 16], stat[512];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        FILE* f = std::fopen(path, "re");
        if (!f)
            continue;
        const size_t n = std::fread(stat, 1, sizeof stat - 1, f);
        std::fclose(f);
        stat[n] = '\0';
        // "pid (name) state ppid pgrp ...": the name may hold anything but ends at the last ')'.
        const char* rest = std::strrchr(stat, ')');
        char state = 0;
        int parent = 0, group = 0;
        if (rest && std::sscanf(rest + 1, " %c %d %d", &state, &parent, &group) == 3 && group == pgid
            && state != 'Z' && state != 'X') {
            runs = true;
            break;
        }
    }
    ::closedir(proc);
    return runs;
}

// Ends a stopped run: 7-Zip and whatever it started, waited for until none of them runs,
// so nothing writes on into the folder its caller removes next.
void EndGroup(QProcess& p, pid_t group)
{
    if (group > 0)
        ::kill(-group, SIGKILL);
    p.kill();
    p.waitForFinished(5000);
    QElapsedTimer clock;
    clock.start();
    while (group > 0 && GroupRuns(group) && clock.elapsed() < kGroupEndMs)
        QThread::msleep(5);
}

// Whether bytes more still fit on folder's disk above its reserve (and the reserve is not
// taken already). A disk that cannot be looked at stops nothing: the folder's own limit
// still bounds the run.
bool FitsAboveReserve(const QString& folder, uint64_t bytes)
{
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return true;
    const uint64_t room = orvdisk::RoomAboveReserve(fs);
    return room > 0 && bytes <= room;
}

const char* StopText(sevenzip::End stop)
{
    switch (stop) {
    case sevenzip::End::OutOfTime:
        return "out of time";
    case sevenzip::End::Overrun:
        return "unpacked more than the package said";
    case sevenzip::End::NoRoom:
        return "the disk's reserve would be taken";
    case sevenzip::End::Quit:
        return "the program ends";
    default:
        return "failed";
    }
}

std::function<QString()>& Override()
{
    static std::function<QString()> program;
    return program;
}

} // namespace

namespace sevenzip {

QString Program()
{
    if (Override())
        return Override()();
    const QString appDir = QString::fromStdWString(SFGetAppPath());
    for (const char* name : {"7z", "7zz", "7za"}) {
        const QString beside = appDir + "/" + name;
        if (QFileInfo(beside).isExecutable() && QFileInfo(beside).isFile())
            return beside;
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

uint64_t FolderBytes(const QString& folder, uint64_t limit)
{
    uint64_t total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext() && total <= limit) {
        it.next();
        total += uint64_t(it.fileInfo().size());
    }
    return total;
}

void SetProgram(std::function<QString()> program)
{
    Override() = std::move(program);
}

int ReportedErrno(const QByteArray& errors)
{
    // The error 7-Zip stopped on begins its line; a warning's stands behind "WARNING: ",
    // and a file's name (absolute here) never begins one.
    static const QByteArray kTold = "\nerrno=";
    const QByteArray text = "\n" + errors;
    const int at = text.lastIndexOf(kTold);
    if (at < 0)
        return 0;
    int err = 0;
    for (int i = at + kTold.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        err = err * 10 + (text[i] - '0');
        if (err > 0xFFFF)
            return 0; // no system error is that large
    }
    return err;
}

int Run(const QString& zip, const QStringList& args, int timeoutMs, QByteArray* out, int maxOut, const Watch& watch,
        End* end, int* systemError)
{
    End unused;
    End& how = end ? *end : unused;
    how = End::Failed;
    if (systemError)
        *systemError = 0;
    const bool gui = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    // Away from the GUI thread the program's end is its close beginning: the modules' stops
    // queue behind this run on its loop.
    auto ending = [gui] { return gui ? SFAppQuitting() : LumivoBase::ProgramEnding(); };
    if (ending()) {
        how = End::Quit;
        return -1;
    }
    BoundProcess p;
    if (!out)
        p.setStandardOutputFile(QProcess::nullDevice());
    if (!systemError)
        p.setStandardErrorFile(QProcess::nullDevice());
    p.start(zip, args);
    if (!p.waitForStarted(5000))
        return -1;
    QByteArray errors;
    auto takeErrors = [&] {
        if (!systemError)
            return;
        errors.append(p.readAllStandardError());
        if (errors.size() > kErrorTailBytes)
            errors.remove(0, errors.size() - kErrorTailBytes);
        *systemError = ReportedErrno(errors);
    };
    const pid_t group = pid_t(p.processId());
    QElapsedTimer clock;
    clock.start();
    qint64 watched = 0;
    auto take = [&] {
        if (out && out->size() <= maxOut)
            out->append(p.read(qint64(maxOut) + 1 - out->size()));
        else if (out)
            p.readAll(); // dropped: the listing is refused as too long
    };
    // Why the run must stop now (Exited: it need not).
    auto stopFor = [&] {
        if (!gui && ending())
            return End::Quit;
        if (clock.elapsed() >= timeoutMs)
            return End::OutOfTime;
        if (watch.folder.isEmpty() || clock.elapsed() - watched < kWatchMs)
            return End::Exited;
        watched = clock.elapsed();
        const uint64_t written = FolderBytes(watch.folder, watch.limit);
        if (written > watch.limit)
            return End::Overrun;
        if (watch.keepReserve && !FitsAboveReserve(watch.folder, watch.limit - written))
            return End::NoRoom;
        return End::Exited;
    };
    End stop = End::Exited;
    if (gui) {
        // One local loop for the whole run, woken by 7-Zip and by one steady tick. Once the
        // program ends, every local loop returns at once: a loop per turn would spin.
        enum { kEnded = 1, kStopped = 2 };
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(kTickMs);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            stop = stopFor();
            if (stop != End::Exited)
                loop.exit(kStopped);
        });
        QObject::connect(&p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                         [&] { loop.exit(kEnded); });
        QObject::connect(&p, &QProcess::readyReadStandardOutput, &loop, take);
        QObject::connect(&p, &QProcess::readyReadStandardError, &loop, takeErrors);
        tick.start();
        const int ended = p.state() == QProcess::NotRunning ? int(kEnded) : loop.exec();
        if (ended != kEnded && ended != kStopped) { // ended by the program's end
            SFNoteAppQuitting();
            stop = End::Quit;
        }
    } else {
        while (p.state() != QProcess::NotRunning && (stop = stopFor()) == End::Exited) {
            p.waitForFinished(kTickMs);
            take();
            takeErrors();
        }
    }
    if (stop != End::Exited) {
        qWarning("7-Zip %s stopped: %s", qPrintable(args.value(0)), StopText(stop));
        EndGroup(p, group);
        how = stop;
        return -1;
    }
    take();
    takeErrors();
    if (p.exitStatus() != QProcess::NormalExit)
        return -1;
    how = End::Exited;
    return p.exitCode();
}

} // namespace sevenzip

bool ReadPackageListing(const QByteArray& listing, PackageListing& out, QString* why)
{
    QString dummy;
    QString& reason = why ? *why : dummy;
    out = PackageListing();
    if (listing.size() > kMaxListingBytes) {
        reason = "the listing is too long";
        return false;
    }
    // The entries follow the line of dashes, one block of "Key = Value" lines each.
    const QList<QByteArray> lines = listing.split('\n');
    int i = 0;
    while (i < lines.size() && lines[i].trimmed() != "----------")
        ++i;
    if (i == lines.size()) {
        reason = "no listing";
        return false;
    }
    QMap<QByteArray, QByteArray> entry;
    auto finish = [&]() -> bool {
        if (entry.isEmpty())
            return true;
        const QString path = QString::fromUtf8(entry.value("Path"));
        const bool folder = entry.value("Folder") == "+" || entry.value("Attributes").startsWith("D");
        entry.remove("Path");
        if (++out.entries > kMaxPackageEntries) {
            reason = "too many entries";
            return false;
        }
        if (path.isEmpty() || path.startsWith('/') || path.startsWith('\\') || (path.size() > 1 && path[1] == ':')) {
            reason = "an entry with an absolute path: " + path;
            return false;
        }
        for (const QString& part : path.split(QRegularExpression("[/\\\\]"))) {
            if (part == "..") {
                reason = "an entry leaving its folder: " + path;
                return false;
            }
        }
        // A link, whatever it names, could lead a later copy out of the unpack folder.
        const QList<QByteArray> attrs = entry.value("Attributes").split(' ');
        const bool unixLink = !attrs.isEmpty() && attrs.last().startsWith('l');
        if (unixLink || !entry.value("Symbolic Link").isEmpty() || !entry.value("Hard Link").isEmpty() ||
            !entry.value("Link").isEmpty()) {
            reason = "a link: " + path;
            return false;
        }
        bool sized = false;
        const qulonglong size = entry.value("Size").toULongLong(&sized);
        entry.clear();
        if (folder)
            return true;
        if (!sized) {
            reason = "an entry of unknown size: " + path;
            return false;
        }
        out.unpackedBytes += size;
        if (out.unpackedBytes < size) {
            reason = "sizes beyond counting";
            return false;
        }
        if (path == "Config/AppInfo.xml" || path.endsWith("/Config/AppInfo.xml"))
            out.appInfoBytes = std::max<uint64_t>(out.appInfoBytes, size);
        return true;
    };
    for (++i; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        if (line.isEmpty()) {
            if (!finish())
                return false;
            continue;
        }
        const int eq = line.indexOf(" = ");
        const QByteArray key = eq < 0 ? line.trimmed() : line.left(eq);
        // A second path in one block would hide the first entry's fields.
        if (key == "Path" && entry.contains("Path") && !finish())
            return false;
        entry.insert(key, eq < 0 ? QByteArray() : line.mid(eq + 3));
    }
    return finish();
}
