#pragma once
// The engine's common identifiers and errors, as this area uses them.
#include "common/error.h"
#include "common/id.h"
