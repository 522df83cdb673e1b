#pragma once

#include <string>

namespace vz {

// The receiver of the QR scanner's result. The scanner holds it weakly.
class scanDelegate {
public:
    virtual ~scanDelegate() = default;

    // The scanned text, exactly as the code holds it; nothing checks what it says.
    virtual void onResult(const std::string&) {}
};

} // namespace vz
