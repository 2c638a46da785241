#pragma once
// The five worked examples of the Examples menu, shared by every front end.

#include <optional>
#include <string>
#include <vector>

#include "paving/state.h"

namespace quorvane {

struct worked_example {
    std::string cli_name;             ///< name on the command line ("robot")
    std::string caption;              ///< menu caption ("Robot 2D")
    run_inputs inputs;                ///< texts of the six inputs ("." as decimal separator)
    int dimension = 1;
    std::optional<double> precision;  ///< set by two of them; the others leave it
};

/// The examples in menu order.
const std::vector<worked_example>& worked_examples();
/// The example of that command-line name, or nullptr.
const worked_example* find_example(const std::string& cli_name);

/// Copies the example's inputs, dimension and (when it sets one) precision.
void apply_example(const worked_example& example, run_settings& settings, run_inputs& inputs);

}  // namespace quorvane
