/*
 * Builds and reads results.csv and its shards. judge_run turns a run's outcome into failure texts,
 * and csv_header and csv_row lay out columns from the sweep's setting columns and the repeatable
 * summary fields. Rows reach shards through append_shard_row, and a record ends at a newline
 * outside quotes; drop_cut_row truncates a half-written last record so the next append starts a
 * fresh line. Collecting works in one of two ways: read_shards holds every row in a map, while
 * ShardRows scans shards block by block, keeps only each case's offset, length and file, and
 * rereads rows with pread in case order when write_results_csv streams them. A record counts for a
 * case only when its field count equals the header's and its first two fields give that case's
 * index and name.
 */
#include "linesim/sweep/sweep_results.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <variant>

#include "linesim/common/files.hpp"
#include "linesim/run/criteria.hpp"

namespace linesim {
namespace {

namespace fs = std::filesystem;

// Quotes a field only when it holds a comma, a quote or a line break, doubling each quote inside:
// say "hi" becomes "say ""hi""". Plain text stays as it is, so most rows carry no quotes and the
// scanners below can use raw slices.
std::string csv_field(const std::string& s) {
    if (s.find_first_of(",\"\n\r") == std::string::npos) {
        return s;
    }
    std::string out = "\"";
    for (const char c : s) {
        out += c == '"' ? "\"\"" : std::string(1, c);
    }
    return out + "\"";
}

// The passed column and boolean figures read exactly true or false, which row_passed compares
// against.
std::string flag(bool b) {
    return b ? "true" : "false";
}

// Declared ahead so the vector<string> overload of cell can use it.
std::string join(const std::vector<std::string>& parts, const char* sep);

// A figure as results.csv writes it: numbers that read back exactly, none as an empty field.
std::string cell(const std::string& v) {
    return v;
}
std::string cell(std::int64_t v) {
    return std::to_string(v);
}
std::string cell(double v) {
    return exact_number(v);
}
// An unset optional figure becomes an empty field.
std::string cell(const std::optional<double>& v) {
    return v ? exact_number(*v) : "";
}
std::string cell(bool v) {
    return flag(v);
}
// A list of texts is joined by single spaces; an empty list gives an empty field.
std::string cell(const std::vector<std::string>& v) {
    return join(v, " ");
}
// Each double of the list is written with exact_number, separated by single spaces; an empty list
// gives an empty field.
std::string cell(const std::vector<double>& v) {
    std::string out;
    for (const double d : v) {
        if (!out.empty()) {
            out += ' ';
        }
        out += exact_number(d);
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) {
            out += sep;
        }
        out += p;
    }
    return out;
}

}  // namespace

