/*
 * Draws a view tree into a GTK snapshot and fingerprints the tree so that unchanged frames can be
 * recognised. paint walks down from the root, translating to each view's frame. For each view it
 * draws the background, then the type-specific content, then the clipped children, then the
 * border; web views go to a host callback in window coordinates. Decoded image textures and video
 * frame textures live in two caches, keyed by image bytes and by render view. Each paint marks all
 * entries unused, marks the ones it draws and then drops the rest. fingerprint hashes the same
 * values that painting reads, including the spinner step.
 */
#include "platform/desktop/ViewTreePainter.h"

#include "platform/desktop/PangoTextMeasurer.h"
#include "platform/media/MediaFrame.h"
#include "platform/media/MediaRenderView.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/EmbeddedView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/Slider.h"
#include "platform/ui/View.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <typeinfo>

namespace vz {
namespace {

// The tint for the slider's filled track and the progress bar's fill when the view sets no tint.
constexpr Color kDefaultTint{0, 0.48, 1, 1};
// The colour of the unfilled part of slider and progress tracks when no image or track tint is
// given.
constexpr Color kTrackColor{0.87, 0.87, 0.89, 1};
constexpr double kSliderTrackHeight = 4;
constexpr double kSliderThumbSize = 28;
constexpr double kProgressBarHeight = 4;
// With 12 spokes at one turn per second, the lead spoke moves on twelve times a second.
constexpr int kSpinnerSpokes = 12;
constexpr double kSpinnerTurnsPerSecond = 1;

// The extra alpha multiplies the colour's own alpha; the components are narrowed to float for GDK.
GdkRGBA to_rgba(const Color& color, double alpha = 1) {
    return GdkRGBA{static_cast<float>(color.red), static_cast<float>(color.green),
                   static_cast<float>(color.blue), static_cast<float>(color.alpha * alpha)};
}

graphene_rect_t to_graphene(const Rect& rect) {
    return GRAPHENE_RECT_INIT(static_cast<float>(rect.x()), static_cast<float>(rect.y()),
                              static_cast<float>(rect.width()), static_cast<float>(rect.height()));
}

// The radius is clamped to half the shorter side, so a 40×10 rect asked for radius 8 gets 5 and
// its corners never overlap.
GskRoundedRect rounded(const Rect& rect, double radius) {
    GskRoundedRect result;
    const graphene_rect_t bounds = to_graphene(rect);
    const double limit = std::min(rect.width(), rect.height()) / 2;
    gsk_rounded_rect_init_from_rect(&result, &bounds, static_cast<float>(std::clamp(radius, 0.0, limit)));
    return result;
}

// Empty rects and fully transparent colours draw nothing. A positive radius clips the colour to a
// rounded shape instead of appending a plain rectangle.
void fill(GtkSnapshot* snapshot, const Rect& rect, const Color& color, double radius = 0) {
    if (rect.empty() || color.alpha <= 0) {
        return;
    }
    const GdkRGBA rgba = to_rgba(color);
    const graphene_rect_t bounds = to_graphene(rect);
    if (radius <= 0) {
        gtk_snapshot_append_color(snapshot, &rgba, &bounds);
        return;
    }
    const GskRoundedRect shape = rounded(rect, radius);
    gtk_snapshot_push_rounded_clip(snapshot, &shape);
    gtk_snapshot_append_color(snapshot, &rgba, &bounds);
    gtk_snapshot_pop(snapshot);
}

void translate(GtkSnapshot* snapshot, double dx, double dy) {
    const graphene_point_t offset = GRAPHENE_POINT_INIT(static_cast<float>(dx), static_cast<float>(dy));
    gtk_snapshot_translate(snapshot, &offset);
}

// Where an image of the given size goes in the box for the content mode.
Rect place_image(Size image, const Rect& box, ContentMode mode) {
    // A degenerate image size, or ScaleToFill, fills the whole box; every other mode centres the
    // image.
    if (image.width <= 0 || image.height <= 0 || mode == ContentMode::ScaleToFill) {
        return box;
    }
    // Modes other than AspectFit and AspectFill, such as Center, keep scale 1, so the image stays
    // at its own size, centred and possibly larger than the box. AspectFit of 200×100 into a
    // 100×100 box gives scale 0.5, so the image is drawn at 100×50 with y 25.
    double scale = 1;
    if (mode == ContentMode::AspectFit) {
        scale = std::min(box.width() / image.width, box.height() / image.height);
    } else if (mode == ContentMode::AspectFill) {
        scale = std::max(box.width() / image.width, box.height() / image.height);
    }
    const double width = image.width * scale;
    const double height = image.height * scale;
    return {box.x() + (box.width() - width) / 2, box.y() + (box.height() - height) / 2, width, height};
}

// True only for an ActivityIndicator that is animating.
bool spinner_turning(const View& view) {
    const auto* spinner = dynamic_cast<const ActivityIndicator*>(&view);
    return spinner != nullptr && spinner->animating();
}

// Releases the textures that the last frame did not draw.
template <typename Cache> void drop_unused(Cache& cache) {
    // erase returns the next iterator, so the loop advances by hand only when it keeps an entry.
    for (auto it = cache.begin(); it != cache.end();) {
        if (it->second.used) {
            ++it;
        } else {
            g_clear_object(&it->second.texture);
            it = cache.erase(it);
        }
    }
}

// Gives the index of the lead spoke at a given time: 2.3 s gives floor(27.6) = 27, and 27 mod 12 =
// 3.
int spinner_step(double time_s) {
    return static_cast<int>(std::floor(time_s * kSpinnerTurnsPerSecond * kSpinnerSpokes)) % kSpinnerSpokes;
}

// FNV-1a over the values that drawing reads.
class Digest {
public:
    // Each byte is xored into the hash, which is then multiplied by the FNV prime.
    void add_bytes(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            m_value = (m_value ^ bytes[i]) * 1099511628211ull;
        }
    }
    // Hashes the value's raw bytes; it is used here for numbers, enums, bools and pointers.
    template <typename T> void add(const T& value) { add_bytes(&value, sizeof value); }
    void add(const std::string& text) {
        // The length goes in first, so "ab" followed by "c" feeds different bytes than "a"
        // followed by "bc".
        add(text.size());
        add_bytes(text.data(), text.size());
    }
    void add(const Rect& rect) {
        add(rect.x());
        add(rect.y());
        add(rect.width());
        add(rect.height());
    }
    // The presence flag goes in first, so an absent colour feeds different bytes than any present
    // one.
    void add(const std::optional<Color>& color) {
        add(color.has_value());
        if (color) {
            add(color->red);
            add(color->green);
            add(color->blue);
            add(color->alpha);
        }
    }
    void add(const std::optional<Image>& image) {
        add(image.has_value());
        if (image) {
            // An image is identified by the address and length of its byte buffer, not by its
            // contents.
            add(static_cast<const void*>(image->bytes().data()));
            add(image->bytes().size());
        }
    }
    [[nodiscard]] std::uint64_t value() const { return m_value; }

private:
    // The starting value of the FNV-1a hash.
    std::uint64_t m_value{14695981039346656037ull};
};

// Mirrors paint_view. A hidden or fully transparent view adds only its address and its hidden
// flag, and none of its subviews, because such views draw nothing.
void digest_view(Digest& digest, View& view, double time_s) {
    digest.add(static_cast<const void*>(&view));
    digest.add(view.hidden());
    if (view.hidden() || view.alpha() <= 0) {
        return;
    }
    digest.add(view.frame());
    digest.add(view.bounds());
    digest.add(view.alpha());
    digest.add(view.background_color());
    digest.add(view.tint_color());
    digest.add(view.border_color());
    digest.add(view.border_width());
    digest.add(view.corner_radius());
    digest.add(view.clips_to_bounds());
    // Only the first matching type is hashed, in the same order in which paint_content tests the
    // types.
    if (auto* label = dynamic_cast<Label*>(&view)) {
        digest.add(label->text());
        digest.add(std::optional<Color>(label->text_color()));
        digest.add(label->font_size());
        digest.add(label->alignment());
        digest.add(label->number_of_lines());
    } else if (auto* button = dynamic_cast<Button*>(&view)) {
        digest.add(button->current_title());
        digest.add(std::optional<Color>(button->current_title_color()));
        digest.add(button->current_image());
        digest.add(button->current_background_image());
        digest.add(button->font_size());
        digest.add(button->state());
    } else if (auto* image_view = dynamic_cast<ImageView*>(&view)) {
        digest.add(image_view->image());
        digest.add(image_view->content_mode());
    } else if (auto* slider = dynamic_cast<Slider*>(&view)) {
        digest.add(slider->value());
        digest.add(slider->minimum_value());
        digest.add(slider->maximum_value());
        digest.add(slider->state());
        // Track and thumb images are read for the current state, just as painting reads them.
        digest.add(slider->minimum_track_image(slider->state()));
        digest.add(slider->maximum_track_image(slider->state()));
        digest.add(slider->thumb_image(slider->state()));
    } else if (auto* bar = dynamic_cast<ProgressBar*>(&view)) {
        digest.add(bar->progress());
        digest.add(bar->progress_tint());
        digest.add(bar->track_tint());
    } else if (auto* spinner = dynamic_cast<ActivityIndicator*>(&view)) {
        digest.add(std::optional<Color>(spinner->color()));
        digest.add(spinner->animating());
        // The step enters only while the spinner animates, so a stopped spinner hashes the same at
        // any time.
        if (spinner->animating()) {
            digest.add(spinner_step(time_s));
        }
    } else if (auto* embedded = dynamic_cast<EmbeddedView*>(&view)) {
        // A new video frame object changes the fingerprint through its address, even when the view
        // itself is unchanged.
        digest.add(static_cast<const void*>(embedded->web_view()));
        if (auto picture = embedded->picture()) {
            digest.add(static_cast<const void*>(picture->latest_frame().get()));
            digest.add(picture->scaling_mode());
        }
    }
    // The child count goes in before the children, so trees of different shapes feed different
    // sequences.
    digest.add(view.subviews().size());
    for (const auto& child : view.subviews()) {
        digest_view(digest, *child, time_s);
    }
}

} // namespace

