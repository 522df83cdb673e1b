#pragma once

#include "ServiceServer.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vz::test {

// A generated resource on the stand-in service that honours one byte range. The first answer
// whose range covers the hold point stops there until released, so that a test can pause a
// transfer at a known point. Records the Range header of every request.
class GatedResource {
public:
    GatedResource(std::int64_t size, std::int64_t hold_at);
    // Releases a held answer, so that the server can stop.
    ~GatedResource();
    GatedResource(const GatedResource&) = delete;
    GatedResource& operator=(const GatedResource&) = delete;

    void install(service::ServiceServer& server, const std::string& path);
    // True once the held answer has sent everything before hold_at.
    [[nodiscard]] bool held() const;
    void release();
    [[nodiscard]] std::vector<std::string> ranges() const;
    // The resource's bytes.
    [[nodiscard]] std::string content() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vz::test
