#pragma once
// Returns the error of a failed Result from the enclosing function.
#define RS_TRY(expr)                                               \
  do {                                                             \
    if (auto _rs_r = (expr); !_rs_r) return support::fail(_rs_r.error()); \
  } while (0)