// std::to_chars with no format gives the shortest text that reads back as the same double, and 64
// bytes hold any such text, so r.ptr lies within buf.
std::string exact_number(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Failures are collected in a fixed order: timeout, then signal or else exit status, then the
// summary checks. A missing summary returns early because end_reason, outputs and criteria all
// need it. A run that timed out and was ended by signal 9 gets two failures, the timeout and
// "ended by signal 9".
std::vector<std::string> judge_run(const RunOutcome& outcome, const Criteria& require) {
    std::vector<std::string> failures;
    if (outcome.timed_out) {
        failures.push_back("timed out (ended after the sweep's timeout)");
    }
    // When a signal ended the run, the exit status is not reported.
    if (outcome.signal != 0) {
        failures.push_back("ended by signal " + std::to_string(outcome.signal));
    } else if (outcome.exit_status != 0) {
        failures.push_back("exit status " + std::to_string(outcome.exit_status));
    }
    if (!outcome.summary) {
        failures.push_back(outcome.summary_error.empty() ? "no summary.json"
                                                         : outcome.summary_error);
        return failures;
    }
    // Only end_reason "duration" counts as a full run; any other reason fails the run even when
    // every criterion is met.
    if (outcome.summary->end_reason != "duration") {
        failures.push_back("ended before its duration (end_reason " + outcome.summary->end_reason +
                           ")");
    }
    for (const std::string& path : outcome.summary->outputs_failed) {
        failures.push_back("output not written: " + path);
    }
    for (std::string& unmet : unmet_criteria(require, *outcome.summary)) {
        failures.push_back(std::move(unmet));
    }
    return failures;
}

// Columns depend only on the sweep's setting columns and on which kSummaryFields are repeatable,
// so a header and every row of one sweep share one field count; header_columns relies on this to
// reject records.
std::string csv_header(const Sweep& sweep) {
    std::vector<std::string> cols = {"index", "case", "world", "controller", "seed"};
    for (const std::string& k : sweep.setting_columns) {
        cols.push_back(k);
    }
    for (const char* c : {"exit_status", "passed", "failures"}) {
        cols.push_back(c);
    }
    // Same filter and order as csv_row, which keeps each figure under its own column name.
    for (const sim::SummaryField& field : sim::kSummaryFields) {
        if (field.repeatable) {
            cols.push_back(field.key);
        }
    }
    std::string line;
    for (const std::string& c : cols) {
        if (!line.empty()) {
            line += ',';
        }
        line += csv_field(c);
    }
    return line + "\n";
}

std::string csv_row(const Sweep& sweep, const Case& c, const RunRecord& r) {
    std::vector<std::string> f = {std::to_string(c.index), c.name, c.world_label,
                                  c.controller_label, c.seed};
    for (const std::string& key : sweep.setting_columns) {
        std::string value;
        // If a key appears twice in a case, the last setting wins; a key the case does not set
        // leaves an empty field.
        for (const Setting& s : c.settings) {
            if (s.key == key) {
                value = s.value;
            }
        }
        f.push_back(value);
    }
    f.push_back(std::to_string(r.exit_status));
    f.push_back(flag(r.failures.empty()));
    // passed is true exactly when failures is empty; the failure texts are joined with "; ".
    f.push_back(join(r.failures, "; "));
    for (const sim::SummaryField& field : sim::kSummaryFields) {
        if (field.repeatable) {
            // std::visit dispatches on the member pointer's type, so each figure is read from the
            // summary and formatted by the matching cell overload. Without a summary, every figure
            // column is empty.
            f.push_back(
                r.summary ? std::visit([&](auto m) { return cell((*r.summary).*m); }, field.member)
                          : std::string());
        }
    }
    std::string line;
    // Fields are quoted one by one only after all of them are gathered, so commas inside settings
    // or failures never add fields.
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        line += csv_field(f[i]);
    }
    return line + "\n";
}

namespace {

// The number of fields of a CSV record, and the raw text (quotes and all) of its first `n`
// fields in `first` (those it has). A quote toggles quoting, so a doubled quote inside a quoted
// field keeps it quoted: the fields csv_fields finds, without making them.
std::size_t csv_count_fields(std::string_view line, std::size_t n, std::string_view* first) {
    // Counting starts at one, so an empty line is one empty field. For a,"b,c",d with n 2, first
    // receives a and "b,c" with its quotes, and 3 is returned.
    std::size_t fields = 1, start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            if (fields <= n) {
                first[fields - 1] = line.substr(start, i - start);
            }
            ++fields;
            start = i + 1;
        }
    }
    if (fields <= n) {
        first[fields - 1] = line.substr(start);
    }
    return fields;
}

bool has_quote(std::string_view field) {
    return field.find('"') != std::string_view::npos;
}

}  // namespace

