// The request file, its sealed envelope and the result file: bytes on disk, opened again
// with the private key of a key pair made here.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "RstInfoXml.h"
#include "rst_support.h"

namespace {

// Copies the string's bytes unchanged, so an opened envelope can be compared with the text that
// was sealed, non-ASCII UTF-8 bytes included.
std::vector<unsigned char> Bytes(const std::string& text) { return std::vector<unsigned char>(text.begin(), text.end()); }

void WriteFile(const std::string& path, const std::string& text)
{
    // Binary mode with truncation makes the file hold exactly the bytes of text, with no newline
    // translation; a failed open is not checked here and shows up later as a failed read or an
    // unexpected result code.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadText(const std::string& path)
{
    std::vector<unsigned char> b = rstsupport::ReadBytes(path);
    return std::string(b.begin(), b.end());
}

bool Exists(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, so a dangling link counts as absent; only the success of the
    // call matters, not the file type.
    return ::stat(path.c_str(), &st) == 0;
}

// Collects every entry name except "." and "..", so two listings of one folder are equal exactly
// when no file was added or removed; a folder that cannot be opened yields an empty set.
std::set<std::string> Listing(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// A fresh folder with a key pair of the given size (public "PUBLIC KEY" and PKCS#1 forms,
// private PKCS#8).
class EnvelopeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps concurrent runs on one machine out of each other's folder; the
        // mkdir result is ignored, and every per-test work folder is made inside this one.
        s_dir = "/tmp/rstenv_" + std::to_string(getpid());
        ::mkdir(s_dir.c_str(), 0700);
        MakeKeys(2048, s_dir + "/pub.pem", s_dir + "/pub_pkcs1.pem", s_dir + "/priv.pem");
        // The 1024-bit pair is made so the envelope code can be shown to refuse a key that short,
        // with result 5 in the failure table.
        MakeKeys(1024, s_dir + "/pub1024.pem", s_dir + "/pub1024_pkcs1.pem", s_dir + "/priv1024.pem");
    }
    // Removes the keys and all work folders together; RstXmlTest inherits these hooks, so its
    // suite makes and removes its own copy under the same folder name.
    static void TearDownTestSuite() { std::system(("rm -rf " + s_dir).c_str()); }

    static void MakeKeys(int bits, const std::string& pub, const std::string& pkcs1, const std::string& priv)
    {
        // An assertion inside this void helper returns only from the helper, so the suite goes on
        // without key files and the tests then fail at their own checks.
        EVP_PKEY* key = EVP_RSA_gen(unsigned(bits));
        ASSERT_NE(key, nullptr);
        FILE* f = std::fopen(pub.c_str(), "wb");
        PEM_write_PUBKEY(f, key);
        std::fclose(f);
        f = std::fopen(priv.c_str(), "wb");
        // The private key is written without a cipher or passphrase, so OpenEnvelope can load it
        // without a password.
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
        // The PKCS#1 "RSA PUBLIC KEY" form through the encoder.
        std::string cmd = "openssl rsa -pubin -in " + pub + " -RSAPublicKey_out -out " + pkcs1 + " 2>/dev/null";
        // Needs the openssl command-line tool on the PATH; without it this expectation fails and
        // the PKCS#1 file is never written.
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        EVP_PKEY_free(key);
    }

    void SetUp() override
    {
        // Each test gets a folder named after itself, so files from one test never meet another's;
        // test names are unique within a suite.
        work = s_dir + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ::mkdir(work.c_str(), 0700);
    }

    // Seals plain with the public key file named by key in the suite folder, the fixed version
    // string and the given buffer factor, and returns the envelope bytes; repeated calls in one
    // test reuse the same two paths.
    std::vector<unsigned char> Seal(const std::string& plain, int factor = 1, const std::string& key = "pub.pem")
    {
        const std::string in = work + "/plain.xml", out = work + "/out.bin";
        WriteFile(in, plain);
        // Result 0 means success; the failure codes 1 to 6 are exercised in
        // FailuresKeepThePlainFileAndLeaveNoOutput.
        EXPECT_EQ(EncryptXmlEnvelope(in.c_str(), out.c_str(), (s_dir + "/" + key).c_str(), "39796011", factor), 0);
        EXPECT_FALSE(Exists(in)) << "the plain request goes once the envelope is complete";
        return rstsupport::ReadBytes(out);
    }

    static std::string s_dir;
    std::string work;
};
std::string EnvelopeTest::s_dir;

TEST_F(EnvelopeTest, OpensWithThePrivateKeyToThePlainBytes)
{
    const std::string plain = "<rstinfo>Zeta test request \xC3\xA4</rstinfo>\n";
    std::vector<unsigned char> env = Seal(plain);
    const unsigned char header[16] = {'X', 'M', 'L', 'P', 'R', 'S', 'T', 1, 3, 9, 7, 9, 6, 0, 1, 1};
    // 276 is the fixed part: 16 header bytes, 256 bytes (one block of a 2048-bit RSA key) and a
    // 4-byte length.
    ASSERT_GE(env.size(), 276u);
    EXPECT_EQ(std::vector<unsigned char>(env.begin(), env.begin() + 16), std::vector<unsigned char>(header, header + 16));
    std::vector<unsigned char> back;
    std::string why;
    // why receives the reason OpenEnvelope gives on failure and is printed with the assertion.
    ASSERT_TRUE(rstsupport::OpenEnvelope(s_dir + "/priv.pem", env, back, &why)) << why;
    EXPECT_EQ(back, Bytes(plain));
}

TEST_F(EnvelopeTest, CiphertextLengthIsThePaddedPlainLength)
{
    struct Case {
        size_t plain, n;
    } cases[] = {{1, 16}, {15, 16}, {16, 32}, {32, 48}, {33, 48}, {1599, 1600}};
    for (const Case& c : cases) {
        std::vector<unsigned char> env = Seal(std::string(c.plain, 'q'));
        ASSERT_GE(env.size(), 276u) << c.plain;
        // Bytes 272 to 275 hold the ciphertext length big-endian; a 16-byte plain gives 32 because
        // a whole padding block is added, 15 gives 16 and 1599 gives 1600, so in every case n is
        // the next multiple of 16 strictly above the plain length.
        const size_t n = (size_t(env[272]) << 24) | (size_t(env[273]) << 16) | (size_t(env[274]) << 8) | env[275];
        EXPECT_EQ(n, c.n) << "plain length " << c.plain;
        EXPECT_EQ(env.size(), 276 + c.n) << c.plain;
        // The last block's padding is p bytes of value p.
        std::vector<unsigned char> back;
        ASSERT_TRUE(rstsupport::OpenEnvelope(s_dir + "/priv.pem", env, back)) << c.plain;
        // The opened length matches the plain length only if OpenEnvelope strips exactly as many
        // bytes as the last byte's value says.
        EXPECT_EQ(back.size(), c.plain);
    }
}

TEST_F(EnvelopeTest, EveryEnvelopeHasItsOwnKey)
{
    std::vector<unsigned char> a = Seal("same request"), b = Seal("same request");
    ASSERT_EQ(a.size(), b.size());
    // The header is identical for both, while the 256-byte key block and the ciphertext must
    // differ even though the plain text and its length are equal.
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 16, b.begin()));
    EXPECT_FALSE(std::equal(a.begin() + 16, a.begin() + 272, b.begin() + 16));
    EXPECT_FALSE(std::equal(a.begin() + 276, a.end(), b.begin() + 276));
}

