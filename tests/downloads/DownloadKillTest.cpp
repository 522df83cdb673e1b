/*
 * Runs the downloader as a separate process against a local origin whose files are let out in
 * measured steps. The test SIGKILLs the process at five points, relaunches it on the same folders
 * each time, and checks the stored list and the files after each kill and after a final run to
 * completion. MeteredFiles serves range requests from State shared under one mutex and condition
 * variable; allow raises a file's limit and wakes any Source that is waiting. The fixture spawns
 * the child with posix_spawn and polls the folders until the child holds the wanted bytes. It then
 * compares the stored rows and the MD5s of the files with the generated content.
 */
#include "Origin.h"
#include "TempDir.h"
#include "base/AppFolders.h"
#include "base/Log.h"
#include "base/ManualLoop.h"
#include "base/Md5.h"
#include "base/Text.h"
#include "downloads/downloadData.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Passed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

namespace vz {
namespace {

using namespace std::chrono_literals;

// Generated files under "/metered/<name>" that the test lets out a little at a time: an answer
// sends what lies below the file's allowance and waits there until the allowance grows.
class MeteredFiles {
public:
    // Closing first lets any read still waiting return, so the server can shut down.
    ~MeteredFiles() { close(); }

    // Ends the answers that wait, so that the server can stop.
    void close() {
        std::lock_guard lock(m_state->mutex);
        m_state->closing = true;
        m_state->changed.notify_all();
    }

    void add(const std::string& name, std::int64_t size) {
        std::lock_guard lock(m_state->mutex);
        m_state->sizes[name] = size;
        // A newly added file starts with an allowance of 0, so nothing flows until allow is
        // called.
        m_state->allowed[name] = 0;
    }
    void allow(const std::string& name, std::int64_t bytes) {
        std::lock_guard lock(m_state->mutex);
        // Sets an absolute byte count, not an increment, and wakes every waiting read to recheck
        // it.
        m_state->allowed[name] = bytes;
        m_state->changed.notify_all();
    }
    [[nodiscard]] int requests() const {
        std::lock_guard lock(m_state->mutex);
        // Counts every request under the prefix, including those answered 404 or 416.
        return m_state->requests;
    }

    void install(service::ServiceServer& server) {
        server.add_handler(
            "/metered/", service::Match::Prefix, [state = m_state](const http::ServerRequest& request) {
                const std::string name = request.path.substr(std::string("/metered/").size());
                std::int64_t size = 0;
                {
                    std::lock_guard lock(state->mutex);
                    ++state->requests;
                    const auto found = state->sizes.find(name);
                    if (found == state->sizes.end()) {
                        return http::ServerResponse::text(404, "no such file");
                    }
                    size = found->second;
                }
                // Reads the N of "bytes=N-": substr(6) skips "bytes=", and with no Range header
                // the start is 0.
                const std::int64_t first =
                    leading_int64(request.header("Range").value_or("bytes=0-").substr(6));
                if (first >= size) {
                    auto refused = http::ServerResponse::text(416, "");
                    refused.headers.emplace_back("Content-Range",
                                                 strprintf("bytes */%lld", static_cast<long long>(size)));
                    return refused;
                }
                http::ServerResponse response;
                response.status = 206;
                response.headers.emplace_back("Content-Range",
                                              strprintf("bytes %lld-%lld/%lld", static_cast<long long>(first),
                                                        static_cast<long long>(size - 1),
                                                        static_cast<long long>(size)));
                // For example, a 524288-byte file asked from 1000 gets "bytes 1000-524287/524288"
                // and a length of 523288.
                response.content_length = size - first;
                response.source = std::make_unique<Source>(state, name, first, size);
                return response;
            });
    }

    static std::string content(std::int64_t size) {
        std::string bytes(static_cast<std::size_t>(size), '\0');
        // The bytes are generated from offset 0, the same generator Source uses at each offset, so
        // whole files and prefixes can be compared with this.
        service::MediaLibrary::generated_bytes(0, bytes.data(), bytes.size());
        return bytes;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        // sizes is fixed by add, and allowed is how many bytes from the start of each file may be
        // sent so far.
        std::map<std::string, std::int64_t> sizes;
        std::map<std::string, std::int64_t> allowed;
        int requests{0};
        bool closing{false};
    };

    class Source final : public http::BodySource {
    public:
        Source(std::shared_ptr<State> state, std::string name, std::int64_t offset, std::int64_t end)
            : m_state(std::move(state)), m_name(std::move(name)), m_offset(offset), m_end(end) {}

