/*
 * The constructor turns off touches. The view sizes itself to its image and falls back to View's
 * sizing when it has none.
 */
#include "platform/ui/ImageView.h"

namespace vz {

ImageView::ImageView(Rect frame, std::optional<Image> image) : View(frame), m_image(std::move(image)) {
    set_class_name("ImageView");
    set_user_interaction_enabled(false);
}

Size ImageView::size_that_fits(Size limit) const {
    return m_image ? m_image->size() : View::size_that_fits(limit);
}

} // namespace vz
