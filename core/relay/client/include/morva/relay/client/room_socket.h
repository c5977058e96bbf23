#pragma once
// The WebSocket of one live room: TLS with the system's root certificates
// for wss, plain TCP only to a loopback address. Opening is bounded in
// time; once open, the socket pings an idle peer and gives up on one that
// stays silent, so a half-open connection ends instead of hanging; messages
// are bounded in size.
//
// All calls are made from the executor the socket was opened on (the
// room's strand). One read and one send may be outstanding at a time.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "morva/error/error.h"

namespace morva::relay {

// The longest message a room accepts.
inline constexpr size_t kMaxRoomMessage = size_t{32} << 20;

struct RoomSocketItem {
  enum class Kind : uint8_t { kText, kOther, kIdle };
  Kind kind = Kind::kText;
  std::string data;
};

class RoomSocketConnection {
 public:
  virtual ~RoomSocketConnection() = default;
  // Opens "ws://" or "wss://" `url` (its query may carry a token, which no
  // error text repeats). The whole opening must finish within `limit`.
  static boost::asio::awaitable<error::Result<std::shared_ptr<RoomSocketConnection>>> open(
      std::string url, std::chrono::milliseconds limit);

  // The next message, nothing once the connection ended, or kIdle when a
  // read with a wait found nothing within it.
  virtual boost::asio::awaitable<std::optional<RoomSocketItem>> read(
      std::optional<std::chrono::milliseconds> wait) = 0;
  virtual boost::asio::awaitable<error::Result<void>> send_text(std::string text) = 0;
  // Ends the connection; a pending read then gives nothing.
  virtual void close() = 0;
};

}  // namespace morva::relay
