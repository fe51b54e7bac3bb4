/*
 * Reads a fleet description from a JSON file onto existing options, and gives the default list of
 * device kinds, which has ten entries and starts and ends with "IPC".
 */
#include "devemu/emulator.h"
#include "wire.h"

namespace devemu {

std::vector<std::string> DefaultKinds() {
  return {"IPC", "SD", "NVR", "DVR", "IPC-uninit", "IPC-noreset", "NVR-uninit", "SD-v6", "DVR-uninit", "IPC"};
}

bool LoadFleetFile(const std::string& path, FleetOptions& out, std::string& error) {
  Json::Value v;
  if (!qxwire::ReadJsonFile(path, v, error)) return false;
  qxwire::Fields f(v);
  // Every key is applied to a copy, so out changes only when the whole file passes; a key that is
  // absent keeps the value out already had.
  FleetOptions o = out;
  o.start = f.Text("start", o.start);
  o.count = int(f.Int("count", 0, 1 << 20, o.count));
  o.servicePort = uint16_t(f.Int("servicePort", 1, 65535, o.servicePort));
  o.searchPort = uint16_t(f.Int("searchPort", 0, 65535, o.searchPort));
  o.password = f.Text("password", o.password);
  o.lockSeconds = int(f.Int("lockSeconds", 0, 0x7FFFFFFF, o.lockSeconds));
  if (f.Has("kinds")) o.kinds = f.Texts("kinds", 64);
  if (f.Has("upgrade")) o.upgrade = f.Object("upgrade").IsObject() ? f.Raw("upgrade") : Json::Value();
  const Json::Value& devices = f.Raw("devices");
  if (devices.isArray()) o.devices = devices;
  else if (!devices.isNull()) f.MarkBad("devices: not a list");
  if (!f.Ok()) {
    error = path + ": " + f.Problem();
    return false;
  }
  out = o;
  return true;
}

}  // namespace devemu
