/*
 * Turns body maps into the one-level XML text "<body><key>value</key>...</body>" and reads the
 * known keys back out of such text through the XML document wrapper. It also splits a path into
 * the pieces after each separator. Values are written as given, and values read back are cut at
 * 1023 characters.
 */
#include "P2PSDK/P2PBody.h"

#include "Infra3/Log.h"
#include "P2PSDK/XmlDoc.h"

#include <tinyxml2.h>

#include <cstring>

namespace Vantor {
namespace Qel {

namespace {
const char* const kBodyKeys[] = {"DS",          "US",        "Identify",       "LocalAddr",     "PubAddr",
                                 "Address",     "PortMapAddr", "Agent",        "Token",         "Type",
                                 "version",     "Relay",     "agentAddr",      "NatValueT",     "STUN",
                                 "PortNum",     "seq",       "ip",             "port",          "SoleAgent",
                                 "SoleAgentToken", "ReusableAgent", "ReusableAgentToken"};
const size_t kMaxValueLength = 1023;
} // namespace

void buildXmlBody(const BodyMap& body, std::string& out)
{
    // An entry under the empty key holds a whole body text, which is used verbatim; every other
    // entry is then ignored.
    auto raw = body.find(std::string());
    if (raw != body.end()) {
        out = raw->second;
        return;
    }
    out = "<body>";
    for (const auto& kv : body)
        out += "<" + kv.first + ">" + kv.second + "</" + kv.first + ">";
    out += "</body>";
}

void onXmlParse(const char* text, BodyMap& out)
{
    if (!text || !*text)
        return;
    CXmlDoc doc;
    if (doc.parse(text) != 0 || !doc.root()) {
        QEL_LOG_ERROR("onXmlParse xml ERROR\n");
        return;
    }
    CXmlNode* root = doc.root();
    if (!root->tag()) {
        QEL_LOG_ERROR("hRoot.node()->tag() is NULL!\n");
        return;
    }
    // A root other than "body" adds nothing and logs nothing.
    if (strcmp(root->tag(), "body") != 0)
        return;
    for (const char* key : kBodyKeys) {
        // Only elements count; a text or comment that reads like a key does not.
        for (int i = 0;; ++i) {
            CXmlNode* node = root->child(key, i);
            if (!node)
                break;
            if (!node->tag() || !node->node() || !node->node()->ToElement())
                continue;
            const char* value = node->text();
            // A null text gives an empty value, and a key already in out is overwritten; the break
            // keeps only the first element of each key.
            out[key] = value ? std::string(value, strnlen(value, kMaxValueLength)) : std::string();
            break;
        }
    }
}

int splitString(const char* text, char separator, std::vector<std::string>& parts)
{
    if (!text)
        return 0;
    int count = 0;
    const char* sep = strchr(text, separator);
    // Text before the first separator is not kept: "/info/device/abc" with '/' gives 3 and appends
    // "info", "device", "abc", while "a/" gives 1 and one empty piece. A NUL separator gives 0.
    while (sep && separator != '\0') {
        ++count;
        const char* next = strchr(sep + 1, separator);
        parts.emplace_back(sep + 1, next ? static_cast<size_t>(next - sep - 1) : strlen(sep + 1));
        sep = next;
    }
    return count;
}

} // namespace Qel
} // namespace Vantor
