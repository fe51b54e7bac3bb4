// The encode merge (CTemplateXmlReader::EncodeToJson): a template's "Encode" values into a
// device's "Encode" answer. A table of cases over an answer of three main and three extra
// entries holding members no template sets, the guarded cases, and the emulator's real
// answers of a camera and a recorder merged, written back and read again.
#include <gtest/gtest.h>

#include <json/json.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../../devsdk/sdk_fixture.h"
#include "TemplateWriter.h"
#include "TemplateXmlReader.h"
#include "qxnetsdk.h"
#include "wire.h"

namespace {

// Size of the text buffer the merge reads and writes in place. Every buffer here is this size and
// holds at most kSize - 1 bytes of text, so the last byte always stays a terminator.
constexpr int kSize = CTemplateXmlReader::ENCODE_JSON_SIZE;

// A text that fails to parse is reported with the text itself. The test then goes on with whatever
// v holds.
Json::Value Parse(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(qxwire::FromText(text.data(), text.size(), v)) << text;
    return v;
}

// Empty indentation makes the writer emit the whole value on one line. The merge's output is
// compared against text built this way, and one case searches it for '\n'.
std::string Compact(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

// Builds one stream entry. "Pack" and "Mark" are members no template sets, so any diff on them
// would show the merge touching something it should not. "Mark" also tells the entries apart.
Json::Value Entry(const char* mark, const char* brc, bool audio)
{
    Json::Value e;
    Json::Value& v = e["Video"];
    v["Compression"] = "H.264", v["Profile"] = "Main", v["Width"] = 1280, v["Height"] = 720;
    v["FPS"] = 25, v["BitRate"] = 2048, v["BitRateControl"] = brc, v["Quality"] = 4, v["GOP"] = 50;
    v["Pack"] = "PS"; // no template sets it
    e["VideoEnable"] = true;
    e["AudioEnable"] = false;
    // With audio false the entry has no "Audio" key at all. This is the case where the merge has
    // to create the object.
    if (audio)
        e["Audio"]["Compression"] = "G.711A", e["Audio"]["Frequency"] = 8000;
    e["Mark"] = mark;
    return e;
}

// An answer of three main and three extra entries; MainFormat[1] has no "Audio" object.
Json::Value Answer()
{
    // The top-level "id", "result" and "session" and the table's "Snap" sit beside the stream
    // lists. Diff would report them if the merge dropped or altered them.
    Json::Value a;
    a["id"] = 41;
    a["result"] = true;
    a["session"] = 7;
    a["params"]["table"]["MainFormat"].append(Entry("m0", "VBR", true));
    a["params"]["table"]["MainFormat"].append(Entry("m1", "CBR", false));
    a["params"]["table"]["MainFormat"].append(Entry("m2", "CBR", true));
    a["params"]["table"]["ExtraFormat"].append(Entry("x0", "VBR", true));
    a["params"]["table"]["ExtraFormat"].append(Entry("x1", "VBR", true));
    a["params"]["table"]["ExtraFormat"].append(Entry("x2", "VBR", true));
    a["params"]["table"]["Snap"] = "untouched";
    return a;
}

// Leaf members that differ between two values, by path, with the value after ("<gone>" for
// a removed one).
void Diff(const Json::Value& a, const Json::Value& b, const std::string& path, std::map<std::string, std::string>& out)
{
    // Objects are walked from both sides. The first loop covers members of a: a member missing
    // from b reads as null and ends as "<gone>". The second loop covers members only b has.
    if (a.isObject() && b.isObject()) {
        for (const std::string& k : a.getMemberNames())
            Diff(a[k], b.get(k, Json::Value()), path + "." + k, out);
        for (const std::string& k : b.getMemberNames())
            if (!a.isMember(k))
                Diff(Json::Value(), b[k], path + "." + k, out);
        return;
    }
    // Arrays are compared index by index only when their sizes match. Arrays of different sizes
    // fall through to the leaf comparison and are recorded whole under the array's path.
    if (a.isArray() && b.isArray() && a.size() == b.size()) {
        for (Json::ArrayIndex i = 0; i < a.size(); ++i)
            Diff(a[i], b[i], path + "[" + std::to_string(i) + "]", out);
        return;
    }
    // When b is an object and a is not, every leaf of b is listed as new. For example,
    // MainFormat[1] has no "Audio", so merging G.726 yields the single entry
    // ".params.table.MainFormat[1].Audio.Compression" → "\"G.726\"".
    if (b.isObject()) {
        for (const std::string& k : b.getMemberNames())
            Diff(Json::Value(), b[k], path + "." + k, out);
        return;
    }
    // A leaf is recorded in compact text. Strings therefore keep their quotes ("\"Baseline\"") and
    // numbers stay bare ("12").
    if (a != b)
        out[path] = b.isNull() ? "<gone>" : Compact(b);
}

// The root path is empty, so every key starts with a dot, as in
// ".params.table.MainFormat[0].Video.FPS".
std::map<std::string, std::string> Changes(const std::string& before, const std::string& after)
{
    std::map<std::string, std::string> out;
    Diff(Parse(before), Parse(after), "", out);
    return out;
}

// Each test gets its own temporary directory, created in SetUp and removed with rm -rf in
// TearDown.
class EncodeMergeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/orv_encode_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        const std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // A template whose Encode channel holds exactly these attributes.
    std::string Template(const std::string& attributes)
    {
        // Always the same file, truncated on each write, so each reader sees only the attributes
        // of its own call. The XML has a single Channel under an enabled Encode, followed by a
        // PcSyn sibling.
        const std::string path = dir + "/Merge.xml";
        std::ofstream(path, std::ios::trunc)
            << "<IPC><Encode enable=\"1\"><Channel " << attributes << "/></Encode><PcSyn/></IPC>";
        return path;
    }
    // Runs the merge on text in a full buffer; gives the result and the buffer's text.
    int Merge(const std::string& attributes, const std::string& text, int flag, std::string* out)
    {
        // Only kSize - 1 bytes are copied, so the buffer stays terminated. The full copy in before
        // lets a failure be checked byte for byte, including the zeros past the text.
        std::vector<char> buffer(kSize, 0);
        std::memcpy(buffer.data(), text.data(), std::min(text.size(), size_t(kSize - 1)));
        const std::vector<char> before = buffer;
        CTemplateXmlReader reader(Template(attributes));
        // A result of 1 means the merge succeeded and 0 means it failed. The element names passed
        // here must match the file's Encode and Channel elements.
        const int result = reader.EncodeToJson(L"Encode", L"Channel", buffer.data(), flag);
        // The contract under test: a failed merge leaves the whole buffer exactly as it was.
        if (result == 0) {
            EXPECT_TRUE(buffer == before) << "the buffer changed on failure";
        }
        *out = buffer.data();
        return result;
    }
    std::string dir;
};

// Six main video values. The expected changes show the bit-rate-control codes mapping to text: "2"
// turns MainFormat[2]'s "CBR" into "VBR", and "0" turns MainFormat[0]'s "VBR" into "CBR".
const char kMainAll[] = "MStreamNFrameRate=\"12\" MStreamNBitRateControl=\"2\" MStreamNImageQuality=\"6\""
                        " MStreamNBitRate=\"3072\" MStreamNHeight=\"1080\" MStreamNWidth=\"1920\"";
// H.264H shows up only as Profile "High". Compression is already "H.264" in every entry, so it
// does not appear in the diffs.
const char kExtraVideo[] = "EStreamNCodeMode=\"H.264H\" EStreamNFrameRate=\"5\" EStreamNBitRateControl=\"0\"";

} // namespace

