// Version history methods of the core object.
#include "morva/ffi/lift.h"
#include "morva/ffi/morva_core.h"

namespace morva::ffi {

namespace asio = boost::asio;

asio::awaitable<CoreResult<int64_t>> MorvaCore::version_store(
    std::string page_id, std::string version_id, std::string key_b64, std::string update_b64,
    std::optional<std::string> meta_json, std::string kind, std::optional<std::string> label) {
  co_return lift(co_await versions_->version_store(
      std::move(page_id), std::move(version_id), std::move(key_b64), std::move(update_b64),
      std::move(meta_json), std::move(kind), std::move(label)));
}

asio::awaitable<CoreResult<commands::VersionPayload>> MorvaCore::version_payload(
    std::string page_id, std::string version_id, std::string key_b64) {
  co_return lift(co_await versions_->version_payload(std::move(page_id), std::move(version_id),
                                                     std::move(key_b64)));
}

asio::awaitable<CoreResult<commands::AttachmentBackfillResult>> MorvaCore::version_sync_all() {
  co_return lift(co_await versions_->version_sync_all());
}

asio::awaitable<CoreResult<uint32_t>> MorvaCore::version_gc(std::string page_id,
                                                            std::vector<std::string> live_ids) {
  co_return lift(co_await versions_->version_gc(std::move(page_id), std::move(live_ids)));
}

}  // namespace morva::ffi
