// Local server benchmark: throughput through the local server against the origin itself, from a
// wide-area origin (the stand-in service behind a paced link) and from nginx on loopback, serving
// from the page cache with sendfile, and memory per active response. Run it through ./run next to
// this file.
#include "MediaLibrary.h"
#include "ServiceServer.h"
#include "base/Log.h"
#include "base/ManualLoop.h"
#include "downloads/webServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Defaults that main's options may override; reader_mib and reader_rate_kib have no option of
// their own.
struct Settings {
    // Size of the file nginx serves, in MiB; main turns it into bytes with << 20.
    std::int64_t size_mib{1024};
    // Both origins split their file into this many parts, and the local server registers the same
    // count.
    int parts{4};
    int rounds{5};
    // Concurrent range readers started by the memory test.
    int readers{50};
    // Length in MiB of each reader's range; reader i reads the i-th such slice. All slices must
    // fit inside the file: 50 readers of 16 MiB need 800 MiB of the default 1024 MiB.
    std::int64_t reader_mib{16};
    // Per-reader curl rate limit in KiB/s, low enough that all readers are still active while
    // memory is sampled.
    std::int64_t reader_rate_kib{4096};
    // The wide-area origin: a distant CDN, by a round trip before each answer and a link rate.
    std::int64_t wan_size_mib{48};
    // Number of timed pairs against the wide-area origin.
    int wan_rounds{3};
    int wan_round_trip_ms{40};
    // Converted in main to bytes per second: 100 Mbit/s gives 100 * 1000000 / 8 = 12500000.
    int wan_rate_mbit{100};
};

// An origin in its own process, so that its memory and its threads do not count.
struct OriginProcess {
    // Remains -1 only in a value that was never started.
    pid_t pid{-1};
    std::string url;
};

// Resident memory of this process in KiB.
long resident_kib() {
    // The status line reads like "VmRSS:   12345 kB". atol skips the spaces after the
    // six-character tag and stops at " kB". It returns -1 if the line is absent.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// Runs a shell command and returns everything it wrote to stdout. It returns an empty string if
// popen fails, and the exit status is discarded.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, count);
    }
    static_cast<void>(::pclose(pipe)); // the output says whether it worked
    return output;
}

// Bytes per second of one whole download with curl, or 0 on failure.
double curl_speed(const std::string& url, std::int64_t expected_size) {
    // -w prints curl's average speed in bytes per second and the bytes received. --fail makes an
    // HTTP error fail the transfer. Comparing the size makes a truncated transfer count as a
    // failure too.
    const std::string output =
        run("curl -s --fail -o /dev/null -w '%{speed_download} %{size_download}' '" + url + "'");
    double speed = 0;
    long long size = 0;
    if (std::sscanf(output.c_str(), "%lf %lld", &speed, &size) != 2 || size != expected_size) {
        std::fprintf(stderr, "download of %s failed: %s\n", url.c_str(), output.c_str());
        return 0;
    }
    return speed;
}

// Runs in the forked child and never returns. It builds the server and generated file, writes the
// chosen port to the pipe, and then waits; SIGTERM from stop_origin ends it. _Exit leaves without
// running the parent's copied atexit handlers or static destructors.
[[noreturn]] void run_origin(int port_pipe, std::int64_t size_mib, int parts,
                             vz::service::MediaLibrary::Link link) {
    vz::service::ServiceServer server;
    vz::service::MediaLibrary media;
    // The MiB value shifted by 20 gives bytes, so 48 becomes 50331648.
    media.add_generated("big", size_mib << 20);
    media.set_link(link);
    media.install(server);
    // Exits with status 1 without writing a port if the split or the server start fails.
    if (!media.split_even("big", parts) || !server.start(0)) {
        std::_Exit(1);
    }
    const unsigned port = server.port();
    // The port goes over the pipe as a raw unsigned value. Parent and child are the same binary,
    // so the parent reads the same sizeof.
    if (::write(port_pipe, &port, sizeof port) != sizeof port) {
        std::_Exit(1);
    }
    // pause() returns after each handled signal, so the loop keeps the process alive until a
    // signal ends it.
    for (;;) {
        ::pause();
    }
}

