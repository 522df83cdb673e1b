/*
 * Downloads one URL into a named file, resuming from a partial file in the temporary folder and
 * moving the result into the documents folder. begin picks the two paths and either reports
 * success at once or requests the bytes from the partial file's size on. downLoadWithURL hands a
 * Sink to the HTTP client; the Sink checks the response head on the transfer's thread, writes each
 * chunk at its offset and posts reports back through the loop. Each request gets a new generation
 * number, and on_head, on_progress and on_end ignore reports carrying an older one, so a cancelled
 * or replaced transfer cannot change state. set_state turns Succeeded and Failed into the caller's
 * callbacks.
 */
#include "downloads/FDownLoader.h"

#include "base/AppFolders.h"
#include "base/Log.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "downloads/ByteRanges.h"
#include "downloads/FFileTool.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vz {
namespace {

constexpr std::int64_t kUnknown = ContentRange::kUnknown;

// An open file descriptor, closed once.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle() { (void)close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    // False when the last writes could not be flushed.
    bool close() {
        if (m_fd < 0) {
            return true;
        }
        // The descriptor is forgotten before it is closed, so a second close, the destructor's
        // included, does nothing even after a failed first one.
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd{-1};
};

bool write_all(int fd, std::string_view bytes, std::int64_t at) {
    while (!bytes.empty()) {
        // pwrite leaves the descriptor's offset alone; the loop resumes after short writes and
        // EINTR, moving the remaining bytes and the file position forward together.
        const ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
        at += put;
    }
    return true;
}

} // namespace

// The worker-thread side of one transfer: checks the response before a byte is written,
// writes each chunk at its place in the partial file and posts what the downloader must know.
class FDownLoader::Sink {
public:
    // offset is the partial file's size when the request was made, the first byte asked for.
    Sink(EventLoop& loop, std::weak_ptr<FDownLoader> owner, std::uint64_t generation,
         std::string partial_path, std::string final_path, std::int64_t offset)
        : m_loop(loop), m_owner(std::move(owner)), m_generation(generation),
          m_partial_path(std::move(partial_path)), m_final_path(std::move(final_path)), m_offset(offset) {}

