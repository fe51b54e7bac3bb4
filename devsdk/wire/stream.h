// Messages of a live-video connection (see "Live video" in wire.h): after the JSON
// answer to "realPlay" the device sends only these, never a JSON frame again.
//   4-byte big-endian length N (1..kMaxFrame), then one kind byte and N - 1 payload bytes.
#pragma once

#include <cstdint>
#include <string>

namespace qxwire {

constexpr uint8_t kStreamPicture = 1;  // a JPEG picture
constexpr uint8_t kStreamText = 2;     // a JSON text (focus data)

std::string EncodeStreamMessage(uint8_t kind, const std::string& payload);

// Collects bytes of a live-video connection and hands out whole messages.
class StreamReader {
 public:
  void Feed(const char* data, size_t len) { m_buf.append(data, len); }
  // 1: a message was taken; 0: need more bytes; -1: not a stream (bad length).
  int Next(uint8_t& kind, std::string& payload);

 private:
  std::string m_buf;
  size_t m_pos = 0;  // start of the unread bytes, so a long backlog is not moved per message
};

}  // namespace qxwire
