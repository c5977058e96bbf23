#pragma once
// Blocks of the legacy block body of a page (and of a database's row
// template), and the lines of a to-do list block.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "morva/app/model/types/json_io.h"

namespace morva::app::model {

struct TodoItem {
  std::string id;
  std::string text;
  bool done = false;
  friend bool operator==(const TodoItem&, const TodoItem&) = default;
};

struct NoteBlock {
  struct Heading { std::string text; friend bool operator==(const Heading&, const Heading&) = default; };
  struct Paragraph { std::string text; friend bool operator==(const Paragraph&, const Paragraph&) = default; };
  struct Bullets { std::vector<std::string> items; friend bool operator==(const Bullets&, const Bullets&) = default; };
  struct Todos { std::vector<TodoItem> items; friend bool operator==(const Todos&, const Todos&) = default; };
  struct Callout {
    std::string emoji;
    std::string text;
    friend bool operator==(const Callout&, const Callout&) = default;
  };
  struct Quote { std::string text; friend bool operator==(const Quote&, const Quote&) = default; };
  struct Divider { friend bool operator==(const Divider&, const Divider&) = default; };
  struct Formula {
    std::optional<std::string> name;
    std::string source;
    friend bool operator==(const Formula&, const Formula&) = default;
  };
  struct Database { std::string databaseId; friend bool operator==(const Database&, const Database&) = default; };
  struct Table {
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    friend bool operator==(const Table&, const Table&) = default;
  };

  std::variant<Heading, Paragraph, Bullets, Todos, Callout, Quote, Divider, Formula, Database, Table> value;

  friend bool operator==(const NoteBlock&, const NoteBlock&) = default;

  // The identity derived from the block's content (used to key blocks in
  // lists): "h:" + text, "p:" + first 24 characters, "ul:" + first item, ...
  std::string id() const;
};

// The first `n` user-perceived characters of `text`.
std::string firstCharacters(std::string_view text, size_t n);

json::Result<TodoItem> readTodoItem(const json::Document& d);
void write(json::Out& out, const TodoItem& v);
json::Result<NoteBlock> readNoteBlock(const json::Document& d);
void write(json::Out& out, const NoteBlock& v);

}  // namespace morva::app::model
