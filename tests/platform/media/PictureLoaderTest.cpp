/*
 * Checks PictureLoader against a local test origin, driving the curl client and loader on one
 * ManualLoop that the test pumps by hand. Served pictures must come back re-encoded as PNG and
 * scaled down to the smallest size that still covers the requested screen. Replies that are
 * oversized, endless, cut short, not pictures or error statuses must fail with distinct error
 * codes. A cancelled load must never call back. The fixture serves files written into a temporary
 * folder and adds two handlers of its own, one streaming without end and one returning 404 with a
 * valid PNG body.
 */
#include "platform/media/PictureLoader.h"

#include "Origin.h"
#include "TempDir.h"
#include "base/ManualLoop.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/media/MediaImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vz {
namespace {

using namespace std::chrono_literals;

// Builds a width x height RGBA picture filled with byte 90 and encodes it as PNG; value() assumes
// the encoding succeeds.
std::string png_of(int width, int height) {
    return MediaImage{width, height,
                      std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 90)}
        .png()
        .value();
}

// A picture 1 pixel high that declares the given size in its header; its rows are missing.
std::string png_declaring(std::uint32_t width, std::uint32_t height) {
    std::string png = png_of(1, 1);
    for (int byte = 0; byte < 4; ++byte) {
        // In a PNG the IHDR width sits at bytes 16 to 19 and the height at 20 to 23, both
        // big-endian, so each byte takes the next 8 bits from the top.
        png[16 + byte] = static_cast<char>(width >> (24 - 8 * byte));
        png[20 + byte] = static_cast<char>(height >> (24 - 8 * byte));
    }
    return png;
}

// A body that never ends, sent chunked; counts what it sent.
class EndlessBody final : public http::BodySource {
public:
    // Holds a reference to the fixture's counter so the test can read how much was sent after the
    // reply ends.
    explicit EndlessBody(std::atomic<std::int64_t>& sent) : m_sent(sent) {}
    http::BodyRead read(std::span<char> buffer) override {
        // A peer that goes on for ever would be a bug of the test: stop somewhere.
        if (m_sent.load() > 256LL * 1024 * 1024) {
            return http::BodyRead::failed();
        }
        std::memset(buffer.data(), 'x', buffer.size());
        m_sent += static_cast<std::int64_t>(buffer.size());
        return http::BodyRead::data(buffer.size());
    }

private:
    std::atomic<std::int64_t>& m_sent;
};

class PictureLoaderTest : public ::testing::Test {
protected:
    // m_endless_sent is declared before m_origin, so the counter the /endless handler captures
    // through this already exists when the origin is built.
    PictureLoaderTest()
        : m_origin([this](service::ServiceServer& server) {
              server.add_handler("/endless", service::Match::Exact, [this](const http::ServerRequest&) {
                  http::ServerResponse response;
                  response.headers = {{"Content-Type", "image/png"}};
                  response.source = std::make_unique<EndlessBody>(m_endless_sent);
                  return response;
              });
              // The body is a real PNG, so only the 404 status can make this load fail.
              server.add_handler("/missing.png", service::Match::Exact, [](const http::ServerRequest&) {
                  return http::ServerResponse::text(404, png_of(8, 8), "image/png");
              });
          }) {}

    // Serves the bytes at /media/<name>.
    std::string serve(const std::string& name, const std::string& bytes) {
        const std::string path = m_files.path() + "/" + name;
        test::write_file(path, bytes);
        m_origin.media().add_file(name, path);
        return m_origin.url("/media/" + name);
    }

    // Starts a load and pumps the loop until the callback fires, for up to 60 seconds; if it never
    // fires, an error with code -1 is returned so the checks that follow fail instead of reading
    // an empty outcome.
    Result<Image> load(const std::string& url, Size cover = {1170, 2532}) {
        std::optional<Result<Image>> outcome;
        m_loader.load(url, cover, 10s, [&](Result<Image> picture) { outcome = std::move(picture); });
        EXPECT_TRUE(m_loop.pump_until([&] { return outcome.has_value(); }, 60s));
        return outcome ? std::move(*outcome) : Result<Image>(Error{-1, "no completion"});
    }

    ManualLoop m_loop;
    test::TempDir m_files;
    std::atomic<std::int64_t> m_endless_sent{0};
    test::Origin m_origin;
    http::CurlHttpClient m_http{m_loop};
    PictureLoader m_loader{m_loop, m_http};
};

