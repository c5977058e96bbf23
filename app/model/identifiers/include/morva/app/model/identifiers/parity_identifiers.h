#pragma once
// Accessibility identifiers (set as objectName) built from ids and names
// that may hold any character. Pure functions; any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace morva::app::model {

// Every Unicode scalar that is not a letter, mark or digit, "-", "_" or "."
// becomes one "_", so the component has as many scalars as the input.
// Bytes that are not UTF-8 count as one scalar each.
std::string parityIdentifierComponent(std::string_view text);
// "morva.parity.block-control." + component(owner) + "." + component(control).
std::string parityBlockControlIdentifier(std::string_view owner, std::string_view control);
// "morva.parity.format." + component(menu) + ".option." + component(option).
std::string parityFormatOptionIdentifier(std::string_view menu, std::string_view option);
// "morva.parity.context-menu." + component(scope) + "." + component(entry) +
// "." + the index in decimal.
std::string parityContextMenuIdentifier(std::string_view scope, std::string_view entry, uint64_t index);

}  // namespace morva::app::model
