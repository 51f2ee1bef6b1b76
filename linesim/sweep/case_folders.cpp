/*
 * Moves run folders from a private scratch area to their kept place, and chooses which passing
 * runs keep a replay page. ScratchFolder makes a unique folder with mkdtemp and removes it with
 * all its contents when destroyed. move_folder renames a folder into place; across file systems it
 * copies to a hidden `.NAME.part` sibling and renames that instead, and remove_cut_moves clears
 * any such leftovers. WorstRuns holds a bounded set of (distance, name) pairs ordered smallest
 * first, and admits a run only when it beats the smallest one kept.
 */
#include "linesim/sweep/case_folders.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "linesim/run/run_folder.hpp"

namespace linesim {
namespace {

namespace fs = std::filesystem;

// A hidden name beside `to` for a copy in progress.
fs::path part_path(const fs::path& to) {
    // Example: `to` = out/runs/c7 gives out/runs/.c7.part; the leading dot and the `.part` suffix
    // are exactly what remove_cut_moves matches.
    std::string name = ".";
    name += to.filename().string();
    name += ".part";
    return to.parent_path() / name;
}

// A folder that cannot be opened gives 0, and an iteration error ends the walk with the total
// summed so far.
std::uintmax_t bytes_under(const fs::path& folder) {
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            bytes += it->file_size(ec);
        }
    }
    return bytes;
}

}  // namespace

std::string default_scratch_root() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

ScratchFolder::ScratchFolder(const std::string& root) {
    std::error_code ec;
    // The error is ignored here because mkdtemp below fails on a missing root and reports it.
    fs::create_directories(root, ec);
    std::string pattern = (fs::path(root) / "linesim-sweep-XXXXXX").string();
    // mkdtemp rewrites the six Xs in place, so it needs a writable NUL-terminated buffer rather
    // than the string's const data.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw FolderWriteError(root + ": cannot make a scratch folder (" + std::strerror(errno) +
                               "); choose another with --scratch");
    }
    path_ = buffer.data();
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::uintmax_t move_folder(const std::string& from, const std::string& to) {
    std::error_code ec;
    // Counted before the move, because `from` no longer exists afterwards.
    const std::uintmax_t bytes = bytes_under(from);
    fs::create_directories(fs::path(to).parent_path(), ec);
    if (ec) {
        throw FolderWriteError(fs::path(to).parent_path().string() + ": cannot make the folder (" +
                               ec.message() + ")");
    }
    // Clears whatever is at `to` so the rename replaces it; an error here surfaces through the
    // rename.
    fs::remove_all(to, ec);
    fs::rename(from, to, ec);
    if (!ec) {
        return bytes;
    }
    // Only a cross-device error falls back to copying; every other rename error throws.
    if (ec != std::errc::cross_device_link) {
        throw FolderWriteError(to + ": cannot move the run folder there (" + ec.message() + ")");
    }
    // Another file system: copy whole under a hidden name, then rename into place, so that no
    // half folder ever carries the run's name.
    const fs::path part = part_path(to);
    fs::remove_all(part, ec);
    fs::copy(from, part, fs::copy_options::recursive, ec);
    if (!ec) {
        fs::rename(part, to, ec);
    }
    // Either a copy or a rename failure removes the partial copy, so nothing is left at `part` or
    // at `to`.
    if (ec) {
        std::error_code ignored;
        fs::remove_all(part, ignored);
        throw FolderWriteError(to + ": cannot copy the run folder there (" + ec.message() + ")");
    }
    // The source is removed only once the copy is in place; a failure here is ignored and the byte
    // count is still returned.
    fs::remove_all(from, ec);
    return bytes;
}

void remove_cut_moves(const std::string& runs_dir) {
    std::error_code ec;
    std::vector<fs::path> cut;
    for (auto it = fs::directory_iterator(runs_dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Needs at least one name character between the dot and `.part`: `.c7.part` matches, but
        // `..part` (six characters) does not.
        if (name.size() > 6 && name.front() == '.' && name.ends_with(".part")) {
            cut.push_back(it->path());
        }
    }
    // Paths are gathered first and removed afterwards, so the folder is not changed while it is
    // being iterated.
    for (const fs::path& p : cut) {
        fs::remove_all(p, ec);
    }
}

std::pair<bool, std::optional<std::string>> WorstRuns::offer(const std::string& name,
                                                             double distance) {
    // A size of 0 means no passing run keeps its page.
    if (size_ == 0) {
        return {false, std::nullopt};
    }
    // Until the set is full, every offer is admitted without evicting anything.
    if (kept_.size() < size_) {
        kept_.emplace(distance, name);
        return {true, std::nullopt};
    }
    // Ties lose. With size 2 and {1.0 a, 3.0 b} kept, offering 1.0 is refused, while offering 2.0
    // for d evicts a and returns {true, "a"}.
    if (distance <= kept_.begin()->first) {
        return {false, std::nullopt};
    }
    // The name is copied before erase, which destroys the element holding it.
    std::string out = kept_.begin()->second;
    kept_.erase(kept_.begin());
    kept_.emplace(distance, name);
    return {true, out};
}

}  // namespace linesim
