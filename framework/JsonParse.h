#pragma once

// The one parser of every JSON text that comes from outside: configurations,
// commands and their results, schema texts, value texts, manifests and
// platform profiles. It is the JSON library's strict parser (exceptions on,
// no comments, nothing but white space after the value) with a limit on how
// deeply arrays and objects may nest.
//
// Why the limit: the JSON library parses without recursion, but copying,
// comparing and serialising a value recurse once per level, and so do the
// schema validator's compilation and validation. A text nested a few
// thousand levels deep would overflow a 1 MiB thread stack (the usual
// Windows thread stack) in any of them. In an optimised build the deepest of
// those walks, compiling a schema, takes about 2.3 KiB of stack a level;
// validating against a schema that recurses at every level about 1 KiB;
// copying, comparing or serialising a value 100 to 150 bytes. At 64 levels
// the worst of them stays near 150 KiB, a seventh of such a stack, which
// leaves the rest to the host's own frames (NestingLimitStackTest keeps it
// under a quarter). Documents of the framework and the shipped providers
// nest fewer than ten levels; namespace nodes two levels per child.
//
// Header-only, so that the simulated engine and the host use it without
// linking the framework.

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace Qel {

// The deepest nesting of arrays and objects that a text may have: a scalar
// has depth 0, [] depth 1, [{}] depth 2.
constexpr int kJsonNestingLimit = 64;

namespace JsonParseDetail {

// Where a text that parsed correctly up to its first bracket past the limit
// has that bracket, in the JSON library's terms: bytes read up to and
// including it, the line it is on (counted from 0) and the bytes read on
// that line. Runs only on a refused text, whose prefix the parser has
// already found well-formed, so strings are the only thing to skip.
inline nlohmann::detail::position_t PositionOfDepth(const std::string& text, int depth) {
    nlohmann::detail::position_t position;
    int open = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        ++position.chars_read_total;
        ++position.chars_read_current_line;
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++open == depth) break;
        } else if (c == ']' || c == '}') {
            --open;
        } else if (c == '\n') {
            ++position.lines_read;
            position.chars_read_current_line = 0;
        }
    }
    return position;
}

}  // namespace JsonParseDetail

// Parses `text` as one JSON value. A text that is no JSON, or that nests
// arrays and objects deeper than kJsonNestingLimit, throws the JSON
// library's parse_error (id 101, the id of a syntax error), the latter with
// a message that names the limit and the position of the first bracket past
// it.
inline nlohmann::json ParseJson(const std::string& text) {
    const nlohmann::json::parser_callback_t limitDepth = [&text](int depth, nlohmann::json::parse_event_t event,
                                                                 nlohmann::json&) {
        // `depth` counts the arrays and objects around the one that starts.
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= kJsonNestingLimit) {
            throw nlohmann::json::parse_error::create(
                101, JsonParseDetail::PositionOfDepth(text, depth + 1),
                "syntax error while parsing value - arrays and objects nest deeper than the limit of " +
                    std::to_string(kJsonNestingLimit) + " levels",
                nullptr);
        }
        return true;
    };
    return nlohmann::json::parse(text, limitDepth, /*allow_exceptions=*/true, /*ignore_comments=*/false);
}

}  // namespace Qel
