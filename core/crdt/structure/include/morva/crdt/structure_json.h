#pragma once
// The JSON side of structure records: the conversion between JSON values and
// the engine's plain values, the JSON equality every compare-before-write
// uses, and the two error forms of structure code.
//
// Numbers are kept exact across a write and a read: a whole number reads
// back as an integer whatever form it was written in, so 2 and 2.0 count as
// equal and a re-write of either writes nothing. Whole numbers outside the
// signed 64-bit range cannot be stored without changing them and are
// refused.
#include <string>
#include <string_view>

#include "morva/error/error.h"
#include "sevo/common/error.h"
#include "sevo/common/value.h"
#include "support/json/document.h"

namespace morva::crdt {

using Json = support::json::Document;

// The structure refusal: a Crypto error whose text is "structure: " and
// `message`, so callers see "encryption error: structure: <message>".
error::Error structure_error(std::string_view message);

// An engine call inside a structure write failed where it cannot fail on an
// attached, auto-committing document: stops the program with
// "structure CRDT invariant broken (<place>): <engine message>".
[[noreturn]] void invariant_broken(std::string_view place, const sevo::SevoError& error);

// JSON to a plain engine value: null, booleans and strings as themselves;
// integer literals to 64-bit integers; every other number to a double;
// arrays and objects to plain lists and maps, never containers. A whole
// number at or beyond 2^63 (or below -2^63) is refused with a structure
// error, since it would read back as another number.
error::Result<sevo::SevoValue> json_to_sevo_value(const Json& value);

// A plain engine value as JSON: a non-finite double reads as null, a whole
// double as an integer, binary values and container references as null.
Json sevo_value_to_json(const sevo::SevoValue& value);

// Same kind and value; numbers compare by value (2 equals 2.0), arrays
// element by element, objects member by member.
bool json_equal(const Json& a, const Json& b);

// A copy of member `key` of `value`; null when `value` is not an object or
// has no such member.
Json json_member(const Json& value, std::string_view key);

// The member `key` of `value` when it is there and not null, else `fallback`.
Json json_field_or(const Json& value, std::string_view key, const Json& fallback);

}  // namespace morva::crdt
