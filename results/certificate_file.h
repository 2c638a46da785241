#pragma once
// Certificate files: the first line, which says what run made the claims and
// how it ended, and the file written whole (degree/certified/certificate.h
// makes the claims' lines; the format is in the README, "Certificates").

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "interval/box.h"

namespace quorvane {

/// What the first line of a certificate file says about the run.
struct certificate_header {
    std::vector<std::string> functions;  ///< as typed, one per dimension
    box domain;                          ///< one or two components
    double precision = 0;
    std::uint32_t seed = 1;
    /// "complete", "stopped" or "fault": a stopped or faulted run made the
    /// claims written and no others.
    std::string status = "complete";
    std::string fault;  ///< the fault's name when status is "fault"
};

/// The first line, without its '\n': format and version, the tool's version,
/// method, dimension, functions, domain, precision, seed, status, fault, the
/// number of claims and the bisection rule of the trees.
std::string certificate_header_line(const certificate_header& header, std::size_t claims);

/// Writes the first line and then `body` (certificate_log::body) to `file`,
/// whole or not at all (write_whole_file). False with `error` naming the
/// file and the reason.
bool write_certificate_file(const certificate_header& header, std::size_t claims, std::string_view body,
                            const std::filesystem::path& file, std::string& error);

}  // namespace quorvane