TEST_F(EncodeMergeTest, ChangesOnlyWhatTheTemplateSets)
{
    using Map = std::map<std::string, std::string>;
    const std::string m2 = ".params.table.MainFormat[2]";
    const std::string m0 = ".params.table.MainFormat[0]";
    const std::string x1 = ".params.table.ExtraFormat[1]";
    // changes is the exact set of paths the merge may alter, with their new compact values. An
    // empty map means the merge returned 1 but left every member as it was.
    struct Case {
        const char* what;
        std::string attributes;
        int flag;
        Map changes;
    } cases[] = {
        {"type 2 changes only MainFormat[2]",
         std::string("MStreamNType=\"2\" MStreamNCodeMode=\"H.264B\" MAudioEnable=\"1\" MAudioEncode=\"AAC\" ")
             + kMainAll + " MVideoStandard=\"1\" id=\"9\"",
         1,
         {{m2 + ".Video.Profile", "\"Baseline\""},
          {m2 + ".Video.FPS", "12"},
          {m2 + ".Video.BitRateControl", "\"VBR\""},
          {m2 + ".Video.Quality", "6"},
          {m2 + ".Video.BitRate", "3072"},
          {m2 + ".Video.Height", "1080"},
          {m2 + ".Video.Width", "1920"},
          {m2 + ".AudioEnable", "true"},
          {m2 + ".Audio.Compression", "\"AAC\""}}},
        {"no MStreamNType: MainFormat[0] without the code mode",
         "MStreamNCodeMode=\"H.265\" MStreamNFrameRate=\"10\" MStreamNBitRateControl=\"0\"",
         1,
         {{m0 + ".Video.FPS", "10"}, {m0 + ".Video.BitRateControl", "\"CBR\""}}},
        {"H.265 keeps the profile",
         "MStreamNType=\"1\" MStreamNCodeMode=\"H.265\"",
         1,
         {{".params.table.MainFormat[1].Video.Compression", "\"H.265\""}}},
        {"H.264H", "MStreamNType=\"0\" MStreamNCodeMode=\"H.264H\"", 1, {{m0 + ".Video.Profile", "\"High\""}}},
        {"MPEG4 as it stands",
         "MStreamNType=\"0\" MStreamNCodeMode=\"MPEG4\"",
         1,
         {{m0 + ".Video.Compression", "\"MPEG4\""}}},
        {"empty MAudioEncode",
         "MStreamNType=\"0\" MAudioEnable=\"1\" MAudioEncode=\"\"",
         1,
         {{m0 + ".AudioEnable", "true"}}},
        {"an absent Audio object is made",
         "MStreamNType=\"1\" MAudioEncode=\"G.726\"",
         1,
         {{".params.table.MainFormat[1].Audio.Compression", "\"G.726\""}}},
        {"flag 1, extra stream off: video stays, audio merged",
         std::string("EStreamNType=\"1\" EStreamMEnable=\"0\" EAudioEnable=\"1\" EAudioEncode=\"G.711Mu\" ")
             + kExtraVideo,
         1,
         {{x1 + ".VideoEnable", "false"}, {x1 + ".AudioEnable", "true"}, {x1 + ".Audio.Compression", "\"G.711Mu\""}}},
        {"flag 1, extra stream on",
         std::string("EStreamNType=\"1\" EStreamMEnable=\"1\" ") + kExtraVideo,
         1,
         {{x1 + ".Video.Profile", "\"High\""}, {x1 + ".Video.FPS", "5"}, {x1 + ".Video.BitRateControl", "\"CBR\""}}},
        {"flag 0 merges the extra video of a stream switched off",
         std::string("EStreamNType=\"1\" EStreamMEnable=\"0\" ") + kExtraVideo,
         0,
         {{x1 + ".VideoEnable", "false"},
          {x1 + ".Video.Profile", "\"High\""},
          {x1 + ".Video.FPS", "5"},
          {x1 + ".Video.BitRateControl", "\"CBR\""}}},
        {"flag 1 without EStreamMEnable leaves the extra video",
         std::string("EStreamNType=\"1\" ") + kExtraVideo,
         1,
         {}},
        {"no EStreamNType: no extra values at all",
         std::string("EStreamMEnable=\"0\" EAudioEnable=\"1\" EAudioEncode=\"AAC\" ") + kExtraVideo,
         0,
         {}},
        {"non-numeric values are left out",
         "MStreamNType=\"two\" MStreamNFrameRate=\"fast\" MStreamNBitRate=\"99\"",
         1,
         {{m0 + ".Video.BitRate", "99"}}},
    };
    // The same compact answer is merged afresh for every case, so each case's changes start from
    // the same text.
    const std::string answer = Compact(Answer());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string merged;
        // ASSERT ends the test at the first case that fails to merge, rather than diffing text
        // that was never merged.
        ASSERT_EQ(Merge(c.attributes, answer, c.flag, &merged), 1);
        EXPECT_EQ(Changes(answer, merged), c.changes);
        EXPECT_EQ(merged.find('\n'), std::string::npos) << "compact text";
    }
}

