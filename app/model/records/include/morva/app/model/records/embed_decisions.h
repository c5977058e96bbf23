#pragma once
// The keep-or-delete decisions queued when the editor removes the block
// that embeds a database.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morva::app::model {

struct PendingEmbedDatabaseDecision {
  std::string id;  // the database concerned; at most one decision each
  std::string databaseName;
  int64_t rowCount = 0;
  friend bool operator==(const PendingEmbedDatabaseDecision&, const PendingEmbedDatabaseDecision&) = default;
};

// What resolving a decision needs of the app model (GUI thread only).
class EmbedDecisionHost {
 public:
  virtual ~EmbedDecisionHost() = default;
  virtual std::vector<PendingEmbedDatabaseDecision>& pendingEmbedDatabaseDecisions() = 0;
  virtual void willChangePendingEmbedDatabaseDecisions() = 0;
  virtual void didChangePendingEmbedDatabaseDecisions() = 0;
  virtual bool databaseExists(std::string_view id) const = 0;
  // Deletes the database with its row pages, without undo; does nothing
  // for a database in native row storage. Returns whether it deleted.
  virtual bool purgeDatabase(std::string_view id) = 0;
};

enum class EmbedDecisionOutcome {
  kept,
  deleted,
  noSuchDecision,
  databaseGone,
  notDeleted,  // the database keeps its rows in native storage
};

// Drops the decision for `id` and, when the user chose deletion, deletes the
// database. Only a decision that is still queued can delete: a stale
// resolution (the decision was already resolved or never queued) removes
// nothing and deletes nothing.
EmbedDecisionOutcome resolvePendingEmbedDatabaseDecision(EmbedDecisionHost& host, std::string_view id,
                                                         bool deleteDatabase);

}  // namespace morva::app::model
