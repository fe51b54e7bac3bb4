// parmdev: JSON configuration items of one logged-in device.
// Not built yet: the item calls fail (return false) until the encode items exist on the
// device side; the object itself is usable and bound to one login handle.
#pragma once

#include <json/json.h>

#include <string>

class CSFParmdev {
 public:
  explicit CSFParmdev(long loginHandle);
  ~CSFParmdev();
  CSFParmdev(const CSFParmdev&) = delete;
  CSFParmdev& operator=(const CSFParmdev&) = delete;

  // Reads one item into value.
  bool QueryConfig(int channel, int value2, const std::string& text3, int videoStandard, int value5,
                   int value6, const std::string& text7, int value8, const std::string& item,
                   Json::Value& value);
  // Stages one item; CommitConfig writes the staged items.
  bool SetConfig(int a1, int a2, int a3, int a4, int a5, const std::string& item, const Json::Value& value);
  bool CommitConfig();

  long LoginHandle() const { return m_loginHandle; }

 private:
  long m_loginHandle;
  Json::Value m_staged;
};