ViewTreePainter::ViewTreePainter(GtkWidget* widget, WebViewPainter paint_web_view)
    : m_widget(widget), m_paint_web_view(std::move(paint_web_view)) {}

// Releases every cached texture; g_clear_object also sets each pointer to null.
ViewTreePainter::~ViewTreePainter() {
    for (auto& [key, entry] : m_textures) {
        g_clear_object(&entry.texture);
    }
    for (auto& [key, picture] : m_pictures) {
        g_clear_object(&picture.texture);
    }
}

std::uint64_t ViewTreePainter::fingerprint(View& root, double time_s) {
    // A fresh digest on every call, so the same tree and the same spinner step give the same
    // value.
    Digest digest;
    digest_view(digest, root, time_s);
    return digest.value();
}

void ViewTreePainter::paint(GtkSnapshot* snapshot, View& root, double time_s) {
    // Every entry starts the frame as unused; drawing marks the entries it needs, and the rest are
    // released after the walk.
    for (auto& [key, entry] : m_textures) {
        entry.used = false;
    }
    for (auto& [key, picture] : m_pictures) {
        picture.used = false;
    }
    // The root's window origin is its own frame origin, which matches the translation that
    // paint_view applies to it.
    paint_view(snapshot, root, root.frame().origin, time_s);

    drop_unused(m_textures);
    drop_unused(m_pictures);
}

