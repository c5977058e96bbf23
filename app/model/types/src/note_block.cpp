#include "morva/app/model/types/note_block.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

#include "morva/app/model/types/schema.h"

namespace morva::app::model {

using json::Document;
using json::Obj;
using json::Out;
using json::Result;

std::string firstCharacters(std::string_view text, size_t n) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return std::string(text);
  it->setText(s);
  int32_t end = it->first();
  for (size_t i = 0; i < n; ++i) {
    int32_t next = it->next();
    if (next == icu::BreakIterator::DONE) break;
    end = next;
  }
  std::string out;
  s.tempSubString(0, end).toUTF8String(out);
  return out;
}

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

constexpr size_t kIdChars = 24;

}  // namespace

std::string NoteBlock::id() const {
  return std::visit(
      Overload{
          [](const Heading& b) { return "h:" + b.text; },
          [](const Paragraph& b) { return "p:" + firstCharacters(b.text, kIdChars); },
          [](const Bullets& b) { return "ul:" + (b.items.empty() ? std::string() : b.items.front()); },
          [](const Todos& b) { return "todo:" + (b.items.empty() ? std::string() : b.items.front().id); },
          [](const Callout& b) { return "callout:" + firstCharacters(b.text, kIdChars); },
          [](const Quote& b) { return "quote:" + firstCharacters(b.text, kIdChars); },
          [](const Divider&) { return std::string("divider"); },
          [](const Formula& b) { return "formula:" + b.name.value_or("") + ":" + firstCharacters(b.source, kIdChars); },
          [](const Database& b) { return "db:" + b.databaseId; },
          [](const Table& b) {
            std::string out = "table:";
            for (const auto& h : b.headers) out += h;
            return out;
          },
      },
      value);
}

Result<TodoItem> readTodoItem(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  TodoItem v;
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  SUPPORT_TRY_ASSIGN(v.text, o.str("text"));
  SUPPORT_TRY_ASSIGN(v.done, o.boolean("done"));
  return v;
}

void write(Out& out, const TodoItem& v) {
  out.begin_object();
  out.key("id");
  out.string(v.id);
  out.key("text");
  out.string(v.text);
  out.key("done");
  out.boolean(v.done);
  out.end_object();
}

Result<NoteBlock> readNoteBlock(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  SUPPORT_TRY_ASSIGN(std::string type, o.str("type"));
  NoteBlock b;
  if (type == "heading" || type == "paragraph" || type == "quote") {
    SUPPORT_TRY_ASSIGN(std::string text, o.str("text"));
    if (type == "heading") b.value = NoteBlock::Heading{std::move(text)};
    else if (type == "paragraph") b.value = NoteBlock::Paragraph{std::move(text)};
    else b.value = NoteBlock::Quote{std::move(text)};
  } else if (type == "bullets") {
    SUPPORT_TRY_ASSIGN(auto items, o.req("items", json::read_strings));
    b.value = NoteBlock::Bullets{std::move(items)};
  } else if (type == "todos") {
    SUPPORT_TRY_ASSIGN(auto items, o.req("todos", [](const Document& a) { return json::read_array(a, readTodoItem); }));
    b.value = NoteBlock::Todos{std::move(items)};
  } else if (type == "callout") {
    NoteBlock::Callout c;
    SUPPORT_TRY_ASSIGN(c.emoji, o.str("emoji"));
    SUPPORT_TRY_ASSIGN(c.text, o.str("text"));
    b.value = std::move(c);
  } else if (type == "divider") {
    b.value = NoteBlock::Divider{};
  } else if (type == "formula") {
    NoteBlock::Formula f;
    SUPPORT_TRY_ASSIGN(f.name, o.opt_str("name"));
    SUPPORT_TRY_ASSIGN(f.source, o.str("source"));
    b.value = std::move(f);
  } else if (type == "database") {
    SUPPORT_TRY_ASSIGN(std::string id, o.str("databaseId"));
    b.value = NoteBlock::Database{std::move(id)};
  } else if (type == "table") {
    NoteBlock::Table t;
    SUPPORT_TRY_ASSIGN(t.headers, o.req("headers", json::read_strings));
    SUPPORT_TRY_ASSIGN(t.rows, o.req("rows", [](const Document& a) { return json::read_array(a, json::read_strings); }));
    b.value = std::move(t);
  } else {
    return support::fail(json::Error("Unsupported NoteBlock type: " + type));
  }
  return b;
}

void write(Out& out, const NoteBlock& v) {
  out.begin_object();
  auto type = [&](std::string_view t) {
    out.key("type");
    out.string(t);
  };
  auto text = [&](std::string_view k, const std::string& s) {
    out.key(k);
    out.string(s);
  };
  std::visit(Overload{
                 [&](const NoteBlock::Heading& b) { type("heading"); text("text", b.text); },
                 [&](const NoteBlock::Paragraph& b) { type("paragraph"); text("text", b.text); },
                 [&](const NoteBlock::Bullets& b) {
                   type("bullets");
                   out.key("items");
                   out.strings(b.items);
                 },
                 [&](const NoteBlock::Todos& b) {
                   type("todos");
                   out.key("todos");
                   writeList(out, b.items);
                 },
                 [&](const NoteBlock::Callout& b) {
                   type("callout");
                   text("emoji", b.emoji);
                   text("text", b.text);
                 },
                 [&](const NoteBlock::Quote& b) { type("quote"); text("text", b.text); },
                 [&](const NoteBlock::Divider&) { type("divider"); },
                 [&](const NoteBlock::Formula& b) {
                   type("formula");
                   out.opt_string("name", b.name);
                   text("source", b.source);
                 },
                 [&](const NoteBlock::Database& b) { type("database"); text("databaseId", b.databaseId); },
                 [&](const NoteBlock::Table& b) {
                   type("table");
                   out.key("headers");
                   out.strings(b.headers);
                   out.key("rows");
                   out.begin_array();
                   for (const auto& r : b.rows) out.strings(r);
                   out.end_array();
                 },
             },
             v.value);
  out.end_object();
}

}  // namespace morva::app::model