TEST_F(EncodeMergeTest, GuardedCasesFailAndLeaveTheBufferAlone)
{
    const std::string answer = Compact(Answer());
    // Each variant breaks one thing the merge relies on: a wrong type for Video, Audio, an entry,
    // MainFormat or the table, or a missing ExtraFormat.
    Json::Value videoText = Answer();
    videoText["params"]["table"]["MainFormat"][0]["Video"] = "1080P";
    Json::Value audioText = Answer();
    audioText["params"]["table"]["ExtraFormat"][2]["Audio"] = 5;
    Json::Value entryNumber = Answer();
    entryNumber["params"]["table"]["MainFormat"][0] = 3;
    Json::Value noExtra = Answer();
    noExtra["params"]["table"].removeMember("ExtraFormat");
    Json::Value mainObject = Answer();
    mainObject["params"]["table"]["MainFormat"] = Json::Value(Json::objectValue);
    Json::Value tableList = Answer();
    tableList["params"]["table"] = Json::Value(Json::arrayValue);
    // 5000 opening brackets followed by 5000 closing ones. The text is cut to kSize - 1 bytes, the
    // most Merge copies, and the case expects the merge to fail on it.
    std::string nested = "{\"params\":{\"table\":" + std::string(5000, '[') + std::string(5000, ']') + "}}";

    struct Case {
        const char* what;
        std::string attributes;
        std::string text;
    } cases[] = {
        {"negative main index", "MStreamNType=\"-1\" MStreamNFrameRate=\"12\"", answer},
        {"huge main index", "MStreamNType=\"2000000000\" MStreamNFrameRate=\"12\"", answer},
        {"main index past the end", "MStreamNType=\"3\" MStreamNFrameRate=\"12\"", answer},
        {"negative extra index", "EStreamNType=\"-2\" EAudioEnable=\"1\"", answer},
        {"extra index past the end", "EStreamNType=\"3\" EStreamMEnable=\"1\"", answer},
        {"error answer", "MStreamNType=\"0\" MStreamNFrameRate=\"12\"",
         "{\"id\":41,\"result\":false,\"error\":{\"message\":\"busy\"}}"},
        {"params without a table", "MStreamNFrameRate=\"12\"", "{\"params\":{},\"result\":true}"},
        {"table a list", "MStreamNFrameRate=\"12\"", Compact(tableList)},
        {"Video a string", "MStreamNType=\"0\" MStreamNFrameRate=\"12\"", Compact(videoText)},
        {"Audio a number", "EStreamNType=\"2\" EAudioEncode=\"AAC\"", Compact(audioText)},
        {"entry a number", "MStreamNType=\"0\" MAudioEnable=\"1\"", Compact(entryNumber)},
        {"no ExtraFormat", "EStreamNType=\"0\" EStreamMEnable=\"1\"", Compact(noExtra)},
        {"MainFormat an object", "MStreamNType=\"0\" MStreamNFrameRate=\"12\"", Compact(mainObject)},
        {"not JSON", "MStreamNFrameRate=\"12\"", "{\"params\": "},
        {"nested too deep", "MStreamNFrameRate=\"12\"", nested.substr(0, size_t(kSize - 1))},
    };
    // Each case expects 0. Merge itself then checks that the buffer was left untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        EXPECT_EQ(Merge(c.attributes, c.text, 1, &out), 0);
    }

    // No "Encode" element, no file.
    std::vector<char> buffer(kSize, 0);
    std::memcpy(buffer.data(), answer.data(), answer.size());
    CTemplateXmlReader reader(Template("MStreamNFrameRate=\"12\""));
    // The file holds Encode, not Encoder, so the element is not found. In the next call the file
    // is absent altogether; after both calls the buffer still holds the answer.
    EXPECT_EQ(reader.EncodeToJson(L"Encoder", L"Channel", buffer.data(), 1), 0);
    CTemplateXmlReader none(dir + "/absent.xml");
    EXPECT_EQ(none.EncodeToJson(L"Encode", L"Channel", buffer.data(), 1), 0);
    EXPECT_EQ(std::string(buffer.data()), answer);
}

