#include "morva/storage/json_record.h"

#include "support/json/utf8.h"

namespace morva::json_record {

using error::Error;

Error serialization(const json::Error& e) { return Error::serialization(e.text()); }

error::Result<Document> parse(std::string_view text) {
  auto doc = json::parse_document(text, kDialect);
  if (!doc) return support::fail(serialization(doc.error()));
  return std::move(*doc);
}

error::Result<void> check_written(std::string_view text) {
  if (!json::is_utf8(text)) {
    return support::fail(Error::serialization("cannot write a string that is not valid UTF-8"));
  }
  return {};
}

error::Result<std::string> write(const Document& doc) {
  std::string text = json::to_text(doc);
  if (auto ok = check_written(text); !ok) return support::fail(std::move(ok.error()));
  return text;
}

}  // namespace morva::json_record