bool row_passed(const Sweep& sweep, const std::string& row) {
    // index, case, world, controller, seed, the settings, exit_status, passed, ...
    const std::size_t col = 5 + sweep.setting_columns.size();
    // The newline that read_shards and ShardRows keep on each row is cut off so the last field
    // does not carry it.
    const std::string_view line(row.data(), row.size() - (!row.empty() && row.back() == '\n'));
    // Only the first col + 2 fields are sliced. With two setting columns col is 7, so fields 7 and
    // 8 (counting from zero) are exit_status and passed.
    std::vector<std::string_view> f(col + 2);
    // A record too short to hold passed never counts as passing.
    if (csv_count_fields(line, col + 2, f.data()) < col + 2) {
        return false;
    }
    // Unquoted slices are already the values. A quoted one must be unquoted first, so the whole
    // row is split by csv_fields.
    if (!has_quote(f[col]) && !has_quote(f[col + 1])) {
        return f[col] == "0" && f[col + 1] == "true";
    }
    const std::vector<std::string> all = csv_fields(std::string(line));
    return all[col] == "0" && all[col + 1] == "true";
}

// Starts with one empty field, so an empty line gives one field, as csv_count_fields counts.
// Inside quotes a doubled quote gives one quote, and a quote outside quotes starts quoting
// wherever it appears: "a""b",c gives a"b and c.
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                out.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                out.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

namespace {

// The shards of a sweep, in name order.
std::vector<fs::path> shard_files(const std::string& shard_dir) {
    // A missing or unreadable folder gives no files, so collecting finds no rows instead of
    // failing.
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(shard_dir, ec)) {
        return files;
    }
    for (const auto& e : fs::directory_iterator(shard_dir, ec)) {
        if (e.path().extension() == ".csv") {
            files.push_back(e.path());
        }
    }
    // Sorting by path fixes the scan order, which decides which row wins when two shards hold the
    // same case.
    std::sort(files.begin(), files.end());
    return files;
}

std::size_t header_columns(const Sweep& sweep) {
    const std::string header = csv_header(sweep);
    // The header is split without its newline, just as rows are, so its count compares directly
    // with a row's.
    return csv_fields(header.substr(0, header.size() - 1)).size();
}

// The case index a row's first two fields name, or -1 when they name no case of this sweep.
int case_index(const Sweep& sweep, std::string_view index_field, std::string_view name) {
    // from_chars must consume the whole field. Fields such as "3x" or "", a negative index, or an
    // index past the last case all give -1, and so does a name other than that case's.
    int index = -1;
    const char* end = index_field.data() + index_field.size();
    const auto r = std::from_chars(index_field.data(), end, index);
    if (r.ec != std::errc() || r.ptr != end || index < 0 ||
        index >= static_cast<int>(sweep.cases.size()) ||
        sweep.cases[static_cast<std::size_t>(index)].name != name) {
        return -1;
    }
    return index;
}

// The case index of a shard record, or -1 when it is no row of this sweep (a row cut short,
// then ended by a later append; a case that is not the one of that index).
int row_index(const Sweep& sweep, const std::string& line, std::size_t columns) {
    const std::vector<std::string> f = csv_fields(line);
    // The field count must equal the header's exactly; any other count means the record does not
    // have this sweep's layout.
    if (f.size() != columns) {
        return -1;
    }
    return case_index(sweep, f[0], f[1]);
}

// row_index without making the fields: only the first two are looked at (a row whose index or
// case name is quoted goes through row_index).
int row_index_scanned(const Sweep& sweep, std::string_view line, std::size_t columns) {
    std::string_view f[2];
    // The raw count equals what csv_fields would give, since both split on commas outside quotes
    // and start at one field.
    if (csv_count_fields(line, 2, f) != columns) {
        return -1;
    }
    // Quoted fields must be unquoted before they are compared, which only row_index does.
    if (has_quote(f[0]) || has_quote(f[1])) {
        return row_index(sweep, std::string(line), columns);
    }
    return case_index(sweep, f[0], f[1]);
}

}  // namespace

