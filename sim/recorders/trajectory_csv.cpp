/*
 * Streams trajectory rows to a file opened in the constructor. A row cannot be finished during the
 * step it describes, because its command columns hold the commands set during that step. Those
 * commands arrive only with the next step's event, or with the outcome at the end. So on_step
 * buffers the row in three strings: the part before the commands, the part after them, and the
 * optional speeds turned. on_frame may add the pixel count to the tail, and the next on_step or
 * write() flushes the row. write() also closes the file and reports any open, write or close
 * failure.
 */
#include "sim/recorders/trajectory_csv.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "sim/recorders/json_text.hpp"

namespace sim {

TrajectoryCsv::TrajectoryCsv(std::string path, const MetricsRecorder& metrics, bool turned)
    : OutputRecorder("trajectory", std::move(path)), metrics_(metrics), turned_(turned) {
    // Binary mode writes the '\n' line ends unchanged. A failed open is only remembered here;
    // write() turns its errno into the error text, and every other call does nothing.
    file_ = std::fopen(this->path().c_str(), "wb");
    if (file_ == nullptr) {
        open_errno_ = errno;
        return;
    }
    std::fputs(
        "time_s,x_m,z_m,heading_rad,omega_left_rad_s,omega_right_rad_s,distance_to_line_mm,"
        "line_pixels",
        file_);
    std::fputs(turned_ ? ",wheel_left_rad_s,wheel_right_rad_s\n" : "\n", file_);
}

TrajectoryCsv::~TrajectoryCsv() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void TrajectoryCsv::flush_row(const std::array<double, 2>& command) {
    // Nothing is written before the first step or after a failed open.
    if (!has_row_ || file_ == nullptr) {
        return;
    }
    append_json_number(row_, command[0]);
    row_ += ',';
    append_json_number(row_, command[1]);
    row_ += tail_;
    row_ += turned_text_;
    row_ += '\n';
    std::fwrite(row_.data(), 1, row_.size(), file_);
    has_row_ = false;
}

void TrajectoryCsv::on_step(const StepEvent& e) {
    // This step was driven by the commands set during the previous one.
    flush_row(e.command_rad_s);
    // Rebuilt each step; on the first step there is no pending row, so flush_row wrote nothing.
    row_.clear();
    append_json_number(row_, e.time_ms / 1000.0);
    row_ += ',';
    append_json_number(row_, e.pose.x_m);
    row_ += ',';
    append_json_number(row_, e.pose.z_m);
    row_ += ',';
    append_json_number(row_, e.pose.heading_rad);
    row_ += ',';
    tail_.assign(1, ',');
    // A NaN distance leaves the column empty between its two commas.
    const double d = metrics_.last_distance_m();
    if (!std::isnan(d)) {
        append_json_number(tail_, 1000 * d);
    }
    tail_ += ',';
    // Without turned columns, turned_text_ stays empty and adds nothing to the row.
    if (turned_) {
        turned_text_.assign(1, ',');
        append_json_number(turned_text_, e.wheel_rad_s[0]);
        turned_text_ += ',';
        append_json_number(turned_text_, e.wheel_rad_s[1]);
    }
    has_row_ = true;
}

void TrajectoryCsv::on_frame(const FrameEvent& e) {
    // Only the first frame of a step is recorded: once its count is appended, the tail no longer
    // ends in a comma.
    if (has_row_ && tail_.back() == ',') {
        tail_ += std::to_string(e.line_pixels);
    }
}

bool TrajectoryCsv::write(const RunOutcome& outcome, std::string& error) {
    if (file_ == nullptr) {
        error = std::strerror(open_errno_);
        return false;
    }
    flush_row(outcome.command_rad_s);
    // errno is captured before fclose, which may set it too; a stream error reports the earlier
    // value, a close failure the later one.
    const bool ok = !std::ferror(file_);
    const int write_errno = errno;
    const bool closed = std::fclose(file_) == 0;
    // Cleared so the destructor does not close the stream a second time.
    file_ = nullptr;
    if (!ok || !closed) {
        error = std::strerror(!ok ? write_errno : errno);
        return false;
    }
    return true;
}

}  // namespace sim
