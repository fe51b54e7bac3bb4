// qelmap: maps local ports on 127.0.0.1 to devices behind NAT through the proxy client's
// plain functions, then keeps them until SIGINT/SIGTERM. Built against the public header
// alone and linked with libqelproxy.so only.
//   qelmap --host A [--port 8800] --key K --serial S [--serial S2]... [--remote-port 37777]
//          [--local-port P] [--timeout MS] [--name N] [--option N=V]... [--log-level L]
// Output: "client <state>", "device <serial> <state>", "mapped <serial> <local port>" or
// "failed <serial>", then "port <local port> state <n>" whenever a port's state changes.
#include "QelProxyClient.h"
#include "qelproxy.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

bool number(const std::string& text, long lo, long hi, long& out)
{
    char* end = nullptr;
    out = strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && out >= lo && out <= hi;
}

struct Args {
    std::string host, key, name;
    std::vector<std::string> serials;
    // Defaults used when a flag is absent. A local port of 0 leaves the choice to the mapping
    // call.
    long port = 8800, remotePort = 37777, localPort = 0, timeoutMs = 15000, logLevel = 2;
    std::vector<std::pair<long, long>> options;

    bool parse(int argc, char** argv)
    {
        // Arguments come in flag/value pairs. An unknown flag or a bad value stops parsing with
        // false.
        for (int i = 1; i + 1 < argc; i += 2) {
            const std::string a = argv[i], v = argv[i + 1];
            bool ok = true;
            if (a == "--host")
                host = v;
            else if (a == "--port")
                ok = number(v, 1, 65535, port);
            else if (a == "--key")
                key = v;
            else if (a == "--name")
                name = v;
            else if (a == "--serial")
                serials.push_back(v), ok = !v.empty();
            else if (a == "--remote-port")
                ok = number(v, 1, 65535, remotePort);
            else if (a == "--local-port")
                ok = number(v, 0, 65535, localPort);
            else if (a == "--timeout")
                ok = number(v, 0, 2147483647L, timeoutMs);
            else if (a == "--log-level")
                ok = number(v, 1, 5, logLevel);
            else if (a == "--option") {
                const size_t eq = v.find('=');
                long n = 0, value = 0;
                // Needs an '=', an option number 0..12 and a value from -2147483647 to 2147483647.
                // For example, 3=-1 gives the pair (3, -1).
                ok = eq != std::string::npos && number(v.substr(0, eq), 0, 12, n)
                    && number(v.substr(eq + 1), -2147483647L, 2147483647L, value);
                if (ok)
                    options.emplace_back(n, value);
            } else
                ok = false;
            if (!ok)
                return false;
        }
        // An even argc leaves a flag without its value. host and at least one serial are required,
        // while key may stay empty.
        return argc % 2 == 1 && !host.empty() && !serials.empty();
    }
};

// Flushes after each line so a process reading the pipe sees it at once.
void say(const std::string& line)
{
    fputs((line + "\n").c_str(), stdout);
    fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    Args args;
    if (!args.parse(argc, argv)) {
        fprintf(stderr,
                "usage: qelmap --host A [--port 8800] --key K --serial S [--serial S2]... [--remote-port P]\n"
                "              [--local-port P] [--timeout MS] [--name N] [--option N=V]... [--log-level L]\n");
        return 2;
    }
    // SIGINT and SIGTERM are blocked before any thread starts. The waiter and any thread started
    // later inherit the mask, so the signals are taken only by sigwait in the waiter.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::atomic<bool> stopped{false};
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stop, &sig);
        stopped = true;
    });

    void* client = QXProxyClientInitWtihName(args.host.c_str(), static_cast<int>(args.port), args.key.c_str(),
                                             args.name.c_str());
    if (!client) {
        say("client unresolved");
        // Sends itself SIGTERM so the waiter's sigwait returns and the thread can be joined before
        // exiting.
        kill(getpid(), SIGTERM);
        waiter.join();
        return 1;
    }
    QXProxySetLogLevel(client, static_cast<int>(args.logLevel));
    for (const auto& o : args.options) {
        if (QXProxySetOption(client, static_cast<unsigned>(o.first), static_cast<int>(o.second)) != 0)
            say("option " + std::to_string(o.first) + " refused");
    }
    int state = 0;
    QXProxyClientState(client, &state);
    say("client " + std::to_string(state));
    std::vector<std::pair<int, int>> ports; // port, last state
    int failed = 0;
    for (size_t i = 0; i < args.serials.size(); ++i) {
        const std::string& serial = args.serials[i];
        QXProxyClientServerState(client, serial.c_str(), &state);
        say("device " + serial + " " + std::to_string(state));
        // One wanted port is taken as the first of a run, one per serial.
        int port = args.localPort ? static_cast<int>(args.localPort + static_cast<long>(i)) : 0;
        if (QXProxyClientAddPortSync(client, serial.c_str(), static_cast<int>(args.remotePort), &port,
                                     static_cast<int>(args.timeoutMs))
            == 0) {
            say("mapped " + serial + " " + std::to_string(port));
            // Recorded with last state 1, so a port whose first queried state is 1 prints nothing.
            ports.emplace_back(port, 1);
        } else {
            say("failed " + serial);
            ++failed;
        }
    }
    while (!stopped) {
        for (auto& p : ports) {
            // If the query leaves s unchanged, 2 is what gets compared.
            int s = 2;
            QXProxyClientChannelstate(client, p.first, &s);
            if (s != p.second) {
                p.second = s;
                say("port " + std::to_string(p.first) + " state " + std::to_string(s));
            }
        }
        // Polls every 100 ms, and the stop flag is checked only between rounds.
        usleep(100 * 1000);
    }
    // Release comes before join. The waiter has already returned, because stopped is set only
    // after its sigwait.
    QXProxyClientRelease(client);
    waiter.join();
    // Exit status is 1 when any serial failed to map and 2 for bad arguments.
    return failed ? 1 : 0;
}
