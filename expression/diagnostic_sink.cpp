#include "expression/diagnostic_sink.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace quorvane {

namespace {

// The sink is process-wide (one stream per program), so it is guarded: parses
// on several threads may write at once, and a front end may replace it.
std::mutex sink_mutex;
diagnostic_sink current_sink;

}  // namespace

void set_diagnostic_sink(diagnostic_sink sink) {
    std::lock_guard<std::mutex> lock(sink_mutex);
    current_sink = std::move(sink);
}

void emit_diagnostic(std::string_view text) {
    std::lock_guard<std::mutex> lock(sink_mutex);
    if (current_sink) {
        current_sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace quorvane
