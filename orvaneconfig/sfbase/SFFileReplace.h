// Replacing a file whole, or not at all. Every file the program replaces goes through
// here, in one of three forms (the bytes at once, bytes as they come, or a file some
// library writes at a path itself), and all behave alike:
// - a symbolic link (or a chain of them) is followed and the file it finally names is
//   replaced; the link stays a link;
// - an existing target must be a plain file that its mode lets be written (a read-only
//   file is refused, as a write would be) and that the caller may write; it is never
//   opened, so a FIFO in its place does not block;
// - the new file is made in a private folder beside the target, forced to disk and only
//   then renamed over the target; it takes the old file's mode (and its owner and group
//   where the caller may set them); a new target keeps the mode its writer gave it (0666
//   less the umask for the writers here);
// - the set-user-id and set-group-id bits are kept only where the old owner (group) is
//   given back: a caller replacing another's file through its group or other write bits
//   makes a file of its own, which must not run under the old file's identity bits as
//   the caller (the kernel drops them on such a write too);
// - any failure, a full disk included, leaves the target as it was and nothing beside it;
// - the private folder is the writer's claim (writerlock.h) while it works; a writer
//   killed on the way leaves it behind, and the next one beside it sweeps it away;
// - a cut of the process (SFCutLiveStagingFolders) takes every live writer's folder with
//   it, and no writer puts its file in place after it; a folder is made whole (its mark and
//   data folder) before the cut can see it, so what a writer still makes after the cut is
//   inside a folder the cut took or one that keeps its mark for the next sweep; a second
//   cut waits for the first one's removal;
// - writers never wait for one another: making a folder, committing and removing one's own
//   folder go on beside another's group of renames or another folder's removal, however
//   large; only the cut waits, for the makings and groups under way;
// - files committed together (SFCommitTogether), and names renamed together out of a
//   staging folder (SFRenameTogether), are one step for the cut, which comes before them
//   all or after them all;
// - a staging folder is live (known to the cut) from before it exists until after it is
//   gone, and a writer ends its staged files (commits or cancels them) before it tells its
//   end: nothing reports a writer's outcome, and the process does not leave
//   (LumivoBase::ProcessMayLeave), while its folder is still there.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A private folder ".<name>.new-XXXXXX" in dir (only this user may enter it; mode 01700),
// claimed for as long as the object lives and removed with everything in it when it goes.
// It holds a mark (a file of a fixed text, its own name and a random nonce) and beside it
// the folder the writer fills, Path(): what the writer counts or moves out never meets the
// mark. Making one first sweeps dir of the unclaimed staging folders killed writers left.
class CSFStagingFolder {
public:
    CSFStagingFolder(const std::string& dir, const std::string& name);
    ~CSFStagingFolder();
    CSFStagingFolder(const CSFStagingFolder&) = delete;
    CSFStagingFolder& operator=(const CSFStagingFolder&) = delete;

    // False when no folder could be made (Errno says why).
    bool IsOpen() const { return !m_path.empty(); }
    // The folder for the writer's files, inside the staging folder.
    const std::string& Path() const { return m_path; }
    int Errno() const { return m_errno; }
    // Removes the folder and what is in it now (links inside are removed, never followed,
    // and no other mount inside is entered).
    void Remove();

private:
    std::string m_folder; // the staging folder itself
    std::string m_path;
    int m_fd = -1;
    int m_errno = 0;
};

// Sweeps dir of the unclaimed staging folders killed writers left (as making a staging
// folder there does); how many went. Only a folder that carries a whole mark goes: a user's
// folder of a like name and mode stays. A mount found inside one (a bind mount too) is
// never entered.
size_t SFSweepStagingFolders(const std::string& dir);

// For a process about to end at once, whatever still runs in it: removes every live
// writer's staging folder and refuses new ones; a writer still at work then fails, and its
// target stays as it was. It waits for the makings and groups under way (SFCommitTogether,
// SFRenameTogether), never comes between their names. One cut per process: a later call
// waits until the first one's removal has ended and removes nothing. How many were removed.
size_t SFCutLiveStagingFolders();
// Ends the process at once by quick_exit(code) (where the program registers nothing), after
// SFCutLiveStagingFolders: the one way the program cuts itself. A second caller, on any
// thread, waits for the first one's removal and its exit.
[[noreturn]] void SFCutTheProcess(int code);
// Staging folders of this process's writers that are there now.
size_t SFLiveStagingFolders();

// Test seam: where a writer or the cut may be held (it slows them, never changes them).
enum class StagingPoint {
    FolderMade, // a writer's staging folder is made; its mark and data folder are not yet
    CutMarkNext, // the cut has emptied a live folder; its mark goes next
    FilePlaced, // a commit has put a file in place (path: the target); more may follow
    Removing, // a folder's removal has taken its first file (path: that folder); the rest follow
};
void SFSetStagingSeamForTests(void (*seam)(StagingPoint point, const std::string& path));