TEST_F(EnvelopeTest, BothPemFormsOfThePublicKeyAreTaken)
{
    // Factor 1 is passed only to reach the key argument; pub_pkcs1.pem holds the "RSA PUBLIC KEY"
    // form written in MakeKeys.
    std::vector<unsigned char> env = Seal("pkcs1 form", 1, "pub_pkcs1.pem");
    std::vector<unsigned char> back;
    ASSERT_TRUE(rstsupport::OpenEnvelope(s_dir + "/priv.pem", env, back));
    EXPECT_EQ(back, Bytes("pkcs1 form"));
}

TEST_F(EnvelopeTest, ReplacesThePlainFileWhenBothPathsAreOne)
{
    const std::string path = work + "/ExportFile.xml";
    WriteFile(path, "<rstinfo/>");
    ASSERT_EQ(EncryptXmlEnvelope(path.c_str(), path.c_str(), (s_dir + "/pub.pem").c_str(), "39796011", 1), 0);
    std::vector<unsigned char> back;
    ASSERT_TRUE(rstsupport::OpenEnvelope(s_dir + "/priv.pem", rstsupport::ReadBytes(path), back));
    EXPECT_EQ(back, Bytes("<rstinfo/>"));
    // Only the final name remains, so any intermediate file used for the in-place replacement has
    // been renamed over the target or removed.
    EXPECT_EQ(Listing(work), std::set<std::string>{"ExportFile.xml"}) << "no temporary file is left";
}

