// A big file's record file read back at launch, then served by the local server to a range
// request, with every slice fetched from a part that answers exactly what it is asked.
// Input: the Range header's value, a line break, then the record text.
#include "FuzzCheck.h"
#include "base/Log.h"
#include "base/ManualLoop.h"
#include "downloads/ByteRanges.h"
#include "downloads/bigFileData.h"
#include "downloads/webServer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

// The record is read under this key, and the request path is "/" plus the same key, so the server
// looks up this run's file.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
// Body bytes read per request; a record may announce any size.
constexpr std::int64_t kReadBudget = 256 * 1024;

// Takes the server's handler instead of listening anywhere.
class CapturingServer final : public vz::http::EmbeddedServer {
public:
    // The handler is the one webServer passes to make_server. start does nothing, so requests
    // arrive only through handle.
    explicit CapturingServer(vz::http::RequestHandler handler) : m_handler(std::move(handler)) {}
    vz::Result<void> start(std::uint16_t) override { return {}; }
    void stop() override {}
    [[nodiscard]] bool running() const override { return true; }
    [[nodiscard]] std::uint16_t port() const override { return 7100; }
    [[nodiscard]] int open_connections() const override { return 0; }

    // Calls the server's handler directly and returns its answer, in place of a network
    // connection.
    vz::http::ServerResponse handle(const vz::http::ServerRequest& request) const {
        return m_handler(request);
    }

private:
    vz::http::RequestHandler m_handler;
};

// The part servers: each slice request is checked against the part it names and answered with
// exactly the asked bytes.
class HonestParts final : public vz::http::BlockingFetcher {
public:
    explicit HonestParts(const vz::bigFileData& file) : m_file(file) {}

    vz::Result<vz::http::Response> fetch(const vz::http::Request&,
                                         const std::function<bool(const vz::http::Response&)>&,
                                         const std::function<bool(std::string_view)>&) override {
        // Every call fails; slices are answered only through open and read.
        return vz::Error{1, "not used by the server"};
    }

    vz::Result<vz::http::Response> open(const vz::http::Request& request) override {
        const auto range = vz::http::find_header(request.headers, "Range");
        FUZZ_CHECK(range.has_value());
        // The six characters skipped are the "bytes=" prefix that the next check requires. The
        // rest must have the form first-last.
        const std::string_view asked = std::string_view(*range).substr(6);
        const auto dash = asked.find('-');
        FUZZ_CHECK(range->starts_with("bytes=") && dash != std::string_view::npos);
        const auto first = vz::parse_byte_count(asked.substr(0, dash));
        const auto last = vz::parse_byte_count(asked.substr(dash + 1));
        // Both ends must parse as byte counts and be in order, so a slice such as 100-99 fails.
        FUZZ_CHECK(first && last && *first <= *last);
        // The slice lies inside a part of that URL.
        const bool inside =
            std::any_of(m_file.partFiles().begin(), m_file.partFiles().end(),
                        [&](const auto& part) { return part.url == request.url && *last < part.size; });
        // The slice's last byte must fall inside some part fetched from the requested URL. Because
        // first is at most last, the whole slice then fits that part.
        FUZZ_CHECK(inside);
        // m_left counts the bytes still owed for this slice; bytes=100-199 sets it to 100, and
        // read hands them out.
        m_left = *last - *first + 1;
        vz::http::Response head;
        head.status = 206;
        // The total is sent as "*", so the answer gives only the slice's bounds and not the part's
        // size.
        head.headers = {{"Content-Range", vz::strprintf("bytes %lld-%lld/*", static_cast<long long>(*first),
                                                        static_cast<long long>(*last))}};
        return head;
    }

