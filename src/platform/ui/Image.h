#pragma once

#include "platform/ui/Geometry.h"

#include <optional>
#include <string>

namespace vz {

enum class ResizingMode { Stretch, Tile };

// An image as the toolkit keeps it: the encoded bytes (PNG, JPEG or GIF) with their pixel size,
// and the resource name when it came from resources/. The renderer decodes the bytes.
class Image {
public:
    // Reads the format and size from the header; nothing when the bytes are no image we know.
    [[nodiscard]] static std::optional<Image> from_bytes(std::string bytes, std::string name = {});

    [[nodiscard]] const std::string& name() const { return m_name; }
    [[nodiscard]] const std::string& bytes() const { return m_bytes; }
    [[nodiscard]] const std::string& format() const { return m_format; }
    [[nodiscard]] Size size() const { return m_size; }

    // A copy that stretches or tiles its middle and keeps the caps as they are.
    [[nodiscard]] Image resizable(const EdgeInsets& cap_insets, ResizingMode mode) const;
    [[nodiscard]] const EdgeInsets& cap_insets() const { return m_cap_insets; }
    [[nodiscard]] ResizingMode resizing_mode() const { return m_resizing_mode; }

private:
    Image() = default;

    std::string m_name;
    std::string m_bytes;
    std::string m_format;
    Size m_size;
    EdgeInsets m_cap_insets;
    ResizingMode m_resizing_mode{ResizingMode::Stretch};
};

} // namespace vz
