/*
 * Runs external clients, curl and ffprobe, against the local server's loopback URLs for big files
 * whose parts the fixture's origin serves. Each test builds its reference independently, either by
 * downloading the parts one by one or by probing the original file. It then compares MD5 digests
 * or probe output with what comes through the server. The last test fills the app's own HTTP
 * client pool with downloads stuck on a held part. It then checks that a player's range request is
 * still answered.
 */
#include "webServerFixture.h"

#include "base/Md5.h"
#include "downloads/FDownLoaderManager.h"
#include "platform/http/CurlHttpClient.h"

namespace vz {
namespace {

using test::run_command;

// Real clients that nobody here wrote, through the loopback URL.
class webServerClientsTest : public test::webServerFixture {
protected:
    // With --fail, an HTTP error status makes curl exit nonzero; options are spliced in unquoted
    // so they can carry several flags. The status is only EXPECTed, so the digest of whatever was
    // written still comes back.
    std::string curl_md5(const std::string& url, const std::string& options) {
        const std::string out = temp.file("curl.out");
        const int status = run_command("curl -sS --fail " + options + " -o '" + out + "' '" + url + "' 2>&1");
        EXPECT_EQ(status, 0) << url;
        return md5_hex(test::read_file(out));
    }

    test::TempDir temp;
};

TEST_F(webServerClientsTest, CurlGetsTheJoinedPartsWholeAndInRanges) {
    // Parts of part, part + 1 and 777 bytes make a total of 2 * part + 778, and the first part
    // ends just past a slice boundary.
    const std::int64_t part = webServer::kSliceSize + 4321;
    const std::string key = add_generated_big_file("joined", {part, part + 1, 777});
    std::string joined;
    // Downloading each part straight from the origin gives reference bytes that do not pass
    // through the server.
    for (const auto& piece : origin.media().parts("joined")) {
        const std::string out = temp.file("part.out");
        ASSERT_EQ(run_command("curl -sS --fail -o '" + out + "' '" + origin.url(piece.path) + "' 2>&1"), 0);
        joined += test::read_file(out);
    }
    ASSERT_EQ(static_cast<std::int64_t>(joined.size()), 2 * part + 778);
    const std::string url = server->getUrlByKey(key);
    struct Case {
        std::string options;
        std::int64_t first;
        std::int64_t length;
    };
    // Cases are inclusive ranges. One is 1000-600000, which is 599001 bytes. One is the 20 bytes
    // around the first part boundary. One is the last 500 bytes. The last one starts at 2 * part,
    // the final byte of the second part, and continues through the third, making 1 + 777 = 778
    // bytes.
    const std::vector<Case> cases{
        {"", 0, static_cast<std::int64_t>(joined.size())},
        {"-r 1000-600000", 1000, 599001},
        {"-r " + std::to_string(part - 10) + "-" + std::to_string(part + 9), part - 10, 20},
        {"-r -500", static_cast<std::int64_t>(joined.size()) - 500, 500},
        {"-r " + std::to_string(2 * part) + "-", 2 * part, 778},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.options);
        EXPECT_EQ(curl_md5(url, entry.options),
                  md5_hex(joined.substr(static_cast<std::size_t>(entry.first),
                                        static_cast<std::size_t>(entry.length))));
    }
}

// Before the comparison, the direct probe must show both a video and an audio stream, so an equal
// result means the split file reads fully through the URL.
TEST_F(webServerClientsTest, FfprobeReadsAVideoSplitIntoThreeParts) {
    const std::string movie = temp.file("movie.mp4");
    ASSERT_TRUE(test::make_test_video(movie, 2));
    origin.media().add_file("movie.mp4", movie);
    ASSERT_TRUE(origin.media().split_even("movie.mp4", 3));
    const std::string url = server->getUrlByKey(register_parts("movie.mp4"));
    auto probe = [](const std::string& input) {
        std::string output;
        const int status =
            run_command("ffprobe -v error -show_entries "
                        "format=duration,size,nb_streams:stream=index,codec_type,codec_name,duration "
                        "-of json '" +
                            input + "' 2>&1",
                        &output);
        EXPECT_EQ(status, 0) << output;
        return output;
    };
    const std::string direct = probe(movie);
    EXPECT_NE(direct.find("\"codec_type\": \"video\""), std::string::npos) << direct;
    EXPECT_NE(direct.find("\"codec_type\": \"audio\""), std::string::npos) << direct;
    EXPECT_EQ(probe(url), direct);
}

TEST_F(webServerClientsTest, ThePlayerIsServedWhileDownloadsHoldTheAppsWholePool) {
    // As many big-file downloads as the app's HTTP client takes at once, each waiting for a part
    // that does not answer, hold their loopback connections; the player reads a range alongside.
    origin.media().add_generated("movie", 5000);
    ASSERT_TRUE(origin.media().split("movie", {2000, 3000}));
    // Each descriptor limit gets its own limits and a new server, which replaces the fixture's
    // server.
    for (const std::uint64_t descriptors : {256u, 1024u}) {
        SCOPED_TRACE(descriptors);
        const auto limits = webServer::ConnectionLimits::for_descriptor_limit(descriptors);
        webServer::Options options;
        options.first_port = 0;
        options.limits = limits;
        server = webServer::init(loop, options);
        const std::string held = "held" + std::to_string(descriptors);
        origin.media().add_generated(held, 1000);
        ASSERT_TRUE(origin.media().split(held, {1000}));
        const std::string held_part = "/parts/" + held + "/0";
        // The hold fault leaves every request for the held part unanswered, so each download keeps
        // its connection open.
        origin.media().set_fault(held_part, service::Fault::hold());

        http::CurlHttpClient client(loop, static_cast<long>(limits.own_client_connections));
        FDownLoaderManager downloads(loop, client);
        // The client's pool is sized to own_client_connections, so this loop fills it exactly.
        for (unsigned i = 0; i < limits.own_client_connections; ++i) {
            const std::string name = held + "-" + std::to_string(i);
            const std::string url = server->addBigFile(bigFileData::initWithFullSize(
                1000, {partFileData::initWithUrl(origin.url(held_part + "?" + name), "", 1000)}, false));
            downloads.downLoader(url, "", name, {}, {}, {}, {});
        }
        // Only once the origin has seen every held request is the pool known to be fully occupied.
        ASSERT_TRUE(test::poll_until(loop, [&] {
            return origin.media().request_count(held_part) == static_cast<int>(limits.own_client_connections);
        }));

        const std::string url = server->getUrlByKey(register_parts("movie"));
        // The range 1500-2599 crosses the part boundary at 2000; --max-time bounds the wait if the
        // player is starved.
        EXPECT_EQ(curl_md5(url, "-r 1500-2599 --max-time 60"), md5_hex(expected("movie", 1500, 2599)));
        // Pausing releases the held downloads before the next iteration replaces the server.
        downloads.pause_all();
    }
}

} // namespace
} // namespace vz
