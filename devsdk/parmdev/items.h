// Shapes of the configuration items a device answers: an answer is handed to the caller
// only as a checked copy, since the caller reads it with jsoncpp's throwing conversions.
#pragma once

#include <json/json.h>

#include <string>

namespace parmdev {

// The item's members from a device's answer ("value"); members the device left out stay
// out (read as 0, false or empty). False for a member of the wrong type or an unknown item.
bool ReadItemAnswer(const std::string& item, const Json::Value& data, Json::Value& out);

}  // namespace parmdev
