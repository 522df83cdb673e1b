#pragma once

#include <string>

namespace vz {

// Where the photo album saves on the desktop: Verezod in the user's XDG Pictures folder.
[[nodiscard]] std::string desktop_photo_folder();

} // namespace vz
