/*
 * Records page views and events as text lines. Each line is passed to log_line and appended to a
 * file, but only once start has set a non-empty app id. A mutex guards the id, the path and two
 * maps of start times keyed by page or event name. Begin calls store the clock's time; end calls
 * look it up, compute the elapsed milliseconds and erase the entry. Names are written
 * JSON-encoded, so spaces or quotes in them stay within one field.
 */
#include "platform/services/StatisticsClient.h"

#include "base/AppFolders.h"
#include "base/Json.h"
#include "base/Log.h"

#include <cstdio>
#include <fstream>

namespace vz {

StatisticsClient::StatisticsClient(const Clock& clock) : m_clock(clock) {}

void StatisticsClient::start(const std::string& app_id) {
    // With no path given, the log file sits in the current app's library folder.
    start(app_id, AppFolders::current().library + "/statistics.log");
}

void StatisticsClient::start(const std::string& app_id, const std::string& file_path) {
    std::lock_guard lock(m_mutex);
    m_app_id = app_id;
    m_file_path = file_path;
}

bool StatisticsClient::started() const {
    std::lock_guard lock(m_mutex);
    return !m_app_id.empty();
}

std::string StatisticsClient::file_path() const {
    std::lock_guard lock(m_mutex);
    return m_file_path;
}

void StatisticsClient::write(const std::string& line) {
    // The path is copied under the lock, and the file is then written without holding it. Each
    // line opens the file again in append mode.
    std::string path;
    {
        std::lock_guard lock(m_mutex);
        // Before start, or after a start with an empty id, lines are dropped. Begin calls still
        // record their start times.
        if (m_app_id.empty()) {
            return;
        }
        path = m_file_path;
    }
    log_line(line);
    std::ofstream out(path, std::ios::app);
    if (out) {
        out << line << '\n';
    }
    // A statistics line that cannot be written is dropped; usage numbers are best effort.
}

void StatisticsClient::beginLogPageView(const std::string& page) {
    {
        std::lock_guard lock(m_mutex);
        // Beginning the same page twice overwrites the earlier start time, so only one duration is
        // kept per name.
        m_open_pages[page] = m_clock.now_ms();
    }
    write(strprintf("stat page_begin %s", Json(page).dump().c_str()));
}

void StatisticsClient::endLogPageView(const std::string& page) {
    std::int64_t duration_ms = 0;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_open_pages.find(page);
        if (it != m_open_pages.end()) {
            // An end with no matching begin reports 0 ms, for example stat page_end "home" 0.
            duration_ms = m_clock.now_ms() - it->second;
            m_open_pages.erase(it);
        }
    }
    write(strprintf("stat page_end %s %lld", Json(page).dump().c_str(), static_cast<long long>(duration_ms)));
}

void StatisticsClient::event(const std::string& name, const std::map<std::string, std::string>& attributes) {
    Json attrs = Json::object();
    // The attributes become one JSON object. std::map iterates in key order, so the keys appear
    // sorted.
    for (const auto& [key, value] : attributes) {
        attrs[key] = value;
    }
    write(strprintf("stat event %s %s", Json(name).dump().c_str(), attrs.dump().c_str()));
}

void StatisticsClient::beginEvent(const std::string& name) {
    {
        std::lock_guard lock(m_mutex);
        m_open_events[name] = m_clock.now_ms();
    }
    write(strprintf("stat event_begin %s", Json(name).dump().c_str()));
}

void StatisticsClient::endEvent(const std::string& name) {
    std::int64_t duration_ms = 0;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_open_events.find(name);
        if (it != m_open_events.end()) {
            // Elapsed time is measured from the latest beginEvent for that name.
            duration_ms = m_clock.now_ms() - it->second;
            m_open_events.erase(it);
        }
    }
    write(
        strprintf("stat event_end %s %lld", Json(name).dump().c_str(), static_cast<long long>(duration_ms)));
}

} // namespace vz
