/*
 * Wraps a navigation policy callback so that it runs at most once. decide consumes it, and
 * destroying or overwriting an undecided PolicyDecision applies Cancel.
 */
#include "platform/web/PolicyDecision.h"

#include <utility>

namespace vz::web {

PolicyDecision::PolicyDecision(Apply apply) : m_apply(std::move(apply)) {}

PolicyDecision::~PolicyDecision() {
    decide(NavigationPolicy::Cancel);
}

PolicyDecision::PolicyDecision(PolicyDecision&& other) noexcept
    : m_apply(std::exchange(other.m_apply, nullptr)) {}

PolicyDecision& PolicyDecision::operator=(PolicyDecision&& other) noexcept {
    if (this != &other) {
        decide(NavigationPolicy::Cancel);
        m_apply = std::exchange(other.m_apply, nullptr);
    }
    return *this;
}

void PolicyDecision::decide(NavigationPolicy policy) {
    if (!m_apply) {
        return;
    }
    // The callback is cleared before the call, so a decide made from inside apply is ignored.
    Apply apply = std::exchange(m_apply, nullptr);
    apply(policy);
}

} // namespace vz::web
