// Body maps as XML text and back, the XML handles and the path splitter.
#include "Infra3/Log.h"
#include "Infra3/TestSeams.h"
#include "P2PSDK/P2PBody.h"
#include "P2PSDK/XmlDoc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vantor::Qel;
using Vantor::Infra::CLogCapture;

// Checks how a body map turns into XML text and back, how the XML document hands out node handles,
// and how the path splitter cuts text. The table tests run each row under SCOPED_TRACE, so a
// failure names its row. The output is seeded before each call. That shows buildXmlBody replaces
// its string, onXmlParse only adds known keys to a map it never clears, and splitString appends
// after whatever the vector already holds.
TEST(P2PBodyTest, BuildTable)
{
    struct Row {
        const char* name;
        BodyMap body;
        std::string text;
    };
    // A "" key makes its value the whole body and drops every other key. Keys sort byte-wise, so
    // "B" comes before "a". Values go in unescaped, and an empty map still gives the root pair.
    const Row rows[] = {
        {"raw body alone", {{"", "{\"a\":1}"}, {"US", "x"}}, "{\"a\":1}"},
        {"upper case sorts first", {{"a", "1"}, {"B", "2"}}, "<body><B>2</B><a>1</a></body>"},
        {"no escaping", {{"US", "a<b&c"}}, "<body><US>a<b&c</US></body>"},
        {"empty value", {{"US", ""}}, "<body><US></US></body>"},
        {"example",
         {{"LocalAddr", "192.168.1.10:40000"}, {"Identify", "a 1b 0 ff 3 4 5 6"}},
         "<body><Identify>a 1b 0 ff 3 4 5 6</Identify><LocalAddr>192.168.1.10:40000</LocalAddr></body>"},
        {"empty map", {}, "<body></body>"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The seed text shows that buildXmlBody overwrites its output rather than appending to it.
        std::string out = "left over";
        buildXmlBody(r.body, out);
        EXPECT_EQ(out, r.text);
    }
}

TEST(P2PBodyTest, ParseTable)
{
    struct Row {
        const char* name;
        std::string text;
        BodyMap values;
    };
    // Only direct children of a root named exactly "body" are read, and only listed keys. "Other",
    // "VERSION", "IpEncrpt", "Client" and "replaceHost" are dropped. For duplicates the first one
    // wins. A value holding an element reads as "", and a value of 1500 characters is cut to 1023.
    const Row rows[] = {
        {"known keys", "<body><US>:8800</US><DS>p2p.example.test:8800</DS><Other>x</Other></body>",
         {{"US", ":8800"}, {"DS", "p2p.example.test:8800"}, {"keep", "me"}}},
        {"root in other case", "<Body><US>x</US></Body>", {{"keep", "me"}}},
        {"declaration first", "<?xml version=\"1.0\"?><body><US>x</US></body>", {{"keep", "me"}}},
        {"empty element", "<body><US/><DS></DS></body>", {{"US", ""}, {"DS", ""}, {"keep", "me"}}},
        {"first of two", "<body><US>one</US><US>two</US></body>", {{"US", "one"}, {"keep", "me"}}},
        {"element inside a value", "<body><US><b>x</b></US></body>", {{"US", ""}, {"keep", "me"}}},
        {"nested keys are not read", "<body><x><US>deep</US></x></body>", {{"keep", "me"}}},
        {"attributes ignored", "<body><seq a=\"1\">7</seq></body>", {{"seq", "7"}, {"keep", "me"}}},
        {"text that reads like a key", "<body>US<!--DS--></body>", {{"keep", "me"}}},
        {"entities decoded", "<body><Token>a&amp;b</Token></body>", {{"Token", "a&b"}, {"keep", "me"}}},
        {"value cut to 1023", "<body><Token>" + std::string(1500, 't') + "</Token></body>",
         {{"Token", std::string(1023, 't')}, {"keep", "me"}}},
        {"all 23 keys",
         "<body><DS>1</DS><US>2</US><Identify>3</Identify><LocalAddr>4</LocalAddr><PubAddr>5</PubAddr>"
         "<Address>6</Address><PortMapAddr>7</PortMapAddr><Agent>8</Agent><Token>9</Token><Type>10</Type>"
         "<version>11</version><Relay>12</Relay><agentAddr>13</agentAddr><NatValueT>14</NatValueT><STUN>15</STUN>"
         "<PortNum>16</PortNum><seq>17</seq><ip>18</ip><port>19</port><SoleAgent>20</SoleAgent>"
         "<SoleAgentToken>21</SoleAgentToken><ReusableAgent>22</ReusableAgent>"
         "<ReusableAgentToken>23</ReusableAgentToken><IpEncrpt>true</IpEncrpt><Client>:0</Client>"
         "<replaceHost>0</replaceHost><VERSION>x</VERSION></body>",
         {{"DS", "1"},         {"US", "2"},          {"Identify", "3"},   {"LocalAddr", "4"},
          {"PubAddr", "5"},    {"Address", "6"},     {"PortMapAddr", "7"}, {"Agent", "8"},
          {"Token", "9"},      {"Type", "10"},       {"version", "11"},   {"Relay", "12"},
          {"agentAddr", "13"}, {"NatValueT", "14"},  {"STUN", "15"},      {"PortNum", "16"},
          {"seq", "17"},       {"ip", "18"},         {"port", "19"},      {"SoleAgent", "20"},
          {"SoleAgentToken", "21"}, {"ReusableAgent", "22"}, {"ReusableAgentToken", "23"}, {"keep", "me"}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The "keep" entry must survive every row, which shows parsing merges into the map.
        BodyMap out{{"keep", "me"}};
        onXmlParse(r.text.c_str(), out);
        EXPECT_EQ(out, r.values);
    }
}

TEST(P2PBodyTest, ValuesOverwriteAndRoundTrip)
{
    BodyMap out{{"US", "old"}};
    onXmlParse("<body><US>new</US></body>", out);
    EXPECT_EQ(out["US"], "new");

    // Values with spaces, dots and colons survive a build followed by a parse unchanged.
    const BodyMap body{{"Identify", "0 0 0 0 0 0 0 0"}, {"PubAddr", "203.0.113.7:40001"}, {"NatValueT", "268435455"},
                       {"version", "5.3.1"}, {"Type", "video"}};
    std::string text;
    buildXmlBody(body, text);
    BodyMap back;
    onXmlParse(text.c_str(), back);
    EXPECT_EQ(back, body);
}

TEST(P2PBodyTest, BrokenTextLogsAndLeavesTheMap)
{
    CLogCapture log;
    BodyMap out{{"keep", "me"}};
    // Four bad inputs follow: an unclosed element, plain text, an empty string and null. All of
    // them leave the map alone, but the count below expects only two error lines from them.
    onXmlParse("<body><US>x</body>", out);
    onXmlParse("not xml at all <", out);
    onXmlParse("", out);
    onXmlParse(nullptr, out);
    EXPECT_EQ(out, (BodyMap{{"keep", "me"}}));
    EXPECT_EQ(log.count("onXmlParse xml ERROR\n", Vantor::Infra::LOG_ERROR), 2);
    // A root other than "body" is no error.
    onXmlParse("<other/>", out);
    EXPECT_EQ(log.count("onXmlParse xml ERROR\n"), 2);
}

TEST(P2PBodyTest, DeepNestingIsHandledWithoutRecursion)
{
    std::string text = "<body>";
    // The key sits after 90 nested levels. It must still be found once the nesting closes, and the
    // nested "n" elements add nothing.
    for (int i = 0; i < 90; ++i)
        text += "<n>";
    for (int i = 0; i < 90; ++i)
        text += "</n>";
    text += "<US>ok</US></body>";
    BodyMap out;
    onXmlParse(text.c_str(), out);
    EXPECT_EQ(out, (BodyMap{{"US", "ok"}}));
}

TEST(P2PXmlDocTest, HandlesAndLookup)
{
    CXmlDoc doc;
    EXPECT_EQ(doc.root(), nullptr);
    // The comment node is no child. Of the three elements, "a" at index 1 is the second "a", whose
    // text is "3", because the index counts from 0.
    ASSERT_EQ(doc.parse("<body><a>1</a><b>2</b><a>3</a><!--c--></body>"), 0);
    CXmlNode* root = doc.root();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->tag(), "body");
    EXPECT_EQ(root->text(), nullptr);
    ASSERT_NE(root->child("a", 1), nullptr);
    EXPECT_STREQ(root->child("a", 1)->text(), "3");
    EXPECT_EQ(root->child("a", 2), nullptr);
    // Tag lookup is case-sensitive, and a null name gives the first child of any tag.
    EXPECT_EQ(root->child("A"), nullptr);
    EXPECT_STREQ(root->child(nullptr)->tag(), "a");
    EXPECT_STREQ(root->child("b")->text(), "2");
    // The same handle every time: it lives in the node.
    EXPECT_EQ(root->child("b"), root->child("b"));
    // Parsing again drops the old handles.
    ASSERT_EQ(doc.parse("<x/>"), 0);
    EXPECT_STREQ(doc.root()->tag(), "x");
    // After a failed parse, root() is null again, so no handle from the earlier document stays
    // reachable.
    EXPECT_EQ(doc.parse("<x>"), -1);
    EXPECT_EQ(doc.root(), nullptr);
    EXPECT_EQ(doc.parse(""), -1);
    EXPECT_EQ(doc.parse(nullptr), -1);
}

TEST(P2PSplitTest, Table)
{
    struct Row {
        const char* text;
        char sep;
        int count;
        std::vector<std::string> parts;
    };
    // The count is the number of parts after the first separator, and any text before it is
    // dropped. For example, "lead/a" gives 1 part, "a". Adjacent or trailing separators give empty
    // parts, as with "/a//b/", which yields 4.
    const Row rows[] = {
        {"/device/ABC/p2p-channel", '/', 3, {"device", "ABC", "p2p-channel"}},
        {"no-separator", '/', 0, {}},
        {"lead/a", '/', 1, {"a"}},
        {"/a//b/", '/', 4, {"a", "", "b", ""}},
        {"", '/', 0, {}},
        {"a,b", ',', 1, {"b"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        std::vector<std::string> parts{"kept"};
        EXPECT_EQ(splitString(r.text, r.sep, parts), r.count);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), r.parts.begin(), r.parts.end());
        EXPECT_EQ(parts, expected);
    }
    // Null text and a '\0' separator both return 0 and leave the vector empty.
    std::vector<std::string> parts;
    EXPECT_EQ(splitString(nullptr, '/', parts), 0);
    EXPECT_EQ(splitString("a/b", '\0', parts), 0);
    EXPECT_TRUE(parts.empty());
}
