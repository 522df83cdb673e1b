/*
 * Checks byte_window when the total size is zero or below, so there are no bytes to serve. With no
 * Range header, or with a multi-range header, the window is Whole and runs from 0 to -1, an empty
 * span. Every single range, even "bytes=0-", is unsatisfiable.
 */
#include "downloads/ByteRanges.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vz {
namespace {

TEST(ByteRangesTest, TotalsBelowZeroHaveNoBytes) {
    // Totals come from record files and pages; the lowest 64-bit number among them.
    struct Case {
        std::optional<std::string> header;
        ByteWindow::Kind kind;
    };
    const std::vector<Case> cases{
        {std::nullopt, ByteWindow::Kind::Whole},       {"bytes=0-", ByteWindow::Kind::Unsatisfiable},
        {"bytes=-5", ByteWindow::Kind::Unsatisfiable}, {"bytes=3-7", ByteWindow::Kind::Unsatisfiable},
        {"bytes=0-1,5-6", ByteWindow::Kind::Whole},
    };
    // Covers the lowest int64, -1 and 0 as totals.
    for (const std::int64_t total :
         {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0}}) {
        for (const auto& entry : cases) {
            SCOPED_TRACE(std::to_string(total) + " " + entry.header.value_or("(no range)"));
            const ByteWindow window = byte_window(entry.header, total);
            EXPECT_EQ(window.kind, entry.kind);
            // A Whole window over no bytes ends one below where it starts.
            if (window.kind == ByteWindow::Kind::Whole) {
                EXPECT_EQ(window.first, 0);
                EXPECT_EQ(window.last, -1);
            }
        }
    }
}

} // namespace
} // namespace vz
