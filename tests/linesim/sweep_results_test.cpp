/*
 * Checks what happens after the runs of a sweep. csv_row turns a case and its RunRecord into one
 * results.csv row, and judge_run lists every reason a run failed. append_shard_row writes rows
 * into per-chunk shard files. read_shards or ShardRows reads them back keyed by case index, and
 * write_results_csv merges them in case order. sweep_report_html draws the HTML report from those
 * rows, array_spec and slurm_batch_script build the array job that runs the chunks, and
 * sweep_progress_line formats the progress line. Sweeps are built by hand here, and run figures
 * come from one fixed RunSummary.
 */
#include "linesim/sweep/sweep_results.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "linesim/common/progress_lines.hpp"
#include "linesim/sweep/sweep_report.hpp"
#include "linesim/sweep/sweep_slurm.hpp"
#include "tests/support/scratch.hpp"

namespace linesim {
namespace {

namespace fs = std::filesystem;

// `n` cases over one setting, as a sweep file would give them.
Sweep two_case_sweep(int n = 2) {
    // Names take the sweep file's form only while i is below 10, but every n gives distinct names
    // and distinct setting values 5 * i, which the value-cap tests rely on. bound[0] = 1 asks for
    // one lap.
    Sweep s;
    s.name = "t";
    s.setting_columns = {"noise.camera"};
    s.require.bound[0] = 1;
    for (int i = 0; i < n; ++i) {
        Case c;
        c.index = i;
        c.name = "000" + std::to_string(i) + "-default-noise.camera=" + std::to_string(5 * i);
        c.world_label = "default";
        c.controller_label = "line_follower";
        c.settings = {{"noise.camera", std::to_string(5 * i)}};
        s.cases.push_back(c);
    }
    return s;
}

// world and wall_time_s are set so the tests can show the CSV row leaves them out; laps and max_mm
// are the figures the tests vary.
RunSummary summary(std::int64_t laps, double max_mm) {
    RunSummary r;
    r.world = "/somewhere/run/world.yaml";
    r.steps = 3750;
    r.robot_time_s = 60;
    r.wall_time_s = 0.0312;
    r.end_reason = "duration";
    r.distance_travelled_m = 5.79175511999990;
    r.laps_counted = true;
    r.laps_completed = laps;
    r.lap_fraction = 1.38;
    r.lap_times_s = {43.376, 42.5};
    r.best_lap_s = 42.5;
    r.first_lap_s = 43.376;
    r.mean_distance_mm = 1.1;
    r.max_distance_mm = max_mm;
    r.distance_to = "line_centre";
    r.frames = 3750;
    return r;
}

TEST(ResultsCsv, RowHoldsParametersAndFiguresButNeitherWallTimeNorRunFolder) {
    const Sweep s = two_case_sweep();
    RunRecord r;
    r.summary = summary(1, 2.4);
    // Fields run in this order: index, case name, world label, controller label, seed (empty
    // here), one field per setting column, exit status, passed and failures, then the summary's
    // figures. The distance appears without the literal's trailing zero.
    const std::string row = csv_row(s, s.cases[1], r);
    EXPECT_EQ(
        row,
        "1,0001-default-noise.camera=5,default,line_follower,,5,0,true,,3750,60,duration,"
        "5.7917551199999,true,1,1.38,43.376 42.5,42.5,43.376,1.1,2.4,line_centre,3750,0,false,"
        "false,false,\n");
    EXPECT_EQ(row.find("0.0312"), std::string::npos);
    EXPECT_EQ(row.find("/somewhere"), std::string::npos);
    // As many fields as the header names.
    const std::string header = csv_header(s);
    // csv_fields is given each line without its newline, and header and row must split into the
    // same count.
    EXPECT_EQ(csv_fields(header.substr(0, header.size() - 1)).size(),
              csv_fields(row.substr(0, row.size() - 1)).size());
    // The fixed columns come first, and each setting column follows seed, as noise.camera does
    // here.
    EXPECT_EQ(header.substr(0, 60), "index,case,world,controller,seed,noise.camera,exit_status,pa");
}

TEST(ResultsCsv, RunWithoutSummaryLeavesFiguresEmpty) {
    const Sweep s = two_case_sweep();
    RunRecord r;
    r.exit_status = 2;
    r.failures = {"exit status 2", "w.yaml:3: camera.pitch: expected a number, got \"x\""};
    const std::string row = csv_row(s, s.cases[0], r);
    const auto f = csv_fields(row.substr(0, row.size() - 1));
    // f[6] is the exit status, f[7] passed and f[8] the failures joined by "; ". From f[9] on,
    // where the summary's figures go, every field is empty.
    EXPECT_EQ(f[6], "2");
    EXPECT_EQ(f[7], "false");
    EXPECT_EQ(f[8], "exit status 2; w.yaml:3: camera.pitch: expected a number, got \"x\"");
    for (std::size_t i = 9; i < f.size(); ++i) {
        EXPECT_EQ(f[i], "") << i;
    }
}

struct FieldCase {
    const char* name;
    std::string value;
};

class CsvQuoting : public ::testing::TestWithParam<FieldCase> {};

// Whatever a setting's value or a failure holds, the row splits back into the same fields.
TEST_P(CsvQuoting, FieldsRoundTrip) {
    Sweep s = two_case_sweep();
    // The same text goes into the setting column and the failures column, the two fields that hold
    // free text, so both must survive quoting.
    s.cases.extra[0].settings[0].value = GetParam().value;
    RunRecord r;
    r.failures = {GetParam().value};
    const std::string row = csv_row(s, s.cases[0], r);
    const auto f = csv_fields(row.substr(0, row.size() - 1));
    // 28 fields: the fixed columns plus the one setting column.
    ASSERT_EQ(f.size(), 28u);
    EXPECT_EQ(f[5], GetParam().value);
    EXPECT_EQ(f[8], GetParam().value);
}

// The cases cover a comma, quotes that must be doubled, a field made only of quotes and commas,
// and an empty field.
INSTANTIATE_TEST_SUITE_P(Values, CsvQuoting,
                         ::testing::Values(FieldCase{"plain", "12.5"}, FieldCase{"comma", "[1, 2]"},
                                           FieldCase{"quote", "say \"hi\""},
                                           FieldCase{"both", "\",\",\""}, FieldCase{"empty", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

class ExactNumbers : public ::testing::TestWithParam<double> {};

TEST_P(ExactNumbers, ReadBackAsTheSameDouble) {
    const double v = GetParam();
    // strtod must give back the same double, from zero through the largest finite value down to
    // the smallest subnormal.
    const std::string text = exact_number(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
}

INSTANTIATE_TEST_SUITE_P(Values, ExactNumbers,
                         ::testing::Values(0.0, 0.1, 60.0, 5.7917551199999044, 1e-300, -2.5e-7,
                                           std::numeric_limits<double>::max(),
                                           std::numeric_limits<double>::denorm_min()));

// One run to judge: how it ended, whether it has a summary, its laps, the outputs not written, and
// the expected start of each failure in order.
struct JudgeCase {
    const char* name;
    int exit_status;
    int signal;
    bool has_summary;
    std::int64_t laps;
    std::vector<std::string> outputs_failed;
    std::vector<std::string> expected;  // the start of each failure
    const char* end_reason = "duration";
    bool timed_out = false;
};

class JudgeRun : public ::testing::TestWithParam<JudgeCase> {};

// Every reason found is listed, not only the first, in a fixed order; each result must start with
// the expected text at the same position.
TEST_P(JudgeRun, NamesEveryReason) {
    const JudgeCase& c = GetParam();
    RunOutcome o;
    o.exit_status = c.exit_status;
    o.signal = c.signal;
    o.timed_out = c.timed_out;
    if (c.has_summary) {
        o.summary = summary(c.laps, 2);
        o.summary->outputs_failed = c.outputs_failed;
        o.summary->end_reason = c.end_reason;
    }
    Criteria req;
    req.bound[0] = 1;
    // req asks for at least one lap, so a run with 0 laps fails with text starting --require-laps
    // 1.
    const std::vector<std::string> got = judge_run(o, req);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].rfind(c.expected[i], 0), 0u) << got[i];
    }
}

// Signal 9 comes with exit status 137 and no summary, which gives two failures. A timeout lists
// timed out before the signal that ended it and the missing summary.
INSTANTIATE_TEST_SUITE_P(
    Cases, JudgeRun,
    ::testing::Values(
        JudgeCase{"passed", 0, 0, true, 1, {}, {}},
        JudgeCase{"too_few_laps", 0, 0, true, 0, {}, {"--require-laps 1"}},
        JudgeCase{"exit_status", 1, 0, true, 1, {}, {"exit status 1"}},
        JudgeCase{"signal", 137, 9, false, 0, {}, {"ended by signal 9", "no summary.json"}},
        JudgeCase{
            "output_failed", 0, 0, true, 1, {"replay.html"}, {"output not written: replay.html"}},
        JudgeCase{"no_summary", 0, 0, false, 0, {}, {"no summary.json"}},
        // A controller that stops stepping and exits 0 has not passed, criteria or none.
        JudgeCase{"stopped_stepping",
                  0,
                  0,
                  true,
                  1,
                  {},
                  {"ended before its duration (end_reason controller)"},
                  "controller"},
        JudgeCase{"timed_out",
                  143,
                  15,
                  false,
                  0,
                  {},
                  {"timed out", "ended by signal 15", "no summary.json"},
                  "duration",
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// The rows of two cases go into two shards out of order, with a stray row and a cut one among
// them.
TEST(Shards, RowsAreMergedInCaseOrderWhateverTheShardsAndCutsShort) {
    scratch::Dir dir;
    const Sweep s = two_case_sweep();
    RunRecord r;
    r.summary = summary(1, 2.4);
    const std::string row0 = csv_row(s, s.cases[0], r);
    const std::string row1 = csv_row(s, s.cases[1], r);
    fs::create_directories("shards");
    append_shard_row("shards/chunk-1.csv", row1);
    // A row of another sweep's case 0, and half a row cut short by a crash.
    append_shard_row("shards/chunk-0.csv", "0,0000-other-case" + row0.substr(row0.find(',', 2)));
    append_shard_row("shards/chunk-0.csv", row0.substr(0, 30));
    std::map<int, std::string> rows = read_shards("shards", s);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.at(1), row1);
    // write_results_csv returns 1 while case 0 has no row, and 0 once both rows are there.
    EXPECT_EQ(write_results_csv("results.csv", s, rows), 1);

    // A resumed run drops the row cut short first, even one cut inside a quoted field, so its
    // own row reads whole.
    append_shard_row("shards/chunk-0.csv", "0,\"cut inside\nquotes");
    // The cut row opens a quoted field and stops inside it; if it stayed, the row appended next
    // would be read as part of that quoted text.
    drop_cut_row("shards/chunk-0.csv");
    append_shard_row("shards/chunk-0.csv", row0);
    rows = read_shards("shards", s);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(write_results_csv("results.csv", s, rows), 0);
    // results.csv holds the header and then the rows in case order, although case 1 was written
    // first and into a later shard.
    EXPECT_EQ(scratch::read_file("results.csv"), csv_header(s) + row0 + row1);
    EXPECT_TRUE(row_passed(s, row0));
}

// The rows of the shards left on disk (what --collect uses) are the rows read_shards reads
// whole: the same rows, the same results.csv, the same report, also with rows that span the
// blocks they are read in and hold quoted newlines, and with rows that do not count.
std::map<int, std::string> rows_of(const ShardRows& shards) {
    // Copies the rows ShardRows visits into a map, so they can be compared with what read_shards
    // returns.
    std::map<int, std::string> rows;
    shards.each([&](int index, const std::string& row) { rows.emplace(index, row); });
    return rows;
}

TEST(Shards, RowsLeftOnDiskAreTheRowsReadWhole) {
    scratch::Dir dir;
    Sweep s = two_case_sweep();
    s.cases.extra[1].name = "0001-a,\"b\"";  // quoted in its row: the scan reads it whole
    RunRecord r;
    r.summary = summary(1, 2.4);
    RunRecord big = r;
    std::string text;
    for (int i = 0; i < 300000; ++i) {
        text += "a \"line\",\n";  // 3.3 MB: across several 1 MB blocks
    }
    big.failures = {text};
    const std::string row0 = csv_row(s, s.cases[0], r);
    const std::string row1 = csv_row(s, s.cases[1], big);
    fs::create_directories("shards");
    // The cut row here is followed by a newline, so ending a line does not make a row whole.
    append_shard_row("shards/chunk-0.csv", row0.substr(0, 30) + "\n");  // cut, then ended
    append_shard_row("shards/chunk-0.csv", row1);
    append_shard_row("shards/chunk-0.csv", row0);
    // chunk-0 already holds a row for case 0, so this second one, with its large failures, is
    // ignored, and case 0 stays a passing row.
    append_shard_row("shards/chunk-1.csv", csv_row(s, s.cases[0], big));  // not the first: ignored
    append_shard_row("shards/chunk-1.csv", row0.substr(0, 40));           // cut short
    const std::map<int, std::string> whole = read_shards("shards", s);
    const ShardRows shards("shards", s);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(shards.count(), 2);
    EXPECT_TRUE(shards.has(0) && shards.has(1));
    EXPECT_EQ(rows_of(shards), whole);
    int failed = -1;
    // ShardRows stands in for the map and writes the same file, and failed is set to the count of
    // rows that did not pass: row1 only.
    EXPECT_EQ(write_results_csv("a.csv", s, shards, &failed), 0);
    EXPECT_EQ(failed, 1);  // the run with failures
    EXPECT_EQ(write_results_csv("b.csv", s, whole), 0);
    EXPECT_EQ(scratch::read_file("a.csv"), scratch::read_file("b.csv"));
    // The report takes either the map or a function that walks the rows with a visitor, and both
    // must draw the same page.
    EXPECT_EQ(sweep_report_html(
                  s, [&](const RowVisitor& visit) { shards.each(visit); }, "out"),
              sweep_report_html(s, whole, "out"));
    // With chunk-0 gone, case 0 comes from chunk-1's large row and case 1 has no row, so one case
    // is reported missing.
    fs::remove("shards/chunk-0.csv");
    const ShardRows fewer("shards", s);
    EXPECT_EQ(fewer.count(), 1);
    EXPECT_FALSE(fewer.has(1));
    EXPECT_EQ(write_results_csv("a.csv", s, fewer), 1);
}

// --collect counts a row as passed only with exit status 0, whatever its passed column says.
TEST(Shards, ARowPassesOnlyWithExitStatusZero) {
    const Sweep s = two_case_sweep();
    RunRecord r;
    r.summary = summary(1, 2.4);
    EXPECT_TRUE(row_passed(s, csv_row(s, s.cases[0], r)));
    r.exit_status = 139;  // no failures listed: the row says passed with a crash's status
    EXPECT_FALSE(row_passed(s, csv_row(s, s.cases[0], r)));
}

// Two runs, one passing and one failing. Only the failing run's folder exists, and it holds a
// replay.
TEST(Report, SelfContainedWithRatesHistogramsAndLinksToWhatWasKept) {
    scratch::Dir dir;
    Sweep s = two_case_sweep();
    s.cases.extra[1].name = "0001-<b>&name";
    RunRecord passed;
    passed.summary = summary(1, 2.4);
    RunRecord failed;
    failed.summary = summary(0, 9.5);
    failed.failures = {"--require-laps 1: 0 laps completed"};
    std::map<int, std::string> rows = {{0, csv_row(s, s.cases[0], passed)},
                                       {1, csv_row(s, s.cases[1], failed)}};
    fs::create_directories("out/runs/0001-<b>&name");
    std::ofstream("out/runs/0001-<b>&name/replay.html") << "x";
    const std::string html = sweep_report_html(s, rows, "out");
    // One of two runs passed, 50.0 %. Per value of noise.camera, the rate is 1/1 at 0 and 0/1 at
    // 5.
    EXPECT_NE(html.find("1 passed</b> (50.0 %)"), std::string::npos);
    EXPECT_NE(html.find("<h3>noise.camera</h3>"), std::string::npos);
    EXPECT_NE(html.find("0.0 % (0/1)"), std::string::npos);
    EXPECT_NE(html.find("100.0 % (1/1)"), std::string::npos);
    // The failed run first among the worst, linked to its replay, its name escaped; case 0's
    // folder was not kept, so no link.
    const auto link = html.find("<tr><td><a href=\"runs/0001-&lt;b&gt;&amp;name/replay.html\">");
    const auto plain = html.find("<tr><td>0000-default-noise.camera=0</td>");
    ASSERT_NE(link, std::string::npos);
    ASSERT_NE(plain, std::string::npos);
    EXPECT_LT(link, plain);
    // Nothing to fetch: no script, no stylesheet link, no image source.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<link"), std::string::npos);
    EXPECT_EQ(html.find("src="), std::string::npos);
    EXPECT_EQ(html.find("<b>&name"), std::string::npos);
    EXPECT_NE(html.find("<svg"), std::string::npos);
}

// The report's counts and requirements in words: singular for one.
struct WordsCase {
    const char* name;
    int cases;    // runs in the sweep
    int rows;     // runs with a result
    double laps;  // laps required
    std::vector<std::string> words;
};

class ReportWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(ReportWords, CountsAgreeWithTheirNouns) {
    const WordsCase& c = GetParam();
    // c.cases sets the sweep's size, c.rows how many of the first cases have a row, and c.laps the
    // laps the text must state.
    Sweep s = two_case_sweep(c.cases);
    s.require.bound[0] = c.laps;
    RunRecord r;
    r.summary = summary(2, 2.4);
    std::map<int, std::string> rows;
    for (int i = 0; i < c.rows; ++i) {
        rows[i] = csv_row(s, s.cases[i], r);
    }
    const std::string html = sweep_report_html(s, rows, "out");
    for (const std::string& w : c.words) {
        EXPECT_NE(html.find(w), std::string::npos) << w << "\n" << html;
    }
    // No count of one may be followed by a plural noun.
    EXPECT_EQ(html.find(" 1 runs"), std::string::npos) << html;
    EXPECT_EQ(html.find(" 1 laps"), std::string::npos) << html;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportWords,
    ::testing::Values(
        WordsCase{"one_run_one_lap", 1, 1, 1, {"1 of 1 run finished", ": at least 1 lap."}},
        WordsCase{"one_missing",
                  2,
                  1,
                  2,
                  {"1 of 2 runs finished", "1 run has no result yet", ": at least 2 laps."}},
        WordsCase{"two_missing", 3, 1, 1, {"1 of 3 runs finished", "2 runs have no result yet"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A parameter that takes more than 10,000 values (a seed per run in a large sweep) is not
// charted, so that the page is drawn in bounded memory; one of 10,000 values still is, as its 25
// lowest rates.
struct CapCase {
    const char* name;
    int values;
    const char* note;   // under the parameter's heading
    const char* other;  // the other case's note, which must not appear
};

class ReportValueCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(ReportValueCap, ChartsUpToTenThousandValues) {
    const CapCase& c = GetParam();
    const Sweep s = two_case_sweep(c.values);
    RunRecord r;
    r.summary = summary(1, 2.4);
    std::map<int, std::string> rows;
    // Each case has its own noise.camera value, 5 * i, so the parameter takes exactly c.values
    // values.
    for (int i = 0; i < c.values; ++i) {
        rows[i] = csv_row(s, s.cases[i], r);
    }
    const std::string html = sweep_report_html(s, rows, "out");
    EXPECT_NE(html.find(std::string("<h3>noise.camera</h3>\n<p class=\"note\">") + c.note),
              std::string::npos)
        << html.substr(0, 3000);
    // Each case's note must be absent from the other case's page.
    EXPECT_EQ(html.find(c.other), std::string::npos);
    EXPECT_NE(
        html.find(std::to_string(c.values) + " of " + std::to_string(c.values) + " runs finished"),
        std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportValueCap,
    ::testing::Values(CapCase{"at_the_cap", 10000, "The 25 lowest of 10000 values.", "not charted"},
                      CapCase{"over_the_cap", 10001, "More than 10000 values: not charted.",
                              "lowest of"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SpecCase {
    const char* name;
    // Consecutive chunk numbers become a-b and the others stand alone, all joined by commas; two
    // in a row already make a range, as 2-3 shows.
    std::vector<int> chunks;
    const char* spec;
};

class ArraySpec : public ::testing::TestWithParam<SpecCase> {};

TEST_P(ArraySpec, RunsOfChunksBecomeRanges) {
    EXPECT_EQ(array_spec(GetParam().chunks), GetParam().spec);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArraySpec,
                         ::testing::Values(SpecCase{"one", {3}, "3"},
                                           SpecCase{"range", {0, 1, 2, 3, 4, 5}, "0-5"},
                                           SpecCase{"gaps", {0, 1, 3, 5, 6, 7, 9}, "0-1,3,5-7,9"},
                                           SpecCase{"pairs", {2, 3, 8, 9}, "2-3,8-9"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The arguments are the program's path, the sweep's output folder, a third argument not checked
// here, the chunks to run and the chunk size.
TEST(SlurmScript, OneTaskPerChunkRunningItsChunkFromTheSweepFolder) {
    const std::string script =
        slurm_batch_script("/opt/it's/linesim", "/shared/sw", "linesim-x", {0, 1, 2, 4}, 25);
    EXPECT_EQ(script.rfind("#!/bin/sh\n", 0), 0u);
    EXPECT_NE(script.find("#SBATCH --array=0-2,4\n"), std::string::npos);
    // Each array task logs to its own chunk-%a.log in the slurm folder under the output folder,
    // where %a is the task's index.
    EXPECT_NE(script.find("#SBATCH --output=\"/shared/sw/slurm/chunk-%a.log\"\n"),
              std::string::npos);
    // Each task runs the chunk numbered by SLURM_ARRAY_TASK_ID, with the same chunk size that
    // split the sweep.
    EXPECT_NE(script.find("exec '/opt/it'\\''s/linesim' sweep --out '/shared/sw' --chunk-size 25 "
                          "--run-chunk \"$SLURM_ARRAY_TASK_ID\"\n"),
              std::string::npos);
}

struct ProgressCase {
    const char* name;
    int done, total, failed, before;
    double elapsed_s;
    const char* line;
};

class ProgressLine : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressLine, CountsAndTimeLeft) {
    const ProgressCase& c = GetParam();
    // The last argument is the bar's width, which is why every expected line has ten marks.
    EXPECT_EQ(sweep_progress_line(c.done, c.total, c.failed, c.before, c.elapsed_s, 10), c.line);
}

// No time left is shown before any run is done or once all are done, and a single run reads run,
// not runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressLine,
    ::testing::Values(
        // 100 runs in 10 s: 0.1 s a run, 900 left: 90 s.
        ProgressCase{"tenth", 100, 1000, 3, 0, 10.0,
                     "[#.........] 100/1000 runs, 3 failed, 1:30 left"},
        // Runs done before this start do not count for the rate: 50 in 5 s, 500 left.
        ProgressCase{"resumed", 500, 1000, 0, 450, 5.0,
                     "[#####.....] 500/1000 runs, 0 failed, 0:50 left"},
        ProgressCase{"nothing_yet", 0, 10, 0, 0, 1.0, "[..........] 0/10 runs, 0 failed"},
        ProgressCase{"done", 10, 10, 1, 0, 1.0, "[##########] 10/10 runs, 1 failed"},
        ProgressCase{"one_run", 0, 1, 0, 0, 1.0, "[..........] 0/1 run, 0 failed"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace linesim