TEST_F(EncodeMergeTest, AResultThatDoesNotFitWithItsTerminatorFails)
{
    // An answer padded to fill the buffer exactly (terminator included).
    Json::Value a = Answer();
    a["pad"] = "";
    // The bare length already includes `"pad":""`. Filling the pad with kSize - 1 - bare letters
    // makes the compact text exactly kSize - 1 bytes long, the most the buffer holds with its
    // terminator.
    const size_t bare = Compact(a).size();
    a["pad"] = std::string(size_t(kSize - 1) - bare, 'p');
    const std::string full = Compact(a);
    ASSERT_EQ(full.size(), size_t(kSize - 1));
    std::string out;
    // MainFormat[0] already has FPS 25, so the merged text is identical and of the same length.
    // The value 250 adds one digit, leaving no room for the terminator.
    EXPECT_EQ(Merge("MStreamNType=\"0\" MStreamNFrameRate=\"25\"", full, 1, &out), 1) << "same length fits";
    EXPECT_EQ(out, full);
    EXPECT_EQ(Merge("MStreamNType=\"0\" MStreamNFrameRate=\"250\"", full, 1, &out), 0) << "one byte more does not";
}

namespace {

// The emulator's camera and recorder, asked and written through the device SDK.
class EncodeMergeDeviceTest : public devtest::SdkTest {
protected:
    void SetUp() override
    {
        // The emulator fleet must be running; otherwise SetUp stops before making the directory.
        devtest::SdkTest::SetUp();
        ASSERT_TRUE(fleet.started);
        char pattern[] = "/tmp/orv_encode_dev_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // TearDown uses EXPECT here, so a failed removal is reported without cutting teardown
        // short.
        devtest::SdkTest::TearDown();
        const std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // Asks for channel 0's "Encode" configuration. Passing a table turns the request into a
    // setConfig body.
    static std::string Request(const char* method, const Json::Value* table)
    {
        Json::Value r;
        r["method"] = method;
        r["params"]["channel"] = 0;
        r["params"]["name"] = "Encode";
        if (table)
            r["params"]["table"] = *table;
        return Compact(r);
    }
    // The answer's text in a buffer of the merge's size ("" when the call failed).
    static std::string Transmit(LONG h, const std::string& request)
    {
        // The answer is read into a buffer of the merge's size, so any answer obtained here also
        // fits the merge. A failed call gives "", which the callers assert against.
        std::vector<char> buffer(kSize, 0);
        if (!QXNet_TransmitJson(h, request.c_str(), DWORD(request.size()), buffer.data(), DWORD(kSize), nullptr, 3000))
            return std::string();
        return buffer.data();
    }
    // Device 0 is the camera and device 1 the recorder, matching the devices table in the test.
    emutest::Fleet fleet{2, {"IPC", "DVR"}};
    std::string dir;
};

tagTEMPLATEINFO DeviceTemplate(const char* mainCode, const char* audio)
{
    tagTEMPLATEINFO t;
    // Zeroing first leaves every field the template does not set at 0.
    std::memset(&t, 0, sizeof t);
    t.stuDayNight.nId = 1;
    tagTEMPLATEENCODE& e = t.stuEncode;
    // Stream type 0 on both main and extra targets entry 0 of MainFormat and of ExtraFormat. The
    // extra stream is enabled, so with flag 1 its video is merged.
    e.nMainStreamType = 0, e.nMainWidth = 1920, e.nMainHeight = 1080, e.nMainFrameRate = 20;
    e.nMainBitRateControl = 1, e.nMainImageQuality = 5, e.nMainBitRate = 4096, e.bMainAudioEnable = 1;
    e.bExtraStreamEnable = 1, e.nExtraStreamType = 0, e.nExtraWidth = 352, e.nExtraHeight = 288;
    e.nExtraFrameRate = 15, e.nExtraBitRateControl = 0, e.nExtraImageQuality = 3, e.nExtraBitRate = 512;
    std::strcpy(e.szMainCodeMode, mainCode);
    std::strcpy(e.szExtraCodeMode, "H.264");
    std::strcpy(e.szMainAudioEncode, audio);
    std::strcpy(e.szExtraAudioEncode, audio);
    return t;
}

} // namespace

TEST_F(EncodeMergeDeviceTest, MergedAnswersAreAcceptedAndReadBackEqual)
{
    // The members a template can set. Every change must be one of these under MainFormat[0] or
    // ExtraFormat[0].
    const char* settable[] = {"Video.Compression", "Video.Profile", "Video.FPS",        "Video.BitRateControl",
                              "Video.Quality",     "Video.BitRate", "Video.Height",     "Video.Width",
                              "AudioEnable",       "VideoEnable",   "Audio.Compression"};
    const struct {
        int device;
        const char* code;
        const char* audio;
    } devices[] = {{0, "H.264H", "G.711A"}, {1, "H.264", "ADPCM"}};
    for (const auto& d : devices) {
        SCOPED_TRACE(fleet.Ip(d.device));
        const LONG h = Login(fleet, d.device);
        ASSERT_GT(h, 0);
        const std::string before = Transmit(h, Request("configManager.getConfig", nullptr));
        ASSERT_FALSE(before.empty());
        ASSERT_TRUE(Parse(before)["result"].asBool());

        const std::string path = dir + "/Device.xml";
        ASSERT_TRUE(WriteTemplateFile(path, "IPC", DeviceTemplate(d.code, d.audio)));
        std::vector<char> buffer(kSize, 0);
        // before came from a buffer of kSize, so it is shorter than kSize and the copy leaves the
        // buffer terminated.
        std::memcpy(buffer.data(), before.data(), before.size());
        CTemplateXmlReader reader(path);
        ASSERT_EQ(reader.EncodeToJson(L"Encode", L"Channel", buffer.data(), 1), 1);
        const std::string merged = buffer.data();

        // Only members a template sets changed, and they hold the template's values.
        const auto changes = Changes(before, merged);
        // The template's values differ from the emulator's, so an empty diff would mean the merge
        // did nothing.
        EXPECT_FALSE(changes.empty());
        for (const auto& change : changes) {
            bool known = false;
            for (const char* member : settable)
                for (const char* entry : {".params.table.MainFormat[0].", ".params.table.ExtraFormat[0]."})
                    known = known || change.first == std::string(entry) + member;
            EXPECT_TRUE(known) << change.first << " = " << change.second;
        }
        const Json::Value table = Parse(merged)["params"]["table"];
        EXPECT_EQ(table["MainFormat"][0]["Video"]["FPS"].asInt(), 20);
        EXPECT_EQ(table["MainFormat"][0]["Video"]["Width"].asInt(), 1920);
        EXPECT_EQ(table["MainFormat"][0]["Audio"]["Compression"].asString(), d.audio);
        // Extra bit rate control 0 is written as "CBR", the same mapping the table cases show.
        EXPECT_EQ(table["ExtraFormat"][0]["Video"]["BitRateControl"].asString(), "CBR");
        EXPECT_EQ(table["ExtraFormat"][0]["Video"]["Height"].asInt(), 288);
        EXPECT_TRUE(table["ExtraFormat"][0]["VideoEnable"].asBool());
        // Entries the template does not index come through unchanged.
        EXPECT_EQ(table["MainFormat"][1], Parse(before)["params"]["table"]["MainFormat"][1]);

        // The merged table is written back to the device and read again. Equality shows that the
        // device stored it as sent.
        const std::string set = Transmit(h, Request("configManager.setConfig", &table));
        ASSERT_FALSE(set.empty());
        EXPECT_TRUE(Parse(set)["result"].asBool()) << set;
        const std::string after = Transmit(h, Request("configManager.getConfig", nullptr));
        EXPECT_EQ(Parse(after)["params"]["table"], table);
        // Logs out each device inside the loop, so the next device starts with a fresh handle.
        QXNet_Logout(h);
    }
}
