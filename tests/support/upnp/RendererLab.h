#pragma once

#include "TempDir.h"
#include "upnp/VethLink.h"

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace vz::test {

// gmediarender in a network namespace of its own, joined by a veth pair to a second namespace
// that the calling thread (and every thread it starts afterwards) moves into. Both namespaces
// carry names unique to the process and are removed, with the renderer, on destruction.
class RendererLab {
public:
    static constexpr const char* kRendererAddress = "10.213.0.1";
    static constexpr const char* kOurAddress = "10.213.0.2";
    static constexpr int kRendererPort = 49494;

    explicit RendererLab(const std::string& friendly_name);
    ~RendererLab();
    RendererLab(const RendererLab&) = delete;
    RendererLab& operator=(const RendererLab&) = delete;

    // Why the machine cannot make network namespaces; nothing when it can.
    [[nodiscard]] const std::optional<std::string>& impossible() const { return m_impossible; }
    // Why the lab could not be set up otherwise; nothing when it runs.
    [[nodiscard]] const std::optional<std::string>& failure() const { return m_failure; }
    // Our side's interface name, for VEREZOD_WIFI_IFACE.
    [[nodiscard]] const std::string& our_interface() const;
    // The renderer's output so far.
    [[nodiscard]] std::string renderer_log() const;

    // Stops the renderer (SIGTERM, so that it says goodbye) and waits for it.
    void stop_renderer();

private:
    void set_up(const std::string& friendly_name);
    [[nodiscard]] bool wait_until_ready(std::chrono::milliseconds deadline) const;

    TempDir m_dir;
    std::unique_ptr<VethLink> m_link;
    pid_t m_renderer{-1};
    std::optional<std::string> m_impossible;
    std::optional<std::string> m_failure;
};

} // namespace vz::test
