#pragma once

#include "Fault.h"
#include "ServiceServer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vz::service {

// The service's media: files and generated content, each whole at "/media/<name>" and,
// once split, in parts at "/parts/<name>/<index>". Every answer honours one byte range.
// Parts may require a cookie, and any path may be given a fault. Thread-safe.
class MediaLibrary {
public:
    struct Part {
        std::string path; // "/parts/<name>/<index>"
        std::int64_t offset{0};
        std::int64_t size{0};
        std::string cookie; // required "Cookie" header value; empty: none
    };

    // Files under media_dir (when given) are served by their relative path.
    explicit MediaLibrary(std::string media_dir = {});
    ~MediaLibrary();
    MediaLibrary(const MediaLibrary&) = delete;
    MediaLibrary& operator=(const MediaLibrary&) = delete;

    void add_file(const std::string& name, const std::string& path);
    // Deterministic bytes (see generated_bytes()) of the given size, stored nowhere.
    void add_generated(const std::string& name, std::int64_t size);
    // Splits an item into parts of these sizes, which must add up to its size.
    [[nodiscard]] Result<std::vector<Part>> split(const std::string& name,
                                                  const std::vector<std::int64_t>& sizes);
    // Splits an item into count parts of nearly equal size.
    [[nodiscard]] Result<std::vector<Part>> split_even(const std::string& name, int count);
    void require_cookie(const std::string& name, std::size_t part, std::string cookie);
    [[nodiscard]] std::vector<Part> parts(const std::string& name) const;
    // Size of an item, or nothing for an unknown one.
    [[nodiscard]] std::optional<std::int64_t> size(const std::string& name) const;
    // Bytes of an item, for comparing what clients received.
    [[nodiscard]] std::optional<std::string> read(const std::string& name, std::int64_t offset,
                                                  std::int64_t length) const;

    // A fault for every request of the exact path.
    void set_fault(const std::string& path, Fault fault);
    void clear_faults();
    // Answers the requests that a Hold fault keeps waiting, and from then on every one at once.
    // The server waits for the requests it serves when it stops, so owners call this first.
    void release_held();
    // Requests seen per exact path, faulty or not.
    [[nodiscard]] int request_count(const std::string& path) const;

    // A wide-area link in front of the media: each answer's head waits one round trip, and the
    // bodies of all answers share the link's rate (bytes per second; 0: unlimited).
    struct Link {
        std::chrono::milliseconds round_trip{0};
        std::int64_t bytes_per_second{0};
    };
    void set_link(Link link);

    // Adds the "/media/" and "/parts/" routes.
    void install(ServiceServer& server);

    // The content of generated items: byte i of any generated item.
    static void generated_bytes(std::int64_t offset, char* out, std::size_t length);

    struct Item;
    class LinkPacer;

private:
    ServerResponse serve_media(const ServerRequest& request);
    ServerResponse serve_part(const ServerRequest& request);
    ServerResponse serve(const ServerRequest& request, std::shared_ptr<const Item> item, std::int64_t base,
                         std::int64_t length, const std::string& cookie);
    std::shared_ptr<const Item> find_item(const std::string& name) const;
    Fault fault_for(const std::string& path);

    std::string m_media_dir;
    mutable std::mutex m_mutex;
    std::condition_variable m_held_released;
    bool m_held_let_go{false};
    std::map<std::string, std::shared_ptr<const Item>> m_items;
    std::map<std::string, std::vector<Part>> m_parts;
    std::map<std::string, Fault> m_faults;
    Link m_link;
    std::shared_ptr<LinkPacer> m_pacer;
    std::map<std::string, int> m_request_counts;
};

} // namespace vz::service