        http::BodyRead read(std::span<char> buffer) override {
            // Once the offset reaches the end, the body reports that it has ended.
            if (m_offset >= m_end) {
                return http::BodyRead::end();
            }
            std::int64_t allowed = 0;
            {
                std::unique_lock lock(m_state->mutex);
                // Bounded, so that a client that is gone frees the thread in the end.
                if (!m_state->changed.wait_for(
                        lock, 30s, [&] { return m_state->closing || m_state->allowed[m_name] > m_offset; }) ||
                    m_state->closing) {
                    // A timeout and a closing server both end the body with a failure rather than
                    // with end of data.
                    return http::BodyRead::failed();
                }
                allowed = m_state->allowed[m_name];
            }
            // The wait guarantees allowed > m_offset, so at least one byte is sent. For example,
            // with 200 KiB allowed, 150 KiB sent and a 64 KiB buffer, 64 KiB goes out.
            const auto count = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), allowed - m_offset));
            // Bytes are generated by absolute offset, so each piece matches content() at the same
            // position.
            service::MediaLibrary::generated_bytes(m_offset, buffer.data(), count);
            m_offset += static_cast<std::int64_t>(count);
            return http::BodyRead::data(count);
        }

    private:
        std::shared_ptr<State> m_state;
        std::string m_name;
        std::int64_t m_offset;
        std::int64_t m_end;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

struct File {
    std::string name;
    std::int64_t size;
};

// Kills the download process at points along three transfers, launches it again on the same
// folders each time, and checks that the list and the files stay right.
class DownloadKillTest : public ::testing::Test {
protected:
    // m_files is declared before m_origin, so it is constructed before the origin receives the
    // installer. The constructor body runs after all members exist, m_list included.
    DownloadKillTest() : m_origin([this](service::ServiceServer& server) { m_files.install(server); }) {
        for (const auto& file : m_list) {
            m_files.add(file.name, file.size);
        }
    }

    ~DownloadKillTest() override {
        // Reaps any child still running so it outlives no test, then ends waiting reads.
        if (m_child > 0) {
            (void)::kill(m_child, SIGKILL); // a test that failed half-way leaves it running
            (void)::waitpid(m_child, nullptr, 0);
        }
        m_files.close();
    }

    void launch() {
        // The child gets the parent of the library folder as its home, the metered base URL, and
        // one name:size argument per file.
        const std::string home = std::filesystem::path(m_folders.library).parent_path().string();
        std::vector<std::string> args{VEREZOD_DOWNLOAD_CHILD, home, m_origin.url("/metered/")};
        for (const auto& file : m_list) {
            args.push_back(file.name + ":" + std::to_string(file.size));
        }
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        // argv must end with a null pointer; the strings in args stay alive until posix_spawn
        // returns.
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&m_child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    }

    void kill_child() {
        // After the kill the child is reaped and m_child is reset to 0, so the destructor does not
        // kill it again.
        ASSERT_EQ(::kill(m_child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(m_child, &status, 0), m_child);
        m_child = 0;
        EXPECT_TRUE(WIFSIGNALED(status)) << "the process ended before it was killed";
    }

    int wait_for_exit() {
        int status = 0;
        EXPECT_EQ(::waitpid(m_child, &status, 0), m_child);
        m_child = 0;
        // Returns the exit code, or -1 when a signal ended the process.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    [[nodiscard]] std::string finished(const File& file) const {
        return m_folders.documents + "/" + file.name;
    }
    [[nodiscard]] std::string partial(const File& file) const {
        return m_folders.temporary + "/" + file.name;
    }

    // Whether the process holds at least these bytes of the file (all of them: finished).
    [[nodiscard]] bool holds(const File& file, std::int64_t bytes) const {
        std::error_code error;
        // Zero bytes always count as held, and a finished file holds every byte.
        if (bytes == 0 || std::filesystem::exists(finished(file), error)) {
            return true;
        }
        // Asking for the full size can only be met by the finished file, because of bytes <
        // file.size. For example, b at 384 KiB needs b.mkv in documents.
        return bytes < file.size && std::filesystem::exists(partial(file), error) &&
               static_cast<std::int64_t>(std::filesystem::file_size(partial(file), error)) >= bytes;
    }

    // Reports the partial-file sizes when the poll gives up.
    [[nodiscard]] std::string held() const {
        std::string text;
        for (const auto& file : m_list) {
            std::error_code error;
            const auto size = std::filesystem::file_size(partial(file), error);
            text += file.name + ": " + (error ? "no partial file" : std::to_string(size)) + "; ";
        }
        return text;
    }

    // The stored list names the three downloads as first stored, and every file on disk is the
    // start of its download's bytes, or all of them once finished.
    void expect_intact(const std::vector<downloadData::Row>& first_rows) {
        const auto rows = downloadData::init_()->getList();
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), m_list.size());
        for (std::size_t i = 0; i < m_list.size(); ++i) {
            SCOPED_TRACE(m_list[i].name);
            const auto& row = (*rows)[i];
            for (const char* column : {"task_id", "filename", "url", "filesize", "cookie"}) {
                // On the first call first_rows is empty, so each column compares with itself.
                // After that, these columns must still match the rows stored after the first kill.
                EXPECT_EQ(row[column], first_rows.empty() ? row[column] : first_rows[i][column]) << column;
            }
            EXPECT_EQ(row["filename"], m_list[i].name);
            // filesize is stored as a JSON number and compared as a double.
            EXPECT_EQ(row["filesize"], static_cast<double>(m_list[i].size));
            const int progress = row["progress"].get<int>();
            EXPECT_TRUE(progress >= 0 && progress <= 100) << progress;

            const std::string expected = MeteredFiles::content(m_list[i].size);
            if (std::filesystem::exists(finished(m_list[i]))) {
                // A finished file must match the whole content, and a partial one must match the
                // prefix of the same length.
                EXPECT_EQ(md5_hex(test::read_file(finished(m_list[i]))), md5_hex(expected));
            }
            if (std::filesystem::exists(partial(m_list[i]))) {
                const std::string held = test::read_file(partial(m_list[i]));
                EXPECT_LE(held.size(), expected.size());
                EXPECT_EQ(md5_hex(held), md5_hex(expected.substr(0, held.size())));
            }
        }
    }

