/*
 * Serves named media under "/media/" and registered slices of them under "/parts/" once install
 * has added the handlers. An item is a file registered by name, generated bytes of a given size,
 * or a regular file found under the media folder. Each request is counted and looked up for a
 * per-path Fault, which can bend status, ranges, length and timing. The body is then streamed by
 * an ItemSource that reads the item lazily and may share a LinkPacer with every other body. Items
 * are held by shared_ptr, so a body in flight keeps its item even if the name is re-registered.
 */
#include "MediaLibrary.h"

#include "base/Log.h"
#include "base/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

namespace vz::service {

// size is fixed when the item is made and is what ranges and bounds checks use. For a registered
// file it is taken at registration.
struct MediaLibrary::Item {
    std::string path; // empty for generated content
    std::int64_t size{0};
};

namespace {

constexpr std::size_t kPatternPeriod = 65521; // prime, so no slice size lines up with it

// Generated content repeats every kPatternPeriod bytes: the byte at offset o is entry o %
// kPatternPeriod of this table.
const std::array<char, kPatternPeriod>& pattern() {
    // Built once, on first use; a function-local static is initialised exactly once even under
    // concurrent callers.
    static const std::array<char, kPatternPeriod> bytes = [] {
        std::array<char, kPatternPeriod> made{};
        std::uint32_t state = 0x9E3779B9u;
        for (auto& byte : made) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<char>(state >> 24);
        }
        return made;
    }();
    return bytes;
}

// Owns one descriptor and closes it on destruction. A negative value, from a failed open, is kept
// and never closed. Copying is deleted so that no descriptor is closed twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            static_cast<void>(::close(m_fd)); // read-only: nothing to lose
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

// The rate of a link that several answers share: each piece of a body leaves once the link has
// carried everything sent before it.
class MediaLibrary::LinkPacer {
public:
    explicit LinkPacer(std::int64_t bytes_per_second) : m_bytes_per_second(bytes_per_second) {}

    // m_free_at is when the link has carried everything booked so far. New bytes are booked after
    // the later of that time and now, so idle time is never saved up. At 1,000,000 bytes per
    // second, two bodies booking 500,000 bytes at once finish at now+0.5 s and now+1.0 s. The
    // sleep happens outside the lock so that other bodies can book meanwhile.
    void carry(std::int64_t bytes) {
        std::chrono::steady_clock::time_point done;
        {
            std::lock_guard lock(m_mutex);
            const auto now = std::chrono::steady_clock::now();
            m_free_at =
                std::max(m_free_at, now) +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
                    static_cast<double>(bytes) / static_cast<double>(m_bytes_per_second)));
            done = m_free_at;
        }
        std::this_thread::sleep_until(done);
    }

private:
    const std::int64_t m_bytes_per_second;
    std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_free_at{};
};

namespace {

// Bytes [offset, offset + length) of an item, cut after drop_after bytes when that is >= 0, and
// sent at bytes_per_second when that is > 0.
class ItemSource final : public http::BodySource {
public:
    ItemSource(std::shared_ptr<const MediaLibrary::Item> item, std::unique_ptr<FileDescriptor> file,
               std::int64_t offset, std::int64_t length, std::int64_t drop_after,
               std::int64_t bytes_per_second, std::shared_ptr<MediaLibrary::LinkPacer> pacer)
        : m_item(std::move(item)), m_file(std::move(file)), m_offset(offset), m_remaining(length),
          m_drop_after(drop_after), m_bytes_per_second(bytes_per_second), m_pacer(std::move(pacer)) {}

