#include "morva/app/model/model_errors.h"

namespace morva::app::model {

std::string NativeDatabaseMutationError::description() const {
  switch (kind) {
    case Kind::invalidCatalog: return "The native database catalog is not writable: " + payload;
    case Kind::invalidProperty: return "The native database catalog does not contain property " + payload + ".";
    case Kind::unavailable: return "Native database writes are unavailable.";
    case Kind::notNative: return "This database is not backed by the native row store.";
    case Kind::missingNotebook: return "The database has no unambiguous notebook scope.";
    case Kind::readOnly: return "This notebook is read-only for the current identity.";
    case Kind::invalidClock: return "A valid native row mutation clock could not be created.";
    case Kind::sourceWindowUnavailable: return "The native source window is not available.";
  }
  return "Native database writes are unavailable.";
}

std::string_view description_key(ShareError e) {
  switch (e) {
    case ShareError::noActiveNotebook: return "model.share.noActiveNotebook";
    case ShareError::noCore: return "model.share.noCore";
    case ShareError::emptyInvite: return "model.share.emptyInvite";
  }
  return "model.share.noCore";
}

}  // namespace morva::app::model
