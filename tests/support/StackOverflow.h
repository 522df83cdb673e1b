#pragma once

namespace vz::test {

// Overflows the calling thread's stack a frame at a time, after making the main thread's stack
// small so that it happens quickly. Returns only if the overflow did not end the process.
int overflow_stack();

} // namespace vz::test
