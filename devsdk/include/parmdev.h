// parmdev: JSON configuration items of one logged-in device ("EncodeMode", "Resolution",
// "Frame", ..., their "Sub1" twins and "AudioSF"). The device keeps the values and, per
// login session, the staged ones; this object keeps nothing but its login handle, so
// every call is one request on that login's session (see devsdk/wire/wire.h).
#pragma once

#include <json/json.h>

#include <string>

class CSFParmdev {
 public:
  explicit CSFParmdev(long loginHandle);
  ~CSFParmdev();
  CSFParmdev(const CSFParmdev&) = delete;
  CSFParmdev& operator=(const CSFParmdev&) = delete;

  // Reads one item into value as the device would use it now: its stored settings with
  // this session's staged ones laid over them. value is null when the call fails.
  bool QueryConfig(int channel, int value2, const std::string& text3, int videoStandard, int value5, int value6,
                   const std::string& text7, int value8, const std::string& item, Json::Value& value);
  // Stages one item (a1 the channel, a2 the stream type, a3..a5 carried); false when the
  // device staged nothing (unknown item, or a stream or audio it lacks).
  bool SetConfig(int a1, int a2, int a3, int a4, int a5, const std::string& item, const Json::Value& value);
  // Writes every staged item at once; true only when the device applied them all (also
  // when nothing was staged). A refused commit keeps the stage.
  bool CommitConfig();

  long LoginHandle() const { return m_loginHandle; }

 private:
  long m_loginHandle;
};
