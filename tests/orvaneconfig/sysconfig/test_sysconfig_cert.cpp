// The job's certificate requests and imports against the emulator: request files by
// device ID, network and language, the import kinds and their error codes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../common/RunTestAlone.h"
#include "ConfigLogic.h"
#include "ConfigUILogic.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "emu_fixture.h"
#include "qxnetsdk.h"
#include "sysconfig_jobs.h"

using sysconfigtest::Item;

namespace {

std::string Pem(int (*write)(BIO*, void*), void* object)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> b(BIO_new(BIO_s_mem()), BIO_free);
    write(b.get(), object);
    char* data = nullptr;
    long n = BIO_get_mem_data(b.get(), &data);
    return std::string(data, size_t(n));
}

// A self-signed certificate named cn, with its key (for a revocation list of the issuer).
struct TestCert {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_EC_gen("P-256"), EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert{X509_new(), X509_free};
    explicit TestCert(const std::string& cn)
    {
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
        X509_NAME* n = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                                   0);
        X509_set_issuer_name(cert.get(), n);
        X509_set_pubkey(cert.get(), key.get());
        X509_sign(cert.get(), key.get(), EVP_sha256());
    }
    std::string CertPem()
    {
        return Pem([](BIO* b, void* c) { return PEM_write_bio_X509(b, static_cast<X509*>(c)); }, cert.get());
    }
    std::string CrlPem()
    {
        std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl(X509_CRL_new(), X509_CRL_free);
        X509_CRL_set_version(crl.get(), 1);
        X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(cert.get()));
        std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> now(ASN1_TIME_adj(nullptr, time(nullptr), 0, 0),
                                                                  ASN1_TIME_free);
        X509_CRL_set1_lastUpdate(crl.get(), now.get());
        X509_CRL_sign(crl.get(), key.get(), EVP_sha256());
        return Pem([](BIO* b, void* c) { return PEM_write_bio_X509_CRL(b, static_cast<X509_CRL*>(c)); }, crl.get());
    }
};

std::string WriteFile(const QTemporaryDir& dir, const std::string& name, const std::string& bytes)
{
    const std::string path = dir.path().toStdString() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::wstring Wide(const std::string& path)
{
    return QString::fromStdString(path).toStdWString();
}

// One request case: the device ID, the network type and the file name it gives.
struct RequestCase {
    const char* id;
    int network;
    const char* file;
};

class CertJobTest : public sysconfigtest::JobTest<QApplication> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(JobTest::SetUp());
        CConfigLogic::JobWaits().certStateMs = 2000;
        ASSERT_TRUE(dir.isValid());
    }
    // One batch of type over the first count devices; their results in device order.
    std::vector<int> Run(emutest::Fleet& fleet, int type, int count = 1)
    {
        logic->ResetJobs();
        for (int i = 0; i < count; ++i)
            logic->AddJob(37777, fleet.Ip(i).c_str(), "admin", "admin123", fleet.Mac(i).c_str(), 0, "IPC", Item(i), "",
                          "");
        EXPECT_TRUE(RunBatch(type));
        return Results();
    }
    void CheckRequests(int lang, const std::vector<RequestCase>& cases);
    static void SetGbId(emutest::Fleet& fleet, int i, const std::string& id)
    {
        Json::Value s;
        s["gbId"] = id;
        ASSERT_TRUE(fleet.emu.Set(i, s));
    }

    QTemporaryDir dir;
};

TEST(CertCodes, DeviceErrorsReplaceTheDefaultOthersKeepIt)
{
    struct Case {
        unsigned long sdk;
        int code;
    } cases[] = {
        {0x8000040D, 32},
        {0x8000040E, 33},
        {0x8000040F, 34},
        {0x80000410, 35},
        {0x80000411, 36},
        {0x80000412, 37},
        {0x80000413, 38},
        {0x80000414, 39},
        {0x80000415, 40},
        {0x80000416, 41},
        {0x80000417, 42},
        {0x80000015, 43},
        {0x8000004F, 44},
        // Not a certificate error: the operation's own code stays.
        {0, -1},
        {0x80000002, -1},
        {0x80000418, -1},
        {0x8000040C, -1},
    };
    for (int def : {25, 26, 27, 28, 30})
        for (const Case& c : cases)
            EXPECT_EQ(CConfigLogic::MapCertError(c.sdk, def), c.code < 0 ? def : c.code) << std::hex << c.sdk;
}

