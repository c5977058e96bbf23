#pragma once
// The small JSON exchanges of the app model with the page editor: batch
// projection envelopes, mention candidates and the to-do chips.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "morva/app/model/app_state.h"
#include "morva/app/model/types/json_io.h"
#include "morva/app/model/types/localizer.h"
#include "morva/app/model/types/page.h"

namespace morva::app::model {

// ---- Batch projection loads.

// {"requests":[...]}, each request in its own JSON form.
json::Result<std::string> encode_batch_request(const std::vector<json::Document>& requests);
// The projection page texts of a batch answer, in request order. An answer
// without "pages", or with another count than was asked for, fails.
json::Result<std::vector<std::string>> decode_batch_response(std::string_view text, size_t request_count);

// ---- Mention candidates.

struct PageCand {
  std::string id;
  std::string title;
  std::optional<std::string> icon;
  std::optional<std::string> color;  // an option colour's name
};
struct PersonCand {
  std::string pub;
  std::string label;
};
struct MentionPayload {
  std::vector<PageCand> pages;
  std::vector<PersonCand> people;
};

// A key of up to 12 characters whole, else its first 4, "…" and its last 4.
std::string short_key_label(std::string_view pub_hex);
// The trimmed profile name, else the trimmed account name, else the short key.
std::string own_profile_label(std::string_view display_name, std::string_view account_full_name,
                              std::string_view own_pub_hex);

struct MentionSources {
  std::vector<PreviewPage> notes;  // of the active notebook
  std::optional<std::string> own_pub_hex;
  std::string own_label;
  std::vector<NotebookMember> members;  // empty without a core, a notebook or on failure
  std::function<std::optional<std::string>(std::string_view pub)> nickname;
  std::string untitled;  // the localised "common.untitled"
};
// Pages newest first; the user, then the other members.
MentionPayload mention_candidates(const MentionSources& sources);
// "{}" when the payload cannot be written.
std::string encode_mention_payload(const MentionPayload& payload);

// ---- To-do chips.

struct TodoMetaChip {
  std::string kind;  // "priority", "start", "end", "prop" or "source"
  std::string label;
  std::optional<std::string> color;
};
struct TodoMetaItem {
  std::string blockId;
  std::vector<TodoMetaChip> chips;
};

// What the chips of one task show, already turned into display texts.
struct TodoChipSource {
  std::optional<TaskPriority> priority;
  struct When {
    std::string day;                  // the day's display text
    std::optional<std::string> time;  // the time, when the moment has one
  };
  std::optional<When> start, end;
  struct Prop {
    std::string name;
    std::string value;
    std::optional<OptionColor> color;  // a select value's option colour
  };
  std::vector<Prop> props;  // schema order, only values with a display text
  std::optional<std::string> foreign_list_name;  // a list other than the notebook's default
};
std::vector<TodoMetaChip> todo_chips(const TodoChipSource& task, const Localizer& l10n);
json::Result<std::string> encode_todo_meta(const std::vector<TodoMetaItem>& items);

// Sends the to-do chips to the editor only when they changed since the
// last send.
class TodoMetaSender {
 public:
  explicit TodoMetaSender(std::function<void(const std::string&)> send) : send_(std::move(send)) {}
  void update(const std::vector<TodoMetaItem>& items);

 private:
  std::function<void(const std::string&)> send_;
  std::optional<std::string> last_;
};

}  // namespace morva::app::model
