/*
 * Builds and reads the XML files of a password reset exchange, and seals a file for transport.
 * WriteRequest writes a fresh request document of its own. The constructor loads a returned result
 * file into m_doc, and CheckFormat and ReadResult then work only on that loaded tree.
 * EncryptXmlEnvelope encrypts a plain file with a random AES-256 key and wraps that key through
 * RsaEncryptWithPemKey, which loads the RSA public key with LoadRsaKeyFromPem. It then writes the
 * binary envelope in one replacement.
 */
#include "RstInfoXml.h"

#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>

#include <sys/stat.h>

#include "SFFileReplace.h"

using namespace tinyxml2;

namespace {

constexpr size_t kReadUnit = 1600;
constexpr size_t kMaxPemChars = 4097;
constexpr size_t kWrappedKeySize = 256;

struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Local wall-clock time as year-month-dayThour:minute:second, zero-padded and without a zone;
// localtime_r is the reentrant form.
std::string LocalTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

XMLElement* AddText(XMLDocument& doc, XMLElement* parent, const char* name, const std::string& text)
{
    XMLElement* e = doc.NewElement(name);
    e->SetText(text.c_str());
    parent->InsertEndChild(e);
    return e;
}

// Gives an empty string both for a missing element and for one without text, so callers cannot
// tell the two apart.
std::string TextOf(const XMLElement* e)
{
    const char* t = e ? e->GetText() : nullptr;
    return t ? std::string(t) : std::string();
}

} // namespace

CRstInfoXml::CRstInfoXml(const std::string& path)
{
    if (path.empty())
        return;
    // m_path is set only after a successful load, so an empty GetPath marks a constructor that
    // loaded nothing.
    File f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return;
    // Sized on the open file, so the bound holds for what is parsed.
    struct stat st {};
    // Pipes, devices and directories are refused along with oversized files, so LoadFile only ever
    // reads a bounded regular file.
    if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > off_t(kMaxResultFileBytes))
        return;
    // A parse error clears the partial tree, so CheckFormat and ReadResult see an empty document.
    if (m_doc.LoadFile(f.get()) != XML_SUCCESS) {
        m_doc.Clear();
        return;
    }
    m_path = path;
}

int CRstInfoXml::WriteRequest(const RSTINFO_REQUEST& request, const std::string& path)
{
    // Checked before any document is built, because deviceTexts holds exactly kMaxDevices entries
    // and is indexed up to deviceCount − 1.
    if (request.deviceCount < 0 || request.deviceCount > RSTINFO_REQUEST::kMaxDevices)
        return -1;
    XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration());
    XMLElement* root = doc.NewElement("rstinfo");
    doc.InsertEndChild(root);
    // Order of the output: the declaration, then version, style, userinfo (ip, mac), the create
    // timestamp and devicelist with one device element per text, in index order.
    AddText(doc, root, "version", "2");
    AddText(doc, root, "style", "G");
    XMLElement* user = doc.NewElement("userinfo");
    root->InsertEndChild(user);
    AddText(doc, user, "ip", request.IP);
    AddText(doc, user, "mac", request.MAC);
    AddText(doc, root, "create", LocalTimeText());
    XMLElement* list = doc.NewElement("devicelist");
    root->InsertEndChild(list);
    for (int i = 0; i < request.deviceCount; ++i)
        AddText(doc, list, "device", request.deviceTexts[size_t(i)]);

    XMLPrinter printer;
    doc.Print(&printer);
    // CStrSize counts the terminating null, which is not written: a 120-character print reports
    // 121, and 120 bytes go to the file.
    const size_t size = size_t(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0);
    return SFReplaceFile(path, printer.CStr(), size) ? 0 : -1;
}

int CRstInfoXml::CheckFormat()
{
    const XMLElement* root = m_doc.FirstChildElement("rstinfo");
    // Only the first device and its first code child are checked; later devices may lack codes and
    // still pass.
    if (!root || !root->FirstChildElement("create"))
        return 0;
    const XMLElement* list = root->FirstChildElement("devicelist");
    const XMLElement* device = list ? list->FirstChildElement("device") : nullptr;
    return device && device->FirstChildElement("code") ? 1 : 0;
}

