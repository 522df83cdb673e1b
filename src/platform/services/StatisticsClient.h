#pragma once

#include "base/Clock.h"

#include <map>
#include <mutex>
#include <string>

namespace vz {

// The usage-statistics client. Page views and events become lines in a file in the library
// folder and in the log; nothing is sent anywhere.
class StatisticsClient {
public:
    explicit StatisticsClient(const Clock& clock = system_clock());

    // Starts the client with the app identifier; lines go to <library>/statistics.log.
    void start(const std::string& app_id);
    // Starts the client writing to the given file instead.
    void start(const std::string& app_id, const std::string& file_path);

    void beginLogPageView(const std::string& page);
    void endLogPageView(const std::string& page);
    void event(const std::string& name, const std::map<std::string, std::string>& attributes = {});
    void beginEvent(const std::string& name);
    void endEvent(const std::string& name);

    [[nodiscard]] bool started() const;
    [[nodiscard]] std::string file_path() const;

private:
    void write(const std::string& line);

    const Clock& m_clock;
    mutable std::mutex m_mutex;
    std::string m_app_id;
    std::string m_file_path;
    std::map<std::string, std::int64_t> m_open_pages;
    std::map<std::string, std::int64_t> m_open_events;
};

} // namespace vz
