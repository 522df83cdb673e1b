#pragma once

#include <mutex>
#include <utility>

namespace vz {

// A value that several threads share: every access runs under its mutex. Keep the work
// inside with() short and never call out to code that could wait for another thread.
template <typename T> class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : m_value(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    template <typename Function> decltype(auto) with(Function&& function) {
        std::lock_guard lock(m_mutex);
        return std::forward<Function>(function)(m_value);
    }
    template <typename Function> decltype(auto) with(Function&& function) const {
        std::lock_guard lock(m_mutex);
        return std::forward<Function>(function)(m_value);
    }
    [[nodiscard]] T get() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(T value) {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

} // namespace vz
