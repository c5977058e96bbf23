#pragma once
// Hashtags in note text and the index from each tag to the pages that carry
// it. The index is rebuilt in the background from the notes of the active
// notebook; the page open in the editor is kept current from the tags the
// editor reports while the user types.
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "morva/app/model/observable.h"
#include "morva/app/runtime/scheduler.h"
#include "morva/app/runtime/task.h"

namespace morva::app::model {

// The tags of a text: "#" then a letter, then letters, digits, "_" or "-";
// not after a letter, digit, "_", "#" or "&". Lower-cased, each once, in
// order of first occurrence.
std::vector<QString> extract_tags(const QString& text);

// The searchable text of a stored page body: the trimmed texts of its nodes
// and of their text-like attributes (alt, caption, title, url, ...), one
// per line. A body that does not read has none.
QString searchable_text_of_body(std::string_view body_json);

// Tag to the ids of its pages; a tag without pages is never kept.
using TagIndexMap = std::map<QString, std::set<QString>>;

// Moves the page to exactly these tags.
void update_tag_index(TagIndexMap& index, const QString& page_id, const std::vector<QString>& tags);

class TagIndexer {
 public:
  struct Source {
    // The ids of the notes of the active notebook, in order.
    std::function<std::vector<QString>()> active_notebook_pages;
    // A page's searchable text; empty when the page is not found.
    std::function<runtime::Task<QString>(QString page_id)> searchable_text;
  };
  // A burst of changes starts one rebuild after this pause.
  static constexpr std::chrono::milliseconds kPause{400};

  TagIndexer(runtime::Scheduler& scheduler, Source source);
  ~TagIndexer();
  TagIndexer(const TagIndexer&) = delete;
  TagIndexer& operator=(const TagIndexer&) = delete;

  Observable<TagIndexMap>& index();
  // Starts a rebuild for this content signature unless the last one started
  // for the same signature; a newer rebuild replaces a running one.
  void schedule(int64_t signature);
  // Forgets the signature, so that the next schedule rebuilds.
  void invalidate();
  // Stops a running rebuild and forgets the index, the signature and the
  // open page's tags (at the lock: nothing decrypted stays in memory).
  void clear();
  // The editor's report of the tags of its page: they win over the page's
  // stored text, now and after later rebuilds.
  void set_note_tags(const QString& page_id, std::vector<QString> tags);

 private:
  struct State;
  static runtime::Task<void> rebuild(std::weak_ptr<State> weak, uint64_t generation);
  std::shared_ptr<State> state_;
};

}  // namespace morva::app::model
