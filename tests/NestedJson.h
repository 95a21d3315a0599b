#pragma once

// JSON texts nested to a chosen depth, for the tests of the nesting limit.

#include <cstddef>
#include <string>

namespace Qel::Testing {

// `depth` arrays around `leaf`: [[leaf]] for depth 2; the empty leaf gives
// an empty innermost array.
inline std::string NestedArrays(int depth, const std::string& leaf = "") {
    return std::string(static_cast<std::size_t>(depth), '[') + leaf + std::string(static_cast<std::size_t>(depth), ']');
}

// `depth` objects, each the member `key` of the one around it, the
// innermost one empty: {"a":{}} for depth 2; null for depth 0.
inline std::string NestedObjects(int depth, const std::string& key = "a") {
    std::string text;
    for (int i = 1; i < depth; ++i) text += "{\"" + key + "\":";
    text += "{}";
    text += std::string(static_cast<std::size_t>(depth > 0 ? depth - 1 : 0), '}');
    return depth > 0 ? text : "null";
}

}  // namespace Qel::Testing
