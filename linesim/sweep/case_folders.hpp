// Where a sweep's runs happen and what of them reaches the sweep's folder. Each run writes its
// files in a node-local scratch folder; only the folders the sweep keeps are moved into --out
// (a rename on one file system, else a copy under a hidden name renamed into place when whole),
// so a shared file system sees no transient writes and never a half-copied folder.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace linesim {

// The scratch root a sweep uses when not told: $TMPDIR, else /tmp.
std::string default_scratch_root();

// A fresh folder of its own under `root` (linesim-sweep-XXXXXX), removed with everything in it
// when this ends. Throws FolderWriteError when it cannot be made.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& root);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Moves folder `from` to `to` (anything already at `to` is replaced). Returns the bytes of the
// files that arrived. Throws FolderWriteError when it cannot: then nothing is left at `to` or
// at its hidden copy.
std::uintmax_t move_folder(const std::string& from, const std::string& to);

// Removes what a move cut short (hidden `.NAME.part` folders) from `runs_dir`.
void remove_cut_moves(const std::string& runs_dir);

// The passing runs whose replay pages a sweep keeps by default: the `size` largest by maximum
// distance seen so far by one pool. Thread-safe.
class WorstRuns {
  public:
    explicit WorstRuns(std::size_t size) : size_(size) {}
    // Offers a passing run. Returns whether its page is kept and, when that pushes another out,
    // the name of the run whose page goes. The caller holds mutex() until that page is gone and
    // this run's folder is in place, so pages come and go in the order decided.
    std::pair<bool, std::optional<std::string>> offer(const std::string& name, double distance);
    std::mutex& mutex() { return mutex_; }

  private:
    std::size_t size_;
    std::mutex mutex_;
    std::set<std::pair<double, std::string>> kept_;  // smallest first
};

}  // namespace linesim
