#pragma once
// Where the scanner's skipped characters and the parser's messages
// ("ERREUR: %s\n") go. Standard output by default; a front end may redirect it
// (the command-line front end sends it to standard error). Set it once at
// start-up, before any parse.

#include <functional>
#include <string_view>

namespace quorvane {

using diagnostic_sink = std::function<void(std::string_view)>;

/// Replaces the sink; an empty function restores standard output. Calls to the
/// sink are serialised; a sink must not call emit_diagnostic or
/// set_diagnostic_sink itself.
void set_diagnostic_sink(diagnostic_sink sink);
/// Writes text to the current sink.
void emit_diagnostic(std::string_view text);

}  // namespace quorvane
