/*
 * Tests two player helpers against fakes that record every call. The sprite thumbnail model is
 * checked against a fake sprite manager created through a fake facility. The adaptive bitrate
 * switch is checked against a fake engine, whose predictor it creates, with a manual loop driving
 * its timer. Each test then asserts on what the fakes recorded.
 */
#include "player/PlayerAdaptSwitch.h"
#include "player/PlayerSpriteModel.h"
#include "player/VideoItem.h"

#include "base/ManualLoop.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vz {
namespace {

// start_download calls back at once, reporting success only when the status was set to complete;
// render records each requested time.
struct FakeSpriteManager : SpriteManager {
    int download_status{0};
    std::vector<double> rendered;
    std::shared_ptr<View> view = std::make_shared<View>();

    void start_download(std::function<void(bool, const std::string&)> completion) override {
        completion(download_status == kStatusComplete, "");
    }
    void stop_download() override {}
    int status() const override { return download_status; }
    std::shared_ptr<View> render_view() override { return view; }
    Size render_size() const override { return {160, 90}; }
    void render(double seconds) override { rendered.push_back(seconds); }
};

// Keeps a raw pointer to the manager it made; the model owns it through the returned unique_ptr,
// so the pointer is valid only while the model lives.
struct FakeSpriteFacility : SpriteFacility {
    FakeSpriteManager* made{nullptr};
    std::unique_ptr<SpriteManager> make_sprite_manager(const SpriteSetup& setup) override {
        EXPECT_EQ(setup.max_download_threads, 5);
        auto manager = std::make_unique<FakeSpriteManager>();
        made = manager.get();
        return manager;
    }
};

TEST(PlayerHelpersTest, ThumbnailsShowOnlyOnceEverySpriteImageIsIn) {
    FakeSpriteFacility facility;
    PlayerSpriteModel sprite(facility, 10, 10, 2.0, {"http://127.0.0.1:1/s0.jpg"});
    FakeSpriteManager& manager = *facility.made;
    EXPECT_TRUE(manager.view->hidden());
    // While the status is not complete, showing at 12 s keeps the view hidden and renders nothing.
    sprite.showSpriteRender(12);
    EXPECT_TRUE(manager.view->hidden());
    EXPECT_TRUE(manager.rendered.empty());
    manager.download_status = SpriteManager::kStatusComplete;
    sprite.showSpriteRender(12);
    EXPECT_FALSE(manager.view->hidden());
    EXPECT_EQ(manager.rendered, std::vector<double>{12});
    View host(Rect{0, 0, 400, 200});
    sprite.updateSpriteRenderSize(host);
    // The 160 x 90 render is centred in the 400 x 200 host: (400 - 160) / 2 = 120 and (200 - 90) /
    // 2 = 55.
    EXPECT_EQ(manager.view->frame(), (Rect{120, 55, 160, 90}));
}

// Stores items, load samples and cache duration, and returns whatever prediction the test sets.
struct FakePredictor : AdaptiveControl {
    std::vector<AdaptiveItem> items;
    std::vector<std::pair<std::int64_t, std::int64_t>> loads;
    std::optional<std::int64_t> prediction;
    double cache{0};
    void set_items(std::vector<AdaptiveItem> new_items) override { items = std::move(new_items); }
    void set_max_cache_duration(double) override {}
    void set_current_cache_duration(double seconds) override { cache = seconds; }
    void set_current_index(std::int64_t) override {}
    void add_load_size(std::int64_t bytes, std::int64_t bits) override { loads.emplace_back(bytes, bits); }
    std::optional<std::int64_t> predicted_media_index() const override { return prediction; }
};

// Offers two built-in items and reports 20 s playable at position 5 s.
struct FakeBitrateEngine : BitrateFacility {
    std::int64_t index{0};
    std::vector<std::string> urls;
    std::vector<std::pair<std::string, std::int64_t>> items{{"v-hi", 3000000}, {"v-lo", 800000}};
    double speed{0};
    FakePredictor* predictor{nullptr};

    void set_media_items_input_type(std::int64_t) override {}
    void set_media_items(const std::vector<std::string>& new_urls) override { urls = new_urls; }
    std::vector<std::pair<std::string, std::int64_t>> media_items() const override { return items; }
    std::int64_t media_item_index() const override { return index; }
    void set_media_item_index(std::int64_t new_index) override { index = new_index; }
    void set_max_cache_duration(double) override {}
    void set_int_option(int, const std::string&, std::int64_t) override {}
    double download_speed() const override { return speed; }
    double playable_duration() const override { return 20; }
    double current_position() const override { return 5; }
    std::unique_ptr<AdaptiveControl> make_adaptive_control() override {
        auto control = std::make_unique<FakePredictor>();
        predictor = control.get();
        return control;
    }
};

TEST(PlayerHelpersTest, BitrateSwitchingFollowsThePredictorOutsideASwitchAndTakesItsItemsByInputType) {
    ManualLoop loop;
    // The first input carries an extra key and numeric kbps; the second gives kbps as the string
    // "500".
    const std::vector<VideoInput> inputs{VideoInput::from_json(Json::parse(R"({"url":"a","kbps":2000,"x":1})")),
                                         VideoInput::from_json(Json::parse(R"({"url":"b","kbps":"500"})"))};
    struct Case {
        std::int64_t input_type;
        std::vector<AdaptiveItem> after_prepared;
    };
    // Type 1 expects items built from the inputs with kbps times 1000; type 2 expects the engine's
    // own media items.
    const std::vector<Case> cases{
        {1, {{"a", 2000000}, {"b", 500000}}},
        {2, {{"v-hi", 3000000}, {"v-lo", 800000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input_type);
        // A fresh engine per case, while the manual loop is shared.
        FakeBitrateEngine engine;
        PlayerAdaptSwitch adapt(loop, engine, c.input_type, inputs, true);
        ASSERT_NE(engine.predictor, nullptr);
        // The constructor already passed the input URLs to the engine.
        EXPECT_EQ(engine.urls, (std::vector<std::string>{"a", "b"}));
        adapt.onPrepared();
        EXPECT_EQ(engine.predictor->items, c.after_prepared);

        // Index 1 is predicted, but it must not apply between switch start and end, only on the
        // next tick after the end.
        engine.predictor->prediction = 1;
        adapt.onStreamChangeStart();
        loop.advance(PlayerAdaptSwitch::kPredictMs);
        EXPECT_EQ(engine.index, 0) << "no prediction applies during a switch";
        adapt.onStreamChagneEnd();
        loop.advance(PlayerAdaptSwitch::kPredictMs);
        EXPECT_EQ(engine.index, 1);

        // The cache value of 15 matches the fake's 20 s playable minus 5 s position.
        engine.speed = 1.9;
        adapt.onTCPLoadSize(4096);
        ASSERT_EQ(engine.predictor->loads.size(), 1u);
        EXPECT_EQ(engine.predictor->loads[0], (std::pair<std::int64_t, std::int64_t>{4096, 15}));
        EXPECT_EQ(engine.predictor->cache, 15);
    }
}

} // namespace
} // namespace vz
