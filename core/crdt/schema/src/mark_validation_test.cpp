// Mark validation and the URL subset behind link checks.
#include "morva/crdt/mark_validation.h"

#include <gtest/gtest.h>

#include "morva/crdt/url_subset.h"

namespace morva::crdt::sevo_textkit_compat {
namespace {

std::string reason_of(const BodyInlineMark& mark) {
  auto r = validate_inline_mark(mark);
  if (r) return "ok";
  EXPECT_EQ(r.error().kind(), SevoTextKitCompatError::Kind::kMessage);
  return r.error().detail();
}

marks::Link link(std::string href) { return marks::Link{.href = std::move(href)}; }

TEST(UrlSubset, ParsesWhatLinksNeed) {
  struct Case {
    const char* text;
    bool ok;
    const char* scheme;
    bool has_host;
  };
  const Case cases[] = {
      {"https://example.com", true, "https", true},
      {"HTTPS://Example.COM/a?b#c", true, "https", true},
      {"https:example.com", true, "https", true},
      {"http://user:pw@host:8080/x", true, "http", true},
      {"http://[::1]/", true, "http", true},
      {"http://192.168.0.1", true, "http", true},
      {"http://b\xC3\xBC" "cher.de", true, "http", true},
      {"https://", false, "", false},
      {"https:///x", true, "https", true},
      {"https:///", false, "", false},
      {"http://exa mple.com", false, "", false},
      {"http://host:99999", false, "", false},
      {"http://host:8a", false, "", false},
      {"http://1.2.3.256", false, "", false},
      {"http://999999999999", false, "", false},
      {"http://[::1", false, "", false},
      {"http://a<b", false, "", false},
      {"http://user@", false, "", false},
      {"example.com", false, "", false},
      {"/relative", false, "", false},
      {"1http://x", false, "", false},
      {"mailto:a@b.c", true, "mailto", false},
      {"javascript:alert(1)", true, "javascript", false},
      {"foo://h o", false, "", false},
  };
  for (const Case& c : cases) {
    auto u = parse_absolute_url(c.text);
    EXPECT_EQ(u.has_value(), c.ok) << c.text;
    if (u && c.ok) {
      EXPECT_EQ(u->scheme, c.scheme) << c.text;
      EXPECT_EQ(u->has_host, c.has_host) << c.text;
    }
  }
  EXPECT_EQ(parse_absolute_url("mailto:?subject=x")->path, "");
  EXPECT_EQ(parse_absolute_url("mailto:a@b?subject=x")->path, "a@b");
}

TEST(MarkValidation, Links) {
  struct Case {
    std::string href;
    const char* reason;
  };
  const Case cases[] = {
      {"  https://Example.com/Path  ", "ok"},
      {" \t ", "link href must not be empty"},
      {"https://a.b/" + std::string(8192 - 12, 'x'), "ok"},
      {"https://a.b/" + std::string(8193 - 12, 'x'), "link href is invalid or too long"},
      {"https://a.b/x\ty", "link href is invalid or too long"},
      {"https://a.b/x\xC2\x85y", "link href is invalid or too long"},
      {"\thttps://a.b/\xC2\x85", "ok"},
      {"javascript:alert(1)", "link href uses a disallowed scheme"},
      {"data:text/html,x", "link href uses a disallowed scheme"},
      {"file:///etc/passwd", "link href uses a disallowed scheme"},
      {"ftp://host/x", "link href uses a disallowed scheme"},
      {"ws://host/x", "link href uses a disallowed scheme"},
      {"example.com", "link href is not a valid URL"},
      {"https://", "link href is not a valid URL"},
      {"mailto:", "mailto link requires a recipient"},
      {"mailto:someone@example.com", "ok"},
      {"HTTPS://example.com", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(reason_of(link(c.href)), c.reason) << c.href;

  auto stored = validate_inline_mark(link("  https://Example.com/Path  "));
  EXPECT_EQ(std::get<marks::Link>(*stored).href, "https://Example.com/Path");

  marks::Link l = link("https://a.b");
  l.rel = std::string(1025, 'r');
  EXPECT_EQ(reason_of(l), "link rel is invalid or too long");
  l.rel = "";
  l.title = std::string(1025, 't');
  EXPECT_EQ(reason_of(l), "ok");
  l.title = std::string(8193, 't');
  EXPECT_EQ(reason_of(l), "link title is invalid or too long");
  l.title = std::nullopt;
  l.target = "a\tb";
  EXPECT_EQ(reason_of(l), "link target is invalid or too long");
  l.target = "\xC2\xA0";
  EXPECT_EQ(reason_of(l), "ok");
  l.css_class = "x\x7F";
  EXPECT_EQ(reason_of(l), "link class is invalid or too long");
  EXPECT_EQ(validate_inline_mark(l).error().text(), "sevo textkit: link class is invalid or too long");
}

TEST(MarkValidation, ColoursCommentsAndPlainMarks) {
  EXPECT_EQ(reason_of(marks::TextColor{"Red"}), "colour mark value is not a supported palette token");
  EXPECT_EQ(reason_of(marks::TextColor{"red"}), "ok");
  EXPECT_EQ(reason_of(marks::TextHighlight{"emerald"}), "ok");
  EXPECT_EQ(reason_of(marks::TextHighlight{" red"}), "colour mark value is not a supported palette token");
  EXPECT_EQ(reason_of(marks::Comment{std::string(512, 'c')}), "ok");
  EXPECT_EQ(reason_of(marks::Comment{std::string(513, 'c')}), "comment thread id is empty, invalid, or too long");
  EXPECT_EQ(reason_of(marks::Comment{""}), "comment thread id is empty, invalid, or too long");
  EXPECT_EQ(reason_of(marks::Comment{"a\nb"}), "comment thread id is empty, invalid, or too long");
  EXPECT_EQ(std::get<marks::Comment>(*validate_inline_mark(marks::Comment{" t"})).threadId, " t");
  EXPECT_EQ(reason_of(marks::Strike{}), "ok");
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat
