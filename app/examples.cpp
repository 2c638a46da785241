/*
 * Keeps a fixed table of ready-made runs, finds one by its command-line name and copies it over
 * the settings and inputs of a run. The table is built on first use and lives until the program
 * ends, so pointers into it stay valid.
 */
#include "app/examples.h"

namespace quorvane {

const std::vector<worked_example>& worked_examples() {
    static const std::vector<worked_example> examples = {
        {"mfunction", "no input function (R to R)", {"x*cos(x)", "0", "-3", "3", "0", "0"}, 1, std::nullopt},
        {"ribbon", "Ribbon function (R^2 to R^2)",
         {"(1-y)*Cos(x)+1/2*x", "(1-y)*Sin(x)", "-1", "4", "0", ".1"}, 2, std::nullopt},
        {"test", "test",
         {"2*x*Cos(2*x)-y*(Sin(2*x)+2*x*Cos(2*x)+2)", "2*x*(1+Sin(2*x))+y*(Cos(2*x)-2*x*Sin(2*x))", "5", "13", "0", "0.1"},
         2, std::nullopt},
        {"polynome", "Polynome R to R", {"x*(x-1)*(x+1)", "0", "-2", "2", "0", "0"}, 1, 0.001},
        {"robot", "Robot 2D", {"cos(x)+cos(x+y)", "sin(x)+sin(x+y)", "0", "3.14", "-3.14", "3.14"}, 2, 0.01},
    };
    return examples;
}

const worked_example* find_example(const std::string& cli_name) {
    for (const auto& e : worked_examples())
        if (e.cli_name == cli_name) return &e;
    return nullptr;
}

void apply_example(const worked_example& example, run_settings& settings, run_inputs& inputs) {
    inputs = example.inputs;
    settings.dimension = example.dimension;
    // An example without a precision keeps whatever settings held before: robot sets 0.01, ribbon
    // changes nothing.
    if (example.precision) settings.precision = *example.precision;
}

}  // namespace quorvane
