// Downloader throughput on loopback: one large file against curl -o, and many parallel files.
#include "MediaLibrary.h"
#include "ServiceServer.h"
#include "base/AppFolders.h"
#include "base/GLibLoop.h"
#include "base/Log.h"
#include "downloads/FDownLoaderManager.h"
#include "downloads/FFileTool.h"
#include "platform/http/CurlHttpClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace vz;
// Sizes are given in MiB and multiplied by this to get bytes, always as std::int64_t, so 1024 MiB
// becomes 1073741824 without overflowing int.
constexpr std::int64_t kMiB = 1024 * 1024;

// Defaults that main may override; main rejects any value that is not positive before a Bench is
// built.
struct Options {
    // The generated "large" media has exactly large_mib * kMiB bytes, and check_size compares
    // every large download against that figure.
    std::int64_t large_mib{1024};
    // Number of "small<i>" media generated up front, each each_mib MiB, all fetched together by
    // parallel_files.
    int parallel{100};
    std::int64_t each_mib{16};
    // Each round times one curl run and one of ours; the printed figures are medians over the
    // rounds.
    int rounds{3};
};

// Wall time on the steady clock, which system clock changes do not move.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU time used by the calling thread only. run() drives the download loop on this thread, so a
// before/after difference is the loop's CPU. On failure it returns 0, which makes a difference 0
// or meaningless rather than throwing.
double main_thread_cpu_seconds() {
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) {
        return 0;
    }
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Takes the values by copy so sorting leaves the caller's vector alone. For an even count it picks
// the upper middle: with 4 values it returns the third smallest. The vector must not be empty,
// which positive rounds guarantee.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The constructor builds the temporary root, points the app folders at it, generates all media and
// starts the server. Both benchmarks then reuse that server, and the destructor stops it and
// deletes the root.
class Bench {
public:
    explicit Bench(const Options& options) : m_options(options) {
        // mkdtemp rewrites the XXXXXX in place, so this has to be a writable array rather than a
        // pointer to a literal.
        char folder[] = "/tmp/verezod-bench-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        m_root = folder;
        // Downloads land in AppFolders::current().documents under this root, which is where
        // large_file and parallel_files look for the finished files.
        AppFolders::set_current(AppFolders::under(m_root));
        if (!AppFolders::current().create()) {
            std::fprintf(stderr, "cannot create folders under %s\n", m_root.c_str());
            std::exit(1);
        }
        // Every medium is added before install, so the server knows all of them once it starts.
        m_media.add_generated("large", options.large_mib * kMiB);
        for (int i = 0; i < options.parallel; ++i) {
            m_media.add_generated("small" + std::to_string(i), options.each_mib * kMiB);
        }
        m_media.install(m_server);
        // Port 0 lets the system pick a free port; base_url() then carries that port.
        if (auto started = m_server.start(0); !started) {
            std::fprintf(stderr, "origin: %s\n", started.error().message.c_str());
            std::exit(1);
        }
    }

    ~Bench() {
        m_server.stop();
        std::error_code ignored;
        // The error_code overload keeps remove_all from throwing inside a destructor.
        std::filesystem::remove_all(m_root, ignored);
    }

    void large_file() {
        const std::string url = m_server.base_url() + "media/large";
        const std::string curl_out = m_root + "/curl-large";
        std::vector<double> ours;
        std::vector<double> curls;
        std::vector<double> cpu;
        for (int round = 0; round < m_options.rounds; ++round) {
            // Alternate who goes first, and start each run with no dirty pages of the last one.
            for (int turn = 0; turn < 2; ++turn) {
                ::sync();
                // With (round + turn) % 2, curl goes first in even rounds and ours goes first in
                // odd rounds. Round 0 runs curl then ours; round 1 runs ours then curl.
                if ((round + turn) % 2 == 0) {
                    const auto start = std::chrono::steady_clock::now();
                    // Both path and URL are wrapped in single quotes for the shell.
                    const std::string command = "curl -s -o '" + curl_out + "' '" + url + "'";
                    if (std::system(command.c_str()) != 0) {
                        std::fprintf(stderr, "curl failed\n");
                        std::exit(1);
                    }
                    curls.push_back(seconds_since(start));
                    // The size is checked before deleting, so a short download ends the bench
                    // instead of passing as a fast one.
                    check_size(curl_out, m_options.large_mib * kMiB);
                    // Deleting each output keeps disk use at one large file and lets the next run
                    // start empty.
                    std::filesystem::remove(curl_out);
                } else {
                    const double cpu_start = main_thread_cpu_seconds();
                    const auto start = std::chrono::steady_clock::now();
                    // The round number makes each output file and each query string different from
                    // the last round's.
                    const std::string name = "large" + std::to_string(round);
                    run({{url + "?" + name, name}});
                    ours.push_back(seconds_since(start));
                    cpu.push_back(main_thread_cpu_seconds() - cpu_start);
                    const std::string path = AppFolders::current().documents + "/" + name;
                    check_size(path, m_options.large_mib * kMiB);
                    std::filesystem::remove(path);
                }
            }
            // After both turns, the back of each vector holds this round's time.
            std::printf("round %d: curl %.3f s, ours %.3f s\n", round + 1, curls.back(), ours.back());
        }
        // Used for CPU per GiB: 1024 MiB gives 1.0 and 512 MiB gives 0.5.
        const double gib = static_cast<double>(m_options.large_mib) / 1024.0;
        std::printf(
            "large file: %lld MiB, curl median %.3f s (%.0f MiB/s), ours median %.3f s (%.0f MiB/s)\n",
            static_cast<long long>(m_options.large_mib), median(curls),
            static_cast<double>(m_options.large_mib) / median(curls), median(ours),
            static_cast<double>(m_options.large_mib) / median(ours));
        // A ratio below 1 means ours took less time than curl.
        std::printf("large file: ours / curl = %.3f (goal <= 1.0)\n", median(ours) / median(curls));
        std::printf("large file: main-loop CPU %.3f s per GiB\n", median(cpu) / gib);
    }