// The envelope replaces the request the way the program replaces every file: a link to it
// stays a link and the file keeps its mode; a new envelope gets the mode the umask gives.
TEST_F(EnvelopeTest, TheEnvelopeKeepsTheRequestsLinkAndMode)
{
    ASSERT_EQ(::mkdir((work + "/real").c_str(), 0700), 0);
    const std::string real = work + "/real/ExportFile.xml", link = work + "/ExportFile.xml";
    WriteFile(real, "<rstinfo/>");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    // The relative target resolves against the link's own folder, work, so the link points at
    // real/ExportFile.xml.
    ASSERT_EQ(::symlink("real/ExportFile.xml", link.c_str()), 0);
    ASSERT_EQ(EncryptXmlEnvelope(link.c_str(), link.c_str(), (s_dir + "/pub.pem").c_str(), "39796011", 1), 0);
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // 07777 masks off the file type bits, leaving permission, setuid, setgid and sticky bits; the
    // real file must keep 0640 after its contents were replaced through the link.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::vector<unsigned char> back;
    ASSERT_TRUE(rstsupport::OpenEnvelope(s_dir + "/priv.pem", rstsupport::ReadBytes(real), back));
    EXPECT_EQ(back, Bytes("<rstinfo/>"));

    const std::string in = work + "/plain.xml", out = work + "/new.bin";
    WriteFile(in, "<rstinfo/>");
    // umask returns the previous mask, restored right after the call so the rest of the process is
    // unaffected; the expected 0644 equals 0666 with the 022 bits cleared.
    const mode_t mask = ::umask(022);
    EXPECT_EQ(EncryptXmlEnvelope(in.c_str(), out.c_str(), (s_dir + "/pub.pem").c_str(), "39796011", 1), 0);
    ::umask(mask);
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(EnvelopeTest, ReadBufferIsSixteenHundredBytesPerDevice)
{
    struct Case {
        int factor;
        size_t plain;
        int result;
    } cases[] = {{0, 1599, 0}, {0, 1600, 3}, {1, 1600, 3}, {2, 3199, 0}, {2, 3200, 3}, {-4, 1599, 0}};
    for (const Case& c : cases) {
        const std::string in = work + "/p.xml", out = work + "/o.bin";
        // Removes the envelope of the previous case, so Exists below reflects only this case.
        std::remove(out.c_str());
        WriteFile(in, std::string(c.plain, 'x'));
        // The plain must stay below 1600 bytes times the factor: factor 2 takes 3199 and refuses
        // 3200 with result 3, while factors 0 and -4 accept 1599 like factor 1, and factor 0 also
        // refuses 1600.
        EXPECT_EQ(EncryptXmlEnvelope(in.c_str(), out.c_str(), (s_dir + "/pub.pem").c_str(), "39796011", c.factor),
                  c.result)
            << "factor " << c.factor << " length " << c.plain;
        // An output file exists exactly when sealing succeeded, so a refused plain leaves no
        // partial envelope behind.
        EXPECT_EQ(Exists(out), c.result == 0);
    }
}

TEST_F(EnvelopeTest, FailuresKeepThePlainFileAndLeaveNoOutput)
{
    const std::string junkKey = s_dir + "/junk.pem";
    // The PEM markers are well formed but the body is not a key, so loading fails after the file
    // has been found and read.
    WriteFile(junkKey, "-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n");
    struct Case {
        const char* name;
        bool plainExists;
        std::string plain;
        std::string outDir;
        std::string key;
        const char* version;
        int result;
    } cases[] = {
        {"no plain file", false, "", "", "pub.pem", "39796011", 1},
        {"empty plain file", true, "", "", "pub.pem", "39796011", 2},
        {"plain reaches the buffer", true, std::string(1600, 'x'), "", "pub.pem", "39796011", 3},
        {"output folder missing", true, "<r/>", "/missing", "pub.pem", "39796011", 4},
        {"no key file", true, "<r/>", "", "none.pem", "39796011", 5},
        {"not a key", true, "<r/>", "", "junk.pem", "39796011", 5},
        {"1024-bit key", true, "<r/>", "", "pub1024.pem", "39796011", 5},
        {"seven digits", true, "<r/>", "", "pub.pem", "3979601", 6},
        {"a letter", true, "<r/>", "", "pub.pem", "3979601a", 6},
        {"nine digits", true, "<r/>", "", "pub.pem", "397960111", 6},
        {"no version", true, "<r/>", "", "pub.pem", nullptr, 6},
    };
    for (const Case& c : cases) {
        // Each case gets a subfolder named by its index in cases, so the listing and the leftover
        // files of one case cannot affect the next.
        const std::string dir = work + "/" + std::to_string(&c - cases);
        ::mkdir(dir.c_str(), 0700);
        // For "output folder missing" outDir adds a folder that is never made, so the output
        // cannot be created and the result is 4.
        const std::string in = dir + "/ExportFile.xml", out = dir + c.outDir + "/sealed.bin";
        if (c.plainExists)
            WriteFile(in, c.plain);
        const std::set<std::string> before = Listing(dir);
        // The version must be exactly eight decimal digits; seven, nine, one containing a letter
        // and a null pointer all give 6.
        EXPECT_EQ(EncryptXmlEnvelope(in.c_str(), out.c_str(), (s_dir + "/" + c.key).c_str(), c.version, 1), c.result)
            << c.name;
        EXPECT_EQ(Listing(dir), before) << c.name << ": no output, no temporary file";
        if (c.plainExists) {
            EXPECT_EQ(ReadText(in), c.plain) << c.name;
        }
        // One path for both: a failure leaves the plain request in place.
        if (c.plainExists && c.outDir.empty()) {
            // Sealing in place with the same bad input must give the same code and leave the
            // request as it was; cases with an outDir are skipped, since for them the input and
            // output paths would differ.
            EXPECT_EQ(EncryptXmlEnvelope(in.c_str(), in.c_str(), (s_dir + "/" + c.key).c_str(), c.version, 1),
                      c.result)
                << c.name;
            EXPECT_EQ(ReadText(in), c.plain) << c.name;
        }
    }
}

TEST_F(EnvelopeTest, KeyLoaderErrors)
{
    WriteFile(work + "/empty.pem", "");
    // A key that starts beyond the first 4097 characters is not seen.
    WriteFile(work + "/late.pem", std::string(4000, '#') + "\n" + ReadText(s_dir + "/pub.pem"));
    WriteFile(work + "/early.pem", std::string(100, '#') + "\n" + ReadText(s_dir + "/pub.pem"));
    // A private key file is not a public key.
    struct Case {
        std::string path;
        int error;
        bool loaded;
    } cases[] = {
        {s_dir + "/pub.pem", 0, true},       {s_dir + "/pub_pkcs1.pem", 0, true}, {work + "/early.pem", 0, true},
        {work + "/none.pem", 1, false},      {work + "/empty.pem", 2, false},     {work + "/late.pem", 6, false},
        {s_dir + "/priv.pem", 6, false},
    };
    for (const Case& c : cases) {
        // -7 is a value no case expects, so each check proves that the loader wrote the error code
        // itself.
        int error = -7;
        // Error 0 comes with a key; otherwise 1 means a missing file, 2 an empty one and 6 no
        // public key found in the text, which covers both a key starting too late and a private
        // key file.
        EVP_PKEY* key = LoadRsaKeyFromPem(c.path.c_str(), 1, &error);
        EXPECT_EQ(key != nullptr, c.loaded) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        EVP_PKEY_free(key);
        unsigned char out[512];
        // Only the first byte is 1 and the rest are zero; 48 bytes is far below the 256-byte
        // block.
        const unsigned char data[48] = {1};
        // On success the call returns the ciphertext length, 256 for a 2048-bit key; on a load
        // failure it returns the same code the loader reported.
        EXPECT_EQ(RsaEncryptWithPemKey(data, 48, c.path.c_str(), out, sizeof out), c.loaded ? 256 : c.error) << c.path;
    }
    unsigned char small[100];
    const unsigned char data[48] = {1};
    // sizeof small is 100, below the 256 bytes one 2048-bit block needs, so the call must return
    // -1.
    EXPECT_EQ(RsaEncryptWithPemKey(data, 48, (s_dir + "/pub.pem").c_str(), small, sizeof small), -1)
        << "an output buffer smaller than the key is refused";
}

// ---- request and result XML ---------------------------------------------------------------

class RstXmlTest : public EnvelopeTest {};

TEST_F(RstXmlTest, RequestMatchesTheGoldenFile)
{
    // Two device texts are set to match deviceCount; the '<' in the first goes through the writer
    // and is compared against the golden file.
    RSTINFO_REQUEST r;
    r.IP = "192.0.2.10";
    r.MAC = "0a:1b:2c:3d:4e:5f";
    r.deviceCount = 2;
    r.deviceTexts[0] = "sn=ZXQ0000001&nonce=a<b";
    r.deviceTexts[1] = "sn=ZXQ0000002";
    // An empty path is enough because WriteRequest is given its output path directly.
    CRstInfoXml xml("");
    const std::string path = work + "/req.xml";
    ASSERT_EQ(xml.WriteRequest(r, path), 0);
    std::string text = ReadText(path);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("<create>(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)</create>")));
    // The creation time differs on every run, so the captured value is replaced with the
    // placeholder the golden file holds; any other difference fails the comparison.
    text.replace(size_t(m.position(1)), size_t(m.length(1)), "@CREATE@");
    EXPECT_EQ(text, ReadText(FIXTURE_DIR "/request_golden.xml"));
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(RstXmlTest, RequestWithoutDevicesHasAnEmptyList)
{
    RSTINFO_REQUEST r;
    CRstInfoXml xml("");
    ASSERT_EQ(xml.WriteRequest(r, work + "/zero.xml"), 0);
    const std::string text = ReadText(work + "/zero.xml");
    // An empty list is written as a self-closing element with four spaces of indent directly
    // before the closing root tag, and ParseRequest must still accept the file.
    EXPECT_NE(text.find("    <devicelist/>\n</rstinfo>"), std::string::npos) << text;
    rstsupport::Request parsed;
    ASSERT_TRUE(rstsupport::ParseRequest(Bytes(text), parsed));
    EXPECT_TRUE(parsed.devices.empty());
}

