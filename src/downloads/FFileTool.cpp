#include "downloads/FFileTool.h"

#include "base/Log.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vz {
namespace {

// Copies src into a destination that must not exist yet, for moves across file systems.
bool copy_exclusive(const std::string& source, const std::string& destination) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        ssize_t written = 0;
        while (written < got) {
            const ssize_t put = ::write(out, buffer + written, static_cast<std::size_t>(got - written));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ok = false;
                break;
            }
            written += put;
        }
        if (!ok) {
            break;
        }
    }
    if (ok && ::fsync(out) != 0) {
        ok = false;
    }
    if (::close(out) != 0) {
        ok = false;
    }
    // Nothing was written through this descriptor, so its close cannot lose data.
    (void)::close(in);
    if (!ok) {
        (void)::unlink(destination.c_str());
    }
    return ok;
}

} // namespace

bool FFileTool::fileExists(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::int64_t FFileTool::fileSize(const std::string& path) {
    if (!fileExists(path)) {
        return 0;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(info.st_size);
}

void FFileTool::moveFile(const std::string& path, const std::string& toPath) {
    if (fileSize(path) == 0 || toPath.empty()) {
        return;
    }
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, toPath.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    // File systems without the no-replace flag (NFS, FUSE mounts) refuse it outright: look
    // for the destination first and rename plainly.
    if (errno == EINVAL && !fileExists(toPath) && ::rename(path.c_str(), toPath.c_str()) == 0) {
        return;
    }
    if (errno == EXDEV && copy_exclusive(path, toPath)) {
        if (::unlink(path.c_str()) != 0) {
            logf("moveFile: could not remove %s after copying it", path.c_str());
        }
        return;
    }
    logf("moveFile: %s -> %s failed", path.c_str(), toPath.c_str());
}

void FFileTool::removeFile(const std::string& path) {
    if (path.empty()) {
        return;
    }
    std::error_code error;
    std::filesystem::remove_all(path, error);
    // A failed removal leaves the item; callers treat removal as best effort.
}

bool FFileTool::write_atomically(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    // Records and sign-in details are the user's business alone.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    std::size_t written = 0;
    bool ok = true;
    while (written < text.size()) {
        const ssize_t put = ::write(fd, text.data() + written, text.size() - written);
        if (put < 0) {
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(put);
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
    }
    if (::close(fd) != 0) {
        ok = false;
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
    }
    if (!ok) {
        (void)::unlink(temporary.c_str()); // leftover of a failed write; nothing else to do
    }
    return ok;
}

} // namespace vz
