/*
 * Takes a flock on folder/.lock, shared or exclusive, in the constructor and releases it by
 * closing the descriptor in the destructor.
 */
#include "linesim/common/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "linesim/common/files.hpp"

namespace linesim {

FolderLock::FolderLock(const std::string& folder, bool exclusive) {
    const std::string path = folder + "/.lock";
    // O_CLOEXEC keeps started processes from inheriting the descriptor and with it the lock.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        throw FileError(path + ": cannot make the lock file (" + std::strerror(errno) + ")");
    }
    if (flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        const int err = errno;
        // Closed here because a throwing constructor never runs the destructor.
        close(fd_);
        fd_ = -1;
        // LOCK_NB turns a lock held elsewhere into EWOULDBLOCK instead of a wait.
        if (err == EWOULDBLOCK) {
            throw FolderBusy(folder +
                             " is in use by another linesim sweep right now; wait for "
                             "it to end or choose another --out");
        }
        throw FileError(path + ": cannot lock (" + std::strerror(err) + ")");
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

}  // namespace linesim