TEST_F(RstXmlTest, RequestRefusesCountsOutsideTheRecordAndUnwritablePaths)
{
    // -1 and one above kMaxDevices are the counts just outside what the request record holds; both
    // must fail without creating a file.
    for (int count : {-1, RSTINFO_REQUEST::kMaxDevices + 1}) {
        RSTINFO_REQUEST r;
        r.deviceCount = count;
        CRstInfoXml xml("");
        EXPECT_EQ(xml.WriteRequest(r, work + "/bad.xml"), -1) << count;
        EXPECT_FALSE(Exists(work + "/bad.xml")) << count;
    }
    RSTINFO_REQUEST r;
    CRstInfoXml xml("");
    // The missing subfolder does not exist, so the file cannot be opened and the writer reports
    // -1.
    EXPECT_EQ(xml.WriteRequest(r, work + "/missing/req.xml"), -1);
}

TEST_F(RstXmlTest, ResultFiles)
{
    using Codes = std::map<std::string, std::vector<std::string>>;
    struct Case {
        const char* name;
        std::string xml;
        int format;
        int read;
        Codes codes;
        std::string create;
    } cases[] = {
        {"plain result",
         "<rstinfo><version>2</version><create>2026-12-01T08:00:00</create><devicelist>"
         "<device SN=\"ZXQ2\"><code>11112222</code><code>33334444</code></device>"
         "<device SN=\"ZXQ1\"><code>55556666</code></device></devicelist></rstinfo>",
         1, 1, Codes{{"ZXQ1", {"55556666"}}, {"ZXQ2", {"11112222", "33334444"}}}, "2026-12-01T08:00:00"},
        {"version missing",
         "<rstinfo><create>2026-12-01T08:00:00</create><devicelist>"
         "<device SN=\"ZXQ1\"><code>1</code></device></devicelist></rstinfo>",
         1, 0, Codes{}, ""},
        {"first serial wins",
         "<rstinfo><version/><create>c</create><devicelist>"
         "<device SN=\"ZXQ1\"><code>first</code></device>"
         "<device SN=\"ZXQ1\"><code>second</code></device></devicelist></rstinfo>",
         1, 1, Codes{{"ZXQ1", {"first"}}}, "c"},
        {"first element without SN",
         "<rstinfo><version/><create>c</create><devicelist>"
         "<device><code>lost</code></device>"
         "<device SN=\"ZXQ1\"><code>kept</code></device>"
         "<device><code>lost too</code></device></devicelist></rstinfo>",
         1, 1, Codes{{"", {}}, {"ZXQ1", {"kept"}}}, "c"},
        {"empty code and create",
         "<rstinfo><version/><create/><devicelist>"
         "<device SN=\"ZXQ1\"><code/><code>2</code></device><device SN=\"ZXQ3\"/></devicelist></rstinfo>",
         1, 1, Codes{{"ZXQ1", {"", "2"}}, {"ZXQ3", {}}}, ""},
        {"byte-order mark",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rstinfo><version>2</version>"
         "<create>t</create><devicelist><device SN=\"\xC3\x96Q1\"><code>9</code></device></devicelist></rstinfo>",
         1, 1, Codes{{"\xC3\x96Q1", {"9"}}}, "t"},
        {"no code element", "<rstinfo><version/><create/><devicelist><device SN=\"A\"/></devicelist></rstinfo>", 0,
         1, Codes{{"A", {}}}, ""},
        {"no create", "<rstinfo><version/><devicelist><device SN=\"A\"><code/></device></devicelist></rstinfo>", 0,
         0, Codes{}, ""},
        {"not XML", "<rstinfo><version>", 0, 0, Codes{}, ""},
        {"other root", "<result><version/><create/><devicelist/></result>", 0, 0, Codes{}, ""},
    };
    // CheckFormat and ReadResult judge differently: a file without version passes CheckFormat but
    // fails to read, while a device without any code element fails CheckFormat yet reads; a failed
    // read leaves codes and create empty.
    for (const Case& c : cases) {
        const std::string path = work + "/result.xml";
        WriteFile(path, c.xml);
        CRstInfoXml xml(path);
        EXPECT_EQ(xml.CheckFormat(), c.format) << c.name;
        Codes codes;
        std::string create;
        EXPECT_EQ(xml.ReadResult(codes, create), c.read) << c.name;
        // Serials become map keys: a repeated serial keeps its first codes, devices without SN
        // share the key "" and their codes are dropped, and a leading byte-order mark and XML
        // declaration are accepted with a non-ASCII serial kept as its UTF-8 bytes.
        EXPECT_EQ(codes, c.codes) << c.name;
        EXPECT_EQ(create, c.create) << c.name;
    }
    // After CheckFormat on a file that does not exist, GetPath returns an empty path.
    CRstInfoXml missing(work + "/none.xml");
    EXPECT_EQ(missing.CheckFormat(), 0);
    EXPECT_TRUE(missing.GetPath().empty());
}

