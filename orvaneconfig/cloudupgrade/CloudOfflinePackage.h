// The offline package of the cloud upgrade: a 7z archive holding the list file and the
// downloaded firmware packages, packed on one machine and unpacked into the download
// folder of another. 7-Zip runs as a process with an argument list and is waited for
// within a bound; success is its exit code 0. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CSFStagingFolder;

// Adds file to archive at its top level, stored (no compression); an entry of the same
// name is replaced, an archive not there yet is made. False when 7-Zip is missing, fails
// or does not end in time; *systemError (when given) is then the system error 7-Zip said
// it stopped on (ENOSPC: the archive's disk had no room), 0 when it said none.
bool PackFile(const std::string& archive, const std::string& file, int* systemError = nullptr);

// A package refused for the room it needs.
struct UnpackRoom {
    bool refused = false;
    uint64_t needed = 0; // bytes its listing promised
    uint64_t reserve = 0; // kept free on the folder's disk (diskreserve.h)
};

// A package unpacked whole into a staging folder beside the files of its folder: nothing
// of it is in the folder until Place puts it there. Its staging folder goes with the
// object, or with Place or Drop, whichever comes first.
class CUnpackedPackage {
public:
    CUnpackedPackage(std::unique_ptr<CSFStagingFolder> stage, std::string folder);
    ~CUnpackedPackage();
    CUnpackedPackage(const CUnpackedPackage&) = delete;
    CUnpackedPackage& operator=(const CUnpackedPackage&) = delete;

    // Its top level, where its files are (to be read before they are placed); empty once
    // placed or dropped.
    const std::string& Path() const;
    // Moves everything into the folder as one step, the files forced to disk first: a
    // folder onto nothing (whole) or onto a real folder (its entries), anything else onto
    // nothing or in place of what is no folder. All of it or (false) nothing of it, where
    // the file system can swap two names; a cut of the process (SFCutLiveStagingFolders)
    // comes before it all or after it all. Nothing once the program's end has begun
    // (LumivoBase::ProgramEnding), also when it begins while the files are forced to disk.
    // Once.
    bool Place();
    // Nothing of it goes into the folder.
    void Drop();

private:
    std::unique_ptr<CSFStagingFolder> m_stage;
    std::string m_folder;
};

// Test seam: where Place may be held (it slows Place, never changes it).
enum class PlacePoint {
    Syncing, // its first file is forced to disk; the others follow
    Synced, // every file is forced to disk; no name is in place yet
};
void SetPlaceSeamForTests(void (*seam)(PlacePoint point));

// Unpacks package into a staging folder in folder, to be put in place by the result's
// Place (over files of the same names). The package is listed first and refused unread
// when an entry is a link or would land outside folder, or when what it unpacks to would
// leave less than the reserve free on the folder's disk (*room says so). The reserve is
// watched while 7-Zip runs too: other writers share the disk, and an unpack whose rest no
// longer fits above it is stopped (*room says so as well). Only a complete unpack is kept:
// a failed, killed or refused one, one that writes more than it promised (stopped), or one
// that the program's end stopped (on the GUI thread) leaves nothing. With mustHold, a
// package that holds no plain file of that name at its top level is refused once unpacked
// (*lacking says so). Null when refused, when 7-Zip is missing, fails or does not end in
// time.
std::unique_ptr<CUnpackedPackage> UnpackPackageStaged(const std::string& package, const std::string& folder,
                                                      UnpackRoom* room = nullptr,
                                                      const std::string& mustHold = std::string(),
                                                      bool* lacking = nullptr);
// UnpackPackageStaged, then Place: the whole package in folder, or nothing of it. False
// when it was refused or failed, or could not be placed.
bool UnpackPackageTo(const std::string& package, const std::string& folder, UnpackRoom* room = nullptr,
                     const std::string& mustHold = std::string(), bool* lacking = nullptr);
// The same into the download folder of the settings ("DownloadPath").
bool UnpackPackage(const std::string& package, UnpackRoom* room = nullptr, const std::string& mustHold = std::string(),
                   bool* lacking = nullptr);
