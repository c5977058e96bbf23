#pragma once
// Vault backups: a folder "Ardune Backup <UTC time>-<8 hex>.ardunebackup"
// holding "manifest.json" and consistent single-file copies of the two
// stores ("vault.sqlite3", "vault.rows-v1.sqlite3"), each named in the
// manifest with its role, size and SHA-256. The copies are made with
// SQLite's online backup API in this process (the stores' content columns
// stay ciphertext; a backup needs no key). A restore checks a backup folder
// completely and copies it into "Restores/<uuid>" of a given folder; it
// never touches the vault in use.
//
// Both operations block (they copy and hash whole stores): run them off the
// GUI thread. They share no state; paths are passed only as values.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/result.h"

namespace morva::app::model {

enum class VaultBackupErrorKind {
  sourceMissing,
  archiveEntryInvalid,
  archiveEntryTampered,
  plaintextSidecarPresent,
  invalidDestination,
  destinationExists,
  sqliteToolUnavailable,
  sqliteBackupFailed,
  sqliteIntegrityFailed,
  invalidArchive,
  archiveVersionUnsupported,
  archiveInventoryMismatch,
  restoreDestinationFailed,
  fileSystem,  // the file system's own error; `file` holds its message
};

struct VaultBackupError {
  VaultBackupErrorKind kind;
  std::string file;  // the file name of the cases that carry one
  friend bool operator==(const VaultBackupError&, const VaultBackupError&) = default;
};

template <class T>
using BackupResult = support::Result<T, VaultBackupError>;

enum class EntryRole { mainDatabase, rowDatabase };

struct ManifestEntry {
  EntryRole role;
  std::string filename;
  uint64_t byte_count = 0;
  std::string sha256;
  friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

struct Manifest {
  int format_version = 2;
  std::string product = "Ardune";
  std::string created_at;
  std::vector<ManifestEntry> entries;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// Writes a backup of the vault whose main store is `vault_path` into
// `destination` and answers the new folder.
BackupResult<std::filesystem::path> create_backup(const std::string& vault_path,
                                                  const std::filesystem::path& destination);

// Checks the backup folder and copies it into `into`/"Restores"/<uuid>;
// answers the restored main store file.
BackupResult<std::filesystem::path> restore_backup(const std::filesystem::path& backup,
                                                   const std::filesystem::path& into);

// Shared pieces, exposed for their own tests.
bool has_sqlite_header(const std::filesystem::path& file);
BackupResult<std::string> sha256_hex(const std::filesystem::path& file);
// One store copied into a single self-contained file (rollback journal).
BackupResult<void> copy_store(const std::filesystem::path& from, const std::filesystem::path& to);
BackupResult<void> quick_check(const std::filesystem::path& file);
BackupResult<void> verify_database_file(const std::filesystem::path& file);
std::string encode_manifest(const Manifest& m);
BackupResult<Manifest> decode_manifest(const std::string& json);
BackupResult<void> validate_inventory(const std::vector<ManifestEntry>& entries);

}  // namespace morva::app::model
