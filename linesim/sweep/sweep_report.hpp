// report.html: a sweep at a glance, drawn from results.csv's rows alone (so a collected sweep
// gets the same page): the share of runs that passed for each value of each parameter that
// varies, distributions of the mean and the maximum distance to the line, and the worst runs
// with links to their replays (where their folders were kept) and to a page comparing each with
// the best run of its world (where both have replay pages; written to compare/<case>.html beside
// the report by linesim compare's code). One self-contained file: plots are inline SVG, no
// script, nothing fetched.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "linesim/sweep/sweep_file.hpp"

namespace linesim {

// The page for `rows` (results.csv's rows by case index). `out_dir` is the sweep's folder:
// links point into its runs/ folder, to replay.html where there is one, and to the compare
// pages it writes into its compare/ folder.
std::string sweep_report_html(const Sweep& sweep, const std::map<int, std::string>& rows,
                              const std::string& out_dir);

// The same page from rows given one at a time, in case order, by `rows(visit)`: only what the
// page shows is held (counts per parameter value, two numbers a run, the worst runs), so a sweep
// of any size is drawn in bounded memory.
using RowVisitor = std::function<void(int index, const std::string& row)>;
using RowSource = std::function<void(const RowVisitor&)>;
std::string sweep_report_html(const Sweep& sweep, const RowSource& rows,
                              const std::string& out_dir);

}  // namespace linesim
