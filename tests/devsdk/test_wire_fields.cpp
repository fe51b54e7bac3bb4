// The checked reading of messages that every device answer and emulator request goes
// through: what a getter gives for a missing, a wrong and a sound field, and when the
// message counts as bad.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "wire.h"

namespace {

Json::Value Parse(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(qxwire::FromText(text.data(), text.size(), v)) << text;
  return v;
}

struct IntCase {
  const char* json;
  int64_t expect;  // with default -7, range [0, 65535]
  bool ok;
};

TEST(WireFields, IntegersAreCheckedForTypeAndRange) {
  const IntCase cases[] = {
      {R"({})", -7, true},
      {R"({"n":80})", 80, true},
      {R"({"n":80.0})", 80, true},
      {R"({"n":65535})", 65535, true},
      {R"({"n":65536})", -7, false},
      {R"({"n":-1})", -7, false},
      {R"({"n":1e300})", -7, false},
      {R"({"n":18446744073709551615})", -7, false},
      {R"({"n":80.5})", -7, false},
      {R"({"n":"80"})", -7, false},
      {R"({"n":true})", -7, false},
      {R"({"n":null})", -7, false},
      {R"({"n":[80]})", -7, false},
  };
  for (const IntCase& c : cases) {
    Json::Value v = Parse(c.json);
    qxwire::Fields f(v);
    EXPECT_EQ(f.Int("n", 0, 65535, -7), c.expect) << c.json;
    EXPECT_EQ(f.Ok(), c.ok) << c.json;
  }
}

TEST(WireFields, TextsFlagsAndObjectsNeverThrowAndMarkWrongTypes) {
  Json::Value v = Parse(R"({"s":"x","o":{"s":5},"b":1,"l":[{"a":"1"},7],"t":["a",{}],"f":"no"})");
  qxwire::Fields f(v);
  EXPECT_EQ(f.Text("s"), "x");
  EXPECT_EQ(f.Text("missing", "d"), "d");
  EXPECT_TRUE(f.Bool("b"));
  EXPECT_TRUE(f.Ok());
  // A sub-object's wrong field spoils the whole message and is named with its path.
  qxwire::Fields o = f.Object("o");
  EXPECT_EQ(o.Text("s", "d"), "d");
  EXPECT_FALSE(f.Ok());
  EXPECT_EQ(f.Problem(), "o.s: not a text");

  qxwire::Fields g(v);
  EXPECT_EQ(g.Objects("l", 8).size(), 2u);  // the wrong element stands in empty
  EXPECT_FALSE(g.Ok());
  qxwire::Fields h(v);
  EXPECT_EQ(h.Texts("t", 8), std::vector<std::string>{"a"});
  EXPECT_FALSE(h.Ok());
  qxwire::Fields k(v);
  EXPECT_FALSE(k.Bool("f", false));
  EXPECT_FALSE(k.Ok());
  qxwire::Fields n(v);
  n.Need({"s", "absent"});
  EXPECT_EQ(n.Problem(), "absent: missing");
}

TEST(WireFields, AMessageThatIsNoObjectHasNoFields) {
  for (Json::Value v : {Json::Value(Json::arrayValue), Json::Value("text"), Json::Value(5), Json::Value()}) {
    qxwire::Fields f(v);
    EXPECT_FALSE(f.Has("a"));
    EXPECT_EQ(f.Text("a", "d"), "d");
    EXPECT_TRUE(f.Object("a").Objects("b", 4).empty());
    EXPECT_FALSE(f.Ok());
  }
}

TEST(WireFields, ParserRefusesDeepNestingAndNonObjects) {
  Json::Value v;
  std::string deep = "{\"x\":" + std::string(201, '[') + std::string(201, ']') + "}";
  EXPECT_FALSE(qxwire::FromText(deep.data(), deep.size(), v));
  std::string deeper = "{\"x\":" + std::string(100000, '[');
  EXPECT_FALSE(qxwire::FromText(deeper.data(), deeper.size(), v));
  std::string fine = "{\"x\":" + std::string(150, '[') + std::string(150, ']') + "}";
  EXPECT_TRUE(qxwire::FromText(fine.data(), fine.size(), v));
  for (const char* t : {"[1]", "5", "\"s\"", "", "{"}) {
    Json::Value w;
    EXPECT_FALSE(qxwire::FromText(t, strlen(t), w)) << t;
  }
}

}  // namespace