// Where path is a symbolic link (or a chain of them), the file it finally names, also
// when that file does not exist yet; otherwise path itself.
std::string SFResolveLinks(const std::string& path);

// A new file for the target, made by a writer of the caller's at StagedPath() (a
// library that opens the path itself), put in place by Commit. Without a commit the
// staged file goes when the object does.
class CSFStagedFile {
public:
    // Checks the target and makes the private folder beside it; see IsOpen.
    explicit CSFStagedFile(const std::string& path);
    ~CSFStagedFile();
    CSFStagedFile(const CSFStagedFile&) = delete;
    CSFStagedFile& operator=(const CSFStagedFile&) = delete;

    // False when the target is refused or nothing could be made beside it (Error says why).
    bool IsOpen() const { return m_folder && m_folder->IsOpen(); }
    // Where the writer makes the new file: the target's own name in the private folder.
    // Nothing is there until the writer makes it.
    const std::string& StagedPath() const { return m_staged; }
    // The file the commit replaces (links followed).
    const std::string& Target() const { return m_target; }

    // Puts the file the writer made in place of the target; false (target as it was,
    // staged file gone) when there is no plain file or a step failed. Once only.
    bool Commit();
    // Drops the staged file; the target stays as it was.
    void Cancel();
    const std::string& Error() const { return m_error; }
    // The system's error number of that failure (ENOSPC: no room); 0 for none, or for a
    // refusal of the program's own (no plain file, a read-only one).
    int Errno() const { return m_errno; }

private:
    friend class CSFReplaceWriter;
    friend bool SFCommitTogether(const std::vector<CSFStagedFile*>& files, std::string* error);
    // The staged plain file, open at fd; false (and dropped) when there is none.
    bool OpenStaged(int& fd);
    // The commit of a file open at fd (closed here).
    bool CommitOpen(int fd);
    // The old file's owner and mode, and the bytes on disk; fd closed.
    bool Prepare(int fd);
    // Puts prepared files in place, all or none, the cut kept out meanwhile; every stage
    // goes. True when all are in place.
    static bool PlaceTogether(const std::vector<CSFStagedFile*>& files);
    bool Fail(const std::string& what, int err);
    // The first failure only: error already says what and why.
    bool Failed(const std::string& error, int err);

    std::string m_target;
    std::unique_ptr<CSFStagingFolder> m_folder;
    std::string m_staged;
    std::string m_error;
    int m_errno = 0;
    bool m_bExisted = false;
    mode_t m_mode = 0;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

// The bytes of the new file as they come (unbuffered, so a failed write is seen at once).
class CSFReplaceWriter {
public:
    explicit CSFReplaceWriter(const std::string& path);
    ~CSFReplaceWriter();
    CSFReplaceWriter(const CSFReplaceWriter&) = delete;
    CSFReplaceWriter& operator=(const CSFReplaceWriter&) = delete;

    // False when the target is refused or the new file could not be made.
    bool IsOpen() const { return m_fd >= 0; }
    // False once any write failed; the commit then fails too.
    bool Write(const void* data, size_t size);
    // Forces the bytes to disk and puts the file in place of the target; false (target as
    // it was) when any write or step failed. Once only.
    bool Commit();
    void Cancel();
    const std::string& Error() const { return m_stage.Error(); }

private:
    CSFStagedFile m_stage;
    int m_fd = -1;
    bool m_bFailed = false;
};

// Commits staged files as one: every target replaced, or (false, *error the first failure)
// every target as it was, where the file system can swap two names (elsewhere a failure
// after the first rename leaves the files put in place before it). A cut of the process
// comes before them all or after them all. Every stage is ended, as by Commit.
bool SFCommitTogether(const std::vector<CSFStagedFile*>& files, std::string* error = nullptr);

// Names a writer made in its staging folder (first, inside CSFStagingFolder::Path()) put at
// their places (second) as one step, as SFCommitTogether puts files: a cut of the process
// comes before them all or after them all. A folder goes only where nothing is; anything
// else takes the place of what is there unless that is a folder, and what it took the
// place of is swapped into the staging folder, to go with it. False (*error the first
// failure) when one failed or the cut has come: those put in place before it go back,
// where the file system can swap two names.
bool SFRenameTogether(const std::vector<std::pair<std::string, std::string>>& renames, std::string* error = nullptr);

// The whole new file at once. On failure false, and *error (when given) says why.
bool SFReplaceFile(const std::string& path, const char* data, size_t size, std::string* error = nullptr);
