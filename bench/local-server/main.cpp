// Local server benchmark: throughput through the local server against the origin itself, and
// memory per active response. Run it through ./run next to this file.
#include "MediaLibrary.h"
#include "ServiceServer.h"
#include "base/Log.h"
#include "base/ManualLoop.h"
#include "downloads/webServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Settings {
    std::int64_t size_mib{1024};
    int parts{4};
    int rounds{5};
    int readers{50};
    std::int64_t reader_mib{16};
    std::int64_t reader_rate_kib{4096};
};

// Resident memory of this process in KiB.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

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

// The origin, in its own process so that its memory does not count.
[[noreturn]] void run_origin(int port_pipe, const Settings& settings) {
    vz::service::ServiceServer server;
    vz::service::MediaLibrary media;
    media.add_generated("big", settings.size_mib << 20);
    media.install(server);
    if (!media.split_even("big", settings.parts) || !server.start(0)) {
        std::_Exit(1);
    }
    const unsigned port = server.port();
    if (::write(port_pipe, &port, sizeof port) != sizeof port) {
        std::_Exit(1);
    }
    for (;;) {
        ::pause();
    }
}

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string option = argv[index];
        const long long value = std::atoll(argv[index + 1]);
        if (option == "--size-mib") {
            settings.size_mib = value;
        } else if (option == "--parts") {
            settings.parts = static_cast<int>(value);
        } else if (option == "--rounds") {
            settings.rounds = static_cast<int>(value);
        } else if (option == "--readers") {
            settings.readers = static_cast<int>(value);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    int port_pipe[2];
    if (::pipe(port_pipe) != 0) {
        return 1;
    }
    const pid_t origin_pid = ::fork();
    if (origin_pid == 0) {
        run_origin(port_pipe[1], settings);
    }
    unsigned origin_port = 0;
    if (origin_pid < 0 || ::read(port_pipe[0], &origin_port, sizeof origin_port) != sizeof origin_port) {
        std::fprintf(stderr, "origin did not start\n");
        return 1;
    }
    const std::string origin = vz::strprintf("http://127.0.0.1:%u", origin_port);
    const std::int64_t total = settings.size_mib << 20;

    vz::ManualLoop loop;
    vz::webServer::Options options;
    options.first_port = 0;
    auto server = vz::webServer::init(loop, options);
    std::vector<vz::partFileData> parts;
    const std::int64_t part_size = total / settings.parts;
    for (int index = 0; index < settings.parts; ++index) {
        const std::int64_t size = index + 1 == settings.parts ? total - part_size * index : part_size;
        parts.push_back(
            vz::partFileData::initWithUrl(vz::strprintf("%s/parts/big/%d", origin.c_str(), index), "", size));
    }
    const std::string local = server->addBigFile(vz::bigFileData::initWithFullSize(total, parts, false));

    // Throughput: the same bytes from the origin as one file and through the local server, in
    // pairs run back to back (alternating which goes first), so that the ratio of each pair sees
    // the same load on the machine.
    std::vector<double> direct_speeds;
    std::vector<double> local_speeds;
    std::vector<double> ratios;
    for (int round = 0; round < settings.rounds; ++round) {
        double direct = 0;
        double through = 0;
        if (round % 2 == 0) {
            direct = curl_speed(origin + "/media/big", total);
            through = curl_speed(local, total);
        } else {
            through = curl_speed(local, total);
            direct = curl_speed(origin + "/media/big", total);
        }
        direct_speeds.push_back(direct);
        local_speeds.push_back(through);
        ratios.push_back(direct > 0 ? through / direct : 0.0);
        loop.run_until_idle();
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("throughput, %lld MiB in %d parts (medians of %d pairs):\n",
                static_cast<long long>(settings.size_mib), settings.parts, settings.rounds);
    std::printf("  origin direct  %8.1f MiB/s\n", median(direct_speeds) / 1048576.0);
    std::printf("  local server   %8.1f MiB/s\n", median(local_speeds) / 1048576.0);
    std::printf("  ratio          %8.2f (goal >= 0.8; pairs from %.2f to %.2f)\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));

    // Memory: readers held at a limited rate so that all of them are active at once.
    const long idle = resident_kib();
    std::atomic<bool> readers_done{false};
    std::thread readers([&] {
        std::string command = "for i in $(seq 0 " + std::to_string(settings.readers - 1) + "); do ";
        command += "curl -s --fail -o /dev/null --limit-rate " + std::to_string(settings.reader_rate_kib) +
                   "K -r " + "$((i * " + std::to_string(settings.reader_mib << 20) + "))-$((i * " +
                   std::to_string(settings.reader_mib << 20) + " + " +
                   std::to_string((settings.reader_mib << 20) - 1) + ")) '" + local + "' & done; wait";
        static_cast<void>(std::system(command.c_str())); // the memory figures are what we measure
        readers_done = true;
    });
    long peak = idle;
    while (!readers_done) {
        peak = std::max(peak, resident_kib());
        loop.run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    readers.join();
    const double per_response = static_cast<double>(peak - idle) / settings.readers;
    std::printf("memory, %d concurrent range readers:\n", settings.readers);
    std::printf("  idle RSS       %8ld KiB\n", idle);
    std::printf("  peak RSS       %8ld KiB\n", peak);
    std::printf("  per response   %8.1f KiB (goal <= 1024)\n", per_response);

    server.reset();
    ::kill(origin_pid, SIGTERM);
    int status = 0;
    static_cast<void>(::waitpid(origin_pid, &status, 0)); // the origin's exit status does not matter
    return 0;
}
