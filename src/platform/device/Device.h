#pragma once

#include <string>

namespace vz {

enum class DeviceIdiom { Phone, Tablet };

// What the app knows of the device: phone or tablet, the model name and the system version.
class Device {
public:
    virtual ~Device() = default;

    [[nodiscard]] virtual DeviceIdiom idiom() const = 0;
    [[nodiscard]] virtual std::string model() const = 0;
    [[nodiscard]] virtual std::string system_version() const = 0;

    // Compares the leading "major.minor" of the system version.
    [[nodiscard]] bool system_version_at_least(int major, int minor = 0) const;
};

} // namespace vz
