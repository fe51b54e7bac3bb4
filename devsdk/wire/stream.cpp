#include "stream.h"

#include <arpa/inet.h>

#include <cstring>

#include "wire.h"

namespace qxwire {

std::string EncodeStreamMessage(uint8_t kind, const std::string& payload) {
  uint32_t n = htonl(uint32_t(payload.size() + 1));
  std::string out(reinterpret_cast<const char*>(&n), 4);
  out += char(kind);
  out += payload;
  return out;
}

int StreamReader::Next(uint8_t& kind, std::string& payload) {
  if (m_buf.size() - m_pos < 4) return 0;
  uint32_t n;
  memcpy(&n, m_buf.data() + m_pos, 4);
  n = ntohl(n);
  if (n == 0 || n > kMaxFrame) return -1;
  if (m_buf.size() - m_pos < 4 + size_t(n)) {
    // Waiting for the rest: drop what has been read so the buffer holds one message at most.
    m_buf.erase(0, m_pos);
    m_pos = 0;
    return 0;
  }
  kind = uint8_t(m_buf[m_pos + 4]);
  payload.assign(m_buf, m_pos + 5, size_t(n) - 1);
  m_pos += 4 + size_t(n);
  if (m_pos == m_buf.size()) {
    m_buf.clear();
    m_pos = 0;
  }
  return 1;
}

}  // namespace qxwire
