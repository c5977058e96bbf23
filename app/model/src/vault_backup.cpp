#include "morva/app/model/vault_backup.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

#include <fstream>
#include <set>
#include <system_error>

#include "morva/app/model/lifecycle_log.h"
#include "morva/app/model/vault_location.h"

namespace morva::app::model {

namespace fs = std::filesystem;
using support::fail;

namespace {

constexpr char kManifest[] = "manifest.json";

VaultBackupError err(VaultBackupErrorKind k, std::string file = {}) { return VaultBackupError{k, std::move(file)}; }
VaultBackupError fs_err(const std::error_code& ec) { return err(VaultBackupErrorKind::fileSystem, ec.message()); }

struct Store {
  EntryRole role;
  const char* filename;
};
constexpr Store kStores[] = {{EntryRole::mainDatabase, kVaultFileName}, {EntryRole::rowDatabase, kRowStoreFileName}};

const char* role_text(EntryRole r) { return r == EntryRole::mainDatabase ? "mainDatabase" : "rowDatabase"; }
const char* filename_for(EntryRole r) { return r == EntryRole::mainDatabase ? kVaultFileName : kRowStoreFileName; }

bool is_symbolic_link(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

// Exists and is not a folder (following links).
bool is_non_folder(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

BackupResult<void> set_mode(const fs::path& p, mode_t mode) {
  if (::chmod(p.c_str(), mode) != 0) return fail(fs_err(std::error_code(errno, std::generic_category())));
  return {};
}

BackupResult<void> restrict_folder(const fs::path& folder) { return set_mode(folder, 0700); }

BackupResult<void> restrict_archive(const fs::path& folder) {
  auto r = restrict_folder(folder);
  if (!r) return r;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with('.')) continue;
    if (it->is_regular_file(ec)) {
      auto m = set_mode(it->path(), 0600);
      if (!m) return m;
    }
    if (ec) break;
  }
  if (ec) return fail(fs_err(ec));
  return {};
}

// A SQLite connection closed on every path.
struct Db {
  sqlite3* db = nullptr;
  ~Db() {
    if (db) sqlite3_close_v2(db);
  }
};

bool open_db(Db& d, const fs::path& p, int flags) {
  if (sqlite3_open_v2(p.c_str(), &d.db, flags, nullptr) != SQLITE_OK) return false;
  sqlite3_busy_timeout(d.db, 10000);
  return true;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

BackupResult<void> sqlite_backup(const fs::path& from, const fs::path& to) {
  Db src, dst;
  if (!open_db(src, from, SQLITE_OPEN_READONLY) || !open_db(dst, to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
    return fail(err(VaultBackupErrorKind::sqliteBackupFailed));
  }
  sqlite3_backup* b = sqlite3_backup_init(dst.db, "main", src.db, "main");
  if (!b) return fail(err(VaultBackupErrorKind::sqliteBackupFailed));
  int rc;
  int waited_ms = 0;
  while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    if (waited_ms >= 10000) break;
    sqlite3_sleep(50);
    waited_ms += 50;
  }
  int finish = sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE || finish != SQLITE_OK) return fail(err(VaultBackupErrorKind::sqliteBackupFailed));
  // The copy takes the source's journal mode along; make it one file.
  if (!exec(dst.db, "PRAGMA wal_checkpoint(TRUNCATE);") || !exec(dst.db, "PRAGMA journal_mode=DELETE;")) {
    return fail(err(VaultBackupErrorKind::sqliteBackupFailed));
  }
  return {};
}

Manifest make_manifest(std::vector<ManifestEntry> entries) {
  Manifest m;
  m.created_at = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
  m.entries = std::move(entries);
  return m;
}

BackupResult<std::vector<ManifestEntry>> make_entries(const fs::path& folder) {
  std::vector<ManifestEntry> out;
  for (const Store& s : kStores) {
    fs::path p = folder / s.filename;
    if (!is_non_folder(p)) return fail(err(VaultBackupErrorKind::sourceMissing, s.filename));
    std::error_code ec;
    auto size = fs::file_size(p, ec);
    if (ec) return fail(err(VaultBackupErrorKind::archiveEntryInvalid, s.filename));
    auto digest = sha256_hex(p);
    if (!digest) return support::propagate(std::move(digest));
    out.push_back(ManifestEntry{s.role, s.filename, size, *digest});
  }
  return out;
}

std::string backup_timestamp() {
  return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd-HHmmss'Z'")).toStdString();
}

std::string uuid_text() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// The entry check of a restore, for one folder.
BackupResult<void> check_entry(const fs::path& folder, const ManifestEntry& e) {
  fs::path p = folder / e.filename;
  if (is_symbolic_link(p) || !is_non_folder(p)) return fail(err(VaultBackupErrorKind::archiveEntryInvalid, e.filename));
  std::error_code ec;
  auto size = fs::file_size(p, ec);
  if (ec) return fail(fs_err(ec));
  if (size != e.byte_count) return fail(err(VaultBackupErrorKind::archiveEntryTampered, e.filename));
  auto digest = sha256_hex(p);
  if (!digest) return support::propagate(std::move(digest));
  if (*digest != e.sha256) return fail(err(VaultBackupErrorKind::archiveEntryTampered, e.filename));
  return {};
}

BackupResult<void> validate_listing(const fs::path& folder, const std::vector<ManifestEntry>& entries) {
  std::set<std::string> expected{kManifest};
  for (const auto& e : entries) expected.insert(e.filename);
  std::set<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    found.insert(it->path().filename().string());
  }
  if (ec) return fail(fs_err(ec));
  if (found != expected) return fail(err(VaultBackupErrorKind::archiveInventoryMismatch));
  return {};
}

}  // namespace

