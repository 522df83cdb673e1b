#pragma once

#include "platform/device/Device.h"

namespace vz {

// A device whose answers a test sets: a phone with a recent system by default.
class HeadlessDevice : public Device {
public:
    [[nodiscard]] DeviceIdiom idiom() const override { return m_idiom; }
    [[nodiscard]] std::string model() const override { return m_model; }
    [[nodiscard]] std::string system_version() const override { return m_version; }

    void set_idiom(DeviceIdiom idiom) { m_idiom = idiom; }
    void set_model(std::string model) { m_model = std::move(model); }
    void set_system_version(std::string version) { m_version = std::move(version); }

private:
    DeviceIdiom m_idiom{DeviceIdiom::Phone};
    std::string m_model{"x86_64"};
    std::string m_version{"17.0"};
};

} // namespace vz
