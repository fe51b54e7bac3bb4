// GB28181 platform access and the platform server address of a device: "VSP_GAYS" by
// name, configuration types 9001 and 9002, and their place in the control interface.
#pragma once

#include "device.h"

namespace devemu {

// Factory access of device number index with the given video channels: server 1 on with
// distinctive values, server 2 off and empty.
GbAccess FactoryGb(int index, int channels);
ServerAddress FactoryServerAddress();

// The whole access as "VSP_GAYS" and the control interface show it.
Json::Value GbJson(const GbAccess& g);
// Applies what c names (see gb_records.h): all or nothing; false with the reason. Texts
// within the by-name limits, or the wider ones of type 9001 (typed), which the state holds;
// a by-name read of a longer text then does not fit the library's record and fails there.
bool ApplyGb(GbAccess& g, const qxwire::Fields& c, std::string& why, bool typed);
Json::Value ServerAddressJson(const ServerAddress& s);
bool ApplyServerAddress(ServerAddress& s, const qxwire::Fields& c, std::string& why);

// "VSP_GAYS" by name.
Json::Value GbConfig(const Device& d);
uint32_t SetGbConfig(Device& d, const qxwire::Fields& c, const AddressCheck&, Effects&);
// Types 9001 and 9002 ("getConfigByType" / "setConfigByType" with type); null result
// data for another type.
bool IsGbType(int type);
OpResult GetGbType(Device& d, int type);
OpResult SetGbType(Device& d, int type, const qxwire::Fields& req);

}  // namespace devemu
