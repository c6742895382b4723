#pragma once
// The charts built into the program: the demo charts of the Solent (an
// overview of the coast and a larger-scale chart about Cowes) and the
// overview charts of the world's coasts, all from GSHHG coastlines. They are
// copied out of the resources into the builtin folder, where the chart
// catalogue finds them, so that a fresh start has a real chart to show
// wherever the own ship is.
// GUI thread (start-up).
#include <string>
#include <vector>

// Copies the demo chart and its place-name file into the builtin folder when
// they are not there yet and returns the chart's path there (the file may be
// missing when the copy failed).
std::string installDemoChart();

// Which built-in charts a start installs: all of them, or only the demo
// chart (start-up measures compare the two in one build).
enum class BuiltInCharts { All, DemoOnly };

// Brings the builtin folder up to the program's files (installBundleFiles):
// copies every built-in chart that is not there yet (the demo chart
// included; with DemoOnly, the demo chart alone), or all of them when the
// folder is renewed for other built-in files, and returns the paths of those
// new to the profile: a chart copied again in a renewal was there before and
// is not among them, even when the renewal took more than one start.
std::vector<std::string> installBuiltInCharts(BuiltInCharts which = BuiltInCharts::All);
