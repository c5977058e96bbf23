#pragma once
// The engine's common identifiers and errors, as this area uses them.
#include "sevo/common/error.h"
#include "sevo/common/id.h"