    bool on_response(const http::Response& head) {
        const std::optional<std::string> range_header = head.header("Content-Range");
        std::optional<ContentRange> range;
        // An empty Content-Range counts as absent; one that is present but unreadable fails the
        // transfer.
        if (range_header && !range_header->empty()) {
            range = parse_content_range(*range_header);
            if (!range) {
                return refuse(Outcome::Failed, "unreadable Content-Range: " + *range_header);
            }
        }
        if (head.status == 416 && range && range->first == kUnknown && range->total != kUnknown) {
            // Nothing is left to send: the partial file is the whole file, or longer than it.
            if (range->total == m_offset) {
                // The total is kept so that finish_file can tell a zero-byte file.
                m_total = range->total;
                return refuse(Outcome::AlreadyComplete, "");
            }
            if (range->total < m_offset) {
                return refuse(Outcome::StartOver, "");
            }
        }
        if (!head.success()) {
            return refuse(Outcome::Failed, strprintf("HTTP status %ld", head.status));
        }

        std::int64_t start = 0;
        std::int64_t total = kUnknown;
        const std::optional<std::string> length_header = head.header("Content-Length");
        const std::int64_t length = length_header ? parse_byte_count(*length_header).value_or(kUnknown) : kUnknown;
        if (head.status == 206) {
            if (!range || range->first == kUnknown) {
                return refuse(Outcome::Failed, "206 without a byte range");
            }
            if (range->first != m_offset) {
                return refuse(Outcome::Failed, strprintf("Content-Range starts at %lld instead of %lld",
                                                         static_cast<long long>(range->first),
                                                         static_cast<long long>(m_offset)));
            }
            start = range->first;
            if (range->total != kUnknown) {
                total = range->total;
            } else if (length != kUnknown) {
                const std::optional<std::int64_t> end = checked_add(start, length);
                if (!end) {
                    return refuse(Outcome::Failed, "announced size out of range");
                }
                total = *end;
            }
        } else {
            // The whole file: an origin that ignores Range answers so.
            if (m_offset > 0) {
                logf("range ignored by the server, downloading %s from the start",
                     log_excerpt(m_partial_path).c_str());
            }
            // Any other success writes from byte 0, with the total from the range, else
            // Content-Length, else unknown.
            total = range && range->total != kUnknown ? range->total : length;
        }

        // The file is opened without O_TRUNC, so the bytes before start survive a resume.
        m_file = std::make_unique<FileHandle>(
            ::open(m_partial_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (m_file->get() < 0) {
            return refuse(Outcome::Failed, "cannot open " + m_partial_path);
        }
        struct stat info {};
        if (::fstat(m_file->get(), &info) != 0 || info.st_size < start) {
            // The bytes before the range are gone (the temporary folder was cleaned).
            return refuse(Outcome::Failed, "partial file shorter than the requested range");
        }
        // Truncating only when bytes lie beyond the range: on ext4, truncating a file to zero
        // length makes its close flush every written page, which stalls the end of a download.
        if (info.st_size > start && ::ftruncate(m_file->get(), static_cast<off_t>(start)) != 0) {
            return refuse(Outcome::Failed, "cannot truncate " + m_partial_path);
        }
        m_write_at = start;
        m_reported = start;
        m_reported_ms = now_ms();
        m_total = total;
        // An unknown total is posted as 0, which on_progress takes as no fraction to report.
        post([generation = m_generation, total, start](FDownLoader& owner) {
            owner.on_head(generation, total == kUnknown ? 0 : total, start);
        });
        return true;
    }

    bool on_data(std::string_view chunk) {
        // A chunk that arrives before an accepted head finds no file and fails.
        if (!m_file || m_file->get() < 0) {
            return refuse(Outcome::Failed, "body without a usable response");
        }
        const auto size = static_cast<std::int64_t>(chunk.size());
        // A chunk that would end past the announced total is refused before any of it is written.
        if (m_total != kUnknown && m_write_at + size > m_total) {
            return refuse(Outcome::Failed, "more bytes than the announced size");
        }
        if (!write_all(m_file->get(), chunk, m_write_at)) {
            return refuse(Outcome::Failed, "cannot write " + m_partial_path);
        }
        const bool first = !m_any_data;
        m_any_data = true;
        m_write_at += size;
        // Progress is posted for the first chunk, then after kProgressStep bytes or
        // kProgressIntervalMs, whichever comes first.
        if (first || m_write_at - m_reported >= kProgressStep ||
            now_ms() - m_reported_ms >= kProgressIntervalMs) {
            post_progress();
        }
        return true;
    }

    void on_complete(const Result<void>& result) {
        // Identity is checked while the descriptor is still open, as fstat needs it; unreported
        // bytes are posted before the end, so the last progress arrives before on_end.
        const bool intact = partial_file_intact();
        const bool closed = !m_file || m_file->close();
        if (m_write_at != m_reported) {
            post_progress();
        }
        // A recorded refusal is reported in place of the client's result; an AlreadyComplete one
        // still has to move the partial file.
        if (m_refusal) {
            if (m_refusal->first == Outcome::AlreadyComplete && !finish_file()) {
                post_end(Outcome::Failed, "cannot move " + m_partial_path + " into place");
                return;
            }
            post_end(m_refusal->first, m_refusal->second);
        } else if (!result) {
            post_end(Outcome::Failed, result.error().message);
        } else if (!closed) {
            post_end(Outcome::Failed, "cannot close " + m_partial_path);
        } else if (m_total != kUnknown && m_write_at != m_total) {
            post_end(Outcome::Failed,
                     strprintf("connection closed after %lld of %lld bytes",
                               static_cast<long long>(m_write_at), static_cast<long long>(m_total)));
        } else if (!m_file) {
            post_end(Outcome::Failed, "no response");
        } else if (!intact) {
            // The temporary folder was cleaned while the bytes came: they went to a file
            // that no longer has a name.
            post_end(Outcome::Failed, m_partial_path + " was removed during the transfer");
        } else if (!finish_file()) {
            post_end(Outcome::Failed, "cannot move " + m_partial_path + " into place");
        } else {
            post_end(Outcome::Complete, "");
        }
    }

private:
    // Moving into the documents folder copies the whole file when that folder lies on another
    // file system, so it is done here rather than on the main loop.
    // True once the finished file has its final name.
    bool finish_file() {
        if (m_total == 0) {
            // An empty file is complete as it is; a move leaves an empty source where it is.
            const int fd = ::open(m_final_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            // O_EXCL leaves an existing final file untouched.
            if (fd >= 0 && ::close(fd) != 0) {
                logf("cannot close %s", log_excerpt(m_final_path).c_str());
            }
            FFileTool::removeFile(m_partial_path);
        } else {
            FFileTool::moveFile(m_partial_path, m_final_path);
        }
        // Success is judged by the files on disk: the partial name gone and the final name
        // present.
        return !FFileTool::fileExists(m_partial_path) && FFileTool::fileExists(m_final_path);
    }

    // Whether the partial file's name still leads to the file this transfer writes.
    [[nodiscard]] bool partial_file_intact() const {
        // Without an open file there is nothing to compare; on_complete reports that case through
        // its other branches.
        if (!m_file || m_file->get() < 0) {
            return true;
        }
        struct stat open_file {};
        struct stat named_file {};
        if (::fstat(m_file->get(), &open_file) != 0 || ::stat(m_partial_path.c_str(), &named_file) != 0) {
            return false;
        }
        // A removed name fails stat and gives false; a name that now leads to another file fails
        // the device and inode match.
        return open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino;
    }

    // Records why the transfer stopped, for on_complete, and returns false for the handler to hand
    // back to the client.
    bool refuse(Outcome outcome, std::string reason) {
        m_refusal.emplace(outcome, std::move(reason));
        return false;
    }

    // The loop's clock: tests drive it, and any thread may read it.
    [[nodiscard]] std::int64_t now_ms() const {
        return static_cast<std::int64_t>(m_loop.monotonic_seconds() * 1000.0);
    }

    void post_progress() {
        m_reported = m_write_at;
        m_reported_ms = now_ms();
        post([generation = m_generation, received = m_write_at](FDownLoader& owner) {
            owner.on_progress(generation, received);
        });
    }

    void post_end(Outcome outcome, std::string reason) {
        post([generation = m_generation, outcome, reason = std::move(reason)](FDownLoader& owner) {
            owner.on_end(generation, outcome, reason);
        });
    }

    template <typename Report> void post(Report report) {
        // Reports are dropped once the downloader is gone; the generation they carry lets a live
        // downloader skip stale ones.
        m_loop.post([owner = m_owner, report = std::move(report)] {
            if (auto downloader = owner.lock()) {
                report(*downloader);
            }
        });
    }

    EventLoop& m_loop;
    std::weak_ptr<FDownLoader> m_owner;
    std::uint64_t m_generation;
    std::string m_partial_path;
    std::string m_final_path;
    std::int64_t m_offset;

    std::unique_ptr<FileHandle> m_file;
    // m_write_at is the next byte position in the partial file, and m_reported the position last
    // posted.
    std::int64_t m_write_at{0};
    std::int64_t m_reported{0};
    std::int64_t m_reported_ms{0};
    bool m_any_data{false};
    std::int64_t m_total{kUnknown};
    std::optional<std::pair<Outcome, std::string>> m_refusal;
};

FDownLoader::FDownLoader(EventLoop& loop, http::HttpClient& client) : m_loop(loop), m_client(client) {}

// Cancels the running request; the sink's later reports find no owner to post to.
FDownLoader::~FDownLoader() {
    if (m_dataTask) {
        m_client.cancel(*m_dataTask);
    }
}

bool FDownLoader::is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

void FDownLoader::downLoader(const std::string& url, const std::string& cookie, const std::string& filename,
                             DownLoadInfo downLoadInfo, ProgressChange progressChange,
                             SuccessBlock successBlock, FailedBlock failedBlock) {
    m_downLoadInfo = std::move(downLoadInfo);
    m_progressChange = std::move(progressChange);
    m_successBlock = std::move(successBlock);
    m_failedBlock = std::move(failedBlock);
    m_cookie = cookie;
    m_filename = filename;
    downLoader(url);
}

void FDownLoader::downLoader(const std::string& url) {
    // A second start while a transfer runs is ignored.
    if (m_state == State::Downloading) {
        return;
    }
    m_url = url;
    begin();
}

void FDownLoader::begin() {
    if (!is_plain_file_name(m_filename)) {
        logf("refusing to download into the file name \"%s\"", log_excerpt(m_filename).c_str());
        // Report every such start, also one after an earlier failure.
        m_state = State::Paused;
        set_state(State::Failed);
        return;
    }
    const AppFolders folders = AppFolders::current();
    // The finished file lives in documents and the partial one in temporary, both under the same
    // name.
    m_downLoaderPath = folders.documents + "/" + m_filename;
    m_downLoadingrPath = folders.temporary + "/" + m_filename;
    // An existing finished file ends the start at once, calling the success callback before
    // downLoader returns.
    if (FFileTool::fileExists(m_downLoaderPath)) {
        set_state(State::Succeeded);
        return;
    }
    // The partial file's size is the resume offset; without one the request starts at byte 0.
    m_received = FFileTool::fileExists(m_downLoadingrPath) ? FFileTool::fileSize(m_downLoadingrPath) : 0;
    downLoadWithURL(m_url, m_received);
}

void FDownLoader::downLoadWithURL(const std::string& url, std::int64_t offset) {
    http::Request request;
    request.url = url;
    // The Range header is sent even for offset 0, as "bytes=0-".
    request.headers.emplace_back("Range", strprintf("bytes=%lld-", static_cast<long long>(offset)));
    if (!m_cookie.empty()) {
        request.headers.emplace_back("Cookie", m_cookie);
    }
    request.timeout = std::chrono::milliseconds::zero();
    request.idle_timeout = kIdleTimeout;

    // The generation is raised before the sink takes it, so any earlier sink's reports no longer
    // match.
    const std::uint64_t generation = ++m_generation;
    auto sink = std::make_shared<Sink>(m_loop, weak_from_this(), generation, m_downLoadingrPath,
                                       m_downLoaderPath, offset);
    http::HttpClient::StreamHandlers handlers;
    // Each handler is noexcept and catches everything, so an exception becomes a false return, or
    // a log line in on_complete, rather than std::terminate.
    handlers.on_response = [sink](const http::Response& head) noexcept {
        try {
            return sink->on_response(head);
        } catch (...) {
            return false;
        }
    };
    handlers.on_data = [sink](std::string_view chunk) noexcept {
        try {
            return sink->on_data(chunk);
        } catch (...) {
            return false;
        }
    };
    handlers.on_complete = [sink](Result<void> result) noexcept {
        try {
            sink->on_complete(result);
        } catch (...) {
            log_line("download report lost");
        }
    };
    m_dataTask = m_client.stream(std::move(request), std::move(handlers));
    // The sink's reports reach this object only through the loop.
    set_state(State::Downloading);
}

void FDownLoader::cancleCurrentTask() {
    if (m_dataTask) {
        m_client.cancel(*m_dataTask);
        m_dataTask.reset();
    }
    // Raising the generation makes reports the cancelled sink already posted stale.
    ++m_generation;
    set_state(State::Paused);
}

void FDownLoader::set_state(State state) {
    // A repeated state calls nothing, which is why begin steps through Paused to report a repeated
    // failure.
    if (m_state == state) {
        return;
    }
    m_state = state;
    // A callback may drop this downloader from its manager.
    auto protector = shared_from_this();
    if (state == State::Succeeded && m_successBlock) {
        m_successBlock(m_downLoaderPath);
    } else if (state == State::Failed && m_failedBlock) {
        m_failedBlock();
    }
}

void FDownLoader::on_head(std::uint64_t generation, std::int64_t total_size, std::int64_t received) {
    if (generation != m_generation) {
        return;
    }
    // A total of 0 stands for an unknown size.
    m_total_size = total_size;
    m_received = received;
    if (m_downLoadInfo) {
        m_downLoadInfo(total_size);
    }
}

void FDownLoader::on_progress(std::uint64_t generation, std::int64_t received) {
    if (generation != m_generation) {
        return;
    }
    m_received = received;
    if (m_total_size <= 0) {
        // Without a known size there is no fraction to report.
        return;
    }
    // Worked: 512 of 2048 bytes gives 0.25; a fraction of 0 is not reported.
    m_progress = static_cast<float>(static_cast<double>(m_received) / static_cast<double>(m_total_size));
    if (m_progress != 0 && m_progressChange) {
        m_progressChange(m_progress, m_received);
    }
}

void FDownLoader::on_end(std::uint64_t generation, Outcome outcome, const std::string& reason) {
    // Failures are logged even for a stale generation, before the check drops them.
    if (outcome == Outcome::Failed) {
        log_line("有问题");
        logf("download of %s failed: %s", log_excerpt(m_filename).c_str(), log_excerpt(reason).c_str());
    }
    if (generation != m_generation) {
        return;
    }
    m_dataTask.reset();
    switch (outcome) {
    case Outcome::Complete:
    case Outcome::AlreadyComplete:
        // The transfer's thread has moved the partial file already.
        if (FFileTool::fileExists(m_downLoaderPath)) {
            set_state(State::Succeeded);
        } else {
            logf("download of %s ended without a file", log_excerpt(m_filename).c_str());
            set_state(State::Failed);
        }
        break;
    // The partial file is removed and begin runs again, which then finds no partial file and asks
    // from byte 0 under a new generation.
    case Outcome::StartOver:
        logf("partial file of %s is longer than the file, starting over", log_excerpt(m_filename).c_str());
        FFileTool::removeFile(m_downLoadingrPath);
        begin();
        break;
    case Outcome::Failed:
        set_state(State::Failed);
        break;
    }
}

} // namespace vz