bool has_sqlite_header(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[16];
  if (!in.read(head, 16)) return false;
  return std::string_view(head, 16) == std::string_view("SQLite format 3\0", 16);
}

BackupResult<std::string> sha256_hex(const fs::path& file) {
  QFile f(QString::fromStdString(file.string()));
  if (!f.open(QIODevice::ReadOnly)) return fail(err(VaultBackupErrorKind::fileSystem, f.errorString().toStdString()));
  QCryptographicHash h(QCryptographicHash::Sha256);
  for (;;) {
    QByteArray chunk = f.read(1 << 20);
    if (chunk.isEmpty()) {
      if (f.error() != QFileDevice::NoError) return fail(err(VaultBackupErrorKind::fileSystem, f.errorString().toStdString()));
      break;
    }
    h.addData(chunk);
  }
  return h.result().toHex().toStdString();
}

BackupResult<void> quick_check(const fs::path& file) {
  Db d;
  if (!open_db(d, file, SQLITE_OPEN_READONLY)) return fail(err(VaultBackupErrorKind::sqliteIntegrityFailed));
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(d.db, "PRAGMA quick_check;", -1, &st, nullptr) != SQLITE_OK) {
    return fail(err(VaultBackupErrorKind::sqliteIntegrityFailed));
  }
  std::vector<std::string> rows;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    rows.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE || rows.size() != 1 || rows[0] != "ok") return fail(err(VaultBackupErrorKind::sqliteIntegrityFailed));
  return {};
}

BackupResult<void> verify_database_file(const fs::path& file) {
  if (has_sqlite_header(file)) return quick_check(file);
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec) return fail(fs_err(ec));
  if (size == 0) return fail(err(VaultBackupErrorKind::sqliteIntegrityFailed));
  return {};
}

BackupResult<void> copy_store(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (has_sqlite_header(from)) {
    auto b = sqlite_backup(from, to);
    if (!b) return b;
    for (const char* suffix : {"-wal", "-shm"}) {
      fs::path side = to.string() + suffix;
      if (fs::exists(fs::symlink_status(side, ec))) {
        fs::remove(side, ec);
        if (ec) return fail(fs_err(ec));
      }
    }
    return quick_check(to);
  }
  for (const char* suffix : {"-wal", "-shm"}) {
    if (fs::exists(fs::symlink_status(fs::path(from.string() + suffix), ec))) {
      return fail(err(VaultBackupErrorKind::sqliteBackupFailed));
    }
  }
  fs::copy_file(from, to, ec);
  if (ec) return fail(fs_err(ec));
  return verify_database_file(to);
}