// A result file is bounded in bytes, in entries and in codes; within the bounds it reads
// whole, beyond them it fails before a single entry is added.
TEST_F(RstXmlTest, ResultFileBounds)
{
    // Builds a result with the given number of devices, serials ZXQ0, ZXQ1 and on, each with
    // codesEach codes, then pads with spaces to exactly padding bytes; a padding of 0, or below
    // the XML's own size, adds nothing.
    auto file = [](size_t devices, size_t codesEach, size_t padding) {
        std::string x = "<rstinfo><version>2</version><create>c</create><devicelist>";
        for (size_t i = 0; i < devices; ++i) {
            x += "<device SN=\"ZXQ" + std::to_string(i) + "\">";
            for (size_t k = 0; k < codesEach; ++k)
                x += "<code>1</code>";
            x += "</device>";
        }
        x += "</devicelist></rstinfo>";
        if (padding > x.size())
            x.append(padding - x.size(), ' ');
        return x;
    };
    const size_t kDevices = CRstInfoXml::kMaxResultDevices;
    const size_t kBytes = CRstInfoXml::kMaxResultFileBytes;
    const struct {
        const char* name;
        std::string xml;
        int format;
        int read;
        size_t entries;
    } cases[] = {
        {"most devices", file(kDevices, 3, 0), 1, 1, kDevices},
        {"one device too many", file(kDevices + 1, 1, 0), 1, 0, 0},
        {"most codes", file(kDevices, 4, 0), 1, 1, kDevices},
        {"too many codes", file(2, CRstInfoXml::kMaxResultCodes, 0), 1, 0, 0},
        {"largest file", file(1, 1, kBytes), 1, 1, 1},
        {"one byte too large", file(1, 1, kBytes + 1), 0, 0, 0},
    };
    // kDevices devices with 4 codes each still read, two devices with kMaxResultCodes codes each
    // do not, and a file of exactly kBytes bytes reads while kBytes + 1 fails even CheckFormat.
    for (const auto& c : cases) {
        const std::string path = work + "/bounds.xml";
        WriteFile(path, c.xml);
        CRstInfoXml xml(path);
        EXPECT_EQ(xml.CheckFormat(), c.format) << c.name;
        std::map<std::string, std::vector<std::string>> codes;
        std::string create;
        EXPECT_EQ(xml.ReadResult(codes, create), c.read) << c.name;
        // entries counts map keys, and its value of 0 in every failing case shows that no partial
        // table is left in codes.
        EXPECT_EQ(codes.size(), c.entries) << c.name;
    }
}

} // namespace
