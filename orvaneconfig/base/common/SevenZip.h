// 7-Zip, the outside program that packs and unpacks the program's archives (tool packages,
// offline upgrade packages): where it is found, a bounded run of it that returns its exit
// code, and the check of an archive's listing before anything of it is unpacked.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace sevenzip {

// The 7-Zip command: "7z", "7zz" or "7za" beside the program, else on the search path;
// empty when none.
QString Program();
// The command Program() gives instead of the one found (null: the one found again).
void SetProgram(std::function<QString()> program);

// A folder a run writes into, looked at every 100 ms while it runs.
struct Watch {
    QString folder; // empty: nothing watched
    uint64_t limit = 0; // what the folder may come to hold (the listing's promise)
    // Also stopped once what is still to come no longer fits above the reserve of the
    // folder's disk (diskreserve.h), another writer's bytes counted: the big writers keep it.
    bool keepReserve = false;
};

// How a run ended.
enum class End {
    Exited, // by itself: its exit code is returned
    Failed, // not started, or crashed
    OutOfTime,
    Overrun, // the watched folder grew beyond its limit
    NoRoom, // the reserve of the watched folder's disk would be taken
    Quit, // the program ends
};

// Runs zip with args (an argument list, no shell) for at most timeoutMs; its exit code
// when it ended by itself in time, else -1 (*end says why). It is killed when the calling
// thread (the program with it) ends first. On the GUI thread the window keeps answering
// meanwhile (events are handled in one local loop for the whole run), and the run is
// stopped once the program ends (its event loop told to end: SFAppQuitting); elsewhere
// the wait is in short steps, and the run is stopped once the main window's close has
// begun (LumivoBase::ProgramEnding). A watched folder stops the run once it holds more than its
// limit, whatever the archive's headers said. out (when given) gets at most maxOut + 1
// bytes of its standard output. systemError (when given) gets the last system error 7-Zip
// said it met (ReportedErrno of its standard error's end), 0 when none.
int Run(const QString& zip, const QStringList& args, int timeoutMs, QByteArray* out = nullptr, int maxOut = 0,
        const Watch& watch = Watch(), End* end = nullptr, int* systemError = nullptr);
// The system error 7-Zip stopped on, as its standard error tells it: a line "errno=28 : No
// space left on device" (the number whatever the locale's text), the last such line; 0 when
// there is none. Its exit code alone (2) does not tell a full disk from other failures.
int ReportedErrno(const QByteArray& errors);
// Bytes of the files under folder (links not followed), counting stopped once beyond limit.
uint64_t FolderBytes(const QString& folder, uint64_t limit);

} // namespace sevenzip

// What a package's listing ("7z l -slt") says before anything of it is unpacked.
struct PackageListing {
    uint64_t unpackedBytes = 0; // all entries together
    uint64_t appInfoBytes = 0;  // the largest entry the description extraction would take
    int entries = 0;
};
// Most entries and listing bytes taken; a tool package holds a few dozen files.
constexpr int kMaxPackageEntries = 10000;
constexpr int kMaxListingBytes = 8 << 20;
// Reads a listing; false with *why set when it cannot be read, holds too many entries,
// an entry of unknown size, a link, or a path that is absolute or climbs out of the
// unpack folder. Sizes are then checked by the caller against its bounds.
bool ReadPackageListing(const QByteArray& listing, PackageListing& out, QString* why);