void ViewTreePainter::paint_view(GtkSnapshot* snapshot, View& view, Point window_origin, double time_s) {
    // Hidden or fully transparent views are skipped together with all their descendants.
    if (view.hidden() || view.alpha() <= 0.0) {
        return;
    }
    // Drawing happens in the view's own space, with the origin at its top-left corner.
    const Rect box{0, 0, view.frame().width(), view.frame().height()};
    // This save pairs with the restore at the end, which undoes the translation and every push in
    // between.
    gtk_snapshot_save(snapshot);
    translate(snapshot, view.frame().x(), view.frame().y());
    const bool translucent = view.alpha() < 1.0;
    // One opacity layer wraps the background, content, children and border together, so
    // overlapping parts inside the view do not show through each other.
    if (translucent) {
        gtk_snapshot_push_opacity(snapshot, view.alpha());
    }
    const double radius = view.corner_radius();
    if (view.background_color()) {
        fill(snapshot, box, *view.background_color(), radius);
    }
    // Content is drawn before the clip is pushed, so clips_to_bounds clips only the children and
    // the embedded web view.
    paint_content(snapshot, view, time_s);

    const bool clips = view.clips_to_bounds();
    if (clips) {
        if (radius > 0) {
            const GskRoundedRect shape = rounded(box, radius);
            gtk_snapshot_push_rounded_clip(snapshot, &shape);
        } else {
            const graphene_rect_t clip = to_graphene(box);
            gtk_snapshot_push_clip(snapshot, &clip);
        }
    }
    if (auto* embedded = dynamic_cast<EmbeddedView*>(&view);
        embedded && embedded->web_view() && m_paint_web_view) {
        // The host's widget sits at the view's place in window coordinates.
        gtk_snapshot_save(snapshot);
        // Subtracting window_origin undoes every translation made down to this view, back to the
        // space in which paint started.
        translate(snapshot, -window_origin.x, -window_origin.y);
        m_paint_web_view(snapshot, *embedded);
        gtk_snapshot_restore(snapshot);
    }
    // The bounds origin scrolls the content: with a bounds origin of (0, 50), a child at frame y
    // 60 is drawn at y 10.
    const Point inner = view.bounds().origin;
    translate(snapshot, -inner.x, -inner.y);
    for (const auto& child : view.subviews()) {
        // The child's window origin gets the same shift, so a nested web view lands where its view
        // is drawn.
        const Point child_origin{window_origin.x - inner.x + child->frame().x(),
                                 window_origin.y - inner.y + child->frame().y()};
        paint_view(snapshot, *child, child_origin, time_s);
    }
    // Undoes the scroll shift before the border, which stays fixed to the frame.
    translate(snapshot, inner.x, inner.y);
    // Only the clip is popped here; the border after it is drawn unclipped.
    if (clips) {
        gtk_snapshot_pop(snapshot);
    }

    // The border is drawn last, over the content and children, along the same rounded shape as the
    // background.
    if (view.border_width() > 0 && view.border_color()) {
        const GskRoundedRect shape = rounded(box, radius);
        const float width = static_cast<float>(view.border_width());
        const float widths[4] = {width, width, width, width};
        const GdkRGBA color = to_rgba(*view.border_color());
        const GdkRGBA colors[4] = {color, color, color, color};
        gtk_snapshot_append_border(snapshot, &shape, widths, colors);
    }
    if (translucent) {
        gtk_snapshot_pop(snapshot);
    }
    gtk_snapshot_restore(snapshot);
}