// The request lands in the folder under the device ID and the network's and language's
// texts, as a request the device's key signed for that ID. The language table loads at
// the first lookup, so each language runs in a test of its own (ctest runs each alone).
void CertJobTest::CheckRequests(int lang, const std::vector<RequestCase>& cases)
{
    g_nLangIndex = lang;
    // The table of another language is already loaded in this process: run alone.
    if (QString::fromStdWString(GetLangText(L"Public")) != (lang == 0 ? "Public" : "Öffentlich")) {
        ASSERT_FALSE(RunningAlone("CERT_TEST_ALONE")) << "the language file was not read";
        RunCurrentTestAlone("CERT_TEST_ALONE");
        return;
    }
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    for (const RequestCase& c : cases) {
        SetGbId(fleet, 0, c.id);
        logic->SetCertRequestParam(0, c.network, dir.path().toStdString());
        ASSERT_EQ(Run(fleet, SYSCONFIG_CERTREQUEST), std::vector<int>{1}) << c.id;
        const std::string path = dir.path().toStdString() + "/" + c.file;
        std::unique_ptr<FILE, int (*)(FILE*)> f(fopen(path.c_str(), "rb"), fclose);
        ASSERT_TRUE(f) << path << " in " << QDir(dir.path()).entryList(QDir::Files).join(",").toStdString();
        std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> req(PEM_read_X509_REQ(f.get(), nullptr, nullptr, nullptr),
                                                                X509_REQ_free);
        ASSERT_TRUE(req) << path;
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(X509_REQ_get_pubkey(req.get()), EVP_PKEY_free);
        EXPECT_EQ(X509_REQ_verify(req.get(), key.get()), 1);
        char cn[64] = {};
        X509_NAME_get_text_by_NID(X509_REQ_get_subject_name(req.get()), NID_commonName, cn, sizeof cn);
        EXPECT_STREQ(cn, c.id);
        // The record carried the ID's first six characters in pieces of two (empty past its end).
        Json::Value call = fleet.emu.Calls("exportCertRequest", 0).back();
        EXPECT_EQ(call["args"]["idPrefix"].asString(), std::string(c.id).substr(0, 6)) << call;
        EXPECT_EQ(call["args"]["netType"].asInt(), c.network);
    }
    // A second request overwrites the file of the same name.
    EXPECT_EQ(Run(fleet, SYSCONFIG_CERTREQUEST), std::vector<int>{1});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), int(cases.size()));
}

TEST_F(CertJobTest, RequestFilesInEnglish)
{
    CheckRequests(0,
                  {{"99000000001320000017", 0, "99000000001320000017_Public_Encryption.csr"},
                   {"99000000001320000017", 1, "99000000001320000017_Private_Encryption.csr"},
                   {"A1-b2", 0, "A1-b2_Public_Encryption.csr"},
                   {"9_", 1, "9__Private_Encryption.csr"}});
}

TEST_F(CertJobTest, RequestFilesInGerman)
{
    CheckRequests(1,
                  {{"99000000001320000017", 0, "99000000001320000017_Öffentlich_Verschlüsselung.csr"},
                   {"A1-b2", 1, "A1-b2_Privat_Verschlüsselung.csr"},
                   {"9_", 0, "9__Öffentlich_Verschlüsselung.csr"}});
}

