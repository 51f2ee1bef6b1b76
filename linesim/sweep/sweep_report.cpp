/*
 * Builds the sweep's HTML report page from its result rows. Both overloads of sweep_report_html
 * end in one pass over a row source that reads every CSV row once, keeping only per-value pass
 * counts, the two distance lists, a sorted list of the worst runs and each world's best run that
 * has a replay page. The page is then drawn from those summaries: a headline with pass counts and
 * the active requirements, a pass-rate bar chart for each parameter that varies, two histograms,
 * and a worst-runs table. Each table row can link to a compare page that is written to disk during
 * drawing. The rest of this file is string helpers that escape text, format numbers and draw the
 * SVG charts.
 */
#include "linesim/sweep/sweep_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "linesim/common/files.hpp"
#include "linesim/common/words.hpp"
#include "linesim/compare/compare_page.hpp"
#include "linesim/sweep/sweep_results.hpp"

namespace linesim {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxBars = 25;    // values shown per parameter
constexpr int kWorstRuns = 20;  // rows of the worst-runs table
constexpr int kBins = 24;       // histogram bins
// Values of one parameter counted at most: one that takes more (a seed per run in a sweep of a
// million) is not charted, so that the page is drawn in bounded memory.
constexpr std::size_t kMaxValues = 10000;

// Escapes the four characters that matter in HTML text and in the double-quoted attribute values
// this page writes; every other byte is copied as it is.
std::string esc(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Formats one double with a printf format into a 64-byte buffer, so any longer output is cut at 63
// characters.
std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// Accepts only a whole, finite number: "12.5" gives 12.5, while "", "12mm", "nan" and "inf" give
// nullopt, so text columns never reach the charts or the sort by distance.
std::optional<double> number(const std::string& s) {
    if (s.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0' || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// One parsed result row: `index` is the case's position in the sweep, `f` its CSV fields in header
// order.
struct Row {
    int index = 0;
    std::vector<std::string> f;
};

// Horizontal bars of pass rates, one per value.
std::string rate_chart(const std::vector<std::pair<std::string, std::pair<int, int>>>& bars) {
    // Each row is 18 px high, with labels right-aligned in 260 px, a 300 px bar and 120 px left
    // for the percentage text.
    const int row_h = 18, label_w = 260, bar_w = 300;
    const int h = row_h * static_cast<int>(bars.size()) + 4;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(label_w + bar_w + 120) + "\" height=\"" + std::to_string(h) +
                      "\" role=\"img\">";
    int y = 2;
    for (const auto& [label, counts] : bars) {
        // A value with no runs would draw at 0 %, but every value reaching here was counted at
        // least once.
        const double rate = counts.second > 0 ? double(counts.first) / counts.second : 0;
        // The green bar's width is the rate times 300, rounded: 3 of 4 passed gives 225 px over
        // the full-width red bar, labelled "75.0 % (3/4)".
        const int w = static_cast<int>(std::lround(rate * bar_w));
        // Labels over 40 characters keep their first 37 plus "...", so the text stays inside the
        // label column.
        std::string shown = label.size() > 40 ? label.substr(0, 37) + "..." : label;
        svg += "<text x=\"" + std::to_string(label_w - 6) + "\" y=\"" + std::to_string(y + 13) +
               "\" text-anchor=\"end\" font-size=\"12\">" + esc(shown) + "</text>";
        svg += "<rect x=\"" + std::to_string(label_w) + "\" y=\"" + std::to_string(y + 2) +
               "\" width=\"" + std::to_string(bar_w) + "\" height=\"" + std::to_string(row_h - 4) +
               "\" fill=\"#f3d0d0\"/>";
        svg += "<rect x=\"" + std::to_string(label_w) + "\" y=\"" + std::to_string(y + 2) +
               "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(row_h - 4) +
               "\" fill=\"#3a8f4e\"/>";
        svg += "<text x=\"" + std::to_string(label_w + bar_w + 6) + "\" y=\"" +
               std::to_string(y + 13) + "\" font-size=\"12\">" + fmt("%.1f", 100 * rate) + " % (" +
               std::to_string(counts.first) + "/" + std::to_string(counts.second) + ")</text>";
        y += row_h;
    }
    return svg + "</svg>";
}

std::string histogram(const std::vector<double>& values, const std::string& unit) {
    if (values.empty()) {
        return "<p>No run measured it.</p>";
    }
    const double lo = *std::min_element(values.begin(), values.end());
    double hi = *std::max_element(values.begin(), values.end());
    // When every value is equal (or hi is not above lo), the range is widened to one unit so the
    // bin arithmetic never divides by zero.
    if (!(hi > lo)) {
        hi = lo + 1;
    }
    std::vector<int> bins(kBins, 0);
    for (const double v : values) {
        // The bin is floor((v - lo) / (hi - lo) x 24), clamped to 23 so the maximum falls in the
        // last bin: with lo 0 and hi 12, 6 goes to bin 12 and 12 to bin 23.
        const int b = std::min(kBins - 1, static_cast<int>((v - lo) / (hi - lo) * kBins));
        ++bins[static_cast<std::size_t>(std::max(0, b))];
    }
    const int peak = *std::max_element(bins.begin(), bins.end());
    const int w = 600, h = 160, left = 40, bottom = 24;
    const double bw = double(w - left) / kBins;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) +
                      "\" height=\"" + std::to_string(h + bottom) + "\" role=\"img\">";
    for (int b = 0; b < kBins; ++b) {
        // Bar heights are scaled so the fullest bin is 150 px (h - 10) tall.
        const double bh =
            peak > 0 ? double(bins[static_cast<std::size_t>(b)]) / peak * (h - 10) : 0;
        svg += "<rect x=\"" + fmt("%.1f", left + b * bw + 1) + "\" y=\"" + fmt("%.1f", h - bh) +
               "\" width=\"" + fmt("%.1f", bw - 2) + "\" height=\"" + fmt("%.1f", bh) +
               "\" fill=\"#4a6fa5\"><title>" + std::to_string(bins[static_cast<std::size_t>(b)]) +
               " runs from " + fmt("%.3g", lo + (hi - lo) * b / kBins) + " " + unit +
               "</title></rect>";
    }
    svg += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(h) + "\" x2=\"" +
           std::to_string(w) + "\" y2=\"" + std::to_string(h) + "\" stroke=\"#333\"/>";
    svg += "<text x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(h + 16) +
           "\" font-size=\"12\">" + fmt("%.3g", lo) + " " + esc(unit) + "</text>";
    svg += "<text x=\"" + std::to_string(w) + "\" y=\"" + std::to_string(h + 16) +
           "\" font-size=\"12\" text-anchor=\"end\">" + fmt("%.3g", hi) + " " + esc(unit) +
           "</text>";
    svg += "<text x=\"" + std::to_string(left - 4) +
           "\" y=\"14\" font-size=\"12\" "
           "text-anchor=\"end\">" +
           std::to_string(peak) + "</text>";
    return svg + "</svg>";
}

// A link to a page comparing the best run of the world (A) with run `name` (B), written to
// compare/<name>.html beside the report; "" when there is no such pair (no replay page, the
// run is the best itself) or the page cannot be made.
std::string compare_with_best(const std::string& out_dir, const std::string& name, const Row* best,
                              std::size_t c_case) {
    const fs::path runs = fs::path(out_dir) / "runs";
    std::error_code ec;
    // There is no link when the world has no best run, when this run is that best run, or when
    // this run kept no replay page.
    if (best == nullptr || best->f[c_case] == name ||
        !fs::exists(runs / name / "replay.html", ec)) {
        return "";
    }
    try {
        const std::string page =
            compare_page((runs / best->f[c_case]).string(), (runs / name).string());
        // A failure to create the folder is ignored here; the write that follows then throws and
        // is caught below.
        fs::create_directories(fs::path(out_dir) / "compare", ec);
        write_file_atomic((fs::path(out_dir) / "compare" / (name + ".html")).string(), page);
    } catch (const std::exception&) {
        return "";  // another floor (a setting of the case changed the world), or no room
    }
    return "<a href=\"compare/" + esc(name) + ".html\">compare with the best run (" +
           esc(best->f[c_case]) + ")</a>";
}

}  // namespace

std::string sweep_report_html(const Sweep& sweep, const std::map<int, std::string>& rows,
                              const std::string& out_dir) {
    // Turns the map into a row source that visits rows in ascending case index, then uses the
    // single-pass overload.
    return sweep_report_html(
        sweep,
        [&](const RowVisitor& visit) {
            for (const auto& [index, line] : rows) {
                visit(index, line);
            }
        },
        out_dir);
}

std::string sweep_report_html(const Sweep& sweep, const RowSource& rows,
                              const std::string& out_dir) {
    // The header is csv_header without its last character, split into fields, so column positions
    // match the split rows.
    const std::vector<std::string> header =
        csv_fields(csv_header(sweep).substr(0, csv_header(sweep).size() - 1));
    // Gives the position of a named column in the header.
    const auto col = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    const std::size_t c_case = col("case"), c_passed = col("passed"), c_fail = col("failures"),
                      c_laps = col("laps_completed"), c_mean = col("mean_distance_mm"),
                      c_max = col("max_distance_mm"), c_lost = col("line_lost_s");

    const std::size_t c_world = col("world");
    std::vector<std::string> params = {"world", "controller", "seed"};
    for (const std::string& k : sweep.setting_columns) {
        params.push_back(k);
    }

    // One pass over the rows, holding what the page shows only: counts per value of each
    // parameter, the two distances of each run, the worst runs and each world's best.
    struct Counts {
        std::vector<std::string> order;  // values, first appearance first
        std::map<std::string, std::pair<int, int>> counts;
        bool too_many = false;
    };
    std::vector<Counts> per_param(params.size());
    std::vector<double> means, maxes;
    // Worst runs first: failed first, then the largest maximum distance, then case order.
    const auto before = [&](const Row& a, const Row& b) {
        // The order puts failed rows first, then the larger maximum distance, then the earlier
        // case. A missing or non-numeric maximum counts as infinite, so such a row sorts as the
        // worst of its kind.
        const bool fa = a.f[c_passed] != "true", fb = b.f[c_passed] != "true";
        if (fa != fb) {
            return fa;
        }
        const double ma = number(a.f[c_max]).value_or(std::numeric_limits<double>::infinity());
        const double mb = number(b.f[c_max]).value_or(std::numeric_limits<double>::infinity());
        if (ma != mb) {
            return ma > mb;
        }
        return a.index < b.index;
    };
    std::vector<Row> worst_rows;      // sorted, at most kWorstRuns
    // A row replaces a world's best only when it sorts after the current one and has a replay
    // page, so the best is always a run that a compare page can be made from.
    std::map<std::string, Row> best;  // per world: the last in that order with a replay page
    int passed = 0, done = 0;
    rows([&](int index, const std::string& line) {
        // A trailing newline is cut before splitting, so the last field does not carry it.
        Row r{index,
              csv_fields(line.substr(0, line.size() - (!line.empty() && line.back() == '\n')))};
        // A row whose field count differs from the header's is skipped and is not counted in
        // `done`.
        if (r.f.size() != header.size()) {
            return;
        }
        ++done;
        const bool ok = r.f[c_passed] == "true";
        passed += ok;
        for (std::size_t p = 0; p < params.size(); ++p) {
            Counts& c = per_param[p];
            if (c.too_many) {
                continue;
            }
            auto [it, fresh] = c.counts.try_emplace(r.f[col(params[p])], 0, 0);
            if (fresh) {
                c.order.push_back(it->first);
                // The value that takes a parameter past kMaxValues distinct values drops all its
                // counts and marks it too_many, so memory stays bounded; the check at 558 stops
                // any further counting for it.
                if (c.order.size() > kMaxValues) {
                    c = Counts{{}, {}, true};
                    continue;
                }
            }
            it->second.first += ok;
            ++it->second.second;
        }
        if (auto v = number(r.f[c_mean])) {
            means.push_back(*v);
        }
        if (auto v = number(r.f[c_max])) {
            maxes.push_back(*v);
        }
        const auto b = best.find(r.f[c_world]);
        if (b == best.end() || before(b->second, r)) {
            std::error_code ec;
            if (fs::exists(fs::path(out_dir) / "runs" / r.f[c_case] / "replay.html", ec)) {
                best.insert_or_assign(r.f[c_world], r);
            }
        }
        // A row enters the list only while it has fewer than kWorstRuns rows or when the row sorts
        // before the current last. upper_bound keeps the list sorted, with ties after earlier
        // entries, and the pop_back trims it back to 20.
        if (static_cast<int>(worst_rows.size()) < kWorstRuns || before(r, worst_rows.back())) {
            worst_rows.insert(std::upper_bound(worst_rows.begin(), worst_rows.end(), r, before),
                              std::move(r));
            if (static_cast<int>(worst_rows.size()) > kWorstRuns) {
                worst_rows.pop_back();
            }
        }
    });
    // The total is every case of the sweep, so rows not yet written show as "no result yet".
    const int total = static_cast<int>(sweep.cases.size());

    std::string h;
    h += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>Sweep " +
         esc(sweep.name) +
         "</title>\n<style>body{font-family:sans-serif;margin:24px;color:#222;"
         "max-width:1100px}table{border-collapse:collapse;font-size:13px}td,th{border:1px solid "
         "#ccc;padding:3px 8px;text-align:left}th{background:#eee}.fail{color:#a11}h2{margin-top:"
         "28px}.note{color:#666;font-size:13px}</style></head><body>\n";
    h += "<h1>Sweep " + esc(sweep.name) + "</h1>\n<p>" + std::to_string(done) + " of " +
         counted(static_cast<std::size_t>(total), "run") + " finished: <b>" +
         std::to_string(passed) + " passed</b> (" +
         fmt("%.1f", done > 0 ? 100.0 * passed / done : 0.0) + " %), " +
         std::to_string(done - passed) + " failed.";
    if (done < total) {
        h += " <span class=\"fail\">" + counted(static_cast<std::size_t>(total - done), "run") +
             (total - done == 1 ? " has" : " have") + " no result yet.</span>";
    }
    h += "</p>\n<p class=\"note\">A run passes when its controller exits with status 0, the "
         "world writes its summary and every output, and it meets the sweep's requirements";
    std::vector<std::string> req;
    // Only the criteria the sweep bounds are listed, each in its own wording, joined after a
    // colon.
    for (std::size_t i = 0; i < kCriteria.size(); ++i) {
        if (sweep.require.bound[i]) {
            req.push_back(kCriteria[i].required(*sweep.require.bound[i]));
        }
    }
    for (std::size_t i = 0; i < req.size(); ++i) {
        h += (i == 0 ? ": " : ", ") + req[i];
    }
    h += ". Details of every run are in results.csv.</p>\n";

    // Success rate per value of every parameter that varies.
    h += "<h2>Success rate by parameter</h2>\n";
    bool any_param = false;
    for (std::size_t pi = 0; pi < params.size(); ++pi) {
        const std::string& p = params[pi];
        const std::vector<std::string>& order = per_param[pi].order;
        std::map<std::string, std::pair<int, int>>& counts = per_param[pi].counts;
        // A parameter with too many values still gets a heading and a note, and it counts as
        // varying.
        if (per_param[pi].too_many) {
            any_param = true;
            h += "<h3>" + esc(p) + "</h3>\n<p class=\"note\">More than " +
                 std::to_string(kMaxValues) + " values: not charted.</p>\n";
            continue;
        }
        // A parameter with a single value does not vary, so it gets no chart.
        if (counts.size() < 2) {
            continue;
        }
        any_param = true;
        std::vector<std::pair<std::string, std::pair<int, int>>> bars;
        for (const std::string& v : order) {
            // An empty value (a seed column left to the world's own) is given a readable label.
            bars.emplace_back(v.empty() ? "(world's own)" : v, counts[v]);
        }
        std::string note;
        // Rates divide safely because every counted value has at least one run. The stable sort
        // keeps first-appearance order among equal rates before the list is cut to the 25 lowest.
        if (static_cast<int>(bars.size()) > kMaxBars) {
            // Too many to read: the lowest rates (ties in case order).
            std::stable_sort(bars.begin(), bars.end(), [](const auto& a, const auto& b) {
                return double(a.second.first) / a.second.second <
                       double(b.second.first) / b.second.second;
            });
            note = "<p class=\"note\">The " + std::to_string(kMaxBars) + " lowest of " +
                   std::to_string(bars.size()) + " values.</p>";
            bars.resize(kMaxBars);
        }
        h += "<h3>" + esc(p) + "</h3>\n" + note + rate_chart(bars) + "\n";
    }
    if (!any_param) {
        h += "<p>No parameter takes more than one value.</p>\n";
    }

    // Distributions.
    h += "<h2>Mean distance to the line</h2>\n" + histogram(means, "mm") + "\n";
    h += "<h2>Maximum distance to the line</h2>\n" + histogram(maxes, "mm") + "\n";

    // Worst runs, each compared with the best run of its world.
    std::vector<const Row*> worst;
    for (const Row& r : worst_rows) {
        worst.push_back(&r);
    }
    h += "<h2>Worst runs</h2>\n<table><tr><th>case</th><th>result</th><th>laps</th><th>mean "
         "mm</th><th>max mm</th><th>line lost s</th><th>compare</th></tr>\n";
    for (const Row* r : worst) {
        const std::string& name = r->f[c_case];
        const fs::path folder = fs::path(out_dir) / "runs" / name;
        std::string cell = esc(name);
        std::error_code ec;
        // The case name links to its replay page if one was kept, else to its run folder if that
        // exists, else it stays plain text.
        if (fs::exists(folder / "replay.html", ec)) {
            cell = "<a href=\"runs/" + esc(name) + "/replay.html\">" + esc(name) + "</a>";
        } else if (fs::is_directory(folder, ec)) {
            cell = "<a href=\"runs/" + esc(name) + "/\">" + esc(name) + "</a>";
        }
        const bool ok = r->f[c_passed] == "true";
        // Numeric cells show two decimals; anything else is shown escaped as written.
        const auto shown = [&](std::size_t col) {
            const std::optional<double> v = number(r->f[col]);
            return v ? fmt("%.2f", *v) : esc(r->f[col]);
        };
        h += "<tr><td>" + cell + "</td><td" + (ok ? "" : " class=\"fail\"") + ">" +
             (ok ? "passed" : esc(r->f[c_fail])) + "</td><td>" + esc(r->f[c_laps]) + "</td><td>" +
             shown(c_mean) + "</td><td>" + shown(c_max) + "</td><td>" + shown(c_lost) +
             "</td><td>" +
             compare_with_best(out_dir, name,
                               best.count(r->f[c_world]) ? &best.at(r->f[c_world]) : nullptr,
                               c_case) +
             "</td></tr>\n";
    }
    h += "</table>\n</body></html>\n";
    return h;
}

}  // namespace linesim
