#pragma once

#include "platform/device/Device.h"

namespace vz {

// The machine the app runs on: the model is uname's machine name and the system version its
// release. Whether to act as a phone or a tablet is a setting.
class SystemDevice : public Device {
public:
    explicit SystemDevice(DeviceIdiom idiom = DeviceIdiom::Phone);

    [[nodiscard]] DeviceIdiom idiom() const override { return m_idiom; }
    [[nodiscard]] std::string model() const override { return m_model; }
    [[nodiscard]] std::string system_version() const override { return m_version; }

private:
    DeviceIdiom m_idiom;
    std::string m_model;
    std::string m_version;
};

} // namespace vz