// Draws the content of the first matching control type; any other view draws nothing here.
void ViewTreePainter::paint_content(GtkSnapshot* snapshot, View& view, double time_s) {
    const Rect box{0, 0, view.frame().width(), view.frame().height()};
    if (auto* label = dynamic_cast<Label*>(&view)) {
        paint_text(snapshot, label->text(), label->text_color(), label->font_size(),
                   static_cast<int>(label->alignment()), label->number_of_lines(), box);
    } else if (auto* button = dynamic_cast<Button*>(&view)) {
        if (auto background = button->current_background_image()) {
            paint_image(snapshot, *background, box);
        }
        if (auto image = button->current_image()) {
            // A button's image is centred at its own size and may overflow the box.
            paint_image(snapshot, *image, place_image(image->size(), box, ContentMode::Center));
        }
        Color title_color = button->current_title_color();
        // A highlighted system button drops its title to 30% of the title colour's alpha; other
        // button types keep the colour.
        if (button->highlighted() && button->type() == ButtonType::System) {
            title_color.alpha *= 0.3;
        }
        // Button titles are always centred on a single line.
        paint_text(snapshot, button->current_title(), title_color, button->font_size(),
                   static_cast<int>(TextAlignment::Center), 1, box);
    } else if (auto* image_view = dynamic_cast<ImageView*>(&view)) {
        if (image_view->image()) {
            paint_image(snapshot, *image_view->image(),
                        place_image(image_view->image()->size(), box, image_view->content_mode()));
        }
    } else if (auto* slider = dynamic_cast<Slider*>(&view)) {
        const ControlState state = slider->state();
        const double span = static_cast<double>(slider->maximum_value()) - slider->minimum_value();
        // A zero or inverted range puts the thumb at the left end.
        const double fraction = span > 0 ? (slider->value() - slider->minimum_value()) / span : 0;
        const auto thumb_image = slider->thumb_image(state);
        const Size thumb = thumb_image ? thumb_image->size() : Size{kSliderThumbSize, kSliderThumbSize};
        // The thumb travels over the box width minus its own width. With a width of 200, a thumb
        // of 28 and a value halfway, thumb_x is 86 and the centre is 100.
        const double thumb_x = (box.width() - thumb.width) * std::clamp(fraction, 0.0, 1.0);
        const double mid_x = thumb_x + thumb.width / 2;
        // The filled track runs up to the thumb's centre and the unfilled track from there to the
        // right edge; both are vertically centred.
        const Rect left{0, (box.height() - kSliderTrackHeight) / 2, mid_x, kSliderTrackHeight};
        const Rect right{mid_x, left.y(), box.width() - mid_x, kSliderTrackHeight};
        if (auto image = slider->minimum_track_image(state)) {
            paint_image(snapshot, *image, left);
        } else {
            fill(snapshot, left, slider->tint_color().value_or(kDefaultTint), kSliderTrackHeight / 2);
        }
        if (auto image = slider->maximum_track_image(state)) {
            paint_image(snapshot, *image, right);
        } else {
            fill(snapshot, right, kTrackColor, kSliderTrackHeight / 2);
        }
        const Rect thumb_box{thumb_x, (box.height() - thumb.height) / 2, thumb.width, thumb.height};
        if (thumb_image) {
            paint_image(snapshot, *thumb_image, thumb_box);
        } else {
            // The default thumb is a faint shadow half a point wider on each side, then a white
            // disc; a radius of thumb.width is clamped down to a circle.
            fill(snapshot, thumb_box.inset_by({-0.5, -0.5, -0.5, -0.5}), Color{0, 0, 0, 0.15}, thumb.width);
            fill(snapshot, thumb_box, Color::white(), thumb.width / 2);
        }
    } else if (auto* bar = dynamic_cast<ProgressBar*>(&view)) {
        // The bar is at most 4 points tall and centred in the box; the fill covers the clamped
        // progress fraction of the track.
        const double height = std::min(box.height(), kProgressBarHeight);
        const Rect track{0, (box.height() - height) / 2, box.width(), height};
        fill(snapshot, track, bar->track_tint().value_or(kTrackColor), height / 2);
        const double progress = std::clamp(static_cast<double>(bar->progress()), 0.0, 1.0);
        // The fill tint falls back from the progress tint, to the view's tint, to the default
        // tint.
        fill(snapshot, Rect{track.x(), track.y(), track.width() * progress, height},
             bar->progress_tint().value_or(bar->tint_color().value_or(kDefaultTint)), height / 2);
    } else if (auto* spinner = dynamic_cast<ActivityIndicator*>(&view)) {
        const double size = std::min(box.width(), box.height());
        const double outer = size / 2;
        // Each spoke starts at the rim and reaches 45% of the radius inward; spokes are at least 2
        // points wide.
        const double spoke_length = outer * 0.45;
        const double spoke_width = std::max(2.0, size / 12);
        // A stopped spinner keeps spoke 0 as the lead.
        const int lead = spinner_turning(*spinner) ? spinner_step(time_s) : 0;
        for (int i = 0; i < kSpinnerSpokes; ++i) {
            // The age counts how many spokes a spoke lies behind the lead; with lead 3, spoke 1
            // has age 2. Alpha falls from full at the lead to 1 - 0.75 * 11 / 12, about 31%, at
            // the oldest spoke.
            const int age = (lead - i + kSpinnerSpokes) % kSpinnerSpokes;
            Color color = spinner->color();
            color.alpha *= 1.0 - 0.75 * age / kSpinnerSpokes;
            gtk_snapshot_save(snapshot);
            translate(snapshot, box.width() / 2, box.height() / 2);
            // Each spoke is rotated about the box centre, 30 degrees per index.
            gtk_snapshot_rotate(snapshot, static_cast<float>(360.0 * i / kSpinnerSpokes));
            fill(snapshot, Rect{-spoke_width / 2, -outer, spoke_width, spoke_length}, color, spoke_width / 2);
            gtk_snapshot_restore(snapshot);
        }
    } else if (auto* embedded = dynamic_cast<EmbeddedView*>(&view); embedded && !embedded->web_view()) {
        paint_picture(snapshot, *embedded);
    }
}

