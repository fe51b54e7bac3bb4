// Writers for test_sffilereplace, in a process of their own:
//   sfreplace_helper <path>
//     stages a new file for path, writes part of it, says where ("<staged path>\n" on
//     standard output) and waits to be killed;
//   sfreplace_helper two-cuts <dir> <files> cut|leave
//     a staging folder in <dir> holds <files> files; a thread cuts the process, and once
//     its removal has begun the main thread cuts it too (leave: it leaves as the process's
//     end does, by returning when no staging folder is live, else by the cut).
//   sfreplace_helper cutters <dir> <seed>
//     the writers of sets 0 and 1 (as in sets) and a large writer that puts 1000 files over
//     the older ones in <dir>/big as one step, over and over (save k: "big save k"); the
//     steps slowed at seeded random, and two cuts, as the program's: one after a seeded
//     0-250 ms, the other a seeded 0-10 ms after it on another thread.
//   sfreplace_helper cut <dir> <seed> <report>
//     four writers replace <dir>/t0..t3 (each already holds its old bytes) in steps, the
//     forms taking turns, at seeded random paces; writer 0 stops inside its save, at a
//     seeded step, and stays there. Once it is held, at a seeded moment, the process is cut
//     as the program's run-end cut does it; some seeds let the writers run on a little
//     first. Lines, each one write, go to <report>:
//       held 0 | started <i> | committing <i> | committed <i> | cut
//   sfreplace_helper churn <dir> <seed>
//     eight writers, the forms taking turns, replace <dir>/t0..t7 over and over (save k of
//     writer i: ChurnBytes(i, k)); the making of a folder and the cut's steps are slowed
//     at seeded random (the seam only slows), and after a seeded 0-20 ms the process is cut
//     as the program's run-end cut does it.
//   sfreplace_helper sets <dir> <seed>
//     four writers replace sets of three files, <dir>/s<j>-0..2, over and over (save k:
//     SetBytes(j, f, k)), each save one step: sets 0 and 2 committed together, sets 1 and 3
//     renamed together out of one staging folder (as an unpack is); the steps are slowed at
//     seeded random between their files (the seam only slows), and after a seeded 0-20 ms
//     the process is cut as the program's run-end cut does it.
#include "SFFileReplace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

int g_report = -1;

void Say(const std::string& line)
{
    const std::string text = line + "\n";
    if (::write(g_report, text.data(), text.size()) != ssize_t(text.size()))
        std::_Exit(3);
}

// What writer i writes: its chunks, each a line of its own.
std::string Chunk(int writer, int chunk)
{
    return "new " + std::to_string(writer) + " chunk " + std::to_string(chunk) + " " + std::string(4000, 'n') + "\n";
}

void Pause(std::mt19937& random)
{
    const int us = std::uniform_int_distribution<int>(0, 3000)(random);
    if (us > 1500)
        std::this_thread::sleep_for(std::chrono::microseconds(us - 1500));
    else
        std::this_thread::yield();
}

// One save in steps: made, chunks written, committed. A held writer stops before step
// holdAt (0: right after its stage is made) for good.
void Save(const std::string& path, int writer, int chunks, int holdAt, unsigned seed)
{
    std::mt19937 random(seed);
    Pause(random);
    auto hold = [&](int step) {
        if (step != holdAt)
            return;
        Say("held " + std::to_string(writer));
        for (;;)
            ::pause();
    };
    // Bytes as they come, or a library that opens the staged path itself for each piece.
    std::unique_ptr<CSFReplaceWriter> out;
    std::unique_ptr<CSFStagedFile> staged;
    if (writer % 2 == 0)
        out = std::make_unique<CSFReplaceWriter>(path);
    else
        staged = std::make_unique<CSFStagedFile>(path);
    if (out ? !out->IsOpen() : !staged->IsOpen())
        return;
    Say("started " + std::to_string(writer));
    for (int c = 0; c < chunks; ++c) {
        hold(c);
        const std::string bytes = Chunk(writer, c);
        if (out)
            out->Write(bytes.data(), bytes.size());
        else
            std::ofstream(staged->StagedPath(), std::ios::binary | std::ios::app) << bytes;
        Pause(random);
    }
    hold(chunks);
    Say("committing " + std::to_string(writer));
    if (out ? out->Commit() : staged->Commit())
        Say("committed " + std::to_string(writer));
}

// What save k of writer i writes: a fixed size, so a piece is told from a whole file.
std::string ChurnBytes(int writer, unsigned save)
{
    std::string head = "writer " + std::to_string(writer) + " save " + std::to_string(save) + "\n";
    return head + std::string(6000 - head.size(), char('a' + writer));
}

std::atomic<unsigned> g_slowSeed{0};

// Slows the making of a folder (up to 2 ms), and the cut (up to 6 ms) where it meets a
// folder without its mark, one still being made: the windows between a writer's steps and
// the cut's widen, as on a loaded machine.
void SlowDown(StagingPoint point, const std::string& folder)
{
    if (point == StagingPoint::FilePlaced
        || (point == StagingPoint::CutMarkNext && ::access((folder + "/mark").c_str(), F_OK) == 0))
        return;
    thread_local std::mt19937 random(g_slowSeed.fetch_add(7919));
    const int most = point == StagingPoint::FolderMade ? 2000 : 6000;
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, most)(random)));
}