    // Fills at most one buffer with 'b' until m_left is used up. After that, every call returns 0.
    vz::Result<std::size_t> read(std::span<char> buffer) override {
        const auto count = static_cast<std::size_t>(
            std::min<std::int64_t>(m_left, static_cast<std::int64_t>(buffer.size())));
        std::fill_n(buffer.begin(), count, 'b');
        m_left -= static_cast<std::int64_t>(count);
        return count;
    }

private:
    // Fixed when make_fetcher builds this object, from the record of the run in progress.
    const vz::bigFileData& m_file;
    std::int64_t m_left{0};
};

// Built once and shared by every input. Each run adds its own record and removes it again before
// returning.
struct Stage {
    vz::ManualLoop loop;
    // Set when webServer::init calls make_server. The unique_ptr goes back to the caller, so this
    // pointer does not own the server.
    CapturingServer* server{nullptr};
    // make_fetcher dereferences this pointer, so it must point at the current record before any
    // request can create a fetcher.
    const vz::bigFileData* file{nullptr};
    std::shared_ptr<vz::webServer> local;

    Stage() {
        vz::webServer::Options options;
        options.make_server = [this](vz::http::RequestHandler handler) {
            auto made = std::make_unique<CapturingServer>(std::move(handler));
            server = made.get();
            return made;
        };
        // Reads file when a fetcher is made, not when the factory is set, so each fetcher checks
        // slices against the record of its own run.
        options.make_fetcher = [this]() -> std::unique_ptr<vz::http::BlockingFetcher> {
            return std::make_unique<HonestParts>(*file);
        };
        local = vz::webServer::init(loop, std::move(options));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so the loop, the server and its handler are made only once across all inputs.
    static Stage stage;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto line_end = input.find('\n');
    // Without a line break there is no Range value to split off, so the input is skipped.
    if (line_end == std::string_view::npos) {
        return 0;
    }
    // The record text starts right after the first line break; a record that does not parse ends
    // the run.
    const auto file = vz::bigFileData::from_record_text(kKey, std::string(input.substr(line_end + 1)));
    if (!file) {
        return 0;
    }
    // Set before addBigFile and the request, because fetchers created while the request is handled
    // read it.
    stage.file = &*file;
    stage.local->addBigFile(*file);

    vz::http::ServerRequest request;
    request.method = "GET";
    request.path = std::string("/") + kKey;
    request.peer_is_loopback = true;
    // The whole first line is the header's value; no "Range:" name is written in the input.
    request.headers = {{"Range", std::string(input.substr(0, line_end))}};
    vz::http::ServerResponse response = stage.server->handle(request);
    const std::int64_t total = file->fullSize();
    if (response.status == 206 || response.status == 200) {
        // A 200 or 206 answer may not announce more bytes than the file's full size; a negative
        // full size is treated as 0.
        FUZZ_CHECK(response.content_length >= 0 &&
                   response.content_length <= std::max<std::int64_t>(total, 0));
        std::int64_t read = 0;
        if (response.source) {
            char buffer[16 * 1024];
            // Reading stops at kReadBudget, so a record announcing a huge size still ends quickly:
            // 16 full 16 KiB buffers reach it.
            while (read < kReadBudget) {
                const vz::http::BodyRead piece = response.source->read(buffer);
                // Any state other than Data ends the body.
                if (piece.state != vz::http::BodyRead::State::Data) {
                    break;
                }
                FUZZ_CHECK(piece.size > 0 && piece.size <= sizeof buffer);
                read += static_cast<std::int64_t>(piece.size);
                // The bytes handed out may never exceed the length the answer announced.
                FUZZ_CHECK(read <= response.content_length);
            }
        }
    } else {
        // Any answer other than 200 or 206 must be 416 and must carry no body source.
        FUZZ_CHECK(response.status == 416);
        FUZZ_CHECK(!response.source);
    }
    // The body source is dropped before the record is removed and before file goes out of scope at
    // return.
    response.source.reset();
    stage.local->removeBigFileByKey(kKey, false);
    // Cleared so that nothing reaches this run's record after it goes out of scope.
    stage.file = nullptr;
    return 0;
}
