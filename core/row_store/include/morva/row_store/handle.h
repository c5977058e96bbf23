#pragma once
// What the core's shared state needs of the row store, the vault's second
// SQLite file: a handle it can hold in its slot and close. The row store
// module (row_store.h) implements this interface and supplies the opener;
// the interface stays free of SQLite so the shared state can hold it.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/crypto/primitives.h"
#include "support/result.h"

namespace morva::storage {

// A native database whose table holds a given row id.
struct NativeRowOwner {
  std::string database_id;
  std::optional<std::string> notebook_id;
};

class RowStore {
 public:
  virtual ~RowStore() = default;
  // Refuses every read-only query started from now on ("row store is closing").
  virtual void mark_closing() = 0;
  // Undoes mark_closing() after a vault lock failed and put the store back,
  // so the still-installed store keeps serving queries.
  virtual void clear_closing() = 0;
  // Interrupts the SQLite connection of every running read-only query.
  // Returns the text form of the first failure (an unusable query registry:
  // "row-store query registry is unavailable"), or nothing.
  virtual std::optional<std::string> interrupt_queries() = 0;
  // Number of read-only queries still running.
  virtual size_t running_queries() const = 0;
  // Whether the note move ledger holds an unfinished owner key-epoch move of
  // the page (a non-null expected epoch, phase other than
  // "catalog_applied"); the error is the row store error's text form.
  virtual support::Result<bool, std::string> page_epoch_move_pending(
      std::string_view page_id) = 0;
  // The notebook of a live catalog note with this id, or nothing; fails
  // (with the row store error's text form) for an id the catalog refuses.
  virtual support::Result<std::optional<std::string>, std::string> note_body_notebook(
      std::string_view id) = 0;
  // Every native database whose table holds a row with this `_id`, in the
  // order the database listing gives, found under one hold of the row
  // store's lock; persisted table names are checked before they are used.
  virtual support::Result<std::vector<NativeRowOwner>, std::string> native_row_owners(
      std::string_view id) = 0;
};

// Opens the row-store file at `path` with the vault id and the vault-scope
// content key (the file key is derived from both); the error is the row
// store error's text form.
using RowStoreOpener = std::function<support::Result<std::shared_ptr<RowStore>, std::string>(
    const std::string& path, const std::string& vault_id, const crypto::Key& content_key)>;

// Stands in for the row store until its module supplies an opener: holds no
// file and never runs a query.
class InertRowStore final : public RowStore {
 public:
  void mark_closing() override { closing_ = true; }
  void clear_closing() override { closing_ = false; }
  std::optional<std::string> interrupt_queries() override { return std::nullopt; }
  size_t running_queries() const override { return 0; }
  support::Result<bool, std::string> page_epoch_move_pending(std::string_view) override {
    return false;
  }
  support::Result<std::optional<std::string>, std::string> note_body_notebook(
      std::string_view) override {
    return std::optional<std::string>();
  }
  support::Result<std::vector<NativeRowOwner>, std::string> native_row_owners(
      std::string_view) override {
    return std::vector<NativeRowOwner>();
  }
  bool closing() const { return closing_; }

 private:
  bool closing_ = false;
};

}  // namespace morva::storage
