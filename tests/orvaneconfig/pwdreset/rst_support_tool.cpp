// The support stand-in by hand: answers a sealed request file for devices of a running
// orvemu, with each device's current security code read from its control port.
//   rst_support --key support_private.pem --in ExportFile.xml --out result.xml --control-port P
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <json/json.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "rst_support.h"

namespace {

// One request line to the emulator's control port on loopback, one answer line back.
class Control {
public:
    explicit Control(int port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~Control()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }
    // Every failure gives a null Json::Value. Indexing it gives null, and asString on null gives
    // an empty string, so callers need no checks.
    Json::Value Ask(const Json::Value& request)
    {
        Json::StreamWriterBuilder w;
        // No indentation keeps the request on one line, since a newline ends each message.
        w["indentation"] = "";
        const std::string line = Json::writeString(w, request) + "\n";
        if (send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()))
            return Json::Value();
        std::string answer;
        char c;
        // Reads one byte at a time up to the newline, a closed or failed connection, or 1 MiB,
        // whichever comes first.
        while (answer.size() < (1u << 20) && recv(m_fd, &c, 1, 0) == 1 && c != '\n')
            answer.push_back(c);
        Json::Value v;
        std::istringstream in(answer);
        std::string errors;
        Json::CharReaderBuilder r;
        return Json::parseFromStream(r, in, &v, &errors) ? v : Json::Value();
    }

private:
    int m_fd = -1;
};

} // namespace

int main(int argc, char** argv)
{
    std::string key, in, out;
    int port = -1;
    // Arguments are read in flag and value pairs. Unknown flags are skipped, and a last flag
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--key")
            key = v;
        else if (a == "--in")
            in = v;
        else if (a == "--out")
            out = v;
        else if (a == "--control-port")
            port = std::atoi(v.c_str());
    }
    // A non-numeric port reads as 0 through atoi and is refused here. Exit code 2 means bad usage;
    // 1 means any later failure.
    if (key.empty() || in.empty() || out.empty() || port <= 0 || port > 65535) {
        std::fprintf(stderr, "usage: rst_support --key PEM --in ENVELOPE --out RESULT --control-port P\n");
        return 2;
    }
    Control control(port);
    if (!control.Ok()) {
        std::fprintf(stderr, "no emulator control port on 127.0.0.1:%d\n", port);
        return 1;
    }
    Json::Value list;
    list["cmd"] = "list";
    // If the list request fails, devices is null and every serial then gets an empty code.
    const Json::Value devices = control.Ask(list)["devices"];
    // For each serial, asks for each listed device in turn until one reports that serial, then
    // asks for that device's security code. A serial with no match gets an empty code.
    auto codeOf = [&](const std::string& serial) {
        for (const Json::Value& d : devices) {
            Json::Value get;
            get["cmd"] = "get";
            get["device"] = d["index"];
            if (control.Ask(get)["device"]["serial"].asString() != serial)
                continue;
            Json::Value code;
            code["cmd"] = "securityCode";
            code["device"] = d["index"];
            return control.Ask(code)["code"].asString();
        }
        return std::string();
    };
    rstsupport::Request request;
    std::string why;
    if (!rstsupport::AnswerRequest(key, in, out, codeOf, &request, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    // The request's fields are printed after the result file is written, so they can be compared
    // with what the emulator holds.
    std::printf("request version %s style %s from %s (%s), created %s, %zu devices\n", request.version.c_str(),
                request.style.c_str(), request.ip.c_str(), request.mac.c_str(), request.create.c_str(),
                request.devices.size());
    for (const std::string& d : request.devices)
        std::printf("  %s\n", d.c_str());
    std::printf("result written to %s\n", out.c_str());
    return 0;
}