// Forks an origin process. The child goes into run_origin and never comes back. The parent waits
// for the port on the pipe and builds the loopback URL from it.
std::optional<OriginProcess> start_origin(std::int64_t size_mib, int parts,
                                          vz::service::MediaLibrary::Link link) {
    int port_pipe[2];
    if (::pipe(port_pipe) != 0) {
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        run_origin(port_pipe[1], size_mib, parts, link);
    }
    unsigned port = 0;
    // Success needs both a real child (pid > 0) and a read of exactly sizeof port bytes.
    const bool started = pid > 0 && ::read(port_pipe[0], &port, sizeof port) == sizeof port;
    static_cast<void>(::close(port_pipe[0])); // the pipe only carried the port
    static_cast<void>(::close(port_pipe[1]));
    if (!started) {
        return std::nullopt;
    }
    return OriginProcess{pid, vz::strprintf("http://127.0.0.1:%u", port)};
}

void stop_origin(const OriginProcess& origin);

// A free port on 127.0.0.1, for a program that must be told its port.
unsigned free_loopback_port() {
    // Binding to port 0 with an empty sin_port makes the kernel pick a free port, which
    // getsockname then reports. The socket is closed so nginx can bind that port. It returns 0 if
    // any step fails.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    unsigned port = 0;
    if (probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (probe >= 0) {
        static_cast<void>(::close(probe)); // a probe only
    }
    return port;
}

// Writes size bytes of the generated stream starting at offset, in blocks of up to 1 MiB: 1.5 MiB
// becomes one 1 MiB block and one 0.5 MiB block. The offset gives each part file the same bytes as
// its slice of the whole file. It stops at the first write error and returns the stream's state.
bool write_generated(const std::string& path, std::int64_t offset, std::int64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    for (std::int64_t done = 0; done < size && out;) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(size - done, block.size()));
        vz::service::MediaLibrary::generated_bytes(offset + done, block.data(), count);
        out.write(block.data(), static_cast<std::streamsize>(count));
        done += static_cast<std::int64_t>(count);
    }
    return static_cast<bool>(out);
}

// nginx on loopback serving the file whole at /media/big and split at /parts/big/<index>, as
// web servers serve files: from the page cache with sendfile. Its folder goes with stop_nginx().
std::optional<OriginProcess> start_nginx(const std::string& folder, std::int64_t total, int parts) {
    // mkdir fails if a directory already exists; the folder is a fresh mkdtemp one, so none of
    // these exist yet.
    if (::mkdir((folder + "/www").c_str(), 0755) != 0 ||
        ::mkdir((folder + "/www/media").c_str(), 0755) != 0 ||
        ::mkdir((folder + "/www/parts").c_str(), 0755) != 0 ||
        ::mkdir((folder + "/www/parts/big").c_str(), 0755) != 0 ||
        !write_generated(folder + "/www/media/big", 0, total)) {
        return std::nullopt;
    }
    // Every part is total / parts bytes except the last, which takes the remainder: 10 bytes in 4
    // parts give 2, 2, 2 and 4. register_parts uses the same formula, so the local server's part
    // sizes match these files.
    const std::int64_t part_size = total / parts;
    for (int index = 0; index < parts; ++index) {
        const std::int64_t size = index + 1 == parts ? total - part_size * index : part_size;
        if (!write_generated(vz::strprintf("%s/www/parts/big/%d", folder.c_str(), index), part_size * index,
                             size)) {
            return std::nullopt;
        }
    }
    const unsigned port = free_loopback_port();
    std::ofstream conf(folder + "/nginx.conf");
    // One worker in the foreground (daemon off), so the forked pid stays the nginx master and
    // SIGTERM to it stops nginx. Logs, the pid file and temporary files all stay inside the
    // folder.
    conf << "user root;\nworker_processes 1;\ndaemon off;\nerror_log " << folder << "/error.log;\npid "
         << folder
         << "/nginx.pid;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n  sendfile on;\n"
         << "  default_type application/octet-stream;\n  client_body_temp_path " << folder << "/tmp;\n"
         << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << folder << "/www;\n  }\n}\n";
    conf.close();
    // mkdtemp creates the folder with mode 0700.
    static_cast<void>(::chmod(folder.c_str(), 0755)); // nginx's worker reads the files
    const pid_t pid = ::fork();
    // execlp replaces the child with nginx. 127 is the shell's code for a command that could not
    // be run.
    if (pid == 0) {
        ::execlp("nginx", "nginx", "-p", folder.c_str(), "-c", (folder + "/nginx.conf").c_str(), nullptr);
        std::_Exit(127);
    }
    if (pid < 0) {
        return std::nullopt;
    }
    OriginProcess origin{pid, vz::strprintf("http://127.0.0.1:%u", port)};
    // Polls with a one-byte range request until nginx answers 206: at most 100 tries 100 ms apart,
    // about 10 s. After that the process is stopped and reaped.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (run("curl -s -o /dev/null -w '%{http_code}' -r 0-0 '" + origin.url + "/media/big'") == "206") {
            return origin;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop_origin(origin);
    return std::nullopt;
}

