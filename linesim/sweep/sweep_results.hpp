// results.csv: one row per run, its parameters then every figure of its summary.json, in a
// column order fixed by the sweep file alone. Rows are written as runs finish into shards
// (append-only files, one line per run, any order); collecting sorts them into results.csv. A
// row depends only on the case and the run's deterministic figures (never wall time, never a
// path of the run folder), so the same sweep gives the same results.csv byte for byte whatever
// the number of jobs or the executor.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linesim/run/run_folder.hpp"
#include "linesim/run/summary_json.hpp"
#include "linesim/sweep/sweep_file.hpp"

namespace linesim {

// What one run left, as the sweep judges it.
struct RunRecord {
    int exit_status = 0;
    std::optional<RunSummary> summary;
    std::vector<std::string> failures;  // empty: passed
};

// The failures of a run: a non-zero exit status, a missing or unreadable summary.json, an
// output that could not be written, and each requirement not met.
std::vector<std::string> judge_run(const RunOutcome& outcome, const Criteria& require);

// The header line (with its newline).
std::string csv_header(const Sweep& sweep);

// One row (with its newline). Its first field is the case's index.
std::string csv_row(const Sweep& sweep, const Case& c, const RunRecord& record);

// Whether a row (as read_shards returns it) is of a run that passed: exit status 0 and
// passed true (a shard row that says passed with another status does not count).
bool row_passed(const Sweep& sweep, const std::string& row);

// Splits one CSV line (without its newline) into fields, undoing the quoting csv_row applies.
std::vector<std::string> csv_fields(const std::string& line);

// Rows found in the shards of `shard_dir` (every *.csv in it), by case index, kept only when
// the row's case name matches the sweep's case of that index. A last record without its newline
// (a run cut short while its row was being written) is ignored.
std::map<int, std::string> read_shards(const std::string& shard_dir, const Sweep& sweep);

// Writes results.csv (header, then the rows in case order) atomically. Returns how many cases
// have no row.
int write_results_csv(const std::string& path, const Sweep& sweep,
                      const std::map<int, std::string>& rows);

// The rows of a sweep's shards as read_shards finds them, left on disk: only where each case's
// row lies is held (16 bytes a case), so a sweep of any size is collected in bounded memory.
class ShardRows {
  public:
    // Throws FileError.
    ShardRows(const std::string& shard_dir, const Sweep& sweep);
    bool has(int index) const { return at_[static_cast<std::size_t>(index)].length != 0; }
    int count() const { return count_; }
    // Calls `fn(index, row)` (the row with its newline) for every row, in case order.
    // Throws FileError.
    void each(const std::function<void(int, const std::string&)>& fn) const;

  private:
    struct Where {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;  // 0: no row
        std::uint32_t file = 0;
    };
    std::vector<std::string> files_;
    std::vector<Where> at_;
    int count_ = 0;
};

// results.csv from rows left on disk, written through a temporary file renamed into place.
// Returns how many cases have no row; `failed`, when given, receives how many rows are of runs
// that did not pass (row_passed). Throws FileError.
int write_results_csv(const std::string& path, const Sweep& sweep, const ShardRows& rows,
                      int* failed = nullptr);

// Appends one row to a shard file with one write, creating the file. Throws RunError.
void append_shard_row(const std::string& shard_path, const std::string& row);

// The records of CSV text: lines ended by a newline outside quotes (a quoted field may hold
// newlines). A last record without its newline (cut short) is not among them;
// `complete_bytes`, when given, receives where it starts.
std::vector<std::string_view> csv_records(std::string_view text, std::size_t* complete_bytes);

// Removes a row cut short (a run stopped while its row was being written) from the end of a
// shard, so that rows appended afterwards read whole. Throws FileError.
void drop_cut_row(const std::string& shard_path);

// Shortest text that reads back as the same double ("0.1", "2.5e-07", "60").
std::string exact_number(double v);

}  // namespace linesim
