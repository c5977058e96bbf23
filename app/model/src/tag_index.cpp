#include "morva/app/model/tag_index.h"

#include "morva/app/model/types/json_io.h"

#include <QRegularExpression>
#include <QStringList>

namespace morva::app::model {

std::vector<QString> extract_tags(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("#(\\p{L}[\\p{L}\\p{N}_\\-]*)"));
  std::vector<QString> out;
  std::set<QString> seen;
  auto it = pattern.globalMatch(text);
  while (it.hasNext()) {
    const auto match = it.next();
    const qsizetype start = match.capturedStart(0);
    if (start > 0) {
      // "a#b", "##x", "&#x" and "_#x" are no tags: the "#" belongs to a word,
      // a repeated mark or an entity.
      const QChar before = text.at(start - 1);
      if (before.isLetterOrNumber() || before == QLatin1Char('_') || before == QLatin1Char('#') ||
          before == QLatin1Char('&'))
        continue;
    }
    QString tag = match.captured(1).toLower();
    if (seen.insert(tag).second) out.push_back(std::move(tag));
  }
  return out;
}

void update_tag_index(TagIndexMap& index, const QString& page_id, const std::vector<QString>& tags) {
  const std::set<QString> wanted(tags.begin(), tags.end());
  for (auto it = index.begin(); it != index.end();) {
    if (!wanted.count(it->first) && it->second.erase(page_id) && it->second.empty()) {
      it = index.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& tag : wanted) index[tag].insert(page_id);
}

struct TagIndexer::State {
  runtime::Scheduler& scheduler;
  Source source;
  Observable<TagIndexMap> index;
  std::optional<int64_t> signature;
  uint64_t generation = 0;  // a rebuild whose generation is not current was cancelled
  std::vector<QString> note_tags;
  std::optional<QString> note_tags_page_id;
  bindings::Executor::TimerId pause = 0;  // the pause before the next rebuild
  void cancel_pause() {
    if (pause != 0) scheduler.cancel_timer(pause);
    pause = 0;
  }
};

namespace {

// Attribute keys whose texts count as searchable body text.
bool is_searchable_attribute(const std::string& key) {
  static const char* const kKeys[] = {"alt",  "caption", "filename", "href", "label", "name",
                                      "text", "title",   "url",      "webViewLink"};
  for (const char* k : kKeys) {
    if (key == k) return true;
  }
  return false;
}

void add_trimmed(QStringList& out, const json::Document& v) {
  if (!v.is_string()) return;
  QString t = QString::fromStdString(v.get<std::string>()).trimmed();
  if (!t.isEmpty()) out.push_back(t);
}

// The texts of the nodes of a stored body and of their attributes. The
// parser bounds the nesting, so the walk is bounded too.
void collect_body_text(const json::Document& node, QStringList& out) {
  if (node.is_array()) {
    for (const auto& child : node) collect_body_text(child, out);
    return;
  }
  if (!node.is_object()) return;
  for (auto it = node.begin(); it != node.end(); ++it) {
    if (it.key() == "text") {
      add_trimmed(out, it.value());
    } else if (it.key() == "attrs" && it.value().is_object()) {
      for (auto a = it.value().begin(); a != it.value().end(); ++a) {
        if (is_searchable_attribute(a.key())) add_trimmed(out, a.value());
      }
    } else {
      collect_body_text(it.value(), out);
    }
  }
}

}  // namespace

QString searchable_text_of_body(std::string_view body_json) {
  auto parsed = json::parse(body_json);
  if (!parsed) return QString();
  QStringList parts;
  collect_body_text(*parsed, parts);
  return parts.join(u'\n');
}

TagIndexer::TagIndexer(runtime::Scheduler& scheduler, Source source)
    : state_(std::make_shared<State>(State{scheduler, std::move(source), {}, {}, 0, {}, {}, 0})) {}

TagIndexer::~TagIndexer() { state_->cancel_pause(); }

Observable<TagIndexMap>& TagIndexer::index() { return state_->index; }

void TagIndexer::invalidate() { state_->signature.reset(); }

void TagIndexer::clear() {
  state_->cancel_pause();
  ++state_->generation;
  state_->signature.reset();
  state_->note_tags.clear();
  state_->note_tags_page_id.reset();
  state_->index.set({});
}

void TagIndexer::schedule(int64_t signature) {
  if (state_->signature == signature) return;
  state_->signature = signature;
  // The pause is a timer, not a sleeping task: a rebuild replaced during its
  // pause leaves nothing behind.
  state_->cancel_pause();
  const uint64_t generation = ++state_->generation;
  std::weak_ptr<State> weak = state_;
  state_->pause = state_->scheduler.post_after(kPause, [weak, generation] {
    auto s = weak.lock();
    if (!s || s->generation != generation) return;
    s->pause = 0;
    runtime::spawn(rebuild(weak, generation));
  });
}

void TagIndexer::set_note_tags(const QString& page_id, std::vector<QString> tags) {
  state_->note_tags = std::move(tags);
  state_->note_tags_page_id = page_id;
  TagIndexMap next = state_->index.get();
  update_tag_index(next, page_id, state_->note_tags);
  state_->index.set(std::move(next));
}

runtime::Task<void> TagIndexer::rebuild(std::weak_ptr<State> weak, uint64_t generation) {
  // The indexer may be gone or a newer rebuild may have started at any wait.
  auto current = [&]() -> std::shared_ptr<State> {
    auto s = weak.lock();
    return s && s->generation == generation ? s : nullptr;
  };
  std::vector<QString> pages;
  if (auto s = current()) {
    pages = s->source.active_notebook_pages();
  } else {
    co_return;
  }
  TagIndexMap built;
  for (const auto& page : pages) {
    auto s = current();
    if (!s) co_return;
    auto text_task = s->source.searchable_text(page);
    s.reset();
    const QString text = co_await std::move(text_task);
    if (!current()) co_return;
    if (text.isEmpty()) continue;
    for (const auto& tag : extract_tags(text)) built[tag].insert(page);
  }
  auto s = current();
  if (!s) co_return;
  if (s->note_tags_page_id) update_tag_index(built, *s->note_tags_page_id, s->note_tags);
  s->index.set(std::move(built));
}

}  // namespace morva::app::model