std::string encode_manifest(const Manifest& m) {
  QJsonArray entries;
  for (const auto& e : m.entries) {
    entries.append(QJsonObject{{"byteCount", static_cast<qint64>(e.byte_count)},
                               {"filename", QString::fromStdString(e.filename)},
                               {"role", role_text(e.role)},
                               {"sha256", QString::fromStdString(e.sha256)}});
  }
  QJsonObject root{{"createdAt", QString::fromStdString(m.created_at)},
                   {"entries", entries},
                   {"formatVersion", m.format_version},
                   {"product", QString::fromStdString(m.product)}};
  // QJsonObject keeps its keys sorted and does not escape slashes.
  return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

BackupResult<Manifest> decode_manifest(const std::string& json) {
  auto bad = [] { return fail(err(VaultBackupErrorKind::invalidArchive)); };
  QJsonParseError pe;
  QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &pe);
  if (pe.error != QJsonParseError::NoError || !doc.isObject()) return bad();
  QJsonObject o = doc.object();
  for (const char* k : {"formatVersion", "product", "createdAt", "entries"}) {
    if (!o.contains(k)) return bad();
  }
  if (!o["formatVersion"].isDouble() || !o["product"].isString() || !o["createdAt"].isString() ||
      !o["entries"].isArray()) {
    return bad();
  }
  double version = o["formatVersion"].toDouble();
  if (version != static_cast<int>(version)) return bad();
  Manifest m;
  m.format_version = static_cast<int>(version);
  m.product = o["product"].toString().toStdString();
  m.created_at = o["createdAt"].toString().toStdString();
  for (const QJsonValue& v : o["entries"].toArray()) {
    if (!v.isObject()) return bad();
    QJsonObject e = v.toObject();
    if (!e["role"].isString() || !e["filename"].isString() || !e["byteCount"].isDouble() || !e["sha256"].isString()) {
      return bad();
    }
    double count = e["byteCount"].toDouble();
    if (count < 0 || count != static_cast<double>(static_cast<uint64_t>(count))) return bad();
    QString role = e["role"].toString();
    EntryRole r;
    if (role == QStringLiteral("mainDatabase")) {
      r = EntryRole::mainDatabase;
    } else if (role == QStringLiteral("rowDatabase")) {
      r = EntryRole::rowDatabase;
    } else {
      return bad();
    }
    m.entries.push_back(ManifestEntry{r, e["filename"].toString().toStdString(), static_cast<uint64_t>(count),
                                      e["sha256"].toString().toStdString()});
  }
  return m;
}

BackupResult<void> validate_inventory(const std::vector<ManifestEntry>& entries) {
  std::set<EntryRole> roles;
  std::set<std::string> names;
  for (const auto& e : entries) {
    if (!roles.insert(e.role).second || !names.insert(e.filename).second || e.filename != filename_for(e.role)) {
      return fail(err(VaultBackupErrorKind::archiveInventoryMismatch));
    }
  }
  if (roles.size() != 2) return fail(err(VaultBackupErrorKind::archiveInventoryMismatch));
  return {};
}

BackupResult<fs::path> create_backup(const std::string& vault_path, const fs::path& destination) {
  record_lifecycle(LifecycleEvent::vaultBackup, LifecycleOutcome::started);
  auto reject = [](VaultBackupError e) {
    record_lifecycle(LifecycleEvent::vaultBackup, LifecycleOutcome::rejected);
    return fail(std::move(e));
  };
  const fs::path main_source = fs::path(vault_path).lexically_normal();
  const fs::path folder = main_source.parent_path();
  const fs::path row_source = folder / kRowStoreFileName;
  for (const fs::path& src : {main_source, row_source}) {
    if (!is_non_folder(src)) return reject(err(VaultBackupErrorKind::sourceMissing, src.filename().string()));
  }
  std::error_code ec;
  // A leftover plain-text copy of the device-local extras must not travel.
  if (fs::exists(fs::symlink_status(folder / "local-extras.json", ec))) {
    return reject(err(VaultBackupErrorKind::plaintextSidecarPresent));
  }
  const fs::path dest = destination.lexically_normal();
  if (is_symbolic_link(dest) || !fs::is_directory(dest, ec)) return reject(err(VaultBackupErrorKind::invalidDestination));

  std::string name = "Ardune Backup " + backup_timestamp() + "-" + QString::fromStdString(uuid_text()).toUpper().left(8).toStdString() + ".ardunebackup";
  const fs::path final_path = dest / name;
  if (fs::exists(fs::symlink_status(final_path, ec))) return fail(err(VaultBackupErrorKind::destinationExists));
  const fs::path staging = dest / (".ardune-backup-inflight-" + QString::fromStdString(uuid_text()).toUpper().toStdString());
  if (!fs::create_directory(staging, ec) || ec) {
    return fail(ec ? fs_err(ec) : err(VaultBackupErrorKind::fileSystem, "staging folder exists"));
  }
  if (auto r = restrict_folder(staging); !r) {
    fs::remove_all(staging, ec);
    return fail(r.error());
  }
  auto steps = [&]() -> BackupResult<void> {
    if (auto r = copy_store(main_source, staging / kVaultFileName); !r) return r;
    if (auto r = copy_store(row_source, staging / kRowStoreFileName); !r) return r;
    auto entries = make_entries(staging);
    if (!entries) return support::propagate(std::move(entries));
    QSaveFile out(QString::fromStdString((staging / kManifest).string()));
    if (!out.open(QIODevice::WriteOnly)) return fail(err(VaultBackupErrorKind::fileSystem, out.errorString().toStdString()));
    std::string text = encode_manifest(make_manifest(std::move(*entries)));
    out.write(text.data(), static_cast<qint64>(text.size()));
    if (!out.commit()) return fail(err(VaultBackupErrorKind::fileSystem, out.errorString().toStdString()));
    if (auto r = restrict_archive(staging); !r) return r;
    std::error_code mv;
    fs::rename(staging, final_path, mv);
    if (mv) return fail(fs_err(mv));
    return {};
  };
  if (auto r = steps(); !r) {
    record_lifecycle(LifecycleEvent::vaultBackup, LifecycleOutcome::failed);
    fs::remove_all(staging, ec);
    return fail(r.error());
  }
  record_lifecycle(LifecycleEvent::vaultBackup, LifecycleOutcome::succeeded);
  return final_path;
}