TEST_F(CertJobTest, RequestForAnIdUnfitForAFileNameWritesNothing)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    logic->SetCertRequestParam(0, 0, dir.path().toStdString());
    for (const char* id : {"../../x", "a/b", "id with space", ""}) {
        SetGbId(fleet, 0, id);
        EXPECT_EQ(Run(fleet, SYSCONFIG_CERTREQUEST), std::vector<int>{25}) << id;
    }
    EXPECT_TRUE(fleet.emu.Calls("exportCertRequest", 0).empty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // The device's refusal and an unwritable folder fail with their codes.
    SetGbId(fleet, 0, "99000000001320000017");
    ASSERT_TRUE(fleet.emu.InjectFault(0, "exportCertRequest", "error", 0x8000040E));
    EXPECT_EQ(Run(fleet, SYSCONFIG_CERTREQUEST), std::vector<int>{33});
    logic->SetCertRequestParam(0, 0, dir.path().toStdString() + "/missing");
    EXPECT_EQ(Run(fleet, SYSCONFIG_CERTREQUEST), std::vector<int>{25});
}

TEST_F(CertJobTest, CaCrlAndUserCertificatesReachTheDevice)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    TestCert ca("Demo Root CA"), user("demo-user");
    logic->SetCACertPath(WriteFile(dir, "ca.pem", ca.CertPem()));
    logic->SetCRLPath(WriteFile(dir, "ca.crl", ca.CrlPem()));
    logic->SetUserCertPath(WriteFile(dir, "user.pem", user.CertPem()));
    EXPECT_EQ(Run(fleet, SYSCONFIG_CACERT), std::vector<int>{1});
    EXPECT_EQ(Run(fleet, SYSCONFIG_CRLCERT), std::vector<int>{1});
    EXPECT_EQ(Run(fleet, SYSCONFIG_USERCERT), std::vector<int>{1});
    Json::Value certs = fleet.emu.Device(0)["certs"];
    ASSERT_EQ(certs["certificates"].size(), 2u) << certs;
    EXPECT_EQ(certs["certificates"][0]["kind"].asInt(), 1);
    EXPECT_NE(certs["certificates"][0]["subject"].asString().find("Demo Root CA"), std::string::npos);
    EXPECT_EQ(certs["certificates"][1]["kind"].asInt(), 2);
    EXPECT_EQ(certs["certificates"][1]["user"].asString(), "admin");
    ASSERT_EQ(certs["crls"].size(), 1u);
    EXPECT_NE(certs["crls"][0].asString().find("Demo Root CA"), std::string::npos);

    // Device errors map to their codes.
    ASSERT_TRUE(fleet.emu.InjectFault(0, "importCertificate", "error", 0x80000412));
    EXPECT_EQ(Run(fleet, SYSCONFIG_CACERT), std::vector<int>{37});
    logic->SetCRLPath(WriteFile(dir, "bad.crl", "not a list"));
    EXPECT_EQ(Run(fleet, SYSCONFIG_CRLCERT), std::vector<int>{34});
    // A device without the certificate capability refuses.
    Json::Value s;
    s["certState"] = "";
    ASSERT_TRUE(fleet.emu.Set(0, s));
    EXPECT_EQ(Run(fleet, SYSCONFIG_USERCERT), std::vector<int>{44});
}

// The device holds sixteen certificates; the next is refused as over its limit and not kept.
TEST_F(CertJobTest, AFullStoreRefusesTheNextCertificate)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    TestCert ca("Demo Root CA");
    logic->SetCACertPath(WriteFile(dir, "ca.pem", ca.CertPem()));
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(Run(fleet, SYSCONFIG_CACERT), std::vector<int>{1}) << i;
    EXPECT_EQ(Run(fleet, SYSCONFIG_CACERT), std::vector<int>{41});
    EXPECT_EQ(fleet.emu.Device(0)["certs"]["certificates"].size(), 16u);
}

