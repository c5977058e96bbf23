#include "morva/commands/version_relay.h"

namespace morva::commands {

using error::Error;

VersionRelay::Task<void> InMemoryVersionRelay::ensure_page_grant(std::string) {
  std::lock_guard lock(mu_);
  if (fail_grants_) co_return support::fail(Error::relay("grant refused"));
  co_return error::ok();
}

VersionRelay::Task<support::Bytes> InMemoryVersionRelay::get_blob(std::string room,
                                                                  std::string blob_id) {
  std::lock_guard lock(mu_);
  ++gets_;
  if (fail_transfers_) co_return support::fail(Error::relay("attachment fetch returned 503"));
  auto it = blobs_.find({room, blob_id});
  if (it == blobs_.end()) co_return support::fail(Error::relay("attachment fetch returned 404"));
  co_return it->second;
}

VersionRelay::Task<void> InMemoryVersionRelay::put_blob(std::string room, std::string blob_id,
                                                        support::Bytes body) {
  std::lock_guard lock(mu_);
  ++puts_;
  if (fail_transfers_) co_return support::fail(Error::relay("attachment upload returned 503"));
  blobs_[{room, blob_id}] = std::move(body);
  co_return error::ok();
}

VersionRelay::Task<void> InMemoryVersionRelay::delete_blob(std::string room, std::string blob_id) {
  std::lock_guard lock(mu_);
  ++deletes_;
  if (fail_transfers_) co_return support::fail(Error::relay("attachment delete returned 503"));
  blobs_.erase({room, blob_id});
  co_return error::ok();
}

void InMemoryVersionRelay::put(const std::string& room, const std::string& blob_id,
                               support::Bytes body) {
  std::lock_guard lock(mu_);
  blobs_[{room, blob_id}] = std::move(body);
}

std::map<InMemoryVersionRelay::Key, support::Bytes> InMemoryVersionRelay::blobs() const {
  std::lock_guard lock(mu_);
  return blobs_;
}

void InMemoryVersionRelay::fail_grants(bool on) {
  std::lock_guard lock(mu_);
  fail_grants_ = on;
}

void InMemoryVersionRelay::fail_transfers(bool on) {
  std::lock_guard lock(mu_);
  fail_transfers_ = on;
}

int InMemoryVersionRelay::gets() const {
  std::lock_guard lock(mu_);
  return gets_;
}
int InMemoryVersionRelay::puts() const {
  std::lock_guard lock(mu_);
  return puts_;
}
int InMemoryVersionRelay::deletes() const {
  std::lock_guard lock(mu_);
  return deletes_;
}

}  // namespace morva::commands