    // Each call passes through these steps in order: end check, trickle wait and cap, drop cap,
    // read, bookkeeping, then link pacing. With drop_after 1000 and a 4096-byte buffer, the first
    // call sends 1000 bytes and the next reports failure, which cuts the connection.
    http::BodyRead read(std::span<char> buffer) override {
        if (m_remaining <= 0) {
            return http::BodyRead::end();
        }
        std::int64_t wanted = std::min<std::int64_t>(m_remaining, static_cast<std::int64_t>(buffer.size()));
        if (m_bytes_per_second > 0) {
            // Short steps, so that a stopping server never waits long for this connection.
            constexpr int kStepsPerSecond = 20;
            // Trickle at 100 bytes per second: each call waits 50 ms and gives at most 5 bytes.
            // Below 20 bytes per second the cap is 1 byte.
            std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kStepsPerSecond));
            wanted = std::min<std::int64_t>(wanted,
                                            std::max<std::int64_t>(1, m_bytes_per_second / kStepsPerSecond));
        }
        if (m_drop_after >= 0) {
            if (m_sent >= m_drop_after) {
                return http::BodyRead::failed();
            }
            wanted = std::min(wanted, m_drop_after - m_sent);
        }
        std::int64_t got = wanted;
        if (m_file) {
            const ssize_t count =
                ::pread(m_file->get(), buffer.data(), static_cast<std::size_t>(wanted), m_offset);
            // A read error or end of file, such as a file shorter than its recorded size, ends the
            // body as a failure.
            if (count <= 0) {
                return http::BodyRead::failed();
            }
            got = count;
        } else {
            // Generated bytes always fill the whole request, so got stays equal to wanted.
            MediaLibrary::generated_bytes(m_offset, buffer.data(), static_cast<std::size_t>(wanted));
        }
        m_offset += got;
        m_remaining -= got;
        m_sent += got;
        // Pacing comes after the bytes are produced, so this call returns only once the shared
        // link would have carried them.
        if (m_pacer) {
            m_pacer->carry(got);
        }
        return http::BodyRead::data(static_cast<std::size_t>(got));
    }

private:
    std::shared_ptr<const MediaLibrary::Item> m_item;
    std::unique_ptr<FileDescriptor> m_file;
    std::int64_t m_offset;
    std::int64_t m_remaining;
    std::int64_t m_drop_after;
    std::int64_t m_bytes_per_second;
    std::int64_t m_sent{0};
    std::shared_ptr<MediaLibrary::LinkPacer> m_pacer;
};

// Inclusive bounds; the default last of -1 gives a count of 0.
struct Window {
    std::int64_t first{0};
    std::int64_t last{-1};
};

enum class RangeKind { None, Satisfiable, Unsatisfiable };

// One "bytes=" range (a-b, a-, -n); several ranges or anything else count as none.
RangeKind parse_range(const std::optional<std::string>& header, std::int64_t length, Window& window) {
    if (!header) {
        return RangeKind::None;
    }
    const std::string value = ascii_lower(*header);
    if (!value.starts_with("bytes=") || value.find(',') != std::string::npos) {
        return RangeKind::None;
    }
    const std::string spec = value.substr(6);
    const auto dash = spec.find('-');
    if (dash == std::string::npos || spec.find('-', dash + 1) != std::string::npos) {
        return RangeKind::None;
    }
    const std::string from = spec.substr(0, dash);
    const std::string to = spec.substr(dash + 1);
    auto digits = [](const std::string& text) {
        return !text.empty() && text.size() < 19 && text.find_first_not_of("0123456789") == std::string::npos;
    };
    if (from.empty()) {
        if (!digits(to) || std::stoll(to) == 0) {
            return RangeKind::None;
        }
        if (length == 0) {
            return RangeKind::Unsatisfiable;
        }
        window.first = std::max<std::int64_t>(0, length - std::stoll(to));
        window.last = length - 1;
        return RangeKind::Satisfiable;
    }
    if (!digits(from) || (!to.empty() && !digits(to))) {
        return RangeKind::None;
    }
    window.first = static_cast<std::int64_t>(std::stoll(from));
    window.last = to.empty() ? length - 1 : std::min<std::int64_t>(std::stoll(to), length - 1);
    if (window.first >= length || window.last < window.first) {
        return RangeKind::Unsatisfiable;
    }
    return RangeKind::Satisfiable;
}

