#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vz {

// Reachability flags of a host, with the platform's values.
struct ReachabilityFlags {
    static constexpr std::uint32_t Reachable = 2;
    // The route runs over a metered (cellular) network.
    static constexpr std::uint32_t IsWWAN = 0x40000;
};

// A watch over one host. It reports the host's flags once they are first known and again after
// every change of the network; destroying it stops the reports at once.
class ReachabilityTarget {
public:
    virtual ~ReachabilityTarget() = default;
};

// Where reachability targets come from. Main loop only; reports run on the main loop.
class Reachability {
public:
    using Callback = std::function<void(std::uint32_t flags)>;

    virtual ~Reachability() = default;
    // Nothing when the watch cannot be registered.
    [[nodiscard]] virtual std::unique_ptr<ReachabilityTarget> watch(const std::string& host,
                                                                    Callback callback) = 0;
};

} // namespace vz
