#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <optional>

namespace vz {

enum class ContentMode { ScaleToFill, AspectFit, AspectFill, Center };

// Shows one image. Image views take no touches unless told to, as on the platform.
class ImageView : public View {
public:
    explicit ImageView(Rect frame = {}, std::optional<Image> image = std::nullopt);

    [[nodiscard]] const std::optional<Image>& image() const { return m_image; }
    void set_image(std::optional<Image> image) { m_image = std::move(image); }
    [[nodiscard]] ContentMode content_mode() const { return m_content_mode; }
    void set_content_mode(ContentMode mode) { m_content_mode = mode; }

    // The image's own size, or the current size without an image.
    [[nodiscard]] Size size_that_fits(Size limit) const override;

private:
    std::optional<Image> m_image;
    ContentMode m_content_mode{ContentMode::ScaleToFill};
};

} // namespace vz
