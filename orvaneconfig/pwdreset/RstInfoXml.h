// The password reset request file that goes to support, the sealed envelope it travels
// in, and the result file that comes back (root element "rstinfo" in both XML files).
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include <openssl/types.h>
#include <tinyxml2.h>

// One request: this computer's addresses and one request text per device.
struct RSTINFO_REQUEST {
    static constexpr int kMaxDevices = 256;
    static constexpr size_t kMaxTextLength = 999;
    std::string version = "1"; // not written
    int reserved1 = 0;
    int reserved2 = 0;
    std::string IP;
    std::string MAC;
    int deviceCount = 0;
    std::array<std::string, kMaxDevices> deviceTexts;
};

class CRstInfoXml {
public:
    // Bounds of a result file, far beyond a real batch (a request holds at most 256
    // devices, support returns up to three codes for each).
    static constexpr size_t kMaxResultFileBytes = 16u << 20;
    static constexpr size_t kMaxResultDevices = 4096;
    static constexpr size_t kMaxResultCodes = 4 * kMaxResultDevices;

    // Loads the result file at path when it can be read and is at most
    // kMaxResultFileBytes long; otherwise the document stays empty and CheckFormat fails.
    explicit CRstInfoXml(const std::string& path);

    // Writes the request XML (its own document) to path, replacing a file there whole
    // (SFReplaceFile); 0 on success, -1 when the count is out of range or the file cannot
    // be written.
    int WriteRequest(const RSTINFO_REQUEST& request, const std::string& path);
    // 1 when rstinfo/create, rstinfo/devicelist/device/code are present, else 0.
    int CheckFormat();
    // Codes per serial number (the first entry of a serial wins) and the create text;
    // 1 on success, 0 when version, create or devicelist is missing or the list holds more
    // than kMaxResultDevices entries or kMaxResultCodes codes (then nothing is added).
    int ReadResult(std::map<std::string, std::vector<std::string>>& codes, std::string& create);

    const std::string& GetPath() const { return m_path; }

private:
    tinyxml2::XMLDocument m_doc;
    std::string m_path;
    std::vector<std::string> m_codes;
};

// Envelope results beyond the file errors 1 to 4.
enum : int {
    XMLENV_OK = 0,
    XMLENV_OPEN_PLAIN = 1,
    XMLENV_READ_PLAIN = 2,
    XMLENV_TOO_LARGE = 3,
    XMLENV_CREATE_OUTPUT = 4,
    XMLENV_CRYPTO = 5,      // random bytes, AES or the key wrapping failed
    XMLENV_BAD_VERSION = 6, // the version text is not eight digits
};

// Seals the plain file into an envelope at outputPath (SFReplaceFile: a file there is
// replaced whole, keeping its mode, through a link); the plain file goes away only when
// the envelope is complete (it is replaced when both paths are the same). On any failure
// no output is left and the plain file stays.
int EncryptXmlEnvelope(const char* plainPath, const char* outputPath, const char* publicKeyPath,
                       const char* versionDigits, int sizeFactor);

// Encrypts length bytes with the PEM public key at publicKeyPath (PKCS#1 v1.5) into out,
// which holds outSize bytes. Returns the loader's error (1, 2, 5, 6) when the key cannot
// be loaded, else the number of bytes written, or -1.
int RsaEncryptWithPemKey(const unsigned char* data, int length, const char* publicKeyPath, unsigned char* out,
                         size_t outSize);

// Key loading errors.
enum : int { PEMKEY_OPEN = 1, PEMKEY_READ = 2, PEMKEY_BUFFER = 5, PEMKEY_PARSE = 6 };
// Reads an RSA public key ("PUBLIC KEY" or "RSA PUBLIC KEY" PEM) from the first 4097
// characters of the file. Null with *error set on failure.
// The caller frees the key with EVP_PKEY_free.
EVP_PKEY* LoadRsaKeyFromPem(const char* path, int publicKey, int* error);
