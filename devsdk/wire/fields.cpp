/*
 * Reads a parsed JSON message through type-checked accessors that return a default on a missing or
 * wrong field instead of throwing. The public constructor creates one shared State; every Fields
 * made by Object or Objects copies that pointer and extends the path prefix, so the first problem
 * recorded anywhere in the tree is the one Problem reports. Each accessor looks up its member
 * through Member, which never calls find on a non-object.
 */
#include "fields.h"

#include <cstring>

namespace qxwire {

namespace {
// Stands for an absent member in Raw; a function-local static, so the returned reference stays
// valid after the call.
const Json::Value& Null() {
  static const Json::Value null;
  return null;
}
// The target of the Fields handed out for absent or wrong sub-objects, so reads on them find
// nothing and give defaults without a null pointer.
const Json::Value& EmptyObject() {
  static const Json::Value empty(Json::objectValue);
  return empty;
}
}  // namespace

Fields::Fields(const Json::Value& v) : Fields(&v, std::make_shared<State>(), std::string()) {
  if (!v.isObject()) MarkBad("message: not an object");
}

Fields::Fields(const Json::Value* v, std::shared_ptr<State> state, std::string path)
    : m_v(v), m_state(std::move(state)), m_path(std::move(path)) {}

// Keeps only the first problem: later marks leave it as it is, so Problem names the earliest bad
// field.
void Fields::MarkBad(const std::string& what) const {
  if (m_state->problem.empty()) m_state->problem = what;
}

void Fields::Bad(const char* key, const char* why) const { MarkBad(m_path + key + ": " + why); }

const Json::Value* Fields::Member(const char* key) const {
  // find() asserts (throws) on anything but an object or null.
  if (!m_v->isObject()) return nullptr;
  return m_v->find(key, key + strlen(key));
}

const Fields& Fields::Need(std::initializer_list<const char*> keys) const {
  for (const char* k : keys)
    if (!Member(k)) Bad(k, "missing");
  return *this;
}

std::string Fields::Text(const char* key, const std::string& def) const {
  const Json::Value* v = Member(key);
  if (!v) return def;
  if (!v->isString()) {
    Bad(key, "not a text");
    return def;
  }
  return v->asString();
}

int64_t Fields::Int(const char* key, int64_t lo, int64_t hi, int64_t def) const {
  const Json::Value* v = Member(key);
  if (!v) return def;
  // isInt64 is false for texts, booleans, fractions and numbers beyond 64 bits.
  if (!v->isNumeric() || v->isBool() || !v->isInt64()) {
    // A number above the int64 range is still UInt64, so 18446744073709551615 reports out of range
    // while 1.5 or "1" reports not an integer.
    Bad(key, v->isUInt64() ? "out of range" : "not an integer");
    return def;
  }
  int64_t n = v->asInt64();
  if (n < lo || n > hi) {
    Bad(key, "out of range");
    return def;
  }
  return n;
}

bool Fields::Bool(const char* key, bool def) const {
  const Json::Value* v = Member(key);
  if (!v) return def;
  if (v->isBool()) return v->asBool();
  // Integral numbers count as flags: 2 gives true, 0 false; 0.5 fails isInt64 and marks the
  // message bad.
  if (v->isNumeric() && v->isInt64()) return v->asInt64() != 0;
  Bad(key, "not a flag");
  return def;
}

Fields Fields::Object(const char* key) const {
  const Json::Value* v = Member(key);
  std::string path = m_path + key + ".";
  if (!v) return Fields(&EmptyObject(), m_state, path);
  if (!v->isObject()) {
    Bad(key, "not an object");
    return Fields(&EmptyObject(), m_state, path);
  }
  return Fields(v, m_state, path);
}

const Json::Value* Fields::List(const char* key) const {
  const Json::Value* v = Member(key);
  if (v && !v->isArray()) {
    Bad(key, "not a list");
    return nullptr;
  }
  return v;
}

std::vector<Fields> Fields::Objects(const char* key, size_t max) const {
  std::vector<Fields> out;
  const Json::Value* v = List(key);
  if (!v) return out;
  // Reading stops once max elements are taken, and elements past that are not checked. A wrong
  // element still takes a slot, with an empty object, so indices in out match the array.
  for (Json::ArrayIndex i = 0; i < v->size() && out.size() < max; ++i) {
    const Json::Value& e = (*v)[i];
    std::string path = m_path + key + "[" + std::to_string(i) + "].";
    if (!e.isObject()) {
      Bad(key, "element not an object");
      out.emplace_back(Fields(&EmptyObject(), m_state, path));
      continue;
    }
    out.emplace_back(Fields(&e, m_state, path));
  }
  return out;
}

std::vector<std::string> Fields::Texts(const char* key, size_t max) const {
  std::vector<std::string> out;
  const Json::Value* v = List(key);
  if (!v) return out;
  // Unlike Objects, a non-text element is skipped and takes no slot, so out can be shorter than
  // the array and later indices shift.
  for (Json::ArrayIndex i = 0; i < v->size() && out.size() < max; ++i) {
    const Json::Value& e = (*v)[i];
    if (!e.isString()) {
      Bad(key, "element not a text");
      continue;
    }
    out.push_back(e.asString());
  }
  return out;
}

// No type check here: the caller gets the value as it is and must check its type before using
// jsoncpp accessors on it.
const Json::Value& Fields::Raw(const char* key) const {
  const Json::Value* v = Member(key);
  return v ? *v : Null();
}

}  // namespace qxwire
