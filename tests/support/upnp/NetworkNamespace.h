#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vz::test {

// Runs a program (looked up in PATH) with its output thrown away; returns its exit status,
// or -1 when it could not be started.
int run_program(const std::vector<std::string>& argv);

// Moves the calling thread, and every thread it starts afterwards, into a network namespace of
// its own: only loopback, up, with multicast on and 224.0.0.0/4 routed to it. Done once per
// process; later calls give the first call's outcome. Returns why it failed, or nothing.
[[nodiscard]] std::optional<std::string> enter_loopback_namespace();

// Moves the calling thread into the named namespace (made with "ip netns add"), or back into
// the one the process started in when the name is empty. Returns why it failed, or nothing.
[[nodiscard]] std::optional<std::string> enter_named_namespace(const std::string& name);

} // namespace vz::test
