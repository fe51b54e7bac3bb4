/*
 * Builds and runs a test bed of network namespaces by driving netbed.sh through runCommand, and
 * starts programs inside those namespaces with forkExec. NetBed::start turns the options into
 * arguments for the script's "up" command and keeps its "impairment:" lines. spawn records each
 * child so that end and stop can kill it; stop kills the children before it runs "down".
 * linkCounters sends SIGUSR1 to a link emulator and polls its stats file until the generation
 * number rises. NsScope moves the calling thread into a namespace for one scope, and TurnServer
 * uses it to wait until coturn has bound its port inside the bed.
 */
#include "NetBed.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>
#include <thread>

#ifndef QEL_NETBED_SCRIPT
#error "QEL_NETBED_SCRIPT must name netbed.sh"
#endif
#ifndef QEL_NETBED_LINKEMU
#error "QEL_NETBED_LINKEMU must name the link emulator"
#endif

namespace qelnetbed {

namespace {

// These names are the suffixes of the namespace names ("<prefix>-client"). "none" is returned only
// for a value outside the enum.
const char* roleName(Role role)
{
    switch (role) {
    case Role::Client: return "client";
    case Role::Device: return "device";
    case Role::Server: return "server";
    case Role::Nat1: return "nat1";
    case Role::Nat2: return "nat2";
    case Role::LanPeer: return "lanpeer";
    case Role::Link1: return "link1";
    case Role::Link2: return "link2";
    }
    return "none";
}

// isInside checks each role listed here, so a thread in any one of these namespaces counts as
// inside the bed.
const Role kRoles[] = {Role::Client, Role::Device, Role::Server, Role::Nat1,
                       Role::Nat2,   Role::LanPeer, Role::Link1,  Role::Link2};

// Returns an empty string when the file cannot be opened. Callers treat that as absent data:
// strtol gives 0 and statsGeneration gives 0.
std::string fileText(const std::string& path)
{
    std::string text;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return text;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

// The pointers point into argv's strings, so they stay valid only while argv lives unchanged. The
// trailing null is the terminator that execvp needs.
std::vector<char*> cArgs(const std::vector<std::string>& argv)
{
    std::vector<char*> out;
    for (const std::string& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// The shell's "command -v" exits with 0 only when it finds the tool.
bool onPath(const char* tool)
{
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Forks argv with stdout/stderr to logFile, inside netnsFile when given.
pid_t forkExec(const std::vector<std::string>& argv, const std::string& logFile, const std::string& netnsFile,
               bool closedNetwork = false)
{
    std::vector<char*> args = cArgs(argv);
    int nsFd = -1;
    if (!netnsFile.empty()) {
        // The namespace file is opened before the fork, so a missing namespace returns -1 and no
        // child is created.
        nsFd = ::open(netnsFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0)
            return -1;
    }
    // If the log cannot be opened, the child keeps the parent's stdout and stderr. O_CLOEXEC keeps
    // these descriptors out of the exec'ed program; the dup2 copies on 1 and 2 do not carry that
    // flag.
    int logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Exit code 126 marks a failed namespace switch and 127 a failed exec, so the two can be
        // told apart in the exit status.
        if (nsFd >= 0 && ::setns(nsFd, CLONE_NEWNET) != 0)
            ::_exit(126);
        if (logFd >= 0) {
            ::dup2(logFd, 1);
            ::dup2(logFd, 2);
        }
        // Only spawn passes true here, so a program started in the bed does not inherit this
        // variable.
        if (closedNetwork)
            ::unsetenv("QELPROXY_LAN_BROADCAST");
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (nsFd >= 0)
        ::close(nsFd);
    if (logFd >= 0)
        ::close(logFd);
    return pid;
}

// Servers under test hold nothing worth a graceful stop.
void killAndReap(pid_t pid)
{
    // Ignores -1 and 0, so a pid from a failed start can be passed here.
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

// "up in=1 lost=0 ..." of the emulator's counters file into c; false when the line is missing.
bool parseCounters(const std::string& text, const char* name, LinkCounters& c)
{
    // The trailing space keeps "up" from matching a line that starts with "upx".
    const std::string head = std::string(name) + " ";
    std::istringstream lines(text);
    std::string line;
    // Stops at the first line that starts with head. The check is repeated below because the loop
    // also ends at the end of the text, where line is left empty.
    while (std::getline(lines, line) && line.compare(0, head.size(), head) != 0) {
    }
    unsigned long long v[7];
    if (line.compare(0, head.size(), head) != 0
        || std::sscanf(line.c_str() + head.size(),
                       "in=%llu lost=%llu duplicated=%llu reordered=%llu overflow=%llu out=%llu foreign=%llu", &v[0],
                       &v[1], &v[2], &v[3], &v[4], &v[5], &v[6])
            != 7)
        return false;
    // The seven values are stored in LinkCounters field order, e.g. "up in=5 lost=1 duplicated=0
    // reordered=0 overflow=0 out=4 foreign=0" gives in 5, lost 1 and out 4.
    c = LinkCounters{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    return true;
}

unsigned long long statsGeneration(const std::string& text)
{
    const size_t at = text.find("generation ");
    // 11 is the length of "generation ", so "generation 42\n" gives 42.
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + 11, nullptr, 10);
}

int runCommand(const std::vector<std::string>& argv, std::string* output)
{
    // stdout and stderr share one pipe, so output holds both, interleaved.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    std::vector<char*> args = cArgs(argv);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return -1;
    }
    char buf[512];
    ssize_t n;
    // The pipe is drained to EOF even when output is null, so a talkative child cannot block on a
    // full pipe. EOF arrives only because the parent closed its write end first.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
        if (output)
            output->append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    // A child killed by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

unsigned long currentNetNs()
{
    struct stat st;
    // thread-self is used because setns, as NsScope calls it, changes only the calling thread's
    // namespace.
    if (::stat("/proc/thread-self/ns/net", &st) != 0)
        return 0;
    return static_cast<unsigned long>(st.st_ino);
}

int freeUdpPort(const char* ip)
{
    // Binding port 0 lets the kernel pick a port. The socket is closed before returning, so
    // another process can take the port before the caller uses it.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &sa.sin_addr);
    socklen_t len = sizeof sa;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    ::close(fd);
    return port;
}

// Probes by binding the same address itself. EADDRINUSE means another socket holds it. A
// successful probe is closed at once and retried every 20 ms until the timeout.
bool waitUdpBound(const char* ip, int port, int timeoutMs)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip, &sa.sin_addr);
    while (std::chrono::steady_clock::now() < until) {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            return false;
        int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        int err = errno;
        ::close(fd);
        if (rc != 0 && err == EADDRINUSE)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

NetBed::NetBed(const NetBedOptions& options) : m_options(options)
{
    // The process id and a per-process count make each bed's prefix unique, e.g. the second bed in
    // process 1234 gets "qnb1234x2".
    static std::atomic<int> counter{0};
    m_prefix = "qnb" + std::to_string(::getpid()) + "x" + std::to_string(++counter);
}

NetBed::~NetBed()
{
    stop();
}

std::string NetBed::unavailableReason()
{
    if (::geteuid() != 0)
        return "needs root to create network namespaces";
    // Only ip and iptables are needed for every bed. start checks for nft separately, because only
    // sequential NATs need it.
    for (const char* tool : {"ip", "iptables"}) {
        if (!onPath(tool))
            return std::string(tool) + " is not installed";
    }
    return std::string();
}

bool NetBed::start(std::string& why)
{
    why = unavailableReason();
    if (!why.empty())
        return false;
    if ((m_options.sequentialNat1 || m_options.sequentialNat2) && !onPath("nft")) {
        why = "nft is not installed (needed for a sequential NAT)";
        return false;
    }
    // "gc" runs before every "up", and its exit status is ignored.
    runCommand({"bash", QEL_NETBED_SCRIPT, "gc"});
    std::vector<std::string> argv = {"bash", QEL_NETBED_SCRIPT, "up", m_prefix};
    // If a NAT is set to both sequential and symmetric, sequential wins.
    if (m_options.sequentialNat1)
        argv.insert(argv.end(), {"--nat1", "sequential"});
    else if (m_options.symmetricNat1)
        argv.insert(argv.end(), {"--nat1", "symmetric"});
    if (m_options.sequentialNat2)
        argv.insert(argv.end(), {"--nat2", "sequential"});
    else if (m_options.symmetricNat2)
        argv.insert(argv.end(), {"--nat2", "symmetric"});
    if (m_options.dropUnsolicited)
        argv.push_back("--drop-unsolicited");
    if (m_options.delayMs > 0)
        argv.insert(argv.end(), {"--delay", std::to_string(m_options.delayMs)});
    if (m_options.lossPercent > 0)
        argv.insert(argv.end(), {"--loss", std::to_string(m_options.lossPercent)});
    if (m_options.lanPeer)
        argv.push_back("--lan-peer");
    // Out shapes go to the -up option and In shapes to -down. Only active shapes are passed, while
    // the seed and the emulator path are always passed.
    const std::pair<const char*, const LinkShape*> links[] = {{"--link1-up", &m_options.nat1Out},
                                                              {"--link1-down", &m_options.nat1In},
                                                              {"--link2-up", &m_options.nat2Out},
                                                              {"--link2-down", &m_options.nat2In}};
    for (const auto& link : links) {
        if (link.second->active())
            argv.insert(argv.end(), {link.first, link.second->spec()});
    }
    argv.insert(argv.end(), {"--link-seed", std::to_string(m_options.linkSeed), "--link-emulator", QEL_NETBED_LINKEMU});
    std::string out;
    int rc = runCommand(argv, &out);
    if (rc != 0) {
        why = "netbed.sh up failed (" + std::to_string(rc) + "): " + out;
        return false;
    }
    m_impairment.clear();
    // Copies each "impairment: " line with its newline. On a last line without a newline, find
    // gives npos and the length wraps, so substr takes the rest of the output.
    for (size_t at = out.find("impairment: "); at != std::string::npos; at = out.find("impairment: ", at + 1))
        m_impairment += out.substr(at, out.find('\n', at) + 1 - at);
    // Only after this does stop run "down" and do spawn and the setters work.
    m_started = true;
    return true;
}

void NetBed::stop()
{
    // The children are killed before the namespaces they run in are taken down.
    for (pid_t pid : m_children)
        killAndReap(pid);
    m_children.clear();
    if (m_started) {
        runCommand({"bash", QEL_NETBED_SCRIPT, "down", m_prefix});
        m_started = false;
    }
}

std::string NetBed::nsName(Role role) const
{
    return m_prefix + "-" + roleName(role);
}

bool NetBed::isInside() const
{
    if (!m_started)
        return false;
    // An inode of 0 means the namespace could not be read, and that never counts as inside.
    unsigned long here = currentNetNs();
    for (Role role : kRoles) {
        struct stat st;
        std::string file = "/run/netns/" + nsName(role);
        if (here != 0 && ::stat(file.c_str(), &st) == 0 && static_cast<unsigned long>(st.st_ino) == here)
            return true;
    }
    return false;
}

pid_t NetBed::spawn(Role role, const std::vector<std::string>& argv, const std::string& logFile)
{
    if (!m_started || argv.empty())
        return -1;
    // pid is -1 when the namespace file cannot be opened or the fork fails, and only a positive
    // pid is recorded.
    pid_t pid = forkExec(argv, logFile, "/run/netns/" + nsName(role), true);
    if (pid > 0)
        m_children.push_back(pid);
    return pid;
}

bool NetBed::setPublicUdpDrop(bool on)
{
    if (!m_started)
        return false;
    // True only when the script exits with 0.
    return runCommand({"bash", QEL_NETBED_SCRIPT, "natdrop", m_prefix, on ? "on" : "off"}) == 0;
}

bool NetBed::setNat1UdpOutage(bool on)
{
    if (!m_started)
        return false;
    return runCommand({"bash", QEL_NETBED_SCRIPT, "outage", m_prefix, on ? "on" : "off"}) == 0;
}

bool NetBed::linkCounters(int nat, LinkCounters& out, LinkCounters& in, std::string* why) const
{
    auto failed = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!m_started || (nat != 1 && nat != 2))
        return failed("no such running link");
    // The emulator of NAT nat keeps its pid, stats and log in files of this directory, named link1
    // or link2.
    const std::string base = "/tmp/" + m_prefix + "-linkemu/link" + std::to_string(nat);
    // A missing pid file reads as empty and parses as 0, which means no emulator.
    const long pid = std::strtol(fileText(base + ".pid").c_str(), nullptr, 10);
    if (pid <= 0)
        return failed("NAT " + std::to_string(nat) + "'s public link has no emulator");
    // The generation is read before signalling, so a later write of the stats file is recognised
    // by a larger number. A missing file gives 0.
    const unsigned long long before = statsGeneration(fileText(base + ".stats"));
    if (::kill(static_cast<pid_t>(pid), SIGUSR1) != 0)
        return failed("the link emulator has gone: " + fileText(base + ".log"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 5 ms for up to 5 seconds.
    while (std::chrono::steady_clock::now() < until) {
        const std::string text = fileText(base + ".stats");
        if (statsGeneration(text) > before)
            return parseCounters(text, "up", out) && parseCounters(text, "down", in)
                ? true
                : failed("unreadable counters: " + text);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return failed("the link emulator did not answer: " + fileText(base + ".log"));
}

void NetBed::end(pid_t pid)
{
    // Only a pid that spawn recorded is killed, and any other pid is ignored. The pid is erased
    // before the kill and the loop returns at once, since the iterator is then invalid.
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (*it == pid) {
            m_children.erase(it);
            killAndReap(pid);
            return;
        }
    }
}

NsScope::NsScope(const NetBed& bed, Role role)
{
    if (!bed.started())
        return;
    // The current namespace is kept open so the destructor can return to it. m_ok is true only
    // when both files opened and setns succeeded.
    m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int fd = ::open(("/run/netns/" + bed.nsName(role)).c_str(), O_RDONLY | O_CLOEXEC);
    if (m_home >= 0 && fd >= 0)
        m_ok = ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        ::close(fd);
}

NsScope::~NsScope()
{
    // Returns only when the switch happened. A failure of this setns is ignored.
    if (m_ok)
        ::setns(m_home, CLONE_NEWNET);
    if (m_home >= 0)
        ::close(m_home);
}

TurnServer::~TurnServer()
{
    stop();
}

bool TurnServer::available()
{
    return onPath("turnserver");
}

bool TurnServer::start(const char* ip, int port, NetBed* bed, Role role)
{
    // mkdtemp fills in the Xs, and the directory holds the user database, the pid file and the
    // log.
    char dir[] = "/tmp/qelturnXXXXXX";
    if (!::mkdtemp(dir))
        return false;
    m_dir = dir;
    m_logFile = m_dir + "/turnserver.log";
    m_bed = bed;
    std::vector<std::string> argv = {
        "turnserver", "-n", "--stun-only", "--no-auth", "--no-tcp", "--no-tls", "--no-dtls",
        "--no-cli", "--no-tcp-relay", "--listening-ip", ip, "--listening-port", std::to_string(port),
        "--userdb", m_dir + "/turndb", "--pidfile", m_dir + "/turnserver.pid",
        "--log-file", "stdout", "--simple-log"};
    if (bed) {
        m_pid = bed->spawn(role, argv, m_logFile);
        if (m_pid <= 0)
            return false;
        // The probe bind must run in the server's namespace, because a port bound in one namespace
        // is free in another. NsScope brings the thread back on return.
        NsScope in(*bed, role);
        return in.ok() && waitUdpBound(ip, port, 5000);
    }
    // Without a bed, coturn runs in the caller's namespace and no bed will kill it, so stop kills
    // it directly.
    m_pid = forkExec(argv, m_logFile, std::string());
    return m_pid > 0 && waitUdpBound(ip, port, 5000);
}

void TurnServer::stop()
{
    if (m_bed)
        m_bed->end(m_pid);
    else
        killAndReap(m_pid);
    m_pid = -1;
    if (!m_dir.empty()) {
        // The whole temporary directory is removed only after the server has been killed.
        runCommand({"rm", "-rf", m_dir});
        m_dir.clear();
    }
}

}  // namespace qelnetbed
