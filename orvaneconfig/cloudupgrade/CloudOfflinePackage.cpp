#include "CloudOfflinePackage.h"

#include <QDir>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <utility>
#include <vector>

#include "SFConfigRegistry.h"
#include "SFFileReplace.h"
#include "SFProgramEnd.h"
#include "common/SevenZip.h"
#include "diskreserve.h"

namespace {

// Firmware packages are large; stored, they take about as long as copying them.
constexpr int kPackMs = 10 * 60 * 1000;
constexpr int kListMs = 30 * 1000;
constexpr int kUnpackMs = 10 * 60 * 1000;

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

// Where what was unpacked at from goes under to: a folder onto nothing (whole) or onto a
// real folder (its entries), anything else onto nothing or onto what is no folder
// (replaced). False when some of it does not fit what to holds.
bool PlanUnpacked(const std::string& from, const std::string& to, std::vector<std::pair<std::string, std::string>>& out)
{
    for (const std::string& name : Names(from)) {
        const std::string source = from + "/" + name, target = to + "/" + name;
        struct stat in, there;
        if (::lstat(source.c_str(), &in) != 0)
            return false;
        const bool exists = ::lstat(target.c_str(), &there) == 0;
        if (exists && S_ISDIR(in.st_mode) != S_ISDIR(there.st_mode))
            return false;
        if (exists && S_ISDIR(in.st_mode)) {
            if (!PlanUnpacked(source, target, out))
                return false;
        } else {
            out.emplace_back(source, target);
        }
    }
    return true;
}

std::atomic<void (*)(PlacePoint)> g_placeSeam{nullptr};

void PlaceSeam(PlacePoint point)
{
    if (void (*seam)(PlacePoint) = g_placeSeam.load())
        seam(point);
}

// Returned by SyncOne when the program's end began: the walk stops there.
constexpr int kEnding = 2;
// The walk of this thread has forced a file to disk.
thread_local bool t_syncedOne = false;

int SyncOne(const char* path, const struct stat*, int type, struct FTW*)
{
    if (LumivoBase::ProgramEnding())
        return kEnding;
    if (type != FTW_F && type != FTW_D)
        return 0; // links (7-Zip makes none here) and what cannot be read
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (type == FTW_D ? O_DIRECTORY : 0));
    if (fd < 0)
        return 1;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (synced && type == FTW_F && !t_syncedOne) {
        t_syncedOne = true;
        PlaceSeam(PlacePoint::Syncing);
    }
    return synced ? 0 : 1;
}

// Every file and folder under path forced to disk: a package put in place survives a
// crash whole, as every file the program replaces does.
int SyncTree(const std::string& path)
{
    t_syncedOne = false;
    return ::nftw(path.c_str(), SyncOne, 16, FTW_PHYS);
}

} // namespace

void SetPlaceSeamForTests(void (*seam)(PlacePoint))
{
    g_placeSeam = seam;
}

bool PackFile(const std::string& archive, const std::string& file, int* systemError)
{
    int told = 0;
    if (systemError)
        *systemError = 0;
    const QString zip = sevenzip::Program();
    if (zip.isEmpty() || archive.empty() || file.empty()) {
        qWarning("Offline package: nothing to pack with (7-Zip %s)", zip.isEmpty() ? "missing" : "found");
        return false;
    }
    const int code = sevenzip::Run(zip, {"a", "-t7z", QString::fromUtf8(archive.c_str()),
                                         QString::fromUtf8(file.c_str()), "-mx=0"},
                                   kPackMs, nullptr, 0, sevenzip::Watch(), nullptr, &told);
    if (code != 0) {
        qWarning("Offline package: 7-Zip ended with %d packing %s (errno %d)", code, file.c_str(), told);
        if (systemError)
            *systemError = told;
    }
    return code == 0;
}

CUnpackedPackage::CUnpackedPackage(std::unique_ptr<CSFStagingFolder> stage, std::string folder)
    : m_stage(std::move(stage)), m_folder(std::move(folder))
{
}

CUnpackedPackage::~CUnpackedPackage() = default;

const std::string& CUnpackedPackage::Path() const
{
    static const std::string none;
    return m_stage ? m_stage->Path() : none;
}

void CUnpackedPackage::Drop()
{
    m_stage.reset();
}

