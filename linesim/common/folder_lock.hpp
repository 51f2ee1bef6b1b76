// A lock on a folder that others may use at the same time (a sweep's folder): flock(2) on a
// `.lock` file in it, held until the object goes (or the process ends, however it ends).
// Exclusive for one process that owns the folder; shared for several that work in it side by
// side (the array tasks of one sweep), which an exclusive holder keeps out.
#pragma once

#include <stdexcept>
#include <string>

namespace linesim {

class FolderLock {
  public:
    // Takes the lock without waiting. Throws FileError when the lock file cannot be made, and
    // FolderBusy when another process holds a lock that excludes this one.
    FolderLock(const std::string& folder, bool exclusive);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_ = -1;
};

class FolderBusy : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace linesim
