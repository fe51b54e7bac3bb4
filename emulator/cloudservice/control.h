// Line control of the service: one JSON object per line in, one answer per line out, on
// a Unix socket or a TCP port, served by one thread.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace cloudsvc {

class LineServer {
 public:
  using Handler = std::function<Json::Value(const Json::Value&)>;
  explicit LineServer(Handler handler);
  ~LineServer();
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;

  bool ListenUnix(const std::string& path, std::string* error);
  // The port taken, or -1.
  int ListenTcp(const std::string& ip, uint16_t port, std::string* error);
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace cloudsvc
