/*
 * Gathers what a run was given and how it ended into one header, taking the functions from the
 * typed inputs but the domain from the numeric ranges in settings.
 */
#include "app/run_certificates.h"

namespace quorvane {

certificate_header certificate_header_of(const run_settings& settings, const run_inputs& inputs, std::uint32_t seed,
                                         const std::optional<std::string>& fault, bool stopped) {
    certificate_header header;
    header.functions.push_back(inputs.f1);
    // f2 may still hold text in one dimension, where it has no part in the run.
    if (settings.dimension == 2) header.functions.push_back(inputs.f2);
    const interval x(settings.upper_x_min, settings.upper_x_max);
    header.domain = settings.dimension == 2 ? make_box(x, interval(settings.upper_y_min, settings.upper_y_max))
                                            : make_box(x);
    header.precision = settings.precision;
    header.seed = seed;
    header.status = fault ? "fault" : stopped ? "stopped" : "complete";
    if (fault) header.fault = *fault;
    return header;
}

}  // namespace quorvane
