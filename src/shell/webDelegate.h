#pragma once

#include <string>

namespace vz {

// The pushed web page's presenter, held weakly. Its one operation is optional.
class webDelegate {
public:
    virtual ~webDelegate() = default;

    // The pushed page closed; success tells whether the visit ended well, url is the last
    // address its rules looked at.
    virtual void onResult(bool success, const std::string& url) {
        (void)success;
        (void)url;
    }
};

} // namespace vz
