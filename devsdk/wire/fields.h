// Checked reading of a JSON message from the other side: a device's answer in the
// device libraries, a client's request in the emulator. Everything that arrives is
// hostile until checked, and jsoncpp's own accessors throw on a wrong type (asString on
// an object, get() on an array, asInt on 1e300), so messages are read only through this.
//
//   qxwire::Fields a(answer);
//   bool ok = a.Need({"ok"}).Bool("ok");
//   std::string serial = a.Text("serial");
//   int channels = int(a.Int("channels", 0, 65535));
//   if (!a.Ok()) return Fail(QXNET_ERR_RETURN_DATA);   // a.Problem() names the field
//
// A missing field gives the default. A field of the wrong type or outside its range also
// gives the default and marks the message bad; the caller reads what it needs and asks
// Ok() once. Sub-objects (Object, Objects) share the mark of the message they came from.
// A Fields refers to the value it was made from: keep that value alive while reading.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace qxwire {

class Fields {
 public:
  explicit Fields(const Json::Value& v);

  // A message that is not an object has no fields (and is bad).
  bool IsObject() const { return m_v->isObject(); }
  bool Has(const char* key) const { return Member(key) != nullptr; }
  // Marks the message bad for each key that is absent.
  const Fields& Need(std::initializer_list<const char*> keys) const;

  std::string Text(const char* key, const std::string& def = std::string()) const;
  // An integral number in [lo, hi] (1.0 counts, 1.5 and "1" do not).
  int64_t Int(const char* key, int64_t lo, int64_t hi, int64_t def = 0) const;
  // true/false, or an integral number (nonzero is true), as the wire's flags are.
  bool Bool(const char* key, bool def = false) const;
  // A member object; absent: an empty one; anything else: bad (and empty).
  Fields Object(const char* key) const;
  // A member array of objects / of texts, at most max elements read; a wrong element
  // makes the message bad.
  std::vector<Fields> Objects(const char* key, size_t max) const;
  std::vector<std::string> Texts(const char* key, size_t max) const;
  // The member as it is (null when absent), for handing a whole sub-value on.
  const Json::Value& Raw(const char* key) const;

  bool Ok() const { return m_state->problem.empty(); }
  // The first bad field ("device.port: out of range"); empty while Ok().
  const std::string& Problem() const { return m_state->problem; }
  void MarkBad(const std::string& what) const;

 private:
  struct State {
    std::string problem;
  };
  Fields(const Json::Value* v, std::shared_ptr<State> state, std::string path);
  const Json::Value* Member(const char* key) const;
  const Json::Value* List(const char* key) const;  // an array member; else null (bad if present)
  void Bad(const char* key, const char* why) const;

  const Json::Value* m_v;
  std::shared_ptr<State> m_state;
  std::string m_path;  // "device." for members of a sub-object
};

}  // namespace qxwire