void ViewTreePainter::paint_text(GtkSnapshot* snapshot, const std::string& text, const Color& color,
                                 double font_size, int alignment, int lines, const Rect& box) {
    // Empty text or an empty box draws nothing.
    if (text.empty() || box.empty()) {
        return;
    }
    // Several lines wrap inside the box; one line ends in an ellipsis.
    PangoLayout* layout = make_text_layout(m_widget, text, font_size, box.width(), lines, box.height());
    pango_layout_set_alignment(layout,
                               alignment == static_cast<int>(TextAlignment::Center)  ? PANGO_ALIGN_CENTER
                               : alignment == static_cast<int>(TextAlignment::Right) ? PANGO_ALIGN_RIGHT
                                                                                     : PANGO_ALIGN_LEFT);
    int ink_width = 0;
    int ink_height = 0;
    // The pixel size is the laid-out text's logical size, and it is used to centre the text
    // vertically.
    pango_layout_get_pixel_size(layout, &ink_width, &ink_height);
    // Text sits in the middle of its box, as on the platform.
    const double top = box.y() + (box.height() - ink_height) / 2;
    gtk_snapshot_save(snapshot);
    const graphene_rect_t clip = to_graphene(box);
    // Clipping to the box keeps wrapped or ellipsized text from spilling out of it.
    gtk_snapshot_push_clip(snapshot, &clip);
    translate(snapshot, box.x(), top);
    const GdkRGBA rgba = to_rgba(color);
    gtk_snapshot_append_layout(snapshot, layout, &rgba);
    gtk_snapshot_pop(snapshot);
    gtk_snapshot_restore(snapshot);
    g_object_unref(layout);
}