    void parallel_files() {
        std::vector<std::pair<std::string, std::string>> downloads;
        for (int i = 0; i < m_options.parallel; ++i) {
            const std::string name = "small" + std::to_string(i);
            downloads.emplace_back(m_server.base_url() + "media/" + name, name);
        }
        ::sync();
        const double cpu_start = main_thread_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        run(downloads);
        const double wall = seconds_since(start);
        const double cpu = main_thread_cpu_seconds() - cpu_start;
        // These files are not deleted here; the destructor removes them with the root.
        for (const auto& [url, name] : downloads) {
            check_size(AppFolders::current().documents + "/" + name, m_options.each_mib * kMiB);
        }
        // With 100 files of 16 MiB this is 1600 / 1024 = 1.5625 GiB, and the rate printed is gib *
        // 1024 / wall, that is 1600 MiB / wall.
        const double gib = static_cast<double>(m_options.each_mib * m_options.parallel) / 1024.0;
        std::printf("parallel: %d x %lld MiB in %.3f s wall (%.0f MiB/s), main-loop CPU %.3f s per GiB\n",
                    m_options.parallel, static_cast<long long>(m_options.each_mib), wall, gib * 1024.0 / wall,
                    cpu / gib);
    }

private:
    // Starts every download at once and runs the loop until all have ended.
    void run(const std::vector<std::pair<std::string, std::string>>& downloads) {
        // A fresh loop, client and manager for each call, so nothing carries over between runs.
        // The manager is built last and destroyed first.
        GLibLoop loop;
        http::CurlHttpClient client(loop);
        FDownLoaderManager manager(loop, client);
        // Successes and failures both count toward ended, and the loop quits only when ended
        // reaches the number of downloads.
        std::size_t ended = 0;
        bool failed = false;
        for (const auto& [url, name] : downloads) {
            // The callbacks capture locals by reference. That holds because loop.run() does not
            // return until the last callback has quit it, and the locals outlive that.
            manager.downLoader(
                url, "", name, nullptr, nullptr,
                [&](const std::string&) {
                    if (++ended == downloads.size()) {
                        loop.quit();
                    }
                },
                [&] {
                    failed = true;
                    if (++ended == downloads.size()) {
                        loop.quit();
                    }
                });
        }
        loop.run();
        // A failure is only acted on after every download has ended, and it ends the whole
        // program.
        if (failed) {
            std::fprintf(stderr, "a download failed\n");
            std::exit(1);
        }
    }

    // Exits the program on any mismatch. fileSize is called a second time only to print the size
    // it found.
    static void check_size(const std::string& path, std::int64_t size) {
        if (FFileTool::fileSize(path) != size) {
            std::fprintf(stderr, "%s has %lld bytes, not %lld\n", path.c_str(),
                         static_cast<long long>(FFileTool::fileSize(path)), static_cast<long long>(size));
            std::exit(1);
        }
    }

    Options m_options;
    std::string m_root;
    service::ServiceServer m_server;
    service::MediaLibrary m_media;
};

} // namespace

// Each flag takes the next argument as its value. An unknown argument, or a flag with nothing
// after it, prints the usage line; it returns 0 for --help and 2 otherwise.
int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--large-mib" && has_value) {
            // atoll and atoi give 0 for text that is not a number, which the positive check below
            // then rejects.
            options.large_mib = std::atoll(argv[++i]);
        } else if (arg == "--parallel" && has_value) {
            options.parallel = std::atoi(argv[++i]);
        } else if (arg == "--each-mib" && has_value) {
            options.each_mib = std::atoll(argv[++i]);
        } else if (arg == "--rounds" && has_value) {
            options.rounds = std::atoi(argv[++i]);
        } else {
            std::printf("usage: %s [--large-mib N] [--rounds N] [--parallel N] [--each-mib N]\n", argv[0]);
            return arg == "--help" ? 0 : 2;
        }
    }
    if (options.large_mib <= 0 || options.rounds <= 0 || options.parallel <= 0 || options.each_mib <= 0) {
        std::fprintf(stderr, "sizes and counts must be positive\n");
        return 2;
    }
    // Setup happens in the constructor, and cleanup happens when bench leaves scope at return.
    Bench bench(options);
    bench.large_file();
    bench.parallel_files();
    return 0;
}