// SIGTERM, then waitpid, so the child is reaped and no zombie remains.
void stop_origin(const OriginProcess& origin) {
    ::kill(origin.pid, SIGTERM);
    int status = 0;
    static_cast<void>(::waitpid(origin.pid, &status, 0)); // the origin's exit status does not matter
}

// Registers the origin's parts as a big file; returns its loopback URL.
std::string register_parts(vz::webServer& server, const std::string& origin, std::int64_t total, int count) {
    // Part URLs follow the origin/parts/big/<index> layout that start_nginx writes. Sizes use the
    // same total / count split with the remainder in the last part.
    std::vector<vz::partFileData> parts;
    const std::int64_t part_size = total / count;
    for (int index = 0; index < count; ++index) {
        const std::int64_t size = index + 1 == count ? total - part_size * index : part_size;
        parts.push_back(
            vz::partFileData::initWithUrl(vz::strprintf("%s/parts/big/%d", origin.c_str(), index), "", size));
    }
    return server.addBigFile(vz::bigFileData::initWithFullSize(total, parts, false));
}

// Upper middle for even counts: 4 values give the third smallest. The vector must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The same bytes from the origin as one file and through the local server, in pairs run back to
// back (alternating which goes first), so that the ratio of each pair sees the same load.
void compare_throughput(const char* title, const std::string& direct_url, const std::string& local_url,
                        std::int64_t total, int rounds, double goal, vz::ManualLoop& loop) {
    // Even rounds fetch direct first and odd rounds fetch local first. Each pair's ratio is
    // through / direct, or 0 when the direct fetch failed.
    std::vector<double> direct_speeds;
    std::vector<double> local_speeds;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double direct = 0;
        double through = 0;
        if (round % 2 == 0) {
            direct = curl_speed(direct_url, total);
            through = curl_speed(local_url, total);
        } else {
            through = curl_speed(local_url, total);
            direct = curl_speed(direct_url, total);
        }
        direct_speeds.push_back(direct);
        local_speeds.push_back(through);
        ratios.push_back(direct > 0 ? through / direct : 0.0);
        // Runs whatever work the local server's loop has pending before the next pair.
        loop.run_until_idle();
    }
    std::printf("%s (medians of %d pairs):\n", title, rounds);
    std::printf("  origin direct  %8.1f MiB/s\n", median(direct_speeds) / 1048576.0);
    std::printf("  local server   %8.1f MiB/s\n", median(local_speeds) / 1048576.0);
    // The spread of the per-pair ratios is printed next to the median goal.
    std::printf("  ours/direct    %8.2f (goal >= %.2f; pairs from %.2f to %.2f)\n", median(ratios), goal,
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    std::fflush(stdout);
}

} // namespace

