#pragma once

#include "Origin.h"
#include "TempDir.h"
#include "base/Log.h"
#include "base/ManualLoop.h"
#include "downloads/webServer.h"
#include "platform/http/CurlBlockingFetcher.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vz::test {

// A local server on a free port in front of the stand-in service, whose generated media
// become big files split into parts.
class webServerFixture : public ::testing::Test {
protected:
    struct Reply {
        Result<http::Response> result{Error{}};
        std::string body;
    };

    webServerFixture() {
        webServer::Options options;
        options.first_port = 0;
        server = webServer::init(loop, options);
    }

    // Registers generated media of the given part sizes as a big file; returns its key.
    std::string add_generated_big_file(const std::string& name, const std::vector<std::int64_t>& sizes) {
        std::int64_t total = 0;
        for (const auto size : sizes) {
            total += size;
        }
        origin.media().add_generated(name, total);
        return add_big_file(name, sizes);
    }

    // Splits known media into parts and registers them as a big file; returns its key.
    std::string add_big_file(const std::string& name, const std::vector<std::int64_t>& sizes) {
        auto parts = origin.media().split(name, sizes);
        EXPECT_TRUE(parts) << parts.error().message;
        return register_parts(name);
    }

    std::string register_parts(const std::string& name) {
        std::vector<partFileData> records;
        std::int64_t total = 0;
        for (const auto& part : origin.media().parts(name)) {
            records.push_back(partFileData::initWithUrl(origin.url(part.path), part.cookie, part.size));
            total += part.size;
        }
        auto bigFile = bigFileData::initWithFullSize(total, records, false);
        const std::string key = bigFile.key();
        server->addBigFile(std::move(bigFile));
        return key;
    }

    // One request to the local server, the body collected whatever happens.
    Reply request(const std::string& path, http::Headers headers = {},
                  http::Method method = http::Method::Get) {
        http::Request request;
        request.method = method;
        request.url = strprintf("http://127.0.0.1:%lld/", static_cast<long long>(server->port())) +
                      (path.starts_with("/") ? path.substr(1) : path);
        request.headers = std::move(headers);
        Reply reply;
        http::CurlBlockingFetcher client;
        reply.result = client.fetch(request, {}, [&](std::string_view chunk) {
            reply.body.append(chunk);
            return true;
        });
        return reply;
    }

    // Starts a request on another thread; returns once the origin has begun to answer the part
    // (which a delay fault then holds back).
    std::thread request_while_part_waits(const std::string& path, const std::string& part_path,
                                         Reply& reply) {
        std::thread reader([this, path, &reply] { reply = request(path); });
        EXPECT_TRUE(poll_until(loop, [&] { return origin.media().request_count(part_path) > 0; }));
        return reader;
    }

    std::string expected(const std::string& name, std::int64_t first, std::int64_t last) {
        return origin.media().read(name, first, last - first + 1).value_or("(unreadable)");
    }

    ScopedAppFolders folders;
    ManualLoop loop;
    Origin origin;
    std::shared_ptr<webServer> server;
};

} // namespace vz::test