// Textures are cached by image bytes, so images with equal bytes share one texture. A decode
// failure returns null and is not cached, so it is tried again on the next paint.
GdkTexture* ViewTreePainter::texture_for(const Image& image) {
    auto found = m_textures.find(image.bytes());
    if (found == m_textures.end()) {
        GBytes* bytes = g_bytes_new(image.bytes().data(), image.bytes().size());
        GError* error = nullptr;
        GdkTexture* texture = gdk_texture_new_from_bytes(bytes, &error);
        g_bytes_unref(bytes);
        if (texture == nullptr) {
            g_clear_error(&error);
            return nullptr;
        }
        // used starts false here and is set just below, on both the hit and the miss path.
        found = m_textures.emplace(image.bytes(), Texture{texture, false}).first;
    }
    found->second.used = true;
    return found->second.texture;
}

void ViewTreePainter::paint_image(GtkSnapshot* snapshot, const Image& image, const Rect& box) {
    if (box.empty()) {
        return;
    }
    // An image that cannot be decoded draws nothing.
    GdkTexture* texture = texture_for(image);
    if (texture == nullptr) {
        return;
    }
    const EdgeInsets& caps = image.cap_insets();
    // Without cap insets, the whole texture is stretched over the box.
    if (caps == EdgeInsets{}) {
        const graphene_rect_t bounds = to_graphene(box);
        gtk_snapshot_append_texture(snapshot, texture, &bounds);
        return;
    }
    // A resizable image keeps its caps and stretches its middle: nine cells, each the matching
    // part of the image scaled into its place. Tiled middles are stretched as well.
    const Size size = image.size();
    // Returns the cell edges along one axis: source edges in the image and target edges in the
    // box. When the two caps together exceed the target, both shrink in proportion, so caps of 10
    // and 10 in a 15-point box become 7.5 each and the middle vanishes.
    const auto edges = [](double length, double first, double last, double target) {
        const double caps_length = first + last;
        const double shrink = caps_length > target && caps_length > 0 ? target / caps_length : 1.0;
        return std::array<std::array<double, 4>, 2>{
            {{0, first, length - last, length}, {0, first * shrink, target - last * shrink, target}}};
    };
    const auto columns = edges(size.width, caps.left, caps.right, box.width());
    const auto rows = edges(size.height, caps.top, caps.bottom, box.height());
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            const double source_width = columns[0][column + 1] - columns[0][column];
            const double source_height = rows[0][row + 1] - rows[0][row];
            const Rect cell{box.x() + columns[1][column], box.y() + rows[1][row],
                            columns[1][column + 1] - columns[1][column], rows[1][row + 1] - rows[1][row]};
            // Empty cells, such as a middle squeezed to nothing, are skipped.
            if (source_width <= 0 || source_height <= 0 || cell.empty()) {
                continue;
            }
            const double scale_x = cell.width() / source_width;
            const double scale_y = cell.height() / source_height;
            // The whole texture is scaled so that this cell's part of the image lands on the cell,
            // then clipped to the cell. A source middle from 10 to 90 mapped onto 40 points gives
            // scale 0.5, so the whole image starts 5 points left of the cell.
            const Rect whole{cell.x() - columns[0][column] * scale_x, cell.y() - rows[0][row] * scale_y,
                             size.width * scale_x, size.height * scale_y};
            const graphene_rect_t clip = to_graphene(cell);
            const graphene_rect_t bounds = to_graphene(whole);
            gtk_snapshot_push_clip(snapshot, &clip);
            gtk_snapshot_append_texture(snapshot, texture, &bounds);
            gtk_snapshot_pop(snapshot);
        }
    }
}

