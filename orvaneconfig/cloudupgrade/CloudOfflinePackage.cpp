#include "CloudOfflinePackage.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include "SFConfigRegistry.h"
#include "common/SevenZip.h"

namespace {

// Firmware packages are large; stored, they take about as long as copying them.
constexpr int kPackMs = 10 * 60 * 1000;
constexpr int kListMs = 30 * 1000;
constexpr int kUnpackMs = 10 * 60 * 1000;
// Left free on the disk of the download folder.
constexpr uint64_t kFreeMargin = uint64_t(64) << 20;

} // namespace

bool PackFile(const std::string& archive, const std::string& file)
{
    const QString zip = sevenzip::Program();
    if (zip.isEmpty() || archive.empty() || file.empty()) {
        qWarning("Offline package: nothing to pack with (7-Zip %s)", zip.isEmpty() ? "missing" : "found");
        return false;
    }
    const int code = sevenzip::Run(zip, {"a", "-t7z", QString::fromUtf8(archive.c_str()),
                                         QString::fromUtf8(file.c_str()), "-mx=0"},
                                   kPackMs);
    if (code != 0)
        qWarning("Offline package: 7-Zip ended with %d packing %s", code, file.c_str());
    return code == 0;
}

bool UnpackPackageTo(const std::string& package, const std::string& folder)
{
    const QString zip = sevenzip::Program();
    const QString from = QString::fromUtf8(package.c_str());
    const QString to = QString::fromUtf8(folder.c_str());
    if (zip.isEmpty() || from.isEmpty() || to.isEmpty() || !QFileInfo(to).isDir())
        return false;
    QByteArray listing;
    PackageListing seen;
    QString why;
    if (sevenzip::Run(zip, {"l", "-slt", from}, kListMs, &listing, kMaxListingBytes) != 0)
        why = "it cannot be listed";
    else if (ReadPackageListing(listing, seen, &why)) {
        const QStorageInfo disk(to);
        const qint64 free = disk.isValid() ? disk.bytesAvailable() : -1;
        const uint64_t room = free < 0 ? 0 : uint64_t(free) > kFreeMargin ? uint64_t(free) - kFreeMargin : 0;
        if (seen.unpackedBytes > room)
            why = QString("it unpacks to %1 bytes").arg(seen.unpackedBytes);
    }
    if (!why.isEmpty()) {
        qWarning("Offline package %s refused: %s", package.c_str(), qPrintable(why));
        return false;
    }
    // What is there now plus what the listing promised; a run beyond it is stopped.
    const uint64_t before = sevenzip::FolderBytes(to, UINT64_MAX);
    const int code = sevenzip::Run(zip, {"x", from, "-o" + to, "-r", "-y", "-aoa"}, kUnpackMs, nullptr, 0, to,
                                   before + seen.unpackedBytes);
    if (code != 0)
        qWarning("Offline package: 7-Zip ended with %d unpacking %s", code, package.c_str());
    return code == 0;
}

bool UnpackPackage(const std::string& package)
{
    return UnpackPackageTo(package, QString::fromStdWString(CConfigRegistry::Instance().DownloadPath).toUtf8().toStdString());
}
