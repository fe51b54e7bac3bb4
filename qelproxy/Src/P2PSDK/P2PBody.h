// Message bodies: a body map as the small XML document "<body><key>value</key>...</body>"
// and back, and the path splitter of the device side.
#pragma once

#include "P2PSDK/P2PServerMessage.h"

#include <string>
#include <vector>

namespace Vantor {
namespace Qel {

// Replaces out with the body text of body (the empty key's value alone when present).
void buildXmlBody(const BodyMap& body, std::string& out);
// Adds the values of the known keys found in text to out.
void onXmlParse(const char* text, BodyMap& out);
// Appends the pieces after each separator; returns the number of separators.
int splitString(const char* text, char separator, std::vector<std::string>& parts);

} // namespace Qel
} // namespace Vantor
