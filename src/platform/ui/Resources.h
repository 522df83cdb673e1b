#pragma once

#include "base/Json.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

#include <map>
#include <optional>
#include <string>

namespace vz {

// The app's named resources under one folder: images/<name>.png, colors.json, audio/<file>
// and interface/<name>.json.
class Resources {
public:
    explicit Resources(std::string root = default_root());

    // VEREZOD_RESOURCES when set, else the resources folder of the source tree.
    [[nodiscard]] static std::string default_root();

    [[nodiscard]] const std::string& root() const { return m_root; }
    [[nodiscard]] std::optional<Image> image(const std::string& name);
    [[nodiscard]] std::optional<Color> color(const std::string& name);
    // The path of a bundled file such as "JM.wav", when it exists.
    [[nodiscard]] std::optional<std::string> path_for(const std::string& file_name) const;
    // The parsed interface file of that name.
    [[nodiscard]] std::optional<Json> interface_file(const std::string& name) const;

private:
    std::string m_root;
    std::map<std::string, Image> m_images;
    std::optional<Json> m_colors;
};

} // namespace vz
