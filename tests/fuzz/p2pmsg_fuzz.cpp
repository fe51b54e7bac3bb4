// Feeds arbitrary datagrams to the P2P message parser, the WSSE header reader, the body
// reader and the conversion of body values into ICE candidates.
#include "Infra3/Log.h"
#include "P2PSDK/P2PBody.h"
#include "P2PSDK/P2PServerMessage.h"
#include "Proxy/P2PMessageParser.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Vantor::Qel;

namespace {
volatile unsigned g_sink;

void toCandidates(BodyMap& body)
{
    Vantor::NATTraver::IceConfig rec;
    if (CP2PMessageParser::map2PeerAddr(body, rec)) {
        unsigned sum = 0;
        for (int i = 0; i < rec.candidateCount; ++i)
            sum += static_cast<unsigned>(strlen(rec.candidates[i].address)) + static_cast<unsigned>(rec.candidates[i].port);
        g_sink = sum;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Error lines of refused input would only slow the run down.
    Vantor::Infra::setLogLevel(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size heap copy: any read past the datagram is caught.
    std::vector<char> exact(data, data + size);
    P2PServerMessage m;
    const int n = parseMessage(m, exact.data(), static_cast<int>(exact.size()));
    if (n > 0) {
        unsigned sum = static_cast<unsigned>(strlen(m.uri) + strlen(m.reason) + strlen(m.username) +
                                             strlen(m.nonce) + strlen(m.created) + strlen(m.passwordDigest));
        for (int i = 0; i < m.contentLength; ++i)
            sum += static_cast<unsigned char>(m.body[i]);
        g_sink = sum;
        BodyMap body;
        onXmlParse(std::string(m.body, static_cast<size_t>(m.contentLength)).c_str(), body);
        toCandidates(body);
        char buf[8192];
        packMessage(m, buf, sizeof buf);
        g_sink = static_cast<unsigned>(parseIsoTime(m.date));
    }

    const std::string text(data, data + size);
    P2PServerMessage token;
    token.clear();
    parseWsseHeader(text.c_str(), token);

    BodyMap body;
    onXmlParse(text.c_str(), body);
    toCandidates(body);

    // The address values straight, one per line: local, port-mapped, public, identifier.
    const char* keys[] = {"LocalAddr", "PortMapAddr", "PubAddr", "Identify"};
    BodyMap values;
    size_t start = 0;
    for (const char* key : keys) {
        const size_t end = text.find('\n', start);
        values[key] = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    toCandidates(values);
    return 0;
}
