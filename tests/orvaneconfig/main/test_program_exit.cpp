// The program's end with cloud work in flight, run many times: device checks on the helper
// loop, a remote check, a package download and an upgrade on the device loop, then the
// end as main has it (exit_inflight_helper). No run crashes, no worker loop's thread is
// still running when the exit handlers start, and a worker held by a service that never
// answers is abandoned within seconds, without the libraries' clean-up.
#include "../upgrade/UpgradeTestKit.h"
#include "emu_fixture.h"
#include "service.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr int kWorkerAtExit = 86; // the helper's exit handler found a worker loop running
// From the moment the end begins to the process's end. The wait for the workers is 2 s; a
// wait for the check in flight would take its 60 s.
constexpr long long kEndBoundMs = 15000;
constexpr int kHangingCheckMs = 60000;

long long MonotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

QString HelperPath()
{
    return QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath() + "/exit_inflight_helper";
}

// A loopback service address that takes connections and never answers; -1 on failure.
int SilentListener(uint16_t& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 256) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

struct HelperRun {
    bool finished = false, crashed = false;
    int exitCode = -1;
    long long endingAt = -1, exitHandlersAt = -1, endedAt = -1;
    std::map<std::string, int> open; // what was unfinished when the end began
    std::string err;
};

HelperRun RunHelper(const QStringList& args)
{
    QProcess p;
    p.start(HelperPath(), args);
    HelperRun r;
    r.finished = p.waitForFinished(120000);
    r.endedAt = MonotonicMs();
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.err = p.readAllStandardError().toStdString();
    std::istringstream out(p.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(out, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "ending") {
            words >> r.endingAt;
            std::string key;
            int value = 0;
            while (words >> key >> value)
                r.open[key] = value;
        } else if (word == "exit-handlers") {
            words >> r.exitHandlersAt;
        }
    }
    return r;
}

TEST(ProgramExit, NoWorkerRunsIntoTheLibrariesCleanUpWithCloudWorkInFlight)
{
    // Device 0 takes its upgrade slowly, so the send is under way at every end.
    Json::Value devices(Json::arrayValue);
    Json::Value slow = upgradetest::UpgradeDeviceJson("ok");
    slow["upgrade"]["speed"] = 64 * 1024;
    devices.append(slow);
    for (int i = 1; i < 4; ++i) {
        Json::Value d;
        d["kind"] = "IPC";
        devices.append(d);
    }
    emutest::Fleet fleet(4, std::vector<std::string>(4, "IPC"), devices);
    ASSERT_TRUE(fleet.started);

    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const std::string dir = files.path().toStdString();
    const std::string firmware = upgradetest::WriteUpgradeImage(dir, 1 << 20, "7.7.7-invented");
    ASSERT_TRUE(QDir().mkpath(files.path() + "/packages"));
    std::ofstream(dir + "/packages/package.bin", std::ios::binary) << std::string(2 << 20, 'p');

    cloudsvc::ServiceOptions options;
    options.port = 0;
    options.template1 = "orv-invented-1:%s";
    options.template2 = "orv-invented-2:%s";
    options.packageDir = dir + "/packages";
    Json::Value offer;
    offer["sn"] = "ORV-REMOTE-00";
    offer["version"] = "9.9.9";
    offer["file"] = "package.bin";
    options.catalogue["offers"].append(offer);
    cloudsvc::CloudService service;
    std::string why;
    ASSERT_TRUE(service.Start(options, &why)) << why;
    // The download runs for half a minute: it is under way at every end.
    Json::Value script;
    script["cmd"] = "packageScript";
    script["file"] = "package.bin";
    script["bytesPerSec"] = 65536;
    service.Control(script);
    uint16_t silentPort = 0;
    const int silent = SilentListener(silentPort);
    ASSERT_GE(silent, 0);

    QStringList common{"--package",  QString::fromStdString(service.BaseUrl() + "/package.bin"),
                       "--firmware", QString::fromStdString(firmware),
                       "--upgrade",  QString::fromStdString(fleet.Ip(0) + "," + fleet.Mac(0))};
    for (int i = 0; i < 4; ++i) {
        const std::string serial = fleet.emu.Device(i)["serial"].asString();
        common << "--device" << QString::fromStdString(fleet.Ip(i) + "," + fleet.Mac(i) + "," + serial);
    }

    // Ends at different points of the work, each with a service that answers and with one
    // that never does.
    constexpr int kRounds = 16;
    std::map<std::string, int> openRounds;
    int cleanUpsReached = 0;
    for (int round = 0; round < kRounds; ++round) {
        const bool hanging = round % 2 == 1;
        // The answering service's checks are done within a few hundred milliseconds; the
        // silent one's never are, and its ends come once the download and the upgrade are
        // going, whatever the machine's load made of their start.
        const int delayMs = hanging ? (round / 2) * 100 : (round / 2) * 20;
        SCOPED_TRACE(std::to_string(round) + (hanging ? " silent service" : " answering service") + ", end after "
                     + std::to_string(delayMs) + " ms");
        QTemporaryDir saves;
        ASSERT_TRUE(saves.isValid());
        QStringList args = common;
        args << "--url"
             << QString::fromStdString(hanging ? "http://127.0.0.1:" + std::to_string(silentPort) + "/check"
                                               : service.CheckUrl())
             << "--check-ms" << QString::number(hanging ? kHangingCheckMs : 15000) << "--save" << saves.path()
             << "--delay" << QString::number(delayMs) << "--after-work" << (hanging ? "1" : "0");
        const HelperRun r = RunHelper(args);
        std::printf("round %d: %s, end after %d ms: ended in %lld ms, exit handlers %s; open:", round,
                    hanging ? "silent" : "answering", delayMs, r.endedAt - r.endingAt,
                    r.exitHandlersAt >= 0 ? "reached" : "skipped");
        for (const auto& entry : r.open)
            std::printf(" %s %d", entry.first.c_str(), entry.second);
        std::printf("\n");
        ASSERT_TRUE(r.finished) << r.err;
        ASSERT_FALSE(r.crashed) << r.err;
        ASSERT_NE(r.exitCode, kWorkerAtExit) << "a worker loop still ran when the exit handlers started";
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_GE(r.endingAt, 0) << "the end never began: " << r.err;
        EXPECT_LE(r.endedAt - r.endingAt, kEndBoundMs);
        if (hanging) {
            // Loop 2 is inside a check that waits a minute: it is abandoned, and nothing
            // runs the libraries' clean-up beside it.
            EXPECT_EQ(r.exitHandlersAt, -1);
        }
        cleanUpsReached += r.exitHandlersAt >= 0 ? 1 : 0;
        for (const auto& entry : r.open)
            openRounds[entry.first] += entry.second > 0 ? 1 : 0;
    }
    close(silent);
    service.Stop();

    // The ends met the work under way, and the runs whose workers ended went on into the
    // libraries' clean-up.
    for (const char* kind : {"checks-open", "remotes-open", "download-open", "upgrade-open"})
        EXPECT_GE(openRounds[kind], kRounds / 4) << kind;
    EXPECT_GE(cleanUpsReached, kRounds / 4);
}

} // namespace