BackupResult<fs::path> restore_backup(const fs::path& backup, const fs::path& into) {
  record_lifecycle(LifecycleEvent::vaultRestore, LifecycleOutcome::started);
  auto checks = [&]() -> BackupResult<fs::path> {
    const fs::path folder = backup.lexically_normal();
    fs::path named = folder.filename().empty() ? folder.parent_path() : folder;
    std::string ext = named.extension().string();
    std::error_code ec;
    if ((ext != ".ardunebackup" && ext != ".morvabackup") || is_symbolic_link(named) || !fs::is_directory(named, ec)) {
      return fail(err(VaultBackupErrorKind::invalidArchive));
    }
    const fs::path manifest_path = named / kManifest;
    if (is_symbolic_link(manifest_path) || !is_non_folder(manifest_path)) return fail(err(VaultBackupErrorKind::invalidArchive));
    std::ifstream in(manifest_path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return fail(err(VaultBackupErrorKind::invalidArchive));
    auto manifest = decode_manifest(text);
    if (!manifest) return support::propagate(std::move(manifest));
    if (manifest->format_version != 2 || (manifest->product != "Ardune" && manifest->product != "Morva")) {
      return fail(err(VaultBackupErrorKind::archiveVersionUnsupported));
    }
    if (auto r = validate_inventory(manifest->entries); !r) return support::propagate(std::move(r));
    if (auto r = validate_listing(named, manifest->entries); !r) return support::propagate(std::move(r));
    for (const auto& e : manifest->entries) {
      if (auto r = check_entry(named, e); !r) return support::propagate(std::move(r));
    }
    for (const char* f : {kVaultFileName, kRowStoreFileName}) {
      if (auto r = verify_database_file(named / f); !r) return support::propagate(std::move(r));
    }
    const fs::path restores = into / "Restores";
    fs::create_directories(restores, ec);
    if (ec) return fail(fs_err(ec));
    if (auto r = restrict_folder(restores); !r) return support::propagate(std::move(r));
    const fs::path target = restores / uuid_text();
    if (!fs::create_directory(target, ec) || ec) return fail(ec ? fs_err(ec) : err(VaultBackupErrorKind::fileSystem));
    auto copies = [&]() -> BackupResult<void> {
      for (const auto& e : manifest->entries) {
        std::error_code cec;
        fs::copy_file(named / e.filename, target / e.filename, cec);
        if (cec) return fail(fs_err(cec));
      }
      for (const auto& e : manifest->entries) {
        if (auto r = check_entry(target, e); !r) return r;
      }
      if (auto r = restrict_archive(target); !r) return r;
      for (const char* f : {kVaultFileName, kRowStoreFileName}) {
        if (auto r = verify_database_file(target / f); !r) return r;
      }
      return {};
    };
    if (!copies()) {
      fs::remove_all(target, ec);
      return fail(err(VaultBackupErrorKind::restoreDestinationFailed));
    }
    return target / kVaultFileName;
  };
  auto result = checks();
  record_lifecycle(LifecycleEvent::vaultRestore, result ? LifecycleOutcome::succeeded : LifecycleOutcome::failed);
  return result;
}

}  // namespace morva::app::model
