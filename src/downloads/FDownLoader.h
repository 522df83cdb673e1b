#pragma once

#include "base/EventLoop.h"
#include "platform/http/HttpClient.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vz {

// One resumable transfer of one URL into documents/<filename>. Received bytes go to
// temporary/<filename> first; a start asks only for what that partial file lacks.
// Main loop only; the body is written, and the finished file moved into place, on the HTTP
// client's worker thread.
class FDownLoader : public std::enable_shared_from_this<FDownLoader> {
public:
    enum class State : std::uint64_t { Paused = 0, Downloading = 1, Succeeded = 2, Failed = 3 };

    using DownLoadInfo = std::function<void(std::int64_t total_size)>;
    using ProgressChange = std::function<void(float progress, std::int64_t received)>;
    using SuccessBlock = std::function<void(const std::string& path)>;
    using FailedBlock = std::function<void()>;

    // While bytes arrive, the progress callback is told after this many new bytes or this much
    // time, whichever comes first (and at the end), so that a fast transfer does not flood the
    // main loop and a slow one still shows its progress and speed.
    static constexpr std::int64_t kProgressStep = 1024 * 1024;
    static constexpr std::int64_t kProgressIntervalMs = 250;
    // A transfer that receives nothing for this long fails.
    static constexpr std::chrono::seconds kIdleTimeout{60};

    FDownLoader(EventLoop& loop, http::HttpClient& client);
    ~FDownLoader();
    FDownLoader(const FDownLoader&) = delete;
    FDownLoader& operator=(const FDownLoader&) = delete;

    // Replaces the cookie, file name and callbacks of any earlier start, then starts.
    void downLoader(const std::string& url, const std::string& cookie, const std::string& filename,
                    DownLoadInfo downLoadInfo, ProgressChange progressChange, SuccessBlock successBlock,
                    FailedBlock failedBlock);
    // Starts or resumes; a running transfer goes on untouched.
    void downLoader(const std::string& url);
    // Stops the transfer without a callback; the partial file stays for the next start.
    void cancleCurrentTask();

    // A name that can be used as a file in a folder: not empty, ".", "..", and without "/" or NUL.
    [[nodiscard]] static bool is_plain_file_name(std::string_view name);

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] float progress() const { return m_progress; }
    [[nodiscard]] std::int64_t received() const { return m_received; }
    [[nodiscard]] std::int64_t total_size() const { return m_total_size; }
    [[nodiscard]] const std::string& filename() const { return m_filename; }
    [[nodiscard]] const std::string& cookie() const { return m_cookie; }
    [[nodiscard]] const std::string& downLoaderPath() const { return m_downLoaderPath; }
    [[nodiscard]] const std::string& downLoadingrPath() const { return m_downLoadingrPath; }

private:
    class Sink;
    enum class Outcome { Complete, Failed, AlreadyComplete, StartOver };

    void downLoadWithURL(const std::string& url, std::int64_t offset);
    void set_state(State state);
    // Steps of a start after the running check: paths, finished file, then a new transfer.
    void begin();

    // Reports from the current transfer, run on the main loop.
    void on_head(std::uint64_t generation, std::int64_t total_size, std::int64_t received);
    void on_progress(std::uint64_t generation, std::int64_t received);
    void on_end(std::uint64_t generation, Outcome outcome, const std::string& reason);

    EventLoop& m_loop;
    http::HttpClient& m_client;

    std::string m_url;
    std::string m_filename;
    std::string m_cookie;
    std::string m_downLoaderPath;
    std::string m_downLoadingrPath;
    std::int64_t m_received{0};
    std::int64_t m_total_size{0};
    float m_progress{0};
    State m_state{State::Paused};

    // The current transfer; reports of any other generation are dropped.
    std::optional<http::TransferId> m_dataTask;
    std::uint64_t m_generation{0};

    DownLoadInfo m_downLoadInfo;
    ProgressChange m_progressChange;
    SuccessBlock m_successBlock;
    FailedBlock m_failedBlock;
};

} // namespace vz