// Options come in name/value pairs, except --serve, which has no value. An option with no value
// after it ends parsing, and unknown names skip their value silently.
int main(int argc, char** argv) {
    Settings settings;
    bool serve = false;
    for (int index = 1; index < argc; index += 2) {
        const std::string option = argv[index];
        if (option == "--serve") {
            serve = true;
            // Together with the loop's += 2, this advances by one, so the argument after --serve
            // is read as an option.
            --index;
            continue;
        }
        if (index + 1 >= argc) {
            break;
        }
        const long long value = std::atoll(argv[index + 1]);
        if (option == "--size-mib") {
            settings.size_mib = value;
        } else if (option == "--parts") {
            settings.parts = static_cast<int>(value);
        } else if (option == "--rounds") {
            settings.rounds = static_cast<int>(value);
        } else if (option == "--readers") {
            settings.readers = static_cast<int>(value);
        } else if (option == "--wan-size-mib") {
            settings.wan_size_mib = value;
        } else if (option == "--wan-rounds") {
            settings.wan_rounds = static_cast<int>(value);
        } else if (option == "--round-trip-ms") {
            settings.wan_round_trip_ms = static_cast<int>(value);
        } else if (option == "--rate-mbit") {
            settings.wan_rate_mbit = static_cast<int>(value);
        }
    }
    // Writes to a connection that curl has already closed then return an error instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    const std::int64_t total = settings.size_mib << 20;
    const std::int64_t wan_total = settings.wan_size_mib << 20;
    char folder_template[] = "/tmp/verezod-bench-XXXXXX";
    const char* folder = ::mkdtemp(folder_template);
    // nginx is started only if the temporary folder was created.
    const auto origin_process = folder != nullptr ? start_nginx(folder, total, settings.parts) : std::nullopt;
    const auto wan_process = start_origin(settings.wan_size_mib, settings.parts,
                                          {std::chrono::milliseconds(settings.wan_round_trip_ms),
                                           std::int64_t{settings.wan_rate_mbit} * 1000000 / 8});
    // Stops whichever origins started and removes the folder. Every return path after this point
    // calls it.
    auto clean_up = [&] {
        if (origin_process) {
            stop_origin(*origin_process);
        }
        if (wan_process) {
            stop_origin(*wan_process);
        }
        if (folder != nullptr) {
            std::error_code ignored; // a left-over temporary folder is all that can go wrong
            std::filesystem::remove_all(folder, ignored);
        }
    };
    if (!origin_process || !wan_process) {
        std::fprintf(stderr, "origin did not start (is nginx installed?)\n");
        clean_up();
        return 1;
    }
    const std::string origin = origin_process->url;

    vz::ManualLoop loop;
    vz::webServer::Options options;
    options.first_port = 0;
    auto server = vz::webServer::init(loop, options);
    // Both big files are registered on the one local server, each pointing at its own origin's
    // parts.
    const std::string local = register_parts(*server, origin, total, settings.parts);
    const std::string wan_local = register_parts(*server, wan_process->url, wan_total, settings.parts);

    if (serve) {
        // For timing from outside: the URLs, then serve until standard input closes.
        std::printf("direct %s/media/big\nlocal %s\nwan-direct %s/media/big\nwan-local %s\n", origin.c_str(),
                    local.c_str(), wan_process->url.c_str(), wan_local.c_str());
        std::fflush(stdout);
        // The watcher thread blocks on stdin until EOF or an error. Meanwhile this thread pumps
        // the manually driven loop every 50 ms so the local server keeps answering.
        std::atomic<bool> closed{false};
        std::thread watch([&] {
            char byte = 0;
            while (::read(STDIN_FILENO, &byte, 1) > 0) {
            }
            closed = true;
        });
        while (!closed) {
            loop.run_until_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        watch.join();
        // The local server is released before its origins are stopped.
        server.reset();
        clean_up();
        return 0;
    }

    // The wide-area case aims for at least 0.95 of direct speed; the nginx case below aims for
    // 0.9.
    compare_throughput(vz::strprintf("wide-area origin, %d ms round trip at %d Mbit/s, %lld MiB in %d parts",
                                     settings.wan_round_trip_ms, settings.wan_rate_mbit,
                                     static_cast<long long>(settings.wan_size_mib), settings.parts)
                           .c_str(),
                       wan_process->url + "/media/big", wan_local, wan_total, settings.wan_rounds, 0.95,
                       loop);
    compare_throughput(vz::strprintf("nginx on loopback, %lld MiB in %d parts",
                                     static_cast<long long>(settings.size_mib), settings.parts)
                           .c_str(),
                       origin + "/media/big", local, total, settings.rounds, 0.9, loop);

    // Memory: readers held at a limited rate so that all of them are active at once.
    const long idle = resident_kib();
    std::atomic<bool> readers_done{false};
    std::thread readers([&] {
        // The shell loop starts one background curl per reader. Reader i asks for bytes i*R to
        // i*R+R-1, where R = reader_mib << 20. With R = 16777216, reader 1 asks for
        // 16777216-33554431. wait returns once every reader has finished.
        std::string command = "for i in $(seq 0 " + std::to_string(settings.readers - 1) + "); do ";
        command += "curl -s --fail -o /dev/null --limit-rate " + std::to_string(settings.reader_rate_kib) +
                   "K -r " + "$((i * " + std::to_string(settings.reader_mib << 20) + "))-$((i * " +
                   std::to_string(settings.reader_mib << 20) + " + " +
                   std::to_string((settings.reader_mib << 20) - 1) + ")) '" + local + "' & done; wait";
        static_cast<void>(std::system(command.c_str())); // the memory figures are what we measure
        readers_done = true;
    });
    long peak = idle;
    // Samples RSS every 20 ms while pumping the loop, so the local server serves the readers on
    // this thread.
    while (!readers_done) {
        peak = std::max(peak, resident_kib());
        loop.run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    readers.join();
    // Growth over idle split across readers: a 10240 KiB rise with 50 readers gives 204.8 KiB per
    // response.
    const double per_response = static_cast<double>(peak - idle) / settings.readers;
    std::printf("memory, %d concurrent range readers:\n", settings.readers);
    std::printf("  idle RSS       %8ld KiB\n", idle);
    std::printf("  peak RSS       %8ld KiB\n", peak);
    std::printf("  per response   %8.1f KiB (goal <= 1024)\n", per_response);

    server.reset();
    clean_up();
    return 0;
}