int CRstInfoXml::ReadResult(std::map<std::string, std::vector<std::string>>& codes, std::string& create)
{
    std::string serial;
    m_codes.clear();
    const XMLElement* root = m_doc.FirstChildElement("rstinfo");
    if (!root || !root->FirstChildElement("version"))
        return 0;
    const XMLElement* createElement = root->FirstChildElement("create");
    if (!createElement)
        return 0;
    // create is assigned before devicelist is checked, so it is filled in even when 0 is returned
    // for a missing list.
    create = TextOf(createElement);
    const XMLElement* list = root->FirstChildElement("devicelist");
    if (!list)
        return 0;
    // Counted before anything is added: a file beyond what a batch can hold fails whole.
    size_t devices = 0, allCodes = 0;
    // Every child element of devicelist counts as a device, whatever its name, while only children
    // of elements with SN count toward kMaxResultCodes. Example: 4097 children return 0 before the
    // map is touched.
    for (const XMLElement* device = list->FirstChildElement(); device; device = device->NextSiblingElement()) {
        if (++devices > kMaxResultDevices)
            return 0;
        if (!device->Attribute("SN"))
            continue;
        for (const XMLElement* code = device->FirstChildElement(); code; code = code->NextSiblingElement()) {
            if (++allCodes > kMaxResultCodes)
                return 0;
        }
    }
    for (const XMLElement* device = list->FirstChildElement(); device; device = device->NextSiblingElement()) {
        if (const char* sn = device->Attribute("SN")) {
            serial = sn;
            // Every child element of the device is taken as a code, whatever its name, in document
            // order.
            for (const XMLElement* code = device->FirstChildElement(); code; code = code->NextSiblingElement())
                m_codes.push_back(TextOf(code));
        }
        // An element without "SN" re-inserts the previous serial, which the map keeps as it
        // was; only a first element without one leaves an empty entry.
        codes.emplace(serial, m_codes);
        m_codes.clear();
    }
    return 1;
}

// ---- envelope -------------------------------------------------------------------------------

EVP_PKEY* LoadRsaKeyFromPem(const char* path, int /*publicKey*/, int* error)
{
    // A null error pointer is redirected to a local, so every path below can still assign err.
    int dummy = 0;
    int& err = error ? *error : dummy;
    err = 0;
    File f(path ? std::fopen(path, "rb") : nullptr);
    if (!f) {
        err = PEMKEY_OPEN;
        return nullptr;
    }
    // The buffer is one byte larger than the read, so it always ends in a null; a key file longer
    // than 4097 bytes is cut at that point.
    char text[kMaxPemChars + 1] = {0};
    const size_t n = std::fread(text, 1, kMaxPemChars, f.get());
    if (n == 0) {
        err = PEMKEY_READ;
        return nullptr;
    }
    // The memory BIO reads text in place rather than copying it, and is freed before text leaves
    // scope.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text, int(n)), &BIO_free);
    if (!bio) {
        err = PEMKEY_BUFFER;
        return nullptr;
    }
    EVP_PKEY* key = nullptr;
    // No structure named: both the SubjectPublicKeyInfo and the PKCS#1 form are taken.
    OSSL_DECODER_CTX* ctx =
        OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
    const bool decoded = ctx && OSSL_DECODER_from_bio(ctx, bio.get()) == 1;
    OSSL_DECODER_CTX_free(ctx);
    // A decoded key that is not RSA is freed and reported as PEMKEY_PARSE; EVP_PKEY_free accepts
    // null.
    if (!decoded || !key || !EVP_PKEY_is_a(key, "RSA")) {
        EVP_PKEY_free(key);
        std::fprintf(stderr, "Failed to create RSA\n");
        err = PEMKEY_PARSE;
        return nullptr;
    }
    return key;
}

int RsaEncryptWithPemKey(const unsigned char* data, int length, const char* publicKeyPath, unsigned char* out,
                         size_t outSize)
{
    int error = 0;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(LoadRsaKeyFromPem(publicKeyPath, 1, &error),
                                                             &EVP_PKEY_free);
    if (!key)
        return error;
    if (!data || length < 0 || !out)
        return -1;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr),
                                                                    &EVP_PKEY_CTX_free);
    size_t written = outSize;
    // The first EVP_PKEY_encrypt call, with a null output, only reports the size needed (the
    // modulus length, 256 for a 2048-bit key). That size is compared with outSize before the
    // second call writes. PKCS#1 v1.5 padding limits data to the modulus length minus 11 bytes.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &written, data, size_t(length)) <= 0 || written > outSize ||
        EVP_PKEY_encrypt(ctx.get(), out, &written, data, size_t(length)) <= 0)
        return -1;
    return int(written);
}

