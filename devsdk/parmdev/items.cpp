/*
 * Copies a device's answer for one configuration item into a fresh JSON object that holds only
 * that item's known members, each one checked. Shapes() builds a table of item shapes once.
 * ReadItemAnswer picks the shape whose name matches the item, reads "value", and then reads the
 * top member either as a list (ListOf, with Choice for each entry) or as its plain members. For
 * the audio items it also reads the frequency selection. The only gate is the final Ok() check on
 * the outer Fields, so marks made through the nested Fields taken from it decide whether the
 * caller gets the copy.
 */
#include "items.h"

#include <cstdint>
#include <vector>

#include "fields.h"

namespace parmdev {

namespace {

using qxwire::Fields;

// The member's type chooses the reader: kBool goes through Bool, and kInt goes through Int bounded
// to the 32-bit range.
enum class Type { kInt, kBool };
struct Member {
  const char* name;
  Type type;
};
// One entry per item name; ReadItemAnswer matches the name against item.
struct Shape {
  std::string item;
  std::string top;  // member holding the item's values
  // When true, top is read whole by ListOf and members stays empty.
  bool list;        // "Size", "0".."Size-1", "Select", "Enable"
  std::vector<Member> members;
  std::string frequency;  // audio lists: the frequency member beside the list
};

// The lambda runs once, on the first call, as a function-local static. The loop over "" and "Sub1"
// adds each stream item twice, for example "Frame" and "Sub1Frame", with the frequency member
// "AudioFrequency" or "Sub1AudioFrequency".
const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = [] {
    std::vector<Shape> v;
    for (const char* sub : {"", "Sub1"}) {
      std::string s = sub;
      auto name = [&s](const char* n) { return s + n; };
      v.push_back({name("EncodeMode"), name("EncodeMode"), true, {}, ""});
      v.push_back({name("Resolution"), name("Resolution"), true, {}, ""});
      v.push_back({name("Frame"),
                   name("Frame"),
                   false,
                   {{"abFrameRate", Type::kBool}, {"nFrameRate", Type::kInt}, {"Max", Type::kInt}},
                   ""});
      v.push_back({name("BitRate"),
                   name("BitRate"),
                   false,
                   {{"abBitRate", Type::kBool},
                    {"nBitRate", Type::kInt},
                    {"nMinBitRate", Type::kInt},
                    {"nMaxBitRate", Type::kInt}},
                   ""});
      v.push_back({name("BitRateControl"),
                   name("BitRateControl"),
                   false,
                   {{"emBitRateControl", Type::kInt}, {"abBitRateControl", Type::kBool}},
                   ""});
      v.push_back({name("ImageQuality"),
                   name("ImageQuality"),
                   false,
                   {{"abImageQuality", Type::kBool}, {"emImageQuality", Type::kInt}},
                   ""});
      v.push_back({name("AudioEncode"), name("AudioEncode"), true, {}, name("AudioFrequency")});
    }
    // From here on, some items are read from a top member with another name: "AudioEnable" comes
    // from "MainStream", and both Sub1 enables come from "Sub1Stream".
    v.push_back({"Sub1Ability", "Sub1Ability", false, {{"ability", Type::kBool}}, ""});
    v.push_back({"AudioEnable", "MainStream", false, {{"AudioEnable", Type::kBool}}, ""});
    v.push_back({"Sub1VideoEnable", "Sub1Stream", false, {{"bVideoEnable", Type::kBool}}, ""});
    v.push_back({"Sub1AudioEnable", "Sub1Stream", false, {{"Sub1AudioEnable", Type::kBool}}, ""});
    return v;
  }();
  return shapes;
}

// Ints stay within the 32-bit range so that Json::Int holds them unchanged.
constexpr int64_t kIntLo = INT32_MIN, kIntHi = INT32_MAX;
// A list whose "Size" lies above 256 is refused.
constexpr int64_t kMaxEntries = 256;
constexpr size_t kMaxText = 255;

// Both "key" and "value" are optional. A value longer than 255 bytes is still stored, but the mark
// makes ReadItemAnswer refuse the whole answer.
Json::Value Choice(const Fields& f) {
  Json::Value c;
  if (f.Has("key")) c["key"] = Json::Int(f.Int("key", kIntLo, kIntHi));
  if (f.Has("value")) {
    std::string t = f.Text("value");
    if (t.size() > kMaxText) f.MarkBad("value: longer than 255 bytes");
    c["value"] = t;
  }
  return c;
}

Json::Value ListOf(const Fields& m) {
  Json::Value l(Json::objectValue);
  // Size must lie in 0..256. Entries "0" to "n-1" are each required, so Size 3 asks for "0", "1"
  // and "2".
  int n = int(m.Int("Size", 0, kMaxEntries));
  if (m.Has("Size")) l["Size"] = n;
  // The loop stops at the first entry that leaves the Fields not Ok.
  for (int i = 0; i < n && m.Ok(); ++i) {
    std::string key = std::to_string(i);
    l[key] = Choice(m.Need({key.c_str()}).Object(key.c_str()));
  }
  if (m.Has("Select")) l["Select"] = Choice(m.Object("Select"));
  if (m.Has("Enable")) l["Enable"] = m.Bool("Enable");
  return l;
}

}  // namespace

bool ReadItemAnswer(const std::string& item, const Json::Value& data, Json::Value& out) {
  const Shape* shape = nullptr;
  for (const Shape& s : Shapes())
    if (item == s.item) shape = &s;
  // An unknown item is refused before the answer is read at all.
  if (!shape) return false;
  Fields a(data);
  Fields v = a.Need({"value"}).Object("value");
  Fields m = v.Object(shape->top.c_str());
  Json::Value r(Json::objectValue);
  // top refers to the member of r that was just set, so the plain members below are added inside
  // it.
  Json::Value& top = r[shape->top] = shape->list ? ListOf(m) : Json::Value(Json::objectValue);
  for (const Member& mem : shape->members) {
    // Members the device left out are skipped and not written as defaults.
    if (!m.Has(mem.name)) continue;
    if (mem.type == Type::kBool)
      top[mem.name] = m.Bool(mem.name);
    else
      top[mem.name] = Json::Int(m.Int(mem.name, kIntLo, kIntHi));
  }
  // Of the frequency member, only Select.value is copied.
  if (!shape->frequency.empty() && v.Has(shape->frequency.c_str())) {
    Fields sel = v.Object(shape->frequency.c_str()).Object("Select");
    if (sel.Has("value")) r[shape->frequency]["Select"]["value"] = Json::Int(sel.Int("value", kIntLo, kIntHi));
  }
  // On failure out is left as it was.
  if (!a.Ok()) return false;
  out = r;
  return true;
}

}  // namespace parmdev