// cookie is a whole "name=value" text. It matches the entire header, or any ";"-separated pair
// once that pair's leading blanks are removed; trailing blanks are not trimmed.
bool cookie_matches(const std::optional<std::string>& header, const std::string& cookie) {
    if (!header) {
        return false;
    }
    if (*header == cookie) {
        return true;
    }
    for (const auto& pair : split(*header, ";")) {
        std::string trimmed = pair;
        while (!trimmed.empty() && trimmed.front() == ' ') {
            trimmed.erase(0, 1);
        }
        if (trimmed == cookie) {
            return true;
        }
    }
    return false;
}

// The type is chosen by extension, ignoring case; anything but .mp4 and .txt is sent as
// octet-stream.
std::string content_type_for(const std::string& name) {
    const std::string lower = ascii_lower(name);
    if (ends_with(lower, ".mp4")) {
        return "video/mp4";
    }
    if (ends_with(lower, ".txt")) {
        return "text/plain; charset=utf-8";
    }
    return "application/octet-stream";
}

// A plain relative path inside the media folder, or nothing.
std::optional<std::string> media_path(const std::string& media_dir, const std::string& name) {
    if (media_dir.empty() || name.empty() || name.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    char root[PATH_MAX];
    char resolved[PATH_MAX];
    if (::realpath(media_dir.c_str(), root) == nullptr) {
        return std::nullopt;
    }
    const std::string candidate = media_dir + "/" + name;
    if (::realpath(candidate.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    const std::string prefix = std::string(root) + "/";
    if (!std::string_view(resolved).starts_with(prefix)) {
        return std::nullopt;
    }
    struct stat status {};
    if (::stat(resolved, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return std::string(resolved);
}

} // namespace

MediaLibrary::MediaLibrary(std::string media_dir) : m_media_dir(std::move(media_dir)) {}

MediaLibrary::~MediaLibrary() = default;

// Offset 65520, length 3: one byte is copied from the table's end, then position wraps to 0 and
// two more are copied from its start. offset must not be negative.
void MediaLibrary::generated_bytes(std::int64_t offset, char* out, std::size_t length) {
    const auto& bytes = pattern();
    std::size_t position = static_cast<std::size_t>(offset % static_cast<std::int64_t>(kPatternPeriod));
    while (length > 0) {
        const std::size_t run = std::min(length, kPatternPeriod - position);
        std::copy_n(bytes.data() + position, run, out);
        out += run;
        length -= run;
        position = 0;
    }
}

// If stat fails the size is 0. An earlier item under the same name is replaced, but bodies already
// streaming keep the old one.
void MediaLibrary::add_file(const std::string& name, const std::string& path) {
    struct stat status {};
    const std::int64_t size = ::stat(path.c_str(), &status) == 0 ? status.st_size : 0;
    std::lock_guard lock(m_mutex);
    m_items[name] = std::make_shared<const Item>(Item{path, size});
}

void MediaLibrary::add_generated(const std::string& name, std::int64_t size) {
    std::lock_guard lock(m_mutex);
    m_items[name] = std::make_shared<const Item>(Item{{}, size});
}

// Registered names win. Otherwise the media folder is searched on every call, with no caching, so
// the size reflects the file as it is now.
std::shared_ptr<const MediaLibrary::Item> MediaLibrary::find_item(const std::string& name) const {
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_items.find(name); found != m_items.end()) {
            return found->second;
        }
    }
    const auto path = media_path(m_media_dir, name);
    if (!path) {
        return nullptr;
    }
    struct stat status {};
    if (::stat(path->c_str(), &status) != 0) {
        return nullptr;
    }
    return std::make_shared<const Item>(Item{*path, status.st_size});
}

// Parts are "/parts/<name>/<index>" at running offsets; splitting 1000 bytes as [400, 600] gives
// offsets 0 and 400. Every size must be positive and the sizes must add up exactly, or nothing
// changes. emplace registers an item found in the folder so that serve_part can see it, without
// replacing a registered one. A new split replaces earlier parts together with their cookies.
Result<std::vector<MediaLibrary::Part>> MediaLibrary::split(const std::string& name,
                                                            const std::vector<std::int64_t>& sizes) {
    const auto item = find_item(name);
    if (!item) {
        return Error{1, "no media named " + name};
    }
    std::vector<Part> parts;
    std::int64_t offset = 0;
    for (const std::int64_t size : sizes) {
        if (size <= 0) {
            return Error{1, "part sizes must be positive"};
        }
        parts.push_back(Part{strprintf("/parts/%s/%zu", name.c_str(), parts.size()), offset, size, {}});
        offset += size;
    }
    if (offset != item->size) {
        return Error{1, "part sizes do not add up to the size of " + name};
    }
    std::lock_guard lock(m_mutex);
    m_items.emplace(name, item);
    m_parts[name] = parts;
    return parts;
}

// 10 bytes in 3 parts gives 3, 3 and 4: the remainder goes to the last part. Refusing count above
// the size keeps every part at least one byte.
Result<std::vector<MediaLibrary::Part>> MediaLibrary::split_even(const std::string& name, int count) {
    const auto total = size(name);
    if (!total || count <= 0 || *total < count) {
        return Error{1, "cannot split " + name};
    }
    std::vector<std::int64_t> sizes(static_cast<std::size_t>(count), *total / count);
    sizes.back() += *total % count;
    return split(name, sizes);
}

// An unknown name or index is ignored without error. A later split of the same name drops the
// cookie, so call this after split.
void MediaLibrary::require_cookie(const std::string& name, std::size_t part, std::string cookie) {
    std::lock_guard lock(m_mutex);
    auto found = m_parts.find(name);
    if (found != m_parts.end() && part < found->second.size()) {
        found->second[part].cookie = std::move(cookie);
    }
}

std::vector<MediaLibrary::Part> MediaLibrary::parts(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    auto found = m_parts.find(name);
    return found == m_parts.end() ? std::vector<Part>{} : found->second;
}

std::optional<std::int64_t> MediaLibrary::size(const std::string& name) const {
    const auto item = find_item(name);
    return item ? std::optional<std::int64_t>(item->size) : std::nullopt;
}

// Every requested byte must lie inside the item. File reads loop over short reads. A failed open
// leaves a negative descriptor, whose pread fails, so nothing is returned.
std::optional<std::string> MediaLibrary::read(const std::string& name, std::int64_t offset,
                                              std::int64_t length) const {
    const auto item = find_item(name);
    if (!item || offset < 0 || length < 0 || offset + length > item->size) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (item->path.empty()) {
        generated_bytes(offset, bytes.data(), bytes.size());
        return bytes;
    }
    FileDescriptor file(::open(item->path.c_str(), O_RDONLY | O_CLOEXEC));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::pread(file.get(), bytes.data() + done, bytes.size() - done,
                                      offset + static_cast<std::int64_t>(done));
        if (count <= 0) {
            return std::nullopt;
        }
        done += static_cast<std::size_t>(count);
    }
    return bytes;
}

void MediaLibrary::set_fault(const std::string& path, Fault fault) {
    std::lock_guard lock(m_mutex);
    m_faults[path] = fault;
}

// Each call makes a fresh pacer, so bytes booked earlier do not delay new bodies. Bodies already
// streaming keep the pacer they took. A rate of 0 or less turns pacing off.
void MediaLibrary::set_link(Link link) {
    std::lock_guard lock(m_mutex);
    m_link = link;
    m_pacer = link.bytes_per_second > 0 ? std::make_shared<LinkPacer>(link.bytes_per_second) : nullptr;
}

void MediaLibrary::clear_faults() {
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

// The flag is never reset, so afterwards every Hold request passes at once. Notifying after the
// unlock lets woken waiters take the mutex straight away.
void MediaLibrary::release_held() {
    {
        std::lock_guard lock(m_mutex);
        m_held_let_go = true;
    }
    m_held_released.notify_all();
}

int MediaLibrary::request_count(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    auto found = m_request_counts.find(path);
    return found == m_request_counts.end() ? 0 : found->second;
}

// Every request to the path is counted here, including refused and not-found ones. The serve
// functions make sure this happens exactly once per request.
Fault MediaLibrary::fault_for(const std::string& path) {
    std::lock_guard lock(m_mutex);
    ++m_request_counts[path];
    auto found = m_faults.find(path);
    return found == m_faults.end() ? Fault{} : found->second;
}

void MediaLibrary::install(ServiceServer& server) {
    server.add_handler("/media/", Match::Prefix,
                       [this](const ServerRequest& request) { return serve_media(request); });
    server.add_handler("/parts/", Match::Prefix,
                       [this](const ServerRequest& request) { return serve_part(request); });
}

ServerResponse MediaLibrary::serve_media(const ServerRequest& request) {
    // The name is everything after "/media/", slashes included, so nested files are found through
    // media_path.
    const std::string name = request.path.substr(std::string_view("/media/").size());
    auto item = find_item(name);
    if (!item) {
        fault_for(request.path);
        return ServerResponse::text(404, "Not Found");
    }
    const std::int64_t length = item->size;
    return serve(request, std::move(item), 0, length, {});
}

ServerResponse MediaLibrary::serve_part(const ServerRequest& request) {
    // rfind lets names that contain "/" still be split from the trailing index. The index is
    // limited to five digits so that stoul cannot overflow, and it is checked under the lock
    // against the stored parts.
    const std::string rest = request.path.substr(std::string_view("/parts/").size());
    const auto slash = rest.rfind('/');
    std::optional<Part> part;
    std::shared_ptr<const Item> item;
    if (slash != std::string::npos) {
        const std::string name = rest.substr(0, slash);
        const std::string index = rest.substr(slash + 1);
        std::lock_guard lock(m_mutex);
        auto parts = m_parts.find(name);
        auto found = m_items.find(name);
        if (parts != m_parts.end() && found != m_items.end() && !index.empty() && index.size() < 6 &&
            index.find_first_not_of("0123456789") == std::string::npos &&
            std::stoul(index) < parts->second.size()) {
            part = parts->second[std::stoul(index)];
            item = found->second;
        }
    }
    if (!part) {
        fault_for(request.path);
        return ServerResponse::text(404, "Not Found");
    }
    return serve(request, std::move(item), part->offset, part->size, part->cookie);
}

// The fault is fetched, and the request counted, before the method and cookie checks, so a refused
// request still counts. Faults that end the answer early come before range handling.
ServerResponse MediaLibrary::serve(const ServerRequest& request, std::shared_ptr<const Item> item,
                                   std::int64_t base, std::int64_t length, const std::string& cookie) {
    const Fault fault = fault_for(request.path);
    if (request.method != "GET" && request.method != "HEAD") {
        return ServerResponse::text(405, "Method Not Allowed");
    }
    if (!cookie.empty() && !cookie_matches(request.header("Cookie"), cookie)) {
        return ServerResponse::text(403, "Forbidden");
    }
    if (fault.kind == Fault::Kind::Delay) {
        std::this_thread::sleep_for(fault.delay);
    }
    if (fault.kind == Fault::Kind::Hold) {
        // The wait releases m_mutex while blocked and returns at once if release_held has already
        // run.
        std::unique_lock lock(m_mutex);
        m_held_released.wait(lock, [this] { return m_held_let_go; });
    }
    if (fault.kind == Fault::Kind::ServerError) {
        return ServerResponse::text(500, "Internal Server Error");
    }
    if (fault.kind == Fault::Kind::OkErrorPage) {
        return ServerResponse::text(200, "<html><body>Service busy, try again later</body></html>",
                                    "text/html; charset=utf-8");
    }
    Window window{0, length - 1};
    RangeKind range = RangeKind::None;
    // NoRanges and CloseDelimited neither read Range nor announce byte ranges. IgnoreRange and
    // OkWithoutLength ignore Range but still send Accept-Ranges.
    const bool ranges = fault.kind != Fault::Kind::NoRanges && fault.kind != Fault::Kind::CloseDelimited;
    if (fault.kind != Fault::Kind::IgnoreRange && fault.kind != Fault::Kind::OkWithoutLength && ranges) {
        range = parse_range(request.header("Range"), length, window);
    }
    if (range == RangeKind::Unsatisfiable) {
        ServerResponse refused = ServerResponse::text(416, "Range Not Satisfiable");
        refused.headers.emplace_back("Content-Range",
                                     strprintf("bytes */%lld", static_cast<long long>(length)));
        return refused;
    }
    if (range == RangeKind::Satisfiable) {
        // For length 1000 and bytes=100-199, IgnoreRangeEnd sends 100-999.
        if (fault.kind == Fault::Kind::IgnoreRangeEnd) {
            window.last = length - 1;
        }
        if (fault.kind == Fault::Kind::WrongContentRange) {
            // With shift 1, bytes=100-199 becomes 101-200 and is labelled that way. Clamping keeps
            // the window inside the resource: bytes=990-999 with shift 20 becomes 999-999.
            window.first = std::min(window.first + fault.bytes, length - 1);
            window.last = std::min(std::max(window.last + fault.bytes, window.first), length - 1);
        }
    }
    ServerResponse response;
    response.status = range == RangeKind::Satisfiable ? 206 : 200;
    response.headers.emplace_back("Content-Type",
                                  content_type_for(item->path.empty() ? request.path : item->path));
    if (ranges) {
        response.headers.emplace_back("Accept-Ranges", "bytes");
    }
    if (range == RangeKind::Satisfiable) {
        response.headers.emplace_back(
            "Content-Range", strprintf("bytes %lld-%lld/%lld", static_cast<long long>(window.first),
                                       static_cast<long long>(window.last), static_cast<long long>(length)));
    }
    std::unique_ptr<FileDescriptor> file;
    if (!item->path.empty()) {
        file = std::make_unique<FileDescriptor>(::open(item->path.c_str(), O_RDONLY | O_CLOEXEC));
        if (file->get() < 0) {
            return ServerResponse::text(404, "Not Found");
        }
    }
    // For an empty resource with no Range, the window is 0 to -1 and the count is 0.
    const std::int64_t count = window.last - window.first + 1;
    Link link;
    std::shared_ptr<LinkPacer> pacer;
    {
        std::lock_guard lock(m_mutex);
        link = m_link;
        pacer = m_pacer;
    }
    if (link.round_trip.count() > 0) {
        std::this_thread::sleep_for(link.round_trip);
    }
    const bool no_length =
        fault.kind == Fault::Kind::CloseDelimited || fault.kind == Fault::Kind::OkWithoutLength;
    // -1 leaves the length unannounced.
    response.content_length = no_length ? -1 : count;
    response.http_1_0 = fault.kind == Fault::Kind::CloseDelimited;
    // The window is relative to the part, and base shifts it into the item. For a part at offset
    // 400, bytes=0-99 reads item bytes 400-499.
    response.source =
        std::make_unique<ItemSource>(std::move(item), std::move(file), base + window.first, count,
                                     fault.kind == Fault::Kind::DropAfter ? fault.bytes : -1,
                                     fault.kind == Fault::Kind::Trickle ? fault.bytes : 0, std::move(pacer));
    return response;
}

} // namespace vz::service
