#pragma once

#include "base/Result.h"
#include "platform/ui/Image.h"

#include <functional>
#include <string>

namespace vz {

// Authorization answers with the platform's values.
enum class PhotoAuthorization { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3, Limited = 4 };

// The photo album: ask for permission, then save images into it.
class PhotoAlbum {
public:
    virtual ~PhotoAlbum() = default;

    [[nodiscard]] virtual PhotoAuthorization authorization_status() const = 0;
    // The answer may come later, and not necessarily on the main loop.
    virtual void request_authorization(std::function<void(PhotoAuthorization)> on_answer) = 0;
    // Saves the image; the result is the saved file's path.
    [[nodiscard]] virtual Result<std::string> save_image(const Image& image) = 0;
};

} // namespace vz
