/*
 * Saves images as numbered files in a folder, gated by a scripted permission answer.
 * request_authorization settles the status and posts the answer to the loop. save_image then
 * creates the folder chain and tries names with exclusive creation until one is free, recording
 * each saved path.
 */
#include "platform/device/FolderPhotoAlbum.h"

#include "base/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vz {

namespace {

// Creates every prefix that ends before a '/' and then the full path, so "/a/b" makes "/a" and
// then "/a/b"; folders that already exist are not an error.
Result<void> make_folders(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') {
            continue;
        }
        std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            return Error{errno, "cannot create " + part + ": " + std::strerror(errno)};
        }
    }
    return {};
}

Result<void> write_new_file(const std::string& path, const std::string& bytes) {
    // O_EXCL makes an existing file fail with EEXIST, which save_image reads as "take the next
    // number".
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return Error{errno, "cannot create " + path + ": " + std::strerror(errno)};
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A write cut short by a signal is retried.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            int error = errno;
            // The write error is the one to report; the half-written file goes either way.
            (void)::close(fd);
            (void)::unlink(path.c_str());
            return Error{error, "cannot write " + path + ": " + std::strerror(error)};
        }
        written += static_cast<std::size_t>(n);
    }
    // The descriptor is closed also when fsync fails.
    int error = ::fsync(fd) != 0 ? errno : 0;
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        // The file may not be complete on disk, so it is not kept.
        (void)::unlink(path.c_str());
        return Error{error, "cannot finish " + path + ": " + std::strerror(error)};
    }
    return {};
}

} // namespace

FolderPhotoAlbum::FolderPhotoAlbum(EventLoop& loop, std::string folder, PhotoAuthorization answer)
    : m_loop(loop), m_folder(std::move(folder)), m_answer(answer) {}

void FolderPhotoAlbum::request_authorization(std::function<void(PhotoAuthorization)> on_answer) {
    // Only the first request takes the answer; once the status is settled, later requests repeat
    // it even after set_answer.
    if (m_status == PhotoAuthorization::NotDetermined) {
        m_status = m_answer;
    }
    PhotoAuthorization status = m_status;
    m_loop.post([on_answer = std::move(on_answer), status] {
        if (on_answer) {
            on_answer(status);
        }
    });
}

Result<std::string> FolderPhotoAlbum::save_image(const Image& image) {
    if (m_status != PhotoAuthorization::Authorized && m_status != PhotoAuthorization::Limited) {
        return Error{EACCES, "the photo album is not authorized"};
    }
    if (auto made = make_folders(m_folder); !made) {
        return made.error();
    }
    std::string extension = image.format() == "jpeg" ? "jpg" : image.format();
    // O_EXCL picks the first free name, also against files saved before this launch.
    for (int number = static_cast<int>(m_saved.size()) + 1; number < 100000; ++number) {
        std::string path = m_folder + "/" + strprintf("IMG_%04d.%s", number, extension.c_str());
        auto written = write_new_file(path, image.bytes());
        if (written) {
            m_saved.push_back(path);
            return path;
        }
        // Any failure other than a taken name ends the search.
        if (written.error().code != EEXIST) {
            return written.error();
        }
    }
    return Error{EEXIST, "no free file name in " + m_folder};
}

} // namespace vz
