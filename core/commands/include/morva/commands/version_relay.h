#pragma once
// What version history needs of the relay: a page room's grant and the blobs
// of that room. The relay client implements it (room tokens, URLs and
// status handling are its business); tests use the in-memory form below.
#include <boost/asio/awaitable.hpp>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "morva/error/error.h"
#include "support/bytes.h"

namespace morva::commands {

class VersionRelay {
 public:
  template <class T>
  using Task = boost::asio::awaitable<error::Result<T>>;

  virtual ~VersionRelay() = default;
  // Makes sure the page's room exists and this device may write to it.
  virtual Task<void> ensure_page_grant(std::string page_id) = 0;
  // GET, PUT and DELETE of one blob of a room, each with a fresh room token.
  // Failures are relay errors.
  virtual Task<support::Bytes> get_blob(std::string room, std::string blob_id) = 0;
  virtual Task<void> put_blob(std::string room, std::string blob_id, support::Bytes body) = 0;
  virtual Task<void> delete_blob(std::string room, std::string blob_id) = 0;
};

// Blobs in a map, with call counts and switchable failures. Thread-safe.
class InMemoryVersionRelay final : public VersionRelay {
 public:
  using Key = std::pair<std::string, std::string>;  // room, blob id

  Task<void> ensure_page_grant(std::string page_id) override;
  Task<support::Bytes> get_blob(std::string room, std::string blob_id) override;
  Task<void> put_blob(std::string room, std::string blob_id, support::Bytes body) override;
  Task<void> delete_blob(std::string room, std::string blob_id) override;

  void put(const std::string& room, const std::string& blob_id, support::Bytes body);
  std::map<Key, support::Bytes> blobs() const;
  void fail_grants(bool on);
  void fail_transfers(bool on);
  int gets() const;
  int puts() const;
  int deletes() const;

 private:
  mutable std::mutex mu_;
  std::map<Key, support::Bytes> blobs_;  // guarded by mu_
  bool fail_grants_ = false;
  bool fail_transfers_ = false;
  int gets_ = 0, puts_ = 0, deletes_ = 0;
};

}  // namespace morva::commands
