#pragma once

// The one parser of every JSON text that comes from outside: configurations,
// commands and their results, schema texts, value texts, manifests and
// platform profiles. It is the JSON library's strict parser (exceptions on,
// no comments, nothing but white space after the value) that also refuses a
// NUL byte anywhere, with a limit on how deeply arrays and objects may nest.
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

// Where the byte at `index` of `text` is, in the JSON library's terms: bytes
// read up to and including it, the line it is on (counted from 0) and the
// bytes read on that line.
inline nlohmann::detail::position_t PositionOfByte(const std::string& text, std::size_t index) {
    nlohmann::detail::position_t position;
    for (std::size_t i = 0; i <= index && i < text.size(); ++i) {
        ++position.chars_read_total;
        ++position.chars_read_current_line;
        if (text[i] == '\n') {
            ++position.lines_read;
            position.chars_read_current_line = 0;
        }
    }
    return position;
}

// The index of the bracket that opens the `depth`-th level of a text that
// parsed correctly up to that bracket. Runs only on a refused text, whose
// prefix the parser has already found well-formed, so strings are the only
// thing to skip.
inline std::size_t IndexOfDepth(const std::string& text, int depth) {
    int open = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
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
            if (++open == depth) return i;
        } else if (c == ']' || c == '}') {
            --open;
        }
    }
    return text.size();
}

}  // namespace JsonParseDetail

// Parses `text` as one JSON value. A text that is no JSON, that holds a NUL
// byte anywhere, or that nests arrays and objects deeper than
// kJsonNestingLimit throws the JSON library's parse_error (id 101, the id of
// a syntax error): a text with a NUL at its first NUL (or at a fault before
// it), a text nested too deep with a message that names the limit, at the
// first bracket past it.
//
// Why the NUL check: the library takes a NUL byte for the end of the input,
// so without it "{}" + NUL + anything would parse as "{}". A NUL inside the
// value already fails there; one after the value is refused as the library
// refuses any other byte that is no white space after a value.
inline nlohmann::json ParseJson(const std::string& text) {
    const nlohmann::json::parser_callback_t limitDepth = [&text](int depth, nlohmann::json::parse_event_t event,
                                                                 nlohmann::json&) {
        // `depth` counts the arrays and objects around the one that starts.
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= kJsonNestingLimit) {
            throw nlohmann::json::parse_error::create(
                101, JsonParseDetail::PositionOfByte(text, JsonParseDetail::IndexOfDepth(text, depth + 1)),
                "syntax error while parsing value - arrays and objects nest deeper than the limit of " +
                    std::to_string(kJsonNestingLimit) + " levels",
                nullptr);
        }
        return true;
    };
    nlohmann::json value =
        nlohmann::json::parse(text, limitDepth, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        throw nlohmann::json::parse_error::create(
            101, JsonParseDetail::PositionOfByte(text, nul),
            "syntax error while parsing value - invalid literal; last read: '<U+0000>'; expected end of input",
            nullptr);
    }
    return value;
}

}  // namespace Qel
