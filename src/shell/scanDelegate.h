#pragma once

#include <string>

namespace vz {

// The QR scanner's delegate, held weakly. Its one operation is optional.
class scanDelegate {
public:
    virtual ~scanDelegate() = default;

    // The text of the code that was scanned.
    virtual void onResult(const std::string& text) { (void)text; }
};

} // namespace vz
