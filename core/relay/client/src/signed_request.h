#pragma once
// Pieces shared by the relay calls that send a signed JSON body: the body
// writer, the room address and the POST itself.
#include <boost/beast/http/verb.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "morva/relay/client/endpoint.h"
#include "morva/relay/client/relay_calls.h"
#include "support/json/writer.h"

namespace morva::relay::detail {

// A request body whose keys come out in ascending byte order, which is the
// form the relay reads the signed members from.
class SortedBody {
 public:
  SortedBody& str(std::string key, std::string_view value) {
    std::string v;
    support::json::append_string(v, value);
    members_[std::move(key)] = std::move(v);
    return *this;
  }
  SortedBody& num(std::string key, int64_t value) {
    members_[std::move(key)] = std::to_string(value);
    return *this;
  }
  // A member whose value is JSON text written elsewhere.
  SortedBody& raw(std::string key, std::string json) {
    members_[std::move(key)] = std::move(json);
    return *this;
  }
  SortedBody& strings(std::string key, const std::vector<std::string>& values) {
    std::string v = "[";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) v += ',';
      support::json::append_string(v, values[i]);
    }
    members_[std::move(key)] = v + "]";
    return *this;
  }
  std::string text() const {
    std::string out = "{";
    for (const auto& [k, v] : members_) {
      if (out.size() > 1) out += ',';
      support::json::append_string(out, k);
      out += ':';
      out += v;
    }
    return out + "}";
  }

 private:
  std::map<std::string, std::string> members_;
};

inline constexpr std::string_view kJson = "application/json";

inline std::string room_url(std::string_view base, std::string_view room_id, std::string_view tail) {
  return std::string(base) + "/rooms/" + urlencode(room_id) + std::string(tail);
}

inline bool is_success(const HttpReply& r) { return r.status >= 200 && r.status <= 299; }

inline Task<HttpReply> post_json(const HttpClient& client, std::string url, const SortedBody& body,
                                 boost::beast::http::verb verb = boost::beast::http::verb::post) {
  co_return co_await client.send(verb, std::move(url), body.text(), std::string(kJson));
}

}  // namespace morva::relay::detail
