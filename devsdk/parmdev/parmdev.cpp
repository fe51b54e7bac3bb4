// The encode items are not served by devices yet, so queries and commits fail;
// staging keeps the values so a later commit can send them.
#include "parmdev.h"

CSFParmdev::CSFParmdev(long loginHandle) : m_loginHandle(loginHandle), m_staged(Json::objectValue) {}
CSFParmdev::~CSFParmdev() = default;

bool CSFParmdev::QueryConfig(int, int, const std::string&, int, int, int, const std::string&, int,
                             const std::string&, Json::Value& value) {
  value = Json::Value();
  return false;
}

bool CSFParmdev::SetConfig(int, int, int, int, int, const std::string& item, const Json::Value& value) {
  if (item.empty()) return false;
  m_staged[item] = value;
  return true;
}

bool CSFParmdev::CommitConfig() { return false; }