// A writer's wait between its pieces: up to 3 ms.
void Wait(std::mt19937& random)
{
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
}

int Churn(const std::string& dir, unsigned seed)
{
    std::mt19937 random(seed);
    g_slowSeed = unsigned(random());
    SFSetStagingSeamForTests(SlowDown);
    // The random source is set up by the first folder, which takes long: before the clock.
    CSFStagingFolder(dir, "warm");
    constexpr int kWriters = 8;
    for (int i = 0; i < kWriters; ++i) {
        std::thread([path = dir + "/t" + std::to_string(i), i, pace = unsigned(random())] {
            std::mt19937 own(pace);
            for (unsigned save = 1;; ++save) {
                const std::string bytes = ChurnBytes(i, save);
                const size_t half = std::uniform_int_distribution<size_t>(0, bytes.size())(own);
                // A writer that cannot begin a save (the cut has come) ends.
                if (i % 2 == 0) {
                    CSFReplaceWriter out(path);
                    if (!out.IsOpen())
                        return;
                    out.Write(bytes.data(), half);
                    Wait(own);
                    out.Write(bytes.data() + half, bytes.size() - half);
                    out.Commit();
                } else {
                    CSFStagedFile staged(path);
                    if (!staged.IsOpen())
                        return;
                    // As a library does: it makes the file at the path, in pieces.
                    std::ofstream(staged.StagedPath(), std::ios::binary) << bytes.substr(0, half);
                    Wait(own);
                    std::ofstream(staged.StagedPath(), std::ios::binary | std::ios::app) << bytes.substr(half);
                    staged.Commit();
                }
            }
        }).detach();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    SFCutTheProcess(0);
}

// What save k of set j writes into its file f: a fixed size, so a piece is told from a
// whole file.
std::string SetBytes(int set, int file, unsigned save)
{
    std::string head
        = "set " + std::to_string(set) + " file " + std::to_string(file) + " save " + std::to_string(save) + "\n";
    return head + std::string(3000 - head.size(), char('A' + set));
}

// Slows a step of files put in place together between its files (up to 1 ms; between the
// large writer's at one name in 200), and the making of a folder a little (up to 0.3 ms).
void SlowBetweenFiles(StagingPoint point, const std::string& path)
{
    if (point == StagingPoint::CutMarkNext || point == StagingPoint::Removing)
        return;
    thread_local std::mt19937 random(g_slowSeed.fetch_add(7919));
    if (point == StagingPoint::FilePlaced && path.find("/big/") != std::string::npos && random() % 200 != 0)
        return;
    const int most = point == StagingPoint::FilePlaced ? 1000 : 300;
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, most)(random)));
}

// Set j's writer: saves of three files, each one step (sets 0 and 2 committed together,
// sets 1 and 3 renamed together out of one staging folder, as an unpack is), over and over;
// it ends when it cannot begin a save (the cut has come).
void WriteSets(const std::string& dir, int set, unsigned pace)
{
    constexpr int kFiles = 3;
    std::mt19937 own(pace);
    auto path = [&](int f) { return dir + "/s" + std::to_string(set) + "-" + std::to_string(f); };
    for (unsigned save = 1;; ++save) {
        if (set % 2 == 0) {
            std::vector<std::unique_ptr<CSFStagedFile>> files;
            std::vector<CSFStagedFile*> together;
            for (int f = 0; f < kFiles; ++f) {
                files.push_back(std::make_unique<CSFStagedFile>(path(f)));
                if (!files.back()->IsOpen())
                    return;
                together.push_back(files.back().get());
                std::ofstream(files.back()->StagedPath(), std::ios::binary) << SetBytes(set, f, save);
            }
            SFCommitTogether(together);
        } else {
            CSFStagingFolder stage(dir, "s" + std::to_string(set));
            if (!stage.IsOpen())
                return;
            std::vector<std::pair<std::string, std::string>> renames;
            for (int f = 0; f < kFiles; ++f) {
                const std::string made = stage.Path() + "/" + std::to_string(f);
                std::ofstream(made, std::ios::binary) << SetBytes(set, f, save);
                renames.emplace_back(made, path(f));
            }
            SFRenameTogether(renames);
        }
        Pause(own);
    }
}

// Starts the writers of sets 0..sets-1 in dir, their steps slowed at seeded random.
void StartSetWriters(const std::string& dir, int sets, std::mt19937& random)
{
    g_slowSeed = unsigned(random());
    SFSetStagingSeamForTests(SlowBetweenFiles);
    // The random source is set up by the first folder, which takes long: before the clock.
    CSFStagingFolder(dir, "warm");
    for (int set = 0; set < sets; ++set)
        std::thread(WriteSets, dir, set, unsigned(random())).detach();
}

