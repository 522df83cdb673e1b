#include "StackOverflow.h"

#include <sys/resource.h>

namespace vz::test {
namespace {

volatile bool g_recurse = true;

int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (g_recurse) {
        return recurse(depth + 1) + frame[0];
    }
    return frame[0];
}

} // namespace

int overflow_stack() {
    const rlimit small{1024 * 1024, 1024 * 1024};
    (void)::setrlimit(RLIMIT_STACK, &small); // a smaller stack only makes the overflow quicker
    return recurse(0);
}

} // namespace vz::test
