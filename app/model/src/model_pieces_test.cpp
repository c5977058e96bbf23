// The small services of the model: language tables, user defaults,
// support folder migration, update settings and decrypted files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonObject>

#include <fstream>

#include "morva/app/model/decrypted_files.h"
#include "morva/app/model/editor_surface_settings.h"
#include "morva/app/model/l10n.h"
#include "morva/app/model/update_configuration.h"
#include "morva/app/model/user_defaults.h"
#include "morva/app/model/vault_location.h"

namespace morva::app::model {
namespace {

namespace fs = std::filesystem;

struct Dir {
  Dir() {
    char pattern[] = "/tmp/morva-pieces-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~Dir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

TEST(L10nTest, TextsFallBackToGermanThenToTheKey) {
  Dir d;
  std::ofstream(d.path / "l10n-en.json") << R"({"only.en":"English only","both":"Both EN"})";
  std::ofstream(d.path / "l10n-fr.json") << R"({"both": 3})";  // not a table of strings
  L10n& l = L10n::shared();
  l.set_search_paths({QString::fromStdString(d.path.string())});
  MemoryDefaults defaults;
  l.attach(&defaults, {QStringLiteral("pt-BR"), QStringLiteral("fr-CH")});
  EXPECT_EQ(l.language(), AppLanguage::fr);
  EXPECT_EQ(l.string(QStringLiteral("content.vault.unlock")), QStringLiteral("Entsperren")) << "German base table";
  EXPECT_EQ(l.string(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
  l.set_language(AppLanguage::en);
  EXPECT_EQ(defaults.string(QStringLiteral("morva.appLanguage")), QStringLiteral("en"));
  EXPECT_EQ(l.string(QStringLiteral("only.en")), QStringLiteral("English only")) << "the folder comes first";
  EXPECT_EQ(l.format(QStringLiteral("menu.quit"), {QStringLiteral("Ardune")}), QStringLiteral("%@ beenden").replace(QStringLiteral("%@"), QStringLiteral("Ardune")))
      << "the folder's English table lacks the key, so German answers";
  const Localizer& records = l;  // what the model records see
  EXPECT_EQ(records.string("only.en"), "English only");
  std::ofstream(d.path / "l10n-it.json") << R"({"count":"%lld voci"})";
  l.set_language(AppLanguage::it);
  EXPECT_EQ(records.format("count", 3), "3 voci");
  EXPECT_EQ(L10n::default_language({QStringLiteral("pt-BR")}), AppLanguage::en);
  EXPECT_EQ(L10n::default_language({QStringLiteral("DE-at")}), AppLanguage::de);
  l.set_language(AppLanguage::de);
  l.set_search_paths({});
}

TEST(UserDefaultsTest, ValuesKeepTheirTypesAndKeysMayHoldSlashes) {
  Dir d;
  const QString file = QString::fromStdString((d.path / "defaults.ini").string());
  const QString path_key = QStringLiteral("morva.session.selection.vault:/home/a b/%2F\\x/vault.sqlite3");
  {
    SettingsDefaults s(file);
    s.set(QStringLiteral("morva.panel.width"), 280);
    s.set(QStringLiteral("morva.vault.forceGateNextLaunch"), true);
    s.set(path_key, QStringLiteral("page:p1"));
    s.set(QStringLiteral("morva.notifications.readIds"), QJsonArray{QStringLiteral("a"), QStringLiteral("b")});
    s.set(QStringLiteral("text.number"), QStringLiteral("280"));
    s.sync();
  }
  SettingsDefaults s(file);
  EXPECT_EQ(s.number(QStringLiteral("morva.panel.width")), 280.0);
  EXPECT_EQ(s.boolean(QStringLiteral("morva.vault.forceGateNextLaunch")), true);
  EXPECT_EQ(s.string(path_key), QStringLiteral("page:p1"));
  EXPECT_EQ(s.value(QStringLiteral("morva.notifications.readIds"))->toArray().size(), 2);
  EXPECT_FALSE(s.number(QStringLiteral("text.number"))) << "a text stays a text";
  EXPECT_TRUE(s.keys().contains(path_key));
  s.remove(path_key);
  EXPECT_FALSE(s.value(path_key));
}

TEST(SupportMigrationTest, OlderFoldersMoveOnlyWhenUnambiguous) {
  enum Holding { none, both, main_only, rows_only, other_file };
  struct Case {
    const char* name;
    Holding current, morva, preview;
    bool current_exists;
    std::optional<SupportMigrationError> error;
    const char* answered;  // folder name answered
    bool morva_remains;
  };
  const Case cases[] = {
      {"first launch", none, none, none, false, std::nullopt, "Ardune", false},
      {"older folder moves", none, both, none, false, std::nullopt, "Ardune", false},
      {"two older vaults", none, both, both, false, SupportMigrationError::conflictingVaults, nullptr, true},
      {"current and older vault", both, both, none, true, SupportMigrationError::conflictingVaults, nullptr, true},
      {"older rows only", both, none, rows_only, true, SupportMigrationError::incompleteLegacyVault, nullptr, false},
      {"older main only", none, main_only, none, false, SupportMigrationError::incompleteLegacyVault, nullptr, true},
      {"empty current is replaced", none, both, none, true, std::nullopt, "Ardune", false},
      {"busy current keeps the older in place", other_file, both, none, true, std::nullopt, "Morva", true},
      {"current rows only", rows_only, none, none, true, SupportMigrationError::conflictingVaults, nullptr, false},
  };
  for (const Case& c : cases) {
    Dir d;
    auto fill = [&](const char* name, Holding h, bool create) {
      fs::path p = d.path / name;
      if (h == none && !create) return p;
      fs::create_directories(p);
      if (h == both || h == main_only) std::ofstream(p / "vault.sqlite3") << "x";
      if (h == both || h == rows_only) std::ofstream(p / "vault.rows-v1.sqlite3") << "x";
      if (h == other_file) std::ofstream(p / ".hidden") << "x";
      return p;
    };
    fs::path current = fill("Ardune", c.current, c.current_exists);
    fs::path morva = fill("Morva", c.morva, false);
    fs::path preview = fill("MorvaNativePreview", c.preview, false);
    auto r = migrate_support_directory(current, {morva, preview});
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, *c.error) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(*r, d.path / c.answered) << c.name;
    }
    EXPECT_EQ(fs::exists(morva), c.morva_remains) << c.name;
  }
}

TEST(UpdateConfigurationTest, OnlyHttpsFeedsWithA32ByteKeyAreAccepted) {
  const QString key32 = QString::fromLatin1(QByteArray(32, 'k').toBase64());
  const QString key31 = QString::fromLatin1(QByteArray(31, 'k').toBase64());
  struct Case {
    std::optional<QString> feed, key;
    bool valid;
  };
  const Case cases[] = {
      {QStringLiteral(" https://up.example.org/feed.xml\n"), QStringLiteral("  ") + key32 + QStringLiteral("\n"), true},
      {QStringLiteral("HTTPS://up.example.org/f"), key32, true},
      {QStringLiteral("http://up.example.org/f"), key32, false},
      {QStringLiteral("file:///tmp/f"), key32, false},
      {QStringLiteral("up.example.org/f"), key32, false},
      {QStringLiteral("https://user@up.example.org/f"), key32, false},
      {QStringLiteral("https://up.example.org/f"), key31, false},
      {QStringLiteral("https://up.example.org/f"), key32.left(20) + QStringLiteral("\n") + key32.mid(20), false},
      {std::nullopt, key32, false},
      {QStringLiteral("https://up.example.org/f"), std::nullopt, false},
  };
  for (const Case& c : cases) {
    auto r = UpdateConfiguration::validated(c.feed, c.key);
    EXPECT_EQ(r.has_value(), c.valid) << (c.feed ? c.feed->toStdString() : "none");
    if (r) {
      EXPECT_EQ(r->public_key, key32);
    }
  }
}

TEST(DecryptedFilesTest, FilesLiveInAPrivateFolderUnderASafeNameUntilPurged) {
  Dir d;
  DecryptedFiles files(d.path / "open");
  auto p = files.write("../../etc/.passwd", "secret");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->filename(), "passwd");
  EXPECT_EQ(p->parent_path().parent_path(), d.path / "open");
  struct stat st {};
  ASSERT_EQ(::stat((d.path / "open").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(p->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  files.purge();
  EXPECT_FALSE(fs::exists(d.path / "open"));
}

TEST(DecryptedFilesTest, OpenableNamesReplaceSeparatorsBeforeTheEmptyCheck) {
  const QString fallback = tr_key(QStringLiteral("model.file.defaultName"));
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("a/b:c.pdf"), QStringLiteral("a-b-c.pdf")},
      {QStringLiteral("  \n "), fallback},
      {QStringLiteral(".."), fallback},
      {QStringLiteral("."), fallback},
      {QStringLiteral("/.."), QStringLiteral("-..")},
      {QStringLiteral(" x "), QStringLiteral("x")},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(openable_file_name(in), out) << in.toStdString();
  EXPECT_NE(fallback, QStringLiteral("model.file.defaultName")) << "both tables hold the default name";
}

}  // namespace
}  // namespace morva::app::model

namespace morva::app::model {
namespace {

TEST(EditorSurfaceSettingsTest, DefaultsStoredValuesAndWrites) {
  MemoryDefaults defaults;
  {
    EditorSurfaceSettings s(defaults);
    EXPECT_FALSE(s.topBarEnabled().get());
    EXPECT_TRUE(s.bubbleMenuEnabled().get());
    EXPECT_TRUE(s.slashMenuEnabled().get());
    EXPECT_TRUE(defaults.keys().isEmpty());  // reading writes nothing
  }
  // A stored text is not a Boolean: the default holds.
  defaults.set(EditorSurfaceSettings::kSlashMenuKey, QJsonValue(QStringLiteral("false")));
  defaults.set(EditorSurfaceSettings::kTopBarKey, QJsonValue(true));
  EditorSurfaceSettings s(defaults);
  EXPECT_TRUE(s.slashMenuEnabled().get());
  EXPECT_TRUE(s.topBarEnabled().get());

  int notices = 0;
  s.bubbleMenuEnabled().observe([&] { ++notices; });
  s.setBubbleMenuEnabled(true);  // unchanged: no notice, no write
  EXPECT_EQ(notices, 0);
  EXPECT_FALSE(defaults.value(EditorSurfaceSettings::kBubbleMenuKey));
  s.setBubbleMenuEnabled(false);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(defaults.boolean(EditorSurfaceSettings::kBubbleMenuKey), false);
  s.setBubbleMenuEnabled(true);
  EXPECT_EQ(defaults.boolean(EditorSurfaceSettings::kBubbleMenuKey), true);
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(&EditorSurfaceSettings::shared(defaults), &EditorSurfaceSettings::shared(defaults));
}

}  // namespace
}  // namespace morva::app::model
