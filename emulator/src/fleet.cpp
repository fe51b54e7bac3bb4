#include <fstream>
#include <sstream>

#include "devemu/emulator.h"
#include "wire.h"

namespace devemu {

std::vector<std::string> DefaultKinds() {
  return {"IPC", "SD", "NVR", "DVR", "IPC-uninit", "IPC-noreset", "NVR-uninit", "SD-v6", "DVR-uninit", "IPC"};
}

bool LoadFleetFile(const std::string& path, FleetOptions& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  Json::Value v;
  if (!qxwire::FromText(text.data(), text.size(), v)) {
    error = path + " is not a JSON object";
    return false;
  }
  if (v.isMember("start")) out.start = v["start"].asString();
  if (v.isMember("count")) out.count = v["count"].asInt();
  if (v.isMember("servicePort")) out.servicePort = uint16_t(v["servicePort"].asUInt());
  if (v.isMember("searchPort")) out.searchPort = uint16_t(v["searchPort"].asUInt());
  if (v.isMember("password")) out.password = v["password"].asString();
  if (v.isMember("lockSeconds")) out.lockSeconds = v["lockSeconds"].asInt();
  if (v.isMember("kinds") && v["kinds"].isArray()) {
    out.kinds.clear();
    for (auto& k : v["kinds"]) out.kinds.push_back(k.asString());
  }
  if (v.isMember("devices") && v["devices"].isArray()) out.devices = v["devices"];
  return true;
}

}  // namespace devemu
