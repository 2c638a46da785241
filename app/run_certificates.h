#pragma once
// What the first line of a certified run's certificate file says about the
// run, from what it was given and how it ended (both front ends write it).

#include <cstdint>
#include <optional>
#include <string>

#include "paving/state.h"
#include "results/certificate_file.h"

namespace quorvane {

/// The functions as typed (f2 in two dimensions only), the domain of
/// `settings`, its precision, the seed the run started from, and its status:
/// "fault" naming `fault`, else "stopped" when `stopped`, else "complete".
certificate_header certificate_header_of(const run_settings& settings, const run_inputs& inputs, std::uint32_t seed,
                                         const std::optional<std::string>& fault, bool stopped);

}  // namespace quorvane
