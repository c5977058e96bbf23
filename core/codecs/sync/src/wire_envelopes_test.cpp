#include "morva/codecs/sync/wire_envelopes.h"

#include "test_support.h"

namespace morva::codecs {
namespace {

using testing::error_of;
using testing::ErrorCase;
using testing::read_ok;

// Both envelopes are written byte for byte as peers read them; the texts
// below are what a room sends (before the outer Base64).
TEST(WireEnvelopeCodec, WritesGoldenTextAndReadsItBack) {
  const RowOpWireEnvelope row{1, "d\"1", "op-1", "AAEC/w=="};
  const std::string row_text = R"({"version":1,"databaseId":"d\"1","opId":"op-1","ciphertextB64":"AAEC/w=="})";
  EXPECT_EQ(to_json(row), row_text);
  EXPECT_EQ(read_ok<RowOpWireEnvelope>(row_text), row);

  const NoteCatalogWireEnvelope note{1, "nb-1", "op-\xC3\xA9", "AAEC/w=="};
  const std::string note_text =
      "{\"version\":1,\"notebook_id\":\"nb-1\",\"op_id\":\"op-\xC3\xA9\",\"ciphertext_b64\":\"AAEC/w==\"}";
  EXPECT_EQ(to_json(note), note_text);
  EXPECT_EQ(read_ok<NoteCatalogWireEnvelope>(note_text), note);
}

TEST(WireEnvelopeCodec, KeyOrderUnknownKeysWhitespaceAndArrayFormReadAlike) {
  const RowOpWireEnvelope row{2, "d", "o", "c"};
  for (std::string_view text : {
           R"({"ciphertextB64":"c","opId":"o","databaseId":"d","version":2})",
           R"( {"version":2,"sig":{"nested":[1,2,{"x":null}]},"databaseId":"d","opId":"o","ciphertextB64":"c"} )",
           "\t[2,\"d\",\"o\",\"c\"]\r\n",
       }) {
    EXPECT_EQ(read_ok<RowOpWireEnvelope>(text), row) << text;
  }
  const NoteCatalogWireEnvelope note{65535, "n", "o", ""};
  for (std::string_view text : {
           R"({"ciphertext_b64":"","op_id":"o","notebook_id":"n","version":65535})",
           R"({"version":65535,"notebookId":"x","notebook_id":"n","op_id":"o","ciphertext_b64":""})",
           R"([65535,"n","o",""])",
       }) {
    EXPECT_EQ(read_ok<NoteCatalogWireEnvelope>(text), note) << text;
  }
}

TEST(WireEnvelopeCodec, RefusesMalformedRowEnvelopes) {
  const ErrorCase cases[] = {
      {R"({"version":1,"databaseId":"d","opId":"o"})", "missing field `ciphertextB64`"},
      {R"({"version":1,"database_id":"d","op_id":"o","ciphertext_b64":"c"})", "missing field `databaseId`"},
      {R"({"version":1,"version":1,"databaseId":"d","opId":"o","ciphertextB64":"c"})", "duplicate field `version`"},
      {R"({"version":65536,"databaseId":"d","opId":"o","ciphertextB64":"c"})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"version":-1,"databaseId":"d","opId":"o","ciphertextB64":"c"})",
       "invalid value: integer `-1`, expected u16"},
      {R"({"version":"1","databaseId":"d","opId":"o","ciphertextB64":"c"})",
       "invalid type: string \"1\", expected u16"},
      {R"({"version":1,"databaseId":null,"opId":"o","ciphertextB64":"c"})",
       "invalid type: null, expected a string"},
      {R"([1,"d","o"])", "invalid length 3, expected struct RowOpWireEnvelope with 4 elements"},
      {R"("x")", "invalid type: string \"x\", expected struct RowOpWireEnvelope"},
      {R"({"version":1,"databaseId":"d","opId":"o","ciphertextB64":"c"}x)", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<RowOpWireEnvelope>(c.input), c.message) << c.input;
}

TEST(WireEnvelopeCodec, RefusesMalformedNoteEnvelopes) {
  const ErrorCase cases[] = {
      // The row envelope's spellings are not the note envelope's.
      {R"({"version":1,"notebookId":"n","opId":"o","ciphertextB64":"c"})", "missing field `notebook_id`"},
      {R"({"version":1,"notebook_id":"n","op_id":"o","op_id":"o","ciphertext_b64":"c"})", "duplicate field `op_id`"},
      {R"({"version":1.5,"notebook_id":"n","op_id":"o","ciphertext_b64":"c"})",
       "invalid type: floating point `1.5`, expected u16"},
      {R"({"version":1,"notebook_id":"n","op_id":"o","ciphertext_b64":["c"]})",
       "invalid type: sequence, expected a string"},
      {R"([1,"n","o","c",5])", "trailing characters"},
      {R"([])", "invalid length 0, expected struct NoteCatalogWireEnvelope with 4 elements"},
      {R"({"version":1,"notebook_id":"n","op_id":"o","ciphertext_b64":"c")", "EOF while parsing an object"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<NoteCatalogWireEnvelope>(c.input), c.message) << c.input;
}

}  // namespace
}  // namespace morva::codecs
