#pragma once
// The demo chart built into the program (the Solent, from GSHHG coastlines).
// It is copied out of the resources into the builtin folder, where the chart
// catalogue finds it, so that a fresh start has a real chart to show.
// GUI thread (start-up).
#include <string>

// Copies the demo chart into the builtin folder when it is not there yet and
// returns its path there (the file may be missing when the copy failed).
std::string installDemoChart();