namespace {

bool IsVersionText(const char* version)
{
    // Exactly eight ASCII digits, with no sign or spaces.
    if (!version || std::strlen(version) != 8)
        return false;
    for (int i = 0; i < 8; ++i)
        if (version[i] < '0' || version[i] > '9')
            return false;
    return true;
}

// The plain text under AES-256-CBC with the key block's key and vector; the cipher's own
// padding is p bytes of value p (1 to 16).
bool AesEncrypt(const unsigned char* key, const unsigned char* iv, const std::vector<unsigned char>& plain,
                std::vector<unsigned char>& cipher)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // Leaves room for one extra block, since padding adds 1 to 16 bytes: 100 plain bytes become
    // 112, and 96 also become 112.
    cipher.assign(plain.size() + 16, 0);
    int n1 = 0, n2 = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher.data(), &n1, plain.data(), int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher.data() + n1, &n2) != 1)
        return false;
    // Trimmed to the bytes the update and final steps actually produced.
    cipher.resize(size_t(n1 + n2));
    return true;
}

} // namespace

int EncryptXmlEnvelope(const char* plainPath, const char* outputPath, const char* publicKeyPath,
                       const char* versionDigits, int sizeFactor)
{
    if (!IsVersionText(versionDigits))
        return XMLENV_BAD_VERSION;
    // A sizeFactor of zero or less counts as 1; each unit is kReadUnit bytes.
    const size_t bufferSize = kReadUnit * size_t(sizeFactor > 0 ? sizeFactor : 1);
    std::vector<unsigned char> plain(bufferSize, 0);
    {
        File f(plainPath ? std::fopen(plainPath, "rb") : nullptr);
        if (!f)
            return XMLENV_OPEN_PLAIN;
        const size_t n = std::fread(plain.data(), 1, bufferSize, f.get());
        if (n == 0)
            return XMLENV_READ_PLAIN;
        // A read that fills the buffer cannot tell whether more follows, so the plain file must be
        // strictly smaller: with sizeFactor 2 the largest accepted file is 3199 bytes.
        if (n >= bufferSize)
            return XMLENV_TOO_LARGE;
        plain.resize(n);
    }
    // Checked before any key is generated or any crypto runs.
    if (!outputPath)
        return XMLENV_CREATE_OUTPUT;

    // RAND_bytes fills only the first 32 bytes, and all 48 are wrapped, so the receiver recovers
    // both key and vector.
    unsigned char keyBlock[48] = {0}; // AES key, then the all-zero vector
    std::vector<unsigned char> cipher;
    // Twice the expected size, so a larger key still fits the first size check and is then
    // rejected by the exact 256-byte comparison.
    std::vector<unsigned char> wrapped(kWrappedKeySize * 2, 0);
    if (RAND_bytes(keyBlock, 32) != 1 || !AesEncrypt(keyBlock, keyBlock + 32, plain, cipher) ||
        RsaEncryptWithPemKey(keyBlock, sizeof keyBlock, publicKeyPath, wrapped.data(), wrapped.size()) !=
            int(kWrappedKeySize)) {
        // The key block is wiped on the failure path and the success path alike, so the AES key
        // does not stay on the stack.
        OPENSSL_cleanse(keyBlock, sizeof keyBlock);
        return XMLENV_CRYPTO;
    }
    OPENSSL_cleanse(keyBlock, sizeof keyBlock);

    // Layout: the 7 magic bytes, a 0x01 byte, eight bytes each holding one digit's value 0–9, the
    // 256-byte wrapped key, the ciphertext length as 4 big-endian bytes, then the ciphertext. The
    // fixed part is 276 bytes.
    std::vector<unsigned char> envelope;
    envelope.reserve(16 + kWrappedKeySize + 4 + cipher.size());
    const char magic[] = "XMLPRST";
    // sizeof magic is 8 because it counts the terminator; only the 7 letters are copied.
    envelope.insert(envelope.end(), magic, magic + 7);
    envelope.push_back(0x01);
    for (int i = 0; i < 8; ++i)
        envelope.push_back(static_cast<unsigned char>(versionDigits[i] - '0'));
    envelope.insert(envelope.end(), wrapped.begin(), wrapped.begin() + kWrappedKeySize);
    const uint32_t n = static_cast<uint32_t>(cipher.size());
    // Most significant byte first: a length of 368 is written as 00 00 01 70.
    for (int shift = 24; shift >= 0; shift -= 8)
        envelope.push_back(static_cast<unsigned char>(n >> shift));
    envelope.insert(envelope.end(), cipher.begin(), cipher.end());

    if (!SFReplaceFile(outputPath, reinterpret_cast<const char*>(envelope.data()), envelope.size()))
        return XMLENV_CREATE_OUTPUT;
    // The plain file is removed only after a complete write, and only when the paths differ; with
    // equal paths the envelope has already replaced it.
    if (plainPath && std::strcmp(plainPath, outputPath) != 0)
        std::remove(plainPath);
    return XMLENV_OK;
}
