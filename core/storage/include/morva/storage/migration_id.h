#pragma once
// Ids the store's migrations give the records they create.
#include <string>

namespace morva::storage {

// 21 lower-case hexadecimal characters from the secure random source.
std::string migration_random_id();

}  // namespace morva::storage
