#pragma once

#include "foundation/json_util.h"
#include "foundation/result.h"

namespace vorlen {

/// The outcome of reading a model from JSON: the model, or the first strict-key mismatch.
/// Readers never throw; the caller checks `ok()` before taking the value.
template <typename T>
using ReadResult = Result<T, json::ReadError>;

}  // namespace vorlen