// Draws the render view's latest frame through a texture cached per render view, rebuilt only when
// the frame object changes.
void ViewTreePainter::paint_picture(GtkSnapshot* snapshot, const EmbeddedView& view) {
    auto render_view = view.picture();
    if (!render_view) {
        return;
    }
    const Size size = view.frame().size;
    const MediaRect bounds = render_view->bounds();
    // The render view is given the view's size whenever the two differ.
    if (bounds.width != size.width || bounds.height != size.height) {
        render_view->set_bounds(size.width, size.height);
    }
    auto frame = render_view->latest_frame();
    // With no frame, this render view's cached entry stays unmarked and is released after the
    // paint.
    if (!frame) {
        return;
    }
    // operator[] creates an empty entry the first time a render view is seen.
    Picture& picture = m_pictures[render_view.get()];
    if (picture.frame != frame || picture.texture == nullptr) {
        const auto& rgba = frame->rgba();
        // An empty frame returns after the entry was created but before it is marked, so the entry
        // is dropped after the paint.
        if (rgba.empty() || frame->width() <= 0 || frame->height() <= 0) {
            return;
        }
        // The texture reads the frame's own pixels and keeps the frame alive while it needs them.
        auto keeper = std::make_unique<std::shared_ptr<const MediaFrame>>(frame);
        GBytes* bytes = g_bytes_new_with_free_func(
            rgba.data(), rgba.size(),
            [](gpointer data) noexcept {
                // Deleting the box drops the frame reference once GLib frees the bytes.
                const std::unique_ptr<std::shared_ptr<const MediaFrame>> owned(
                    static_cast<std::shared_ptr<const MediaFrame>*>(data));
            },
            keeper.release());
        GdkTexture* texture = gdk_memory_texture_new(frame->width(), frame->height(), GDK_MEMORY_R8G8B8A8,
                                                     bytes, static_cast<gsize>(frame->width()) * 4);
        g_bytes_unref(bytes);
        // The old texture is released only after the new one exists.
        g_clear_object(&picture.texture);
        picture.texture = texture;
    }
    picture.frame = frame;
    picture.used = true;
    const MediaRect content = render_view->content_rect();
    // The texture is drawn at the render view's content rect, in the view's own coordinates.
    const graphene_rect_t target = to_graphene(Rect{content.x, content.y, content.width, content.height});
    gtk_snapshot_append_texture(snapshot, picture.texture, &target);
}

} // namespace vz
