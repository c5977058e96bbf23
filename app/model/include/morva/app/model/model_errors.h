#pragma once
// Errors of model operations and the small identities that guard
// asynchronous work against stale routes and caches.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "support/result.h"

namespace morva::app::model {

// Reported by writes to natively stored databases. The descriptions are
// fixed English texts.
struct NativeDatabaseMutationError {
  enum class Kind : uint8_t {
    invalidCatalog,   // payload: the message
    invalidProperty,  // payload: the property id
    unavailable,
    notNative,
    missingNotebook,
    readOnly,
    invalidClock,
    sourceWindowUnavailable,
  };
  Kind kind = Kind::unavailable;
  std::string payload;
  friend bool operator==(const NativeDatabaseMutationError&, const NativeDatabaseMutationError&) = default;
  std::string description() const;
};

// Authorises a native row mutation in a notebook for the local identity.
class NativeDatabaseMutationAuthorityService {
 public:
  virtual ~NativeDatabaseMutationAuthorityService() = default;
  virtual support::Result<void, NativeDatabaseMutationError> authorize(std::string_view notebook_id) = 0;
};

// Installed when the app model has no core: every request is refused.
class UnavailableNativeDatabaseMutationAuthorityService final : public NativeDatabaseMutationAuthorityService {
 public:
  support::Result<void, NativeDatabaseMutationError> authorize(std::string_view) override {
    return support::fail(NativeDatabaseMutationError{NativeDatabaseMutationError::Kind::unavailable, {}});
  }
};

// Failures of the share-link operations; the description is localised
// through the key.
enum class ShareError : uint8_t { noActiveNotebook, noCore, emptyInvite };
std::string_view description_key(ShareError e);

// The row whose page body the native row sheet edits.
struct NativeRowBodyRoute {
  std::string row_id, database_id, notebook_id;
  friend bool operator==(const NativeRowBodyRoute&, const NativeRowBodyRoute&) = default;
};

// How a body projection load is bound: stateless, to an edit session or none.
struct BodyProjectionRouteIdentity {
  enum class Mode : uint8_t { stateless };
  Mode mode = Mode::stateless;
  std::optional<std::string> session_id;
  friend bool operator==(const BodyProjectionRouteIdentity&, const BodyProjectionRouteIdentity&) = default;
};

// The binding of one page's editor to the core through an edit session.
struct EditorCoreBinding {
  std::string page_id;
  uint64_t editor_registration_generation = 0;
  std::string session_id;
  struct EditSessionBackend {
    std::string session_id;
    std::string page_id;
    uint64_t route_generation = 0;
    friend bool operator==(const EditSessionBackend&, const EditSessionBackend&) = default;
  } backend;
  friend bool operator==(const EditorCoreBinding&, const EditorCoreBinding&) = default;
};

// The key of a decoded projection schema: its version and digest.
struct ProjectionSchemaKey {
  uint32_t version = 0;
  std::string sha256;
  friend bool operator==(const ProjectionSchemaKey&, const ProjectionSchemaKey&) = default;
  friend bool operator<(const ProjectionSchemaKey& a, const ProjectionSchemaKey& b) {
    return std::tie(a.version, a.sha256) < std::tie(b.version, b.sha256);
  }
};

}  // namespace morva::app::model