std::map<int, std::string> read_shards(const std::string& shard_dir, const Sweep& sweep) {
    std::map<int, std::string> rows;
    const std::vector<fs::path> files = shard_files(shard_dir);
    const std::size_t columns = header_columns(sweep);
    for (const fs::path& file : files) {
        const std::string text = read_text_file(file.string());
        // csv_records leaves out a last record without its newline, so a row still being written
        // is skipped.
        for (const std::string_view record : csv_records(text, nullptr)) {
            const std::string line(record);
            const int index = row_index(sweep, line, columns);
            if (index >= 0) {
                // emplace keeps the first row of an index, so an earlier shard in name order beats
                // a later duplicate. The newline is put back so rows can be written out as they
                // are.
                rows.emplace(index, line + "\n");
            }
        }
    }
    return rows;
}

// at_ starts with one empty Where per case; a case never found keeps length 0, which has() and
// each() read as no row.
ShardRows::ShardRows(const std::string& shard_dir, const Sweep& sweep) : at_(sweep.cases.size()) {
    const std::size_t columns = header_columns(sweep);
    for (const fs::path& file : shard_files(shard_dir)) {
        // O_CLOEXEC keeps the descriptor from being inherited by programs started through exec.
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throw FileError(file.string() + ": cannot read (" + std::strerror(errno) + ")");
        }
        // Each Where stores this index into files_ instead of the path.
        const auto file_id = static_cast<std::uint32_t>(files_.size());
        files_.push_back(file.string());
        // One block at a time; a record (a row, quoted newlines and all) may span blocks.
        std::vector<char> block(1 << 20);
        // record holds the part of a record carried over from earlier blocks. offset counts the
        // file's bytes seen so far, and start is the file offset where the current record begins.
        std::string record;
        std::uint64_t offset = 0, start = 0;
        bool quoted = false;
        for (;;) {
            const ssize_t n = read(fd, block.data(), block.size());
            if (n < 0) {
                const int e = errno;
                close(fd);
                throw FileError(file.string() + ": cannot read (" + std::strerror(e) + ")");
            }
            if (n == 0) {
                break;
            }
            std::size_t from = 0;  // of the block, not yet in `record`
            for (ssize_t i = 0; i < n; ++i, ++offset) {
                const char c = block[static_cast<std::size_t>(i)];
                // Quote state carries across blocks, as in csv_records, so a newline inside a
                // quoted field never ends a record.
                if (c == '"') {
                    quoted = !quoted;
                } else if (c == '\n' && !quoted) {
                    const auto at = static_cast<std::size_t>(i);
                    // Within the block, unless the record began in an earlier one.
                    const std::string_view line =
                        record.empty()
                            ? std::string_view(block.data() + from, at - from)
                            : std::string_view(record.append(block.data() + from, at - from));
                    const int index = row_index_scanned(sweep, line, columns);
                    // The first row of a case wins.
                    if (index >= 0 && at_[static_cast<std::size_t>(index)].length == 0) {
                        // The stored length counts the newline, so each() rereads the row just as
                        // read_shards returns it. A stored length is at least 1, which keeps it
                        // distinct from "no row".
                        at_[static_cast<std::size_t>(index)] = {
                            start, static_cast<std::uint32_t>(line.size() + 1), file_id};
                        ++count_;
                    }
                    // The next record begins just past this newline, both in the block (from) and
                    // in the file (start).
                    record.clear();
                    from = at + 1;
                    start = offset + 1;
                }
            }
            // The tail after the block's last newline is carried into record. A file ending
            // without a newline leaves its cut record there, and that record is never indexed.
            record.append(block.data() + from, static_cast<std::size_t>(n) - from);
        }
        close(fd);
    }
}