int Sets(const std::string& dir, unsigned seed)
{
    std::mt19937 random(seed);
    StartSetWriters(dir, 4, random);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    SFCutTheProcess(0);
}

// The large writer of Cutters: each save puts kBigFiles new files over the older ones in
// <dir>/big as one step, as a Get's unpack does; the older ones go with its staging folder.
constexpr int kBigFiles = 1000;

void WriteBig(const std::string& dir)
{
    for (unsigned save = 1;; ++save) {
        CSFStagingFolder stage(dir + "/big", "packages");
        if (!stage.IsOpen())
            return;
        std::vector<std::pair<std::string, std::string>> renames;
        for (int i = 0; i < kBigFiles; ++i) {
            const std::string made = stage.Path() + "/" + std::to_string(i);
            if (!(std::ofstream(made, std::ios::binary) << "big save " << save << "\n"))
                return;
            renames.emplace_back(made, dir + "/big/" + std::to_string(i));
        }
        SFRenameTogether(renames);
    }
}

int Cutters(const std::string& dir, unsigned seed)
{
    std::mt19937 random(seed);
    StartSetWriters(dir, 2, random);
    std::thread(WriteBig, dir).detach();
    // Two cuts, as the run-end watch's and the process's end may both come: the second a
    // seeded 0-10 ms after the first, on another thread.
    const int firstUs = std::uniform_int_distribution<int>(0, 250000)(random);
    const int secondUs = firstUs + std::uniform_int_distribution<int>(0, 10000)(random);
    std::thread([secondUs] {
        std::this_thread::sleep_for(std::chrono::microseconds(secondUs));
        SFCutTheProcess(0);
    }).detach();
    std::this_thread::sleep_for(std::chrono::microseconds(firstUs));
    SFCutTheProcess(0);
}

// Two cuts of a staging folder of many files: a thread cuts, and once its removal has
// begun the main thread cuts too, as the run-end watch and the process's end may.
std::atomic<bool> g_removing{false};

void NoteRemoving(StagingPoint point, const std::string&)
{
    if (point == StagingPoint::Removing)
        g_removing = true;
}

int TwoCuts(const std::string& dir, int files, bool leaving)
{
    auto* stage = new CSFStagingFolder(dir, "packages"); // the cut takes it
    if (!stage->IsOpen())
        return 1;
    for (int i = 0; i < files; ++i)
        if (!(std::ofstream(stage->Path() + "/" + std::to_string(i), std::ios::binary) << "package " << i))
            return 1;
    SFSetStagingSeamForTests(NoteRemoving);
    std::thread([] { SFCutTheProcess(0); }).detach();
    for (int i = 0; i < 20000 && !g_removing; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!g_removing)
        return 3;
    // As the process's end leaves: by returning only when no staging folder is live.
    if (leaving && SFLiveStagingFolders() == 0)
        return 0;
    SFCutTheProcess(0);
}

int Cut(const std::string& dir, unsigned seed, const std::string& report)
{
    g_report = ::open(report.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (g_report < 0)
        return 2;
    std::mt19937 random(seed);
    constexpr int kWriters = 4, kChunks = 6;
    const int holdAt = std::uniform_int_distribution<int>(0, kChunks)(random);
    for (int i = 0; i < kWriters; ++i) {
        const unsigned writerSeed = unsigned(random());
        std::thread(Save, dir + "/t" + std::to_string(i), i, kChunks, i == 0 ? holdAt : -1, writerSeed).detach();
    }
    // The cut lands once writer 0 is held, at a moment of the others' saves.
    for (int i = 0; i < 20000; ++i) {
        std::ifstream in(report);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("held 0\n") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    SFCutLiveStagingFolders();
    Say("cut");
    // Some seeds let the writers go on after the cut: none of them may put its file in place.
    if (random() % 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::quick_exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "churn")
        return Churn(argv[2], unsigned(std::strtoul(argv[3], nullptr, 10)));
    if (argc == 4 && std::string(argv[1]) == "sets")
        return Sets(argv[2], unsigned(std::strtoul(argv[3], nullptr, 10)));
    if (argc == 5 && std::string(argv[1]) == "two-cuts")
        return TwoCuts(argv[2], std::atoi(argv[3]), std::string(argv[4]) == "leave");
    if (argc == 4 && std::string(argv[1]) == "cutters")
        return Cutters(argv[2], unsigned(std::strtoul(argv[3], nullptr, 10)));
    if (argc == 5 && std::string(argv[1]) == "cut")
        return Cut(argv[2], unsigned(std::strtoul(argv[3], nullptr, 10)), argv[4]);
    if (argc != 2)
        return 2;
    CSFStagedFile staged(argv[1]);
    if (!staged.IsOpen()) {
        std::fprintf(stderr, "%s\n", staged.Error().c_str());
        return 1;
    }
    const int fd = ::open(staged.StagedPath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const std::string part(64 * 1024, 'p');
    if (fd < 0 || ::write(fd, part.data(), part.size()) != ssize_t(part.size()))
        return 1;
    std::printf("%s\n", staged.StagedPath().c_str());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