// Files that cannot be sent whole fail at home with the operation's code.
TEST_F(CertJobTest, UnreadableOrOversizedFilesNeverReachTheDevice)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    const std::string big = WriteFile(dir, "big.pem", std::string(2 << 20, 'A'));
    const std::string missing = dir.path().toStdString() + "/none.pem";
    const std::string empty = WriteFile(dir, "empty.pem", "");
    for (const std::string& path : {big, missing, empty}) {
        logic->SetCACertPath(path);
        logic->SetCRLPath(path);
        logic->SetUserCertPath(path);
        EXPECT_EQ(Run(fleet, SYSCONFIG_CACERT), std::vector<int>{26}) << path;
        EXPECT_EQ(Run(fleet, SYSCONFIG_CRLCERT), std::vector<int>{27}) << path;
        EXPECT_EQ(Run(fleet, SYSCONFIG_USERCERT), std::vector<int>{28}) << path;
    }
    EXPECT_TRUE(fleet.emu.Calls("importCertificate", 0).empty());
    EXPECT_TRUE(fleet.emu.Calls("importCRL", 0).empty());
}

TEST_F(CertJobTest, RemoteListSendsEveryFileAndNamesTheLastFailure)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    TestCert a("remote-a"), c("remote-c");
    // The second is no certificate: the device refuses it; the third still goes.
    logic->SetRemoteCertFiles({Wide(WriteFile(dir, "a.pem", a.CertPem())), Wide(WriteFile(dir, "b.pem", "garbage")),
                               Wide(WriteFile(dir, "c.pem", c.CertPem()))},
                              21);
    EXPECT_EQ(Run(fleet, SYSCONFIG_REMOTEENCRYPTCERT), std::vector<int>{34});
    std::vector<Json::Value> sent = fleet.emu.Calls("importCertificate", 0);
    ASSERT_EQ(sent.size(), 3u);
    // The log keeps the length of what was sent, not the bytes ("garbage" as base64: 12).
    EXPECT_EQ(sent[1]["args"]["data"].asUInt(), 12u) << sent[1];
    Json::Value held = fleet.emu.Device(0)["certs"]["certificates"];
    ASSERT_EQ(held.size(), 2u);
    EXPECT_NE(held[1]["subject"].asString().find("remote-c"), std::string::npos);
    EXPECT_EQ(held[1]["kind"].asInt(), 6);

    logic->SetRemoteCertFiles({}, 21);
    EXPECT_EQ(Run(fleet, SYSCONFIG_REMOTEENCRYPTCERT), std::vector<int>{1});
    EXPECT_EQ(fleet.emu.Calls("importCertificate", 0).size(), 3u);
}

// Two of three devices have a certificate in the folder; the third is marked and never called.
TEST_F(CertJobTest, EncryptionCertificatesByDeviceId)
{
    emutest::Fleet fleet(3, {"IPC", "NVR", "SD"});
    ASSERT_TRUE(fleet.started);
    std::map<std::string, std::wstring> files;
    for (int i = 0; i < 2; ++i) {
        const std::string id = fleet.emu.Device(i)["gbId"].asString();
        TestCert cert(id);
        files[id] = Wide(WriteFile(dir, "enc" + std::to_string(i) + ".pem", cert.CertPem()));
    }
    logic->SetCertFileMap(19, files);
    EXPECT_EQ(Run(fleet, SYSCONFIG_ENCRYPTCERT, 3), (std::vector<int>{1, 1, 31}));
    EXPECT_TRUE(fleet.emu.Calls("importCertificate", 2).empty());
    for (int i = 0; i < 2; ++i) {
        Json::Value held = fleet.emu.Device(i)["certs"]["certificates"];
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0]["kind"].asInt(), 4);
    }
    // A certificate whose name is not the device's is refused by the device.
    TestCert other("12345678901234567890");
    files[fleet.emu.Device(0)["gbId"].asString()] = Wide(WriteFile(dir, "other.pem", other.CertPem()));
    logic->SetCertFileMap(19, files);
    EXPECT_EQ(Run(fleet, SYSCONFIG_ENCRYPTCERT, 1), std::vector<int>{36});
}

