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
#include <cstring>
#include <thread>

#ifndef QEL_NETBED_SCRIPT
#error "QEL_NETBED_SCRIPT must name netbed.sh"
#endif

namespace qelnetbed {

namespace {

const char* roleName(Role role)
{
    switch (role) {
    case Role::Client: return "client";
    case Role::Device: return "device";
    case Role::Server: return "server";
    case Role::Nat1: return "nat1";
    case Role::Nat2: return "nat2";
    case Role::LanPeer: return "lanpeer";
    }
    return "none";
}

const Role kRoles[] = {Role::Client, Role::Device, Role::Server, Role::Nat1, Role::Nat2, Role::LanPeer};

std::vector<char*> cArgs(const std::vector<std::string>& argv)
{
    std::vector<char*> out;
    for (const std::string& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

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
        nsFd = ::open(netnsFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0)
            return -1;
    }
    int logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (nsFd >= 0 && ::setns(nsFd, CLONE_NEWNET) != 0)
            ::_exit(126);
        if (logFd >= 0) {
            ::dup2(logFd, 1);
            ::dup2(logFd, 2);
        }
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
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

int runCommand(const std::vector<std::string>& argv, std::string* output)
{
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
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
        if (output)
            output->append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

unsigned long currentNetNs()
{
    struct stat st;
    if (::stat("/proc/thread-self/ns/net", &st) != 0)
        return 0;
    return static_cast<unsigned long>(st.st_ino);
}

int freeUdpPort(const char* ip)
{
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
    runCommand({"bash", QEL_NETBED_SCRIPT, "gc"});
    std::vector<std::string> argv = {"bash", QEL_NETBED_SCRIPT, "up", m_prefix};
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
    std::string out;
    int rc = runCommand(argv, &out);
    if (rc != 0) {
        why = "netbed.sh up failed (" + std::to_string(rc) + "): " + out;
        return false;
    }
    m_started = true;
    return true;
}

void NetBed::stop()
{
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
    pid_t pid = forkExec(argv, logFile, "/run/netns/" + nsName(role), true);
    if (pid > 0)
        m_children.push_back(pid);
    return pid;
}

bool NetBed::setPublicUdpDrop(bool on)
{
    if (!m_started)
        return false;
    return runCommand({"bash", QEL_NETBED_SCRIPT, "natdrop", m_prefix, on ? "on" : "off"}) == 0;
}

void NetBed::end(pid_t pid)
{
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
    m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int fd = ::open(("/run/netns/" + bed.nsName(role)).c_str(), O_RDONLY | O_CLOEXEC);
    if (m_home >= 0 && fd >= 0)
        m_ok = ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        ::close(fd);
}

NsScope::~NsScope()
{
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
        NsScope in(*bed, role);
        return in.ok() && waitUdpBound(ip, port, 5000);
    }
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
        runCommand({"rm", "-rf", m_dir});
        m_dir.clear();
    }
}

}  // namespace qelnetbed
