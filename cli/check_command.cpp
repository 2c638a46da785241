// `quorvane-cli check FILE`: every claim of a certificate file checked again
// by the independent checker (checker/check.h).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "checker/check.h"
#include "cli/commands.h"

namespace quorvane::cli {

int command_check(const check_command_options& o) {
    std::string text;
    {
        std::ifstream in(o.file, std::ios::binary);
        if (!in.is_open()) {
            report_error("check: cannot read \"" + o.file + "\"");
            return exit_bad_input;
        }
        std::ostringstream all;
        all << in.rdbuf();
        if (in.bad()) {
            report_error("check: cannot read \"" + o.file + "\"");
            return exit_bad_input;
        }
        // With C++20's rvalue str() the buffer is moved out of the stream, so a large file is not
        // copied once more.
        text = std::move(all).str();
    }
    // The progress line, on a terminal, for files that take more than a second.
    const bool terminal = isatty(STDERR_FILENO) != 0;
    const auto started = std::chrono::steady_clock::now();
    bool shown = false;
    const auto progress = [&](std::size_t done, std::size_t total) {
        // "\r" returns to the start of the line and "\033[K" clears what a longer earlier line
        // left there, so each call overwrites the last.
        if (!terminal || std::chrono::steady_clock::now() - started < std::chrono::seconds(1)) return;
        std::fprintf(stderr, "\rchecking: %zu of %zu claims\033[K", done, total);
        std::fflush(stderr);
        shown = true;
    };
    check::check_options options;
    options.threads = o.threads;
    const check::check_outcome outcome = check::check_certificates(text, options, progress);
    // Wipes the progress line before any result or error is printed, and only if one was drawn, so
    // redirected output gets no control codes.
    if (shown) std::fprintf(stderr, "\r\033[K");
    if (!outcome.readable) {
        report_error("check: \"" + o.file + "\" cannot be read as a certificate file: " + outcome.error);
        return exit_bad_input;
    }
    // An incomplete run is reported but does not change the exit status, which depends on the
    // failed claims alone.
    if (outcome.status != "complete")
        std::cout << "the run did not complete (" << outcome.status
                  << (outcome.fault.empty() ? "" : ": " + outcome.fault)
                  << "): its claims are those made before it ended\n";
    for (const auto& [line, condition] : outcome.failures) std::cout << "line " << line << ": " << condition << '\n';
    std::cout << "checked " << outcome.claims << " claims, failed " << outcome.failures.size() << '\n' << std::flush;
    // Status 1 is also what main returns for an internal error; the "checked" line on standard
    // output tells the two apart.
    return outcome.failures.empty() ? exit_ok : exit_check_failed;
}

}  // namespace quorvane::cli
