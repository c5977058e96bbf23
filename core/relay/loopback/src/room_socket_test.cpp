// The loopback relay's room socket, spoken to as a room of the sync engine
// will: sync, updates with their acknowledgements, delivery to the other
// sockets of the room, catch-up after a compaction.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "morva/relay/client/endpoint.h"
#include "morva/relay/client/relay_calls.h"
#include "morva/relay/loopback/loopback_relay.h"
#include "morva/relay/testing/run_io.h"

namespace morva::relay::loopback {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using testing::run;

// A blocking room socket for the test thread.
class Socket {
 public:
  Socket(unsigned short port, const std::string& room, const std::string& token) : ws_(io_) {
    asio::ip::tcp::resolver resolver(io_);
    asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.handshake("127.0.0.1", "/room/" + urlencode(room) + "?token=" + urlencode(token));
  }
  void send(const std::string& frame) {
    ws_.text(true);
    ws_.write(asio::buffer(frame));
  }
  std::string next() {
    beast::flat_buffer in;
    ws_.read(in);
    return beast::buffers_to_string(in.data());
  }

 private:
  asio::io_context io_;
  beast::websocket::stream<asio::ip::tcp::socket> ws_;
};

class RoomSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(run(register_room(client_, relay_.base(), "nb:r", owner_)));
    auto token = run(fetch_auth_token(client_, relay_.base(), "nb:r", owner_));
    ASSERT_TRUE(token);
    token_ = token->token;
  }
  unsigned short port() const {
    return static_cast<unsigned short>(std::stoi(relay_.base().substr(relay_.base().rfind(':') + 1)));
  }

  LoopbackRelay relay_;
  HttpClient client_{HttpOptions{std::chrono::seconds(5), size_t{1} << 20}};
  SigningIdentity owner_ = SigningIdentity::from_seed(crypto::random_key());
  std::string token_;
};

TEST_F(RoomSocketTest, UpdatesAreSequencedAcknowledgedAndDelivered) {
  Socket a(port(), "nb:r", token_);
  Socket b(port(), "nb:r", token_);
  a.send(R"({"t":"sync","since":0})");
  EXPECT_EQ(a.next(), R"({"t":"synced","upto":0})");
  b.send(R"({"t":"sync","since":0})");
  EXPECT_EQ(b.next(), R"({"t":"synced","upto":0})");

  a.send(R"({"t":"update","u":"x1"})");
  EXPECT_EQ(a.next(), R"({"t":"ack","seq":1})");
  EXPECT_EQ(b.next(), R"({"t":"update","seq":1,"u":"x1"})");
  a.send(R"({"t":"awareness","a":"here"})");
  a.send(R"({"t":"update.ref","r":"b-1"})");
  EXPECT_EQ(a.next(), R"({"t":"ack","seq":2})") << "presence is not echoed to its sender";
  EXPECT_EQ(b.next(), R"({"t":"awareness","a":"here"})");
  EXPECT_EQ(b.next(), R"({"t":"update","seq":2,"r":"b-1"})");

  // A late joiner catches up from its cursor.
  Socket c(port(), "nb:r", token_);
  c.send(R"({"t":"sync","since":1})");
  EXPECT_EQ(c.next(), R"({"t":"batch","updates":[{"seq":2,"r":"b-1"}]})");
  EXPECT_EQ(c.next(), R"({"t":"synced","upto":2})");

  for (const char* bad : {"[", R"({"t":"update"})", R"({"t":"nope"})", R"({"t":"sync","since":"0"})"}) {
    c.send(bad);
    EXPECT_EQ(c.next(), R"({"t":"error","message":"bad frame"})") << bad;
  }
}

TEST_F(RoomSocketTest, CatchUpStartsFromTheCompactionPoint) {
  {
    Socket a(port(), "nb:r", token_);
    for (const char* u : {"x1", "x2", "x3"}) {
      a.send(std::string(R"({"t":"update","u":")") + u + "\"}");
      a.next();
    }
  }
  ASSERT_TRUE(run(upload_blob(client_, "snapshot", relay_.base(), "nb:r", "snap-1", token_)));
  EXPECT_FALSE(run(compact_room(client_, relay_.base(), "nb:r", owner_, "snap-1", 9))) << "beyond the log";
  ASSERT_TRUE(run(compact_room(client_, relay_.base(), "nb:r", owner_, "snap-1", 2)));

  Socket b(port(), "nb:r", token_);
  b.send(R"({"t":"sync","since":0})");
  EXPECT_EQ(b.next(), R"({"t":"snapshot","blobId":"snap-1","upto":2})");
  EXPECT_EQ(b.next(), R"({"t":"batch","updates":[{"seq":3,"u":"x3"}]})");
  EXPECT_EQ(b.next(), R"({"t":"synced","upto":3})");
  b.send(R"({"t":"update","u":"x4"})");
  EXPECT_EQ(b.next(), R"({"t":"ack","seq":4})");
}

TEST_F(RoomSocketTest, OnlyATokenOfTheRoomOpensIt) {
  EXPECT_THROW(Socket(port(), "nb:r", "not-a-token"), boost::system::system_error);
  ASSERT_TRUE(run(register_room(client_, relay_.base(), "nb:other", owner_)));
  EXPECT_THROW(Socket(port(), "nb:other", token_), boost::system::system_error);
  EXPECT_EQ(relay_.requests().back(), "GET /room/nb:other");
}

}  // namespace
}  // namespace morva::relay::loopback