    // The parent reads the list from the folders the child works in.
    test::ScopedAppFolders m_scoped_folders;
    // Declared after m_scoped_folders, so the copy is made once those folders exist.
    const AppFolders m_folders = m_scoped_folders.folders();
    ManualLoop m_loop;
    MeteredFiles m_files;
    test::Origin m_origin;
    // 512, 384 and 256 KiB, matching the allowances in the kill points.
    const std::vector<File> m_list{{"a.mp4", 512 * 1024}, {"b.mkv", 384 * 1024}, {"c.zip", 256 * 1024}};
    pid_t m_child{0};
};

TEST_F(DownloadKillTest, ListAndFilesSurviveKillsAtFivePoints) {
    // Bytes let out of a, b and c before each kill; a kill comes once the process holds them.
    const std::vector<std::array<std::int64_t, 3>> kill_points{
        {0, 0, 0},                            // stored and asked for, nothing received
        {200 * 1024, 100 * 1024, 0},          // two under way
        {512 * 1024, 250 * 1024, 10 * 1024},  // a finished a moment ago
        {512 * 1024, 384 * 1024, 100 * 1024}, // b finished a moment ago
        {512 * 1024, 384 * 1024, 255 * 1024}, // one KiB short of the end
    };
    // Stays empty until after the first kill, when the child has stored all three rows.
    std::vector<downloadData::Row> first_rows;
    for (std::size_t point = 0; point < kill_points.size(); ++point) {
        SCOPED_TRACE("kill " + std::to_string(point + 1));
        // At the first point nothing is allowed to flow, so progress is measured as three new
        // requests, one per file.
        const int requests_before = m_files.requests();
        for (std::size_t i = 0; i < m_list.size(); ++i) {
            // The allowances are set before launch, so the child can receive data only up to this
            // point.
            m_files.allow(m_list[i].name, kill_points[point][i]);
        }
        launch();
        ASSERT_GT(m_child, 0);
        const auto& wanted = kill_points[point];
        const bool reached = test::poll_until(m_loop, [&] {
            if (point == 0) {
                return m_files.requests() - requests_before >= 3;
            }
            for (std::size_t i = 0; i < m_list.size(); ++i) {
                if (!holds(m_list[i], wanted[i])) {
                    return false;
                }
            }
            return true;
        });
        ASSERT_TRUE(reached) << held();
        kill_child();
        expect_intact(first_rows);
        if (first_rows.empty()) {
            // The rows after the first kill become the reference that every later check compares
            // with.
            first_rows = downloadData::init_()->getList().value_or(std::vector<downloadData::Row>{});
        }
    }

    for (const auto& file : m_list) {
        // Letting every file out in full means the last run can finish and exit 0.
        m_files.allow(file.name, file.size);
    }
    launch();
    EXPECT_EQ(wait_for_exit(), 0);
    expect_intact(first_rows);
    const auto rows = downloadData::init_()->getList();
    ASSERT_TRUE(rows);
    for (std::size_t i = 0; i < m_list.size(); ++i) {
        SCOPED_TRACE(m_list[i].name);
        // After the final run every row is at 100%, every finished file exists and no partial file
        // is left.
        EXPECT_EQ((*rows)[i]["progress"], 100);
        EXPECT_TRUE(std::filesystem::exists(finished(m_list[i])));
        EXPECT_FALSE(std::filesystem::exists(partial(m_list[i])));
    }
}

} // namespace
} // namespace vz
