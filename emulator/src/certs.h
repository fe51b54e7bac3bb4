// Certificate calls of a device: signing requests for the device's own key, certificate
// and revocation list imports, and the GB28181 configuration that names the device.
#pragma once

#include "device.h"

namespace devemu {

OpResult ExportCertRequest(Device& d, SessionCtx&, const qxwire::Fields& req, const AddressCheck&);
OpResult ImportCertificate(Device& d, SessionCtx&, const qxwire::Fields& req, const AddressCheck&);
OpResult ImportCRL(Device& d, SessionCtx&, const qxwire::Fields& req, const AddressCheck&);
Json::Value CertsJson(const Device& d);
Json::Value GbConfig(const Device& d);
// Both platform servers of configuration type 9001 (the second without an ID).
Json::Value GbServersEx(const Device& d);
uint32_t SetGbConfig(Device& d, const qxwire::Fields& c, const AddressCheck&, Effects&);

}  // namespace devemu