bool CUnpackedPackage::Place()
{
    if (!m_stage)
        return false;
    std::vector<std::pair<std::string, std::string>> renames;
    std::string error;
    // Planned and forced to disk first; then every name in place at once, or none (what
    // appeared meanwhile in the way fails it there).
    // Once the program's end has begun nothing goes in place: a Get then ends with the
    // program, and its forcing (a fsync a file) and its group of renames, thousands of each
    // for a large package, would hold the end's cut.
    bool ok = PlanUnpacked(m_stage->Path(), m_folder, renames);
    int synced = 0;
    if (!ok)
        error = "what it holds does not fit what the folder holds";
    else if ((synced = SyncTree(m_stage->Path())) != 0)
        error = synced == kEnding ? "the program is ending" : "it cannot be forced to disk";
    if (ok && error.empty()) {
        PlaceSeam(PlacePoint::Synced);
        if (LumivoBase::ProgramEnding())
            error = "the program is ending";
        else if (!renames.empty())
            ok = SFRenameTogether(renames, &error);
    }
    ok = ok && error.empty();
    // What it took the place of goes with the staging folder.
    m_stage.reset();
    if (!ok)
        qWarning("Offline package: not put in %s: %s", m_folder.c_str(), error.c_str());
    return ok;
}

std::unique_ptr<CUnpackedPackage> UnpackPackageStaged(const std::string& package, const std::string& folder,
                                                      UnpackRoom* room, const std::string& mustHold, bool* lacking)
{
    const QString zip = sevenzip::Program();
    const QString from = QString::fromUtf8(package.c_str());
    const QString to = QString::fromUtf8(folder.c_str());
    if (zip.isEmpty() || from.isEmpty() || to.isEmpty() || !QFileInfo(to).isDir())
        return nullptr;
    QByteArray listing;
    PackageListing seen;
    QString why;
    struct statvfs fs;
    uint64_t reserve = 0;
    auto refusedForRoom = [&] {
        if (room) {
            room->refused = true;
            room->needed = seen.unpackedBytes;
            room->reserve = reserve;
        }
    };
    if (sevenzip::Run(zip, {"l", "-slt", from}, kListMs, &listing, kMaxListingBytes) != 0)
        why = "it cannot be listed";
    else if (ReadPackageListing(listing, seen, &why)) {
        const bool known = ::statvfs(folder.c_str(), &fs) == 0;
        const uint64_t free = known ? orvdisk::RoomAboveReserve(fs, &reserve) : 0;
        if (!known) {
            why = "its folder's disk cannot be looked at";
        } else if (seen.unpackedBytes > free) {
            why = QString("it unpacks to %1 bytes, and %2 may be written before %3 are left free")
                      .arg(seen.unpackedBytes)
                      .arg(free)
                      .arg(reserve);
            refusedForRoom();
        }
    }
    if (!why.isEmpty()) {
        qWarning("Offline package %s refused: %s", package.c_str(), qPrintable(why));
        return nullptr;
    }
    // Whatever does not end in a whole unpack goes with the staging folder.
    auto stage = std::make_unique<CSFStagingFolder>(folder, QFileInfo(from).fileName().toStdString());
    if (!stage->IsOpen()) {
        qWarning("Offline package: no staging folder in %s", folder.c_str());
        return nullptr;
    }
    const QString into = QString::fromUtf8(stage->Path().c_str());
    // The listing's promise bounds the run: one beyond it is stopped, and so is one whose
    // rest no longer fits above the reserve (other writers share the disk).
    sevenzip::End end = sevenzip::End::Failed;
    const int code = sevenzip::Run(zip, {"x", from, "-o" + into, "-r", "-y", "-aoa"}, kUnpackMs, nullptr, 0,
                                   {into, seen.unpackedBytes, true}, &end);
    // Whole, but the last bytes may have gone below the reserve between two looks.
    if (code == 0 && ::statvfs(folder.c_str(), &fs) == 0 && orvdisk::RoomAboveReserve(fs, &reserve) == 0)
        end = sevenzip::End::NoRoom;
    if (end == sevenzip::End::NoRoom) {
        qWarning("Offline package %s: unpacking it would take the reserve of %llu bytes", package.c_str(),
                 static_cast<unsigned long long>(reserve));
        refusedForRoom();
        return nullptr;
    }
    if (code != 0) {
        qWarning("Offline package: 7-Zip ended with %d unpacking %s", code, package.c_str());
        return nullptr;
    }
    struct stat held;
    if (!mustHold.empty()
        && (::lstat((stage->Path() + "/" + mustHold).c_str(), &held) != 0 || !S_ISREG(held.st_mode))) {
        qWarning("Offline package %s holds no %s", package.c_str(), mustHold.c_str());
        if (lacking)
            *lacking = true;
        return nullptr;
    }
    return std::make_unique<CUnpackedPackage>(std::move(stage), folder);
}

bool UnpackPackageTo(const std::string& package, const std::string& folder, UnpackRoom* room,
                     const std::string& mustHold, bool* lacking)
{
    std::unique_ptr<CUnpackedPackage> unpacked = UnpackPackageStaged(package, folder, room, mustHold, lacking);
    return unpacked && unpacked->Place();
}

bool UnpackPackage(const std::string& package, UnpackRoom* room, const std::string& mustHold, bool* lacking)
{
    return UnpackPackageTo(package,
                           QString::fromStdWString(CConfigRegistry::Instance().DownloadPath).toUtf8().toStdString(),
                           room, mustHold, lacking);
}
