#include "morva/app/model/records/embed_decisions.h"

#include <algorithm>

namespace morva::app::model {

EmbedDecisionOutcome resolvePendingEmbedDatabaseDecision(EmbedDecisionHost& host, std::string_view id,
                                                         bool deleteDatabase) {
  host.willChangePendingEmbedDatabaseDecisions();
  auto& queue = host.pendingEmbedDatabaseDecisions();
  size_t removed = std::erase_if(queue, [&](const PendingEmbedDatabaseDecision& d) { return d.id == id; });
  host.didChangePendingEmbedDatabaseDecisions();
  if (removed == 0) return EmbedDecisionOutcome::noSuchDecision;
  if (!deleteDatabase) return EmbedDecisionOutcome::kept;
  if (!host.databaseExists(id)) return EmbedDecisionOutcome::databaseGone;
  return host.purgeDatabase(id) ? EmbedDecisionOutcome::deleted : EmbedDecisionOutcome::notDeleted;
}

}  // namespace morva::app::model
