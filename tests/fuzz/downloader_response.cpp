// The downloader against a server's answer: status, Content-Range and Content-Length weighed
// against the partial file it resumes from, and the body written from there.
// Input: two bytes of partial file size (big-endian), two bytes of status, then header lines
// ("Name: value") up to an empty line, then the body.
#include "FuzzCheck.h"
#include "base/AppFolders.h"
#include "base/ManualLoop.h"
#include "downloads/FDownLoader.h"
#include "downloads/FFileTool.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr const char* kFileName = "fuzzed.bin";

// Answers every transfer with the one response of the input, from the loop as a worker would.
class OneAnswer final : public vz::http::HttpClient {
public:
    explicit OneAnswer(vz::EventLoop& loop) : m_loop(loop) {}

    vz::http::Response head;
    std::string body;
    int transfers{0};

    vz::http::TransferId fetch(vz::http::Request, Completion) override { return 0; }
    vz::http::TransferId stream(vz::http::Request, StreamHandlers handlers) override {
        ++transfers;
        const vz::http::TransferId id = ++m_next;
        m_loop.post([this, id, handlers = std::move(handlers)] {
            if (id != m_next) {
                return; // cancelled or replaced
            }
            if (!handlers.on_response(head)) {
                handlers.on_complete(vz::Error{vz::http::kErrorAborted, "stopped"});
                return;
            }
            // In pieces of unequal size, as the network gives them.
            for (std::size_t at = 0, piece = 1; at < body.size(); at += piece, piece *= 3) {
                if (!handlers.on_data(std::string_view(body).substr(at, piece))) {
                    handlers.on_complete(vz::Error{vz::http::kErrorAborted, "stopped"});
                    return;
                }
            }
            handlers.on_complete({});
        });
        return id;
    }
    void cancel(vz::http::TransferId id) override {
        if (id == m_next) {
            ++m_next;
        }
    }

private:
    vz::EventLoop& m_loop;
    vz::http::TransferId m_next{0};
};

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Stage {
    vz::ManualLoop loop;
    OneAnswer client{loop};
    vz::AppFolders folders;

    Stage() {
        char root[] = "/tmp/verezod-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(root) != nullptr);
        folders = vz::AppFolders::under(root);
        FUZZ_CHECK(folders.create());
        vz::AppFolders::set_current(folders);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Stage stage;
    if (size < 4) {
        return 0;
    }
    const std::int64_t held = (data[0] << 8) | data[1];
    const long status = (data[2] << 8) | data[3];
    std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);

    vz::http::Response head;
    head.status = status;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty()) {
            break;
        }
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') {
                value.remove_prefix(1);
            }
            head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
    }
    stage.client.head = head;
    stage.client.body = std::string(rest);
    stage.client.transfers = 0;

    const std::string partial = stage.folders.temporary + "/" + kFileName;
    const std::string final_path = stage.folders.documents + "/" + kFileName;
    vz::FFileTool::removeFile(final_path);
    vz::FFileTool::removeFile(partial);
    if (held > 0) {
        std::ofstream(partial, std::ios::binary) << std::string(static_cast<std::size_t>(held), 'p');
    }

    auto downloader = std::make_shared<vz::FDownLoader>(stage.loop, stage.client);
    std::int64_t announced = -1;
    downloader->downLoader(
        "http://127.0.0.1:9/file", "", kFileName, [&](std::int64_t total) { announced = total; },
        [](float progress, std::int64_t) { FUZZ_CHECK(progress >= 0 && progress <= 1); },
        [](const std::string&) {}, [] {});
    stage.loop.run_until_idle();

    FUZZ_CHECK(stage.client.transfers <= 2);
    FUZZ_CHECK(downloader->state() != vz::FDownLoader::State::Downloading);
    if (downloader->state() == vz::FDownLoader::State::Succeeded) {
        const std::string file = read_all(final_path);
        // A known size is exactly what the file holds.
        if (announced > 0) {
            FUZZ_CHECK(static_cast<std::int64_t>(file.size()) == announced);
        }
        // A resumed file keeps the bytes it held before the asked range.
        if (status == 206 && stage.client.transfers == 1) {
            FUZZ_CHECK(file.compare(0, static_cast<std::size_t>(held),
                                    std::string(static_cast<std::size_t>(held), 'p')) == 0);
        }
    }
    return 0;
}
