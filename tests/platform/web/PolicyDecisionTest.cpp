#include "platform/web/PolicyDecision.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vz::web {
namespace {

TEST(PolicyDecision, DecidesOnceAndCancelsWhenDroppedUnanswered) {
    std::vector<NavigationPolicy> answers;
    {
        PolicyDecision decision([&](NavigationPolicy policy) { answers.push_back(policy); });
        decision.decide(NavigationPolicy::Allow);
        decision.decide(NavigationPolicy::Cancel);
    }
    EXPECT_EQ(answers, std::vector<NavigationPolicy>{NavigationPolicy::Allow});

    answers.clear();
    {
        PolicyDecision decision([&](NavigationPolicy policy) { answers.push_back(policy); });
        PolicyDecision moved = std::move(decision); // the moved-from one answers nothing
    }
    EXPECT_EQ(answers, std::vector<NavigationPolicy>{NavigationPolicy::Cancel});
}

} // namespace
} // namespace vz::web
