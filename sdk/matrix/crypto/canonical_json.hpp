#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "matrix/core/result.hpp"

namespace matrix::crypto {

// The canonical form Matrix signs: object keys sorted by code point, no
// insignificant whitespace, UTF-8 left unescaped, integers only (floats are
// refused; integral values such as -0 or 1e10 are written as integers).
Result<std::string> canonical_json(const nlohmann::json& value);

// The object as it is signed: `signatures` and `unsigned` removed.
nlohmann::json signable_json(const nlohmann::json& object);

}  // namespace matrix::crypto
