#include "morva/app/model/records/legacy_body_preview.h"

#include "morva/app/model/types/text.h"

namespace morva::app::model {
namespace {

bool blank(std::string_view text) { return trim_whitespace_and_newlines(text).empty(); }

// The first candidate that is not blank, untrimmed.
const std::string* first_text(const std::vector<const std::string*>& candidates) {
  for (const auto* c : candidates) {
    if (!blank(*c)) return c;
  }
  return nullptr;
}

}  // namespace

std::string legacyBodyPreview(const std::vector<NoteBlock>& blocks, const DatabaseNameLookup& databaseName) {
  for (const auto& block : blocks) {
    std::vector<const std::string*> candidates;
    std::string joined;
    if (const auto* b = std::get_if<NoteBlock::Heading>(&block.value)) {
      candidates.push_back(&b->text);
    } else if (const auto* b = std::get_if<NoteBlock::Paragraph>(&block.value)) {
      candidates.push_back(&b->text);
    } else if (const auto* b = std::get_if<NoteBlock::Bullets>(&block.value)) {
      for (const auto& item : b->items) candidates.push_back(&item);
    } else if (const auto* b = std::get_if<NoteBlock::Todos>(&block.value)) {
      for (const auto& item : b->items) candidates.push_back(&item.text);
    } else if (const auto* b = std::get_if<NoteBlock::Callout>(&block.value)) {
      candidates.push_back(&b->text);
    } else if (const auto* b = std::get_if<NoteBlock::Quote>(&block.value)) {
      candidates.push_back(&b->text);
    } else if (const auto* b = std::get_if<NoteBlock::Formula>(&block.value)) {
      joined = b->name ? *b->name + " = " + b->source : b->source;
      candidates.push_back(&joined);
    } else if (const auto* b = std::get_if<NoteBlock::Database>(&block.value)) {
      if (databaseName) {
        if (auto name = databaseName(b->databaseId)) return *name;
      }
    } else if (const auto* b = std::get_if<NoteBlock::Table>(&block.value)) {
      for (const auto& row : b->rows) {
        for (const auto& cell : row) candidates.push_back(&cell);
      }
    }
    if (const auto* text = first_text(candidates)) return *text;
  }
  return std::string(kLegacyBodyPlaceholder);
}

}  // namespace morva::app::model
