// A settings save (a 4 KiB file replaced whole, as the settings registry saves config.xml)
// alone, and beside another thread that puts N files over the older ones in place as one
// step and then removes the N older ones it swapped out (as a cloud Get of N packages does),
// over and over in another folder. Prints the saves' times per phase of the other work.
//   bench_sfbase_replace [names=10000] [saves=200] [folder=a temporary one]
#include "SFFileReplace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What the other thread is doing while a save runs.
enum Phase { kAlone, kWriting, kRenaming, kRemoving, kPhases };
const char* const kPhaseNames[kPhases] = {"alone", "writing its files", "its renames", "its removal"};
std::atomic<int> g_phase{kAlone};

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// One Get-like round in folder: N new files staged, put over the older ones as one step,
// the older ones removed with the stage.
void Round(const std::string& folder, int names, int round)
{
    g_phase = kWriting;
    CSFStagingFolder stage(folder, "packages");
    if (!stage.IsOpen()) {
        std::fprintf(stderr, "no staging folder in %s\n", folder.c_str());
        std::exit(1);
    }
    std::vector<std::pair<std::string, std::string>> renames;
    renames.reserve(size_t(names));
    for (int i = 0; i < names; ++i) {
        const std::string made = stage.Path() + "/pkg-" + std::to_string(i) + ".bin";
        std::ofstream(made, std::ios::binary) << "package " << i << " round " << round << "\n";
        renames.emplace_back(made, folder + "/pkg-" + std::to_string(i) + ".bin");
    }
    g_phase = kRenaming;
    std::string error;
    if (!SFRenameTogether(renames, &error)) {
        std::fprintf(stderr, "renames failed: %s\n", error.c_str());
        std::exit(1);
    }
    g_phase = kRemoving;
    stage.Remove();
    g_phase = kWriting;
}

struct Figures {
    std::map<int, std::vector<double>> byPhase;
    void Print(const char* side) const
    {
        for (const auto& entry : byPhase) {
            std::vector<double> ms = entry.second;
            std::sort(ms.begin(), ms.end());
            std::printf("  %-6s during %-18s saves %4zu  median %8.2f ms  p90 %8.2f ms  max %8.2f ms\n", side,
                        kPhaseNames[entry.first], ms.size(), ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
        }
    }
};

// saves settings saves, one every 10 ms, each timed and filed under the other's phase at
// its start.
Figures Saves(const std::string& config, int saves)
{
    Figures figures;
    const std::string bytes(4096, 's');
    for (int i = 0; i < saves; ++i) {
        const int phase = g_phase.load();
        const Clock::time_point start = Clock::now();
        std::string error;
        if (!SFReplaceFile(config, bytes.data(), bytes.size(), &error)) {
            std::fprintf(stderr, "save failed: %s\n", error.c_str());
            std::exit(1);
        }
        figures.byPhase[phase].push_back(Ms(Clock::now() - start));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    const int names = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int saves = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    char tmpl[] = "/tmp/bench_replace_XXXXXX";
    const std::string base = argc > 3 ? argv[3] : (::mkdtemp(tmpl) ? tmpl : "");
    const std::string downloads = base + "/downloads", configDir = base + "/Config";
    ::mkdir(downloads.c_str(), 0700);
    ::mkdir(configDir.c_str(), 0700);
    const std::string config = configDir + "/config.xml";
    std::printf("%d names a round, %d saves a side, in %s\n", names, saves, base.c_str());

    // Warm-up: a round of the other work, then saves alone.
    Round(downloads, names, 0);
    Saves(config, 10);

    g_phase = kAlone;
    const Figures alone = Saves(config, saves);

    std::atomic<bool> stop{false};
    int rounds = 0;
    g_phase = kWriting;
    std::thread other([&] {
        while (!stop)
            Round(downloads, names, ++rounds);
    });
    // Saves beside it until every phase has had some, at most four times the count.
    Figures beside;
    for (int batch = 0; batch < 4; ++batch) {
        const Figures more = Saves(config, saves);
        for (const auto& entry : more.byPhase)
            beside.byPhase[entry.first].insert(beside.byPhase[entry.first].end(), entry.second.begin(),
                                               entry.second.end());
        if (beside.byPhase.count(kRenaming) && beside.byPhase.count(kRemoving))
            break;
    }
    stop = true;
    other.join();
    g_phase = kAlone;

    alone.Print("alone");
    beside.Print("beside");
    std::printf("  other work: %d rounds of %d names\n", rounds, names);
    if (argc <= 3 && std::system(("rm -rf '" + base + "'").c_str()) != 0)
        std::fprintf(stderr, "%s was not removed\n", base.c_str());
    return 0;
}
