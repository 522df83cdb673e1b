/*
 * Keeps one process-wide log file shared by the media stack's callback and the engine's own
 * writes. Every write takes one mutex, reopens the file, starts it over once it reaches the size
 * cap, replaces each registered secret with "***" and makes the text valid UTF-8 before appending
 * a line. The enabled flag and the secret set live in a function-local static, so they exist on
 * first use from any thread.
 */
#include "platform/media/MediaLog.h"

#include "base/AppFolders.h"
#include "base/Text.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>

namespace vz {
namespace {

struct LogState {
    std::mutex mutex;
    bool enabled{true};
    std::set<std::string> secrets;
};

// A function-local static is built exactly once, on the first call, even when that call races with
// others.
LogState& state() {
    static LogState log_state;
    return log_state;
}

// Each secret in turn is replaced wherever it occurs; add_secret keeps empty ones out of the set.
std::string redact(std::string line, const std::set<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        line = replace_all(line, secret, "***");
    }
    return line;
}

// Appends under the state's lock.
void append_locked(std::string_view line) {
    LogState& log_state = state();
    if (!log_state.enabled) {
        return;
    }
    const std::string file_path = MediaLog::path();
    const char* mode = "a";
    if (std::FILE* probe = std::fopen(file_path.c_str(), "r")) {
        // The file is measured before each append; once it holds kMaxFileBytes or more, mode "w"
        // truncates it and this line starts a new file.
        const bool full = std::fseek(probe, 0, SEEK_END) == 0 && std::ftell(probe) >= MediaLog::kMaxFileBytes;
        std::fclose(probe);
        if (full) {
            mode = "w";
        }
    }
    std::FILE* file = std::fopen(file_path.c_str(), mode);
    if (file == nullptr) {
        return; // no folder to log into: the log is best effort
    }
    std::string text = redact(std::string(line), log_state.secrets);
    if (!is_valid_utf8(text)) {
        // Names inside media files can carry any bytes; the file stays readable as UTF-8.
        for (char& c : text) {
            // When the text is not valid UTF-8, every byte at or above 0x80 becomes '?', so the
            // valid multibyte characters in that line are replaced too.
            if (static_cast<unsigned char>(c) >= 0x80) {
                c = '?';
            }
        }
    }
    if (text.empty() || text.back() != '\n') {
        text.push_back('\n');
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

void av_log_to_file(void* object, int level, const char* format, va_list args) noexcept {
    // Higher levels are more verbose, so only info, warnings, errors and more severe levels pass.
    if (level > AV_LOG_INFO) {
        return;
    }
    try {
        char line[1024];
        // The stack's formatter reads and updates this flag; starting at 1 asks for the prefix
        // naming the logging object.
        int print_prefix = 1;
        if (av_log_format_line2(object, level, format, args, line, sizeof line, &print_prefix) < 0) {
            return;
        }
        std::lock_guard lock(state().mutex);
        append_locked(line);
    } catch (...) {
        // A log line is never worth a crash.
    }
}

} // namespace

void MediaLog::install() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(av_log_to_file); });
}

void MediaLog::set_file_logging(bool on) {
    std::lock_guard lock(state().mutex);
    state().enabled = on;
}

bool MediaLog::file_logging() {
    std::lock_guard lock(state().mutex);
    return state().enabled;
}

std::string MediaLog::path() {
    return AppFolders::current().temporary + "/media_player.log";
}

bool MediaLog::delete_file() {
    std::lock_guard lock(state().mutex);
    const std::string file_path = path();
    // A failed remove still counts as success when the file cannot be opened for reading, that is,
    // when it is already absent.
    if (std::remove(file_path.c_str()) == 0) {
        return true;
    }
    std::FILE* file = std::fopen(file_path.c_str(), "r");
    if (file != nullptr) {
        std::fclose(file);
        return false;
    }
    return true;
}

void MediaLog::write(std::string_view line) {
    std::lock_guard lock(state().mutex);
    append_locked(line);
}

void MediaLog::add_secret(std::string secret) {
    if (secret.empty()) {
        return;
    }
    std::lock_guard lock(state().mutex);
    state().secrets.insert(std::move(secret));
}

} // namespace vz