TEST_F(PictureLoaderTest, PicturesComeNoLargerThanTheScreenNeeds) {
    const std::string folder = m_files.path();
    // ffmpeg writes a 2400x1800 JPEG and a 64x48 GIF into the temporary folder; the test needs
    // ffmpeg on the path.
    ASSERT_EQ(
        test::run_command("ffmpeg -v error -y -f lavfi -i testsrc=size=2400x1800 -frames:v 1 " + folder +
                          "/large.jpg && ffmpeg -v error -y -f lavfi -i testsrc=size=64x48 -frames:v 1 " +
                          folder + "/small.gif"),
        0);
    struct Case {
        const char* name;
        std::string url;
        Size cover;
        Size expected;
    };
    const std::vector<Case> cases{
        {"a small PNG", serve("small.png", png_of(100, 50)), {1170, 2532}, {100, 50}},
        // Scaled to the smallest size that still covers the screen's pixels.
        {"a tall PNG", serve("tall.png", png_of(1500, 3000)), {1170, 2532}, {1266, 2532}},
        {"a JPEG that needs all its pixels", m_origin.url("/media/large.jpg"), {1170, 2532}, {2400, 1800}},
        {"a JPEG for a small screen", m_origin.url("/media/large.jpg"), {300, 100}, {300, 225}},
        {"a GIF", m_origin.url("/media/small.gif"), {1170, 2532}, {64, 48}},
        {"no size to cover", serve("plain.png", png_of(640, 480)), {0, 0}, {640, 480}},
    };
    // The JPEG and GIF are registered directly instead of through serve, because ffmpeg already
    // wrote them into the folder; this happens before any load runs.
    m_origin.media().add_file("large.jpg", folder + "/large.jpg");
    m_origin.media().add_file("small.gif", folder + "/small.gif");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = load(c.url, c.cover);
        ASSERT_TRUE(picture) << picture.error().message;
        EXPECT_EQ(picture->format(), "png");
        EXPECT_EQ(picture->size(), c.expected);
    }
}

TEST_F(PictureLoaderTest, HostileRepliesAreRefusedBeforeTheyCostMuch) {
    struct Case {
        const char* name;
        std::string url;
        int code;
    };
    // Each case must fail with its own code, so the order of checks inside the loader is
    // observable here.
    const std::vector<Case> cases{
        // 300 bytes that would take 30000 x 30000 x 4 bytes, and minutes, to decode.
        {"a picture bomb", serve("bomb.png", png_declaring(30000, 30000)), PictureLoader::kErrorTooLarge},
        {"a bomb one side long", serve("long.png", png_declaring(1, 0x7fffffff)),
         PictureLoader::kErrorTooLarge},
        {"a picture followed by megabytes",
         serve("padded.png", png_of(8, 8) + std::string(9 * 1024 * 1024, '\0')),
         PictureLoader::kErrorTooLarge},
        {"a body without end", m_origin.url("/endless"), PictureLoader::kErrorTooLarge},
        {"a header over nothing", serve("cut.png", png_of(64, 64).substr(0, 40)),
         PictureLoader::kErrorUndecodable},
        {"no picture", serve("page.png", "<html>busy</html>"), PictureLoader::kErrorNoPicture},
        {"an error page with a picture", m_origin.url("/missing.png"), http::kErrorHttpStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = load(c.url);
        ASSERT_FALSE(picture);
        EXPECT_EQ(picture.error().code, c.code) << picture.error().message;
    }
    // The endless reply was cut off soon after the limit, not read on.
    EXPECT_LT(m_endless_sent.load(), 64LL * 1024 * 1024);
}

TEST_F(PictureLoaderTest, ACancelledLoadCompletesNever) {
    const std::string url = serve("small.png", png_of(100, 50));
    bool completed = false;
    const auto id = m_loader.load(url, {1170, 2532}, 10s, [&](Result<Image>) { completed = true; });
    // The cancel comes before the loop is ever pumped, so the request cannot have completed yet.
    m_loader.cancel(id);
    // A later load of the same picture completes; the cancelled one stays silent.
    ASSERT_TRUE(load(url));
    EXPECT_FALSE(completed);
}

} // namespace
} // namespace vz