// Rows are visited by case index, so output follows case order whatever shard held them. One
// descriptor stays open while consecutive cases lie in the same file, and it is swapped when they
// do not.
void ShardRows::each(const std::function<void(int, const std::string&)>& fn) const {
    int fd = -1;
    std::uint32_t open_file = 0;
    std::string row;
    for (std::size_t i = 0; i < at_.size(); ++i) {
        const Where& w = at_[i];
        if (w.length == 0) {
            continue;
        }
        if (fd < 0 || open_file != w.file) {
            if (fd >= 0) {
                close(fd);
            }
            fd = open(files_[w.file].c_str(), O_RDONLY | O_CLOEXEC);
            open_file = w.file;
            if (fd < 0) {
                throw FileError(files_[w.file] + ": cannot read (" + std::strerror(errno) + ")");
            }
        }
        // row is reused for every call, resized to this row's length.
        row.resize(w.length);
        // A read returning fewer bytes than recorded is reported as the file having changed since
        // the scan.
        if (pread(fd, row.data(), w.length, static_cast<off_t>(w.offset)) !=
            static_cast<ssize_t>(w.length)) {
            close(fd);
            throw FileError(files_[w.file] + ": changed while being read");
        }
        fn(static_cast<int>(i), row);
    }
    if (fd >= 0) {
        close(fd);
    }
}

int write_results_csv(const std::string& path, const Sweep& sweep, const ShardRows& rows,
                      int* failed) {
    // Writing path.part and then renaming it means readers of path see either the old file or the
    // whole new one.
    const std::string part = path + ".part";
    // Large writes: on a file system mounted sync every write is a block and its journal.
    std::vector<char> buffer(1 << 20);
    std::ofstream out;
    // The buffer is installed before the file is opened and before any output.
    out.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    out.open(part, std::ios::binary | std::ios::trunc);
    out << csv_header(sweep);
    int failures = 0;
    rows.each([&](int, const std::string& row) {
        out << row;
        // The bool adds as 0 or 1, and row_passed runs only when a count is asked for.
        failures += failed != nullptr && !row_passed(sweep, row);
    });
    if (failed != nullptr) {
        *failed = failures;
    }
    out.close();
    // A failed write or rename removes the part file so no partial results remain.
    if (!out || std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        throw FileError(path + ": cannot write (" + std::strerror(errno) + ")");
    }
    // Cases minus the rows found: 100 cases with 97 rows give 3.
    return static_cast<int>(sweep.cases.size()) - rows.count();
}

int write_results_csv(const std::string& path, const Sweep& sweep,
                      const std::map<int, std::string>& rows) {
    int missing = 0;
    std::string text = csv_header(sweep);
    // Only indices 0 to cases - 1 are looked up, so a row under any other index is never written.
    for (int i = 0; i < static_cast<int>(sweep.cases.size()); ++i) {
        const auto it = rows.find(i);
        if (it == rows.end()) {
            ++missing;
        } else {
            text += it->second;
        }
    }
    write_file_atomic(path, text);
    return missing;
}

// Views point into text, so text must outlive them. For a\nb\n"c\nd the records are a and b, and
// complete_bytes gets 4, where the cut record begins.
std::vector<std::string_view> csv_records(std::string_view text, std::size_t* complete_bytes) {
    std::vector<std::string_view> records;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;  // a doubled quote toggles twice
        } else if (text[i] == '\n' && !quoted) {
            records.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (complete_bytes != nullptr) {
        *complete_bytes = start;
    }
    return records;
}

// Truncating at the start of the cut record leaves the shard empty or ending in a newline, so the
// next append starts its own line.
void drop_cut_row(const std::string& shard_path) {
    const std::string text = read_text_file(shard_path);
    std::size_t complete = 0;
    csv_records(text, &complete);
    // Nothing is done when the file already ends with a whole record.
    if (complete < text.size() && truncate(shard_path.c_str(), static_cast<off_t>(complete)) != 0) {
        throw FileError(shard_path + ": cannot drop the row cut short (" + std::strerror(errno) +
                        ")");
    }
}

void append_shard_row(const std::string& shard_path, const std::string& row) {
    append_with_one_write(shard_path, row);
}

}  // namespace linesim
