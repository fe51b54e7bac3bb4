// The support side of the request-file exchange, for tests and by hand: opens a sealed
// request with the private key, reads its device texts and writes a result file.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml2.h>

namespace rstsupport {

// A missing or unreadable file gives an empty vector rather than an error, and OpenEnvelope then
// refuses it as too short.
inline std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The plain request inside an envelope; false when the envelope is malformed or the key
// does not open it.
inline bool OpenEnvelope(const std::string& privateKeyPath, const std::vector<unsigned char>& env,
                         std::vector<unsigned char>& plain, std::string* why = nullptr)
{
    // Stores the reason, when the caller asked for one, and returns false, so each check below can
    // fail in one statement.
    auto fail = [&](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    // The fixed header is 276 bytes: "XMLPRST" in bytes 0 to 6, format byte 1 at 7, the RSA-sealed
    // key block in 16 to 271, and the ciphertext length in 272 to 275.
    if (env.size() < 276 || std::string(env.begin(), env.begin() + 7) != "XMLPRST" || env[7] != 1)
        return fail("no envelope header");
    // Big-endian length: bytes 00 00 01 00 give n = 256.
    const size_t n = (size_t(env[272]) << 24) | (size_t(env[273]) << 16) | (size_t(env[274]) << 8) | env[275];
    // The ciphertext must be whole AES blocks and fill the rest of the file exactly; n = 32 needs
    // a file of 308 bytes.
    if (n == 0 || n % 16 != 0 || env.size() != 276 + n)
        return fail("ciphertext length does not match the file");
    FILE* f = std::fopen(privateKeyPath.c_str(), "rb");
    if (!f)
        return fail("no private key");
    // PEM_read_PrivateKey reads from the open FILE, so the file can be closed as soon as the key
    // is parsed.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr),
                                                             &EVP_PKEY_free);
    std::fclose(f);
    if (!key)
        return fail("unreadable private key");
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> pctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                     &EVP_PKEY_CTX_free);
    unsigned char block[512];
    size_t blockLen = sizeof block;
    // The 256 sealed bytes must open with PKCS#1 v1.5 padding to exactly 48 bytes: the AES-256 key
    // in the first 32 and the CBC IV in the last 16.
    if (!pctx || EVP_PKEY_decrypt_init(pctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_decrypt(pctx.get(), block, &blockLen, env.data() + 16, 256) <= 0 || blockLen != 48)
        return fail("key block does not open");
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> c(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // One block more than n, because DecryptUpdate can write up to a block beyond its input before
    // Final removes the padding.
    plain.assign(n + 16, 0);
    int n1 = 0, n2 = 0;
    if (!c || EVP_DecryptInit_ex(c.get(), EVP_aes_256_cbc(), nullptr, block, block + 32) != 1 ||
        EVP_DecryptUpdate(c.get(), plain.data(), &n1, env.data() + 276, int(n)) != 1 ||
        EVP_DecryptFinal_ex(c.get(), plain.data() + n1, &n2) != 1)
        return fail("ciphertext does not open");
    // Trims to the real plaintext length after the padding is stripped.
    plain.resize(size_t(n1 + n2));
    return true;
}

struct Request {
    std::string version, style, ip, mac, create;
    std::vector<std::string> devices;
};

// Missing elements or elements without text become empty strings. True only when the document's
// root is rstinfo and it has a devicelist, even an empty one.
inline bool ParseRequest(const std::vector<unsigned char>& plain, Request& r)
{
    tinyxml2::XMLDocument doc;
    if (doc.Parse(reinterpret_cast<const char*>(plain.data()), plain.size()) != tinyxml2::XML_SUCCESS)
        return false;
    const tinyxml2::XMLElement* root = doc.FirstChildElement("rstinfo");
    if (!root)
        return false;
    auto text = [](const tinyxml2::XMLElement* e) {
        // Covers both a missing element and one with no text.
        return e && e->GetText() ? std::string(e->GetText()) : std::string();
    };
    r.version = text(root->FirstChildElement("version"));
    r.style = text(root->FirstChildElement("style"));
    if (const tinyxml2::XMLElement* u = root->FirstChildElement("userinfo")) {
        r.ip = text(u->FirstChildElement("ip"));
        r.mac = text(u->FirstChildElement("mac"));
    }
    r.create = text(root->FirstChildElement("create"));
    const tinyxml2::XMLElement* list = root->FirstChildElement("devicelist");
    for (const tinyxml2::XMLElement* d = list ? list->FirstChildElement("device") : nullptr; d;
         d = d->NextSiblingElement("device"))
        r.devices.push_back(text(d));
    // A request with no devicelist is refused even when every other field was read.
    return list != nullptr;
}

// The serial number inside a device's request text ("sn=...&..."); empty when none.
inline std::string SerialOf(const std::string& deviceText)
{
    // The key must start the text or follow an '&', so a field such as "xsn=" is not taken for the
    // serial.
    const size_t at = deviceText.rfind("sn=", 0) == 0 ? 0 : deviceText.find("&sn=");
    if (at == std::string::npos)
        return std::string();
    // For "ip=1&sn=AB&x=2", at is the '&' before sn, start is just past the '=' after it, end is
    // the next '&', and the result is "AB".
    const size_t start = deviceText.find('=', at) + 1;
    const size_t end = deviceText.find('&', start);
    return deviceText.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A result file: one device element per serial with its codes, created at createText.
inline bool WriteResult(const std::string& path, const std::map<std::string, std::string>& codes,
                        const std::string& createText)
{
    // The std::map writes devices in serial order. A map with no codes still gives an empty
    // devicelist.
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration());
    tinyxml2::XMLElement* root = doc.NewElement("rstinfo");
    doc.InsertEndChild(root);
    root->InsertNewChildElement("version")->SetText("2");
    root->InsertNewChildElement("create")->SetText(createText.c_str());
    tinyxml2::XMLElement* list = root->InsertNewChildElement("devicelist");
    for (const auto& c : codes) {
        tinyxml2::XMLElement* d = list->InsertNewChildElement("device");
        d->SetAttribute("SN", c.first.c_str());
        d->InsertNewChildElement("code")->SetText(c.second.c_str());
    }
    return doc.SaveFile(path.c_str()) == tinyxml2::XML_SUCCESS;
}

// The support's whole answer: opens the envelope at envelopePath, reads its device texts
// and writes a result file with the code codeOf gives each device's serial, created now.
inline bool AnswerRequest(const std::string& privateKeyPath, const std::string& envelopePath,
                          const std::string& resultPath, const std::function<std::string(const std::string&)>& codeOf,
                          Request* request = nullptr, std::string* why = nullptr)
{
    std::vector<unsigned char> plain;
    // A failed open leaves OpenEnvelope's reason in why.
    if (!OpenEnvelope(privateKeyPath, ReadBytes(envelopePath), plain, why))
        return false;
    Request r;
    if (!ParseRequest(plain, r)) {
        if (why)
            *why = "the request is not a request file";
        return false;
    }
    std::map<std::string, std::string> codes;
    // Texts without a serial are skipped. A serial listed twice gets one entry, with the code from
    // the later call.
    for (const std::string& text : r.devices) {
        const std::string serial = SerialOf(text);
        if (!serial.empty())
            codes[serial] = codeOf(serial);
    }
    // The creation time is local time in ISO 8601 form with no zone; localtime_r is the POSIX
    // reentrant form.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char created[32];
    std::strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%S", &local);
    // The parsed request goes back to the caller even when the result file cannot be written.
    if (request)
        *request = r;
    if (!WriteResult(resultPath, codes, created)) {
        if (why)
            *why = "the result file cannot be written";
        return false;
    }
    return true;
}

} // namespace rstsupport
