// Certificate calls of a device: signing requests for the device's own key, certificate
// and revocation list imports.
#pragma once

#include "device.h"

namespace devemu {

OpResult ExportCertRequest(Device& d, SessionCtx&, const qxwire::Fields& req, const AddressCheck&);
OpResult ImportCertificate(Device& d, SessionCtx&, const qxwire::Fields& req, const AddressCheck&);
OpResult ImportCRL(Device& d, SessionCtx&, const qxwire::Fields& req, const AddressCheck&);
Json::Value CertsJson(const Device& d);

}  // namespace devemu
