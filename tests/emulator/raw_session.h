// A TCP session to an emulated device spoken frame by frame, for wire-level tests.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "wire.h"

namespace emutest {

struct RawSession {
  explicit RawSession(const std::string& ip, uint16_t port = 37777) {
    int e;
    fd = qxwire::ConnectTcp(ip, port, 1000, e);
  }
  ~RawSession() {
    if (fd >= 0) close(fd);
  }
  bool Ask(const Json::Value& req, Json::Value& ans) {
    bool timedOut;
    return qxwire::SendAll(fd, qxwire::EncodeFrame(req), qxwire::NowMs() + 1000) &&
           qxwire::ReadFrame(fd, reader, ans, qxwire::NowMs() + 1000, timedOut);
  }
  bool Closed() {
    pollfd p{fd, POLLIN, 0};
    char c;
    return poll(&p, 1, 1000) == 1 && recv(fd, &c, 1, 0) == 0;
  }
  int fd;
  qxwire::FrameReader reader;
};

}  // namespace emutest
