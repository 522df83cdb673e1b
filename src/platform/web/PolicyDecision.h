#pragma once

#include <functional>

namespace vz::web {

enum class NavigationPolicy { Allow, Cancel };

// The answer to one navigation's policy question. It decides once: later calls are ignored, and a
// decision that is dropped unanswered cancels the navigation. Move-only.
class PolicyDecision {
public:
    using Apply = std::function<void(NavigationPolicy)>;

    explicit PolicyDecision(Apply apply);
    ~PolicyDecision();
    PolicyDecision(PolicyDecision&& other) noexcept;
    PolicyDecision& operator=(PolicyDecision&& other) noexcept;
    PolicyDecision(const PolicyDecision&) = delete;
    PolicyDecision& operator=(const PolicyDecision&) = delete;

    void decide(NavigationPolicy policy);
    [[nodiscard]] bool decided() const { return !m_apply; }

private:
    Apply m_apply;
};

} // namespace vz::web