// The certificate level picks how the device ID is read: level 3 or more by type 9001, else
// "VSP_GAYS" by name; a failed read fails the request without a request call.
TEST_F(CertJobTest, DeviceIdFormFollowsTheCertificateLevel)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    logic->SetCertRequestParam(0, 0, dir.path().toStdString());
    struct Case {
        const char* level;
        const char* readOp;
        const char* otherOp;
    } cases[] = {{"V3", "getConfigByType", "getConfig"},
                 {"V4", "getConfigByType", "getConfig"},
                 {"V2", "getConfig", "getConfigByType"},
                 {"", "getConfig", "getConfigByType"}};
    for (const Case& c : cases) {
        Json::Value s;
        s["certState"] = c.level;
        s["gbId"] = "99000000001320000099";
        ASSERT_TRUE(fleet.emu.Set(0, s));
        fleet.emu.ClearLog();
        // The failed read comes first: no request goes out.
        ASSERT_TRUE(fleet.emu.InjectFault(0, c.readOp, "error", 0x80000002));
        EXPECT_EQ(Run(fleet, SYSCONFIG_CERTREQUEST), std::vector<int>{25}) << c.level;
        EXPECT_TRUE(fleet.emu.Calls("exportCertRequest", 0).empty()) << c.level;
        std::vector<Json::Value> reads = fleet.emu.Calls(c.readOp, 0);
        ASSERT_EQ(reads.size(), 1u) << c.level;
        if (std::string(c.readOp) == "getConfigByType")
            EXPECT_EQ(reads[0]["args"]["type"].asInt(), 9001);
        else
            EXPECT_EQ(reads[0]["args"]["name"].asString(), "VSP_GAYS");
        EXPECT_TRUE(fleet.emu.Calls(c.otherOp, 0).empty()) << c.level;
        // Without the fault the same form gives the ID.
        if (*c.level) {
            EXPECT_EQ(Run(fleet, SYSCONFIG_CERTREQUEST), std::vector<int>{1}) << c.level;
            EXPECT_EQ(fleet.emu.Calls(c.readOp, 0).size(), 2u);
        }
    }
}

// The type 9001 record by field name: both servers' IDs, the arrays cleared, bad arrays refused.
TEST_F(CertJobTest, GbRecordOfBothServersFillsItsFields)
{
    emutest::Fleet fleet(1, {"NVR"});
    ASSERT_TRUE(fleet.started);
    LONG h = sysconfigtest::Login(fleet.Ip(0));
    ASSERT_GT(h, 0);
    auto record = std::make_unique<QXNET_GB28181_EX>();
    std::vector<QXNET_GB28181_CHANNEL> channels(3), alarms(4);
    std::vector<QXNET_GB28181_AUDIO_OUT> audio(2);
    memset(channels.data(), 0x55, channels.size() * sizeof channels[0]);
    memset(audio.data(), 0x55, audio.size() * sizeof audio[0]);
    record->dwSize = sizeof *record;
    record->nServers = 2;
    memset(record->stuServers[1].szDeviceId, 'x', sizeof record->stuServers[1].szDeviceId);
    for (QXNET_GB28181_SERVER_EX& e : record->stuServers) {
        e.pChannels = channels.data();
        e.nChannels = 3;
        e.pAlarms = alarms.data();
        e.nAlarms = 4;
        e.pAudioOuts = audio.data();
        e.nAudioOuts = 2;
    }
    ASSERT_TRUE(QXNet_GetConfigByType(h, QXNET_CFG_GB28181_EX, -1, record.get(), sizeof *record, 2000, nullptr));
    EXPECT_EQ(std::string(record->stuServers[0].szDeviceId), fleet.emu.Device(0)["gbId"].asString());
    EXPECT_EQ(record->stuServers[0].nAccessMode, QXNET_GB_ACCESS_GB28181);
    EXPECT_STREQ(record->stuServers[1].szDeviceId, "");
    EXPECT_EQ(channels[2].szId[0], 0);
    EXPECT_EQ(audio[1].reserved[983], 0);
    // An array count without its array is refused before any call.
    fleet.emu.ClearLog();
    record->stuServers[1].pAlarms = nullptr;
    EXPECT_FALSE(QXNet_GetConfigByType(h, QXNET_CFG_GB28181_EX, -1, record.get(), sizeof *record, 2000, nullptr));
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
    EXPECT_TRUE(fleet.emu.Calls("getConfigByType", 0).empty());
    QXNet_Logout(h);
}

} // namespace
