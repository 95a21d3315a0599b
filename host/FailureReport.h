#pragma once

#include <ostream>

namespace Qel::Host {

// Writes the exception being handled to `out` as one report: its class, its
// code (for the QelException family) or id (for the JSON library's
// exceptions), and its message, e.g.
//   Qel::JsonException (code 600): Failed to validate against JSON schema: ...
//   nlohmann::json::parse_error (id 101): [json.exception.parse_error.101] ...
//   std::out_of_range: vector::_M_range_check: ...
// Call it inside a catch handler. An exception thrown by a plug-in holds the
// plug-in's code, so the plug-in must still be loaded.
void ReportCurrentException(std::ostream& out);

}  // namespace Qel::Host
