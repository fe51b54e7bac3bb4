// Reading a cloud offline list file of N rows (100 000 by default: the list files' row
// limit) as the import's reading step does: into compact rows (CCloudListFile::ReadRows),
// against reading it into the whole records the rows stand for (ReadList: a DEVICE_INFO
// and a CLOUDCHECK per device row, about 9 KB), which is what the import used to hold.
// Each read runs in a child process of its own, so that each side's peak memory is its
// own: per side one unmeasured read, then the median of the rounds, alternating; time of
// the read and the child's peak resident memory above an idle child's.
//
//   bench_cloud_list_read [rows=100000] [rounds=3]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CloudListFile.h"

namespace {

// Invented fleet: a row of every kind a real list holds (cameras and recorders with their
// check records, offers, downloaded packages, a remote device behind every fiftieth), some
// texts in Chinese as the devices report them.
QByteArray MakeList(int rows)
{
    QByteArray text = "Type,DetailType,DeviceName,IP,Port,RemoteFlag,HigherMac,DeviceID,Vendor,DevClass,Tag1,Tag2,"
                      "Serial,Language,VideoStandard,SN,SWVersion,BuildTime,HasNewVersion,NewVersion,UpgradeFilePath,"
                      "DownLoadStatus,Device Mac,UpgradeFileName,CheckResult,xml,\r\n";
    char line[1024];
    for (int i = 0; i < rows; ++i) {
        if (i % 50 == 49) {
            snprintf(line, sizeof line,
                     "IPC,ZQ-CAM R%d,,192.168.%d.%d,37777,1,02:5A:00:%02X:%02X:00,ch-%d,3,IPC,ZQ-CAM R%d,SimpChinese,"
                     "\"PAL\",ZQREMOTE%08d,2.400.0,spare,1,2.401.0,3,02:5b:00:%02x:%02x:%02x,zq_remote_2.401.bin,1,,,"
                     "<root></root>\r\n",
                     i % 7, (i >> 8) & 255, i & 255, (i >> 16) & 255, (i >> 8) & 255, i % 64, i % 7, i, (i >> 16) & 255,
                     (i >> 8) & 255, i & 255);
        } else {
            const bool chinese = i % 10 == 0;
            const int offer = i % 3;
            snprintf(line, sizeof line,
                     "%s,ZQ-%s %d,,10.%d.%d.%d,37777,0,,,7,IPC,tag%d,%s,ZQ-CAM %d,SimpChinese,1,ZQSN%08d,2.%d.0,"
                     "2026-03-%02d_17:05:42,%d,%s,,%d,02:5a:%02x:%02x:%02x:%02x,%s,1,<root></root>\r\n",
                     chinese ? "\xcd\xf8\xc2\xe7\xc9\xe3\xcf\xf1\xbb\xfa" : (i % 4 ? "IPC" : "NVR"),
                     i % 4 ? "CAM" : "REC", i % 9000, (i >> 16) & 255, (i >> 8) & 255, i & 255 ? i & 255 : 1, i % 97,
                     chinese ? "\xd6\xd0\xce\xc4%44\xb1\xea\xc7\xa9" : "tag2", i % 50, i, i % 5, i % 28 + 1,
                     offer ? 1 : 0, offer ? "2.9.0" : "", offer == 2 ? 3 : 0, (i >> 24) & 255, (i >> 16) & 255,
                     (i >> 8) & 255, i & 255, offer == 2 ? "zq_cam_2.9.bin" : "");
        }
        text += line;
    }
    return text;
}

struct Figures {
    double ms = 0;
    long peakKiB = 0;
    long rows = 0;
};

// Runs one read in a child: its time and row count through a pipe, its peak memory from
// wait4. side 0: compact rows, 1: whole records, 2: nothing (the idle child).
Figures RunChild(const std::string& path, int side)
{
    int fds[2];
    if (pipe(fds) != 0) {
        perror("pipe");
        exit(1);
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        QElapsedTimer clock;
        clock.start();
        long rows = 0;
        CCloudListFile file(path.c_str());
        if (side == 0) {
            CloudListRows read;
            if (file.ReadRows(read) == CLOUD_LIST_READ_OK)
                rows = long(read.devices.size() + read.remotes.size());
        } else if (side == 1) {
            CloudCheckMap checks;
            RemoteDeviceMap remotes;
            std::vector<DEVICE_INFO> devices;
            if (file.ReadList(checks, remotes, devices, {"admin", "pw"}) == CLOUD_LIST_READ_OK) {
                rows = long(devices.size());
                for (const auto& r : remotes)
                    rows += long(r.second.size());
            }
        }
        Figures f;
        f.ms = clock.nsecsElapsed() / 1e6;
        f.rows = rows;
        (void)!write(fds[1], &f, sizeof f);
        _exit(0);
    }
    close(fds[1]);
    Figures f;
    if (read(fds[0], &f, sizeof f) != ssize_t(sizeof f))
        f.ms = -1;
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    f.peakKiB = usage.ru_maxrss;
    return f;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTemporaryDir dir;
    const std::string path = dir.filePath("CloudUpgradeTemplate.csv").toStdString();
    {
        const QByteArray text = MakeList(rows);
        QFile f(QString::fromStdString(path));
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        printf("%d rows, %.1f MB\n", rows, text.size() / 1e6);
    }
    const long idle = RunChild(path, 2).peakKiB;
    RunChild(path, 0); // warm-up of both sides (page cache, first touches)
    RunChild(path, 1);
    std::vector<double> ms[2], mb[2];
    long read[2] = {0, 0};
    for (int r = 0; r < rounds; ++r)
        for (int side : {r % 2, 1 - r % 2}) {
            Figures f = RunChild(path, side);
            ms[side].push_back(f.ms);
            mb[side].push_back((f.peakKiB - idle) / 1024.0);
            read[side] = f.rows;
        }
    const char* names[2] = {"compact rows (ReadRows)", "whole records (ReadList)"};
    for (int side : {0, 1})
        printf("%-26s %8.0f ms  peak +%7.1f MB  (%ld rows, median of %d)\n", names[side], Median(ms[side]),
               Median(mb[side]), read[side], rounds);
    printf("ratio compact / records: time %.2f, memory %.2f\n", Median(ms[0]) / Median(ms[1]),
           Median(mb[0]) / Median(mb[1]));
    return 0;
}
