/*
 * Checks the resources reached through the test bed's UiContext. Named images load as png with a
 * non-zero size and keep their name. Unknown names, and names that climb out of the bundle with
 * "..", give empty optionals. The expected colour, sound, interface file and segues are present.
 * Image::from_bytes accepts only complete headers of the listed formats, using a table of byte
 * strings and expected sizes.
 */
#include "UiTestBed.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vz {
namespace {

TEST(ResourcesTest, NamedImagesAreRealPictures) {
    test::UiTestBed bed;
    for (const char* name :
         {"ico", "button_play", "button_pause", "button_dlna_play", "button_dlna_pause", "slider_track",
          "slider_background", "slider_point", "popup_background", "button_parameter_background"}) {
        SCOPED_TRACE(name);
        // image() returns an optional, so the ASSERT below stops this name's checks before the
        // dereference when the image is missing.
        auto image = bed.ui.resources().image(name);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->format(), "png");
        EXPECT_GT(image->size().width, 0);
        EXPECT_EQ(image->name(), name);
    }
    EXPECT_EQ(bed.ui.resources().image("ico")->size(), (Size{60, 60}));
}

TEST(ResourcesTest, UnknownOrUnsafeNamesFindNothing) {
    test::UiTestBed bed;
    Resources& resources = bed.ui.resources();
    EXPECT_FALSE(resources.image("no_such_image").has_value());
    // The last part of this path names an image that loads in the test above, yet the relative
    // climb makes the lookup fail.
    EXPECT_FALSE(resources.image("../images/ico").has_value());
    EXPECT_FALSE(resources.path_for("../colors.json").has_value());
    // lightColor is expected to be absent, while darkColor is present in the next test.
    EXPECT_FALSE(resources.color("lightColor").has_value());
    EXPECT_FALSE(resources.interface_file("Missing").has_value());
}

TEST(ResourcesTest, ColourSoundInterfaceFileAndSeguesAreThere) {
    test::UiTestBed bed;
    EXPECT_TRUE(bed.ui.resources().color("darkColor").has_value());
    EXPECT_TRUE(bed.ui.resources().path_for("JM.wav").has_value());

    // The factory must be registered before the interface file can instantiate this screen; it
    // receives the UiContext doing the creation.
    bed.ui.screens().register_screen("dlnaPanelController", [](UiContext& ui) {
        return std::make_shared<Screen>(ui, "dlnaPanelController");
    });
    auto panel = bed.ui.screens().instantiate_from_interface_file("dlnaPanelController");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->class_name(), "dlnaPanelController");

    // Each pair is a source screen's class name and a segue identifier that find_segue must
    // resolve; it returns null when there is no match.
    for (const auto& [source, segue] :
         std::vector<std::pair<std::string, std::string>>{{"navigationViewController", "go_splash"},
                                                          {"splashViewController", "go_web"},
                                                          {"FirstViewController", "go_player"},
                                                          {"SecondViewController", "down_go_player"},
                                                          {"myPageViewController", "scan"}}) {
        SCOPED_TRACE(segue);
        EXPECT_NE(bed.ui.screens().find_segue(source, segue), nullptr);
    }
}

TEST(ResourcesTest, ImagesFromBytesAreCheckedBeforeUse) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<Size> size;
    };
    // Explicit lengths are given because these strings contain zero bytes, which would otherwise
    // end the literal early.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x01\x00\0\0\0\x80", 24);
    std::string gif("GIF89a\x20\x00\x10\x00", 10);
    std::string jpeg("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08\x00\x30\x00\x40", 17);
    std::vector<Case> cases{
        {"png", png, Size{256, 128}},
        {"gif", gif, Size{32, 16}},
        {"jpeg", jpeg, Size{64, 48}},
        {"html error page", "<html>404</html>", std::nullopt},
        {"truncated png", png.substr(0, 20), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Image::from_bytes(c.bytes);
        // ASSERT makes sure the optionals agree, so whenever image is set, c.size holds a value
        // and may be dereferenced below.
        ASSERT_EQ(image.has_value(), c.size.has_value());
        if (image) {
            EXPECT_EQ(image->size(), *c.size);
        }
    }
}

} // namespace
} // namespace vz
