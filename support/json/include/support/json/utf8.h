#pragma once
// The JSON reader refuses string bytes that are not UTF-8, and writers of
// stored records check their output: both use the program's one validator.
#include "support/utf8.h"

namespace support::json {

using support::is_utf8;
using support::push_utf8;
using support::to_valid_utf8;

}  // namespace support::json
