#pragma once
// Runs tables of (input, expected outcome) cases over the three places a
// body protocol record is read from: JSON text, a held value (the members a
// tagged object kept) and a document value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morva/codecs/body/conventions.h"
#include "morva/codecs/body/marks.h"

namespace morva::codecs::body::testing {

// Outcome per source: "ok" or the error's display text. A text outcome
// written without " at line " matches an error with that message and any
// position (errors read from text always carry one). An empty held outcome
// means the text outcome without its position; an empty document outcome
// means the held one.
struct Case {
  std::string input;
  std::string text;
  std::string held = "";
  std::string doc = "";
};

inline std::string strip_position(const std::string& s) {
  auto at = s.rfind(" at line ");
  return at == std::string::npos ? s : s.substr(0, at);
}

template <class T>
std::string via_text(const std::string& in) {
  auto r = read_body_text<T>(in);
  return r ? "ok" : r.error().text();
}

template <class T>
std::string via_held(const std::string& in) {
  json::TextSource src(in, kDialect);
  auto held = src.hold_value();
  if (!held) return held.error().text();
  if (auto end = src.finish(); !end) return end.error().text();
  auto r = read_body_held<T>(*held);
  return r ? "ok" : r.error().text();
}

template <class T>
std::string via_doc(const std::string& in) {
  auto doc = json::parse_document(in, kDialect);
  if (!doc) return doc.error().text();
  auto r = read_body_document<T>(*doc);
  return r ? "ok" : r.error().text();
}

// The text outcome compared as the case states it.
inline std::string text_outcome(const std::string& actual, const std::string& expected) {
  if (actual == "ok" || expected.find(" at line ") != std::string::npos) return actual;
  if (actual.find(" at line ") == std::string::npos) return actual + " (without position)";
  return strip_position(actual);
}

template <class T>
void run_table(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const std::string held = c.held.empty() ? strip_position(c.text) : c.held;
    const std::string doc = c.doc.empty() ? held : c.doc;
    EXPECT_EQ(text_outcome(via_text<T>(c.input), c.text), c.text) << "text: " << c.input;
    EXPECT_EQ(via_held<T>(c.input), held) << "held: " << c.input;
    EXPECT_EQ(via_doc<T>(c.input), doc) << "document: " << c.input;
  }
}

// Replaces each "$NAME" in `s` by its fixture text (longest names first).
inline std::string fill(std::string s, const std::vector<std::pair<std::string, std::string>>& fixtures) {
  for (const auto& [name, text] : fixtures) {
    for (size_t at = s.find(name); at != std::string::npos; at = s.find(name, at + text.size())) {
      s.replace(at, name.size(), text);
    }
  }
  return s;
}

// A link to `href` with its default target and rel.
inline inline_mark::Link link_to(std::string href) {
  inline_mark::Link l;
  l.href = std::move(href);
  return l;
}

// Reads `in` as T from text, or fails the test.
template <class T>
T must_read(const std::string& in) {
  auto r = read_body_text<T>(in);
  EXPECT_TRUE(r.has_value()) << in << ": " << (r ? "" : r.error().text());
  return r ? *r : T{};
}

// Small valid records that commands nest, by placeholder name. Fill a text
// with them through `body_fill`.
inline const std::vector<std::pair<std::string, std::string>>& body_fixtures() {
  static const std::vector<std::pair<std::string, std::string>> f = [] {
    std::vector<std::pair<std::string, std::string>> v;
    const std::string pg =
        R"({"handle":"p","expectedNodeKind":"doc","expectedAttributes":[],"expectedChildCount":2})";
    const std::string snap =
        R"({"version":1,"schemaVersion":1,"schemaSha256":"s","root":{"storageKind":"element",)"
        R"("nodeKind":"paragraph","attributes":[],"children":[{"storageKind":"text","attributes":[],)"
        R"("runs":[{"text":"hi","marks":[]}]}]}})";
    const std::string tg =
        R"({"handle":"t","expectedParent":)" + pg + R"(,"expectedIndex":0,"expectedSubtree":)" + snap + "}";
    const std::string ig = R"({"parent":)" + pg + R"(,"index":1,"expectedBeforeHandle":"a","expectedAfterHandle":null})";
    const std::string rg =
        R"({"handle":"b","expectedText":"x","expectedRuns":[{"locationUtf16":0,"lengthUtf16":1,"marks":[]}],)"
        R"("expectedLeafAttributes":[],"expectedUnitAttributes":[],"expectedParentScopeAttributes":[],)"
        R"("expectedKind":"paragraph","expectedLevel":0,"expectedIndent":0,"expectedListId":null,)"
        R"("expectedChecked":null,"expectedParentScopeHandle":"root","expectedScopeIndex":0})";
    const std::string remap = R"({"sourceHandle":"a","destinationItem":0,"destinationPath":[],"offsetUtf16":0})";
    v = {{"$SNAP", snap}, {"$PG", pg}, {"$TG", tg}, {"$IG", ig}, {"$RG", rg}, {"$REMAP", remap}};
    return v;
  }();
  return f;
}

inline std::string body_fill(const std::string& s) { return fill(s, body_fixtures()); }

// body_fill applied to every input of a table.
inline std::vector<Case> filled(std::vector<Case> cases) {
  for (auto& c : cases) c.input = body_fill(c.input);
  return cases;
}

}  // namespace morva::codecs::body::testing
