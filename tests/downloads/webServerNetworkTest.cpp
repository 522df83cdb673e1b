#include "ForwardProxy.h"
#include "Origin.h"
#include "TempDir.h"
#include "base/ManualLoop.h"
#include "downloads/webServer.h"
#include "platform/http/CurlBlockingFetcher.h"
#include "upnp/NetworkNamespace.h"
#include "upnp/VethLink.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vz {
namespace {

constexpr const char* kOurAddress = "10.214.0.2";
constexpr const char* kPeerAddress = "10.214.0.1";
// A link-local address of ours, on loopback here: only this host and its link reach it.
constexpr const char* kLinkLocalAddress = "169.254.77.1";
// A storage host of the service's, on the other side of the link.
constexpr const char* kStorageAddress = "10.214.0.9";

// A connected TCP socket to a numeric address, or -1.
int connect_to(const std::string& address, std::uint16_t port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        return -1;
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // A listener whose queue is full leaves the handshake unanswered: give up after a while.
    const timeval give_up{2, 0};
    static_cast<void>(::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &give_up, sizeof give_up));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
        static_cast<void>(::close(fd)); // test socket: nothing to lose
        return -1;
    }
    return fd;
}

// Whether the server has closed its end: the socket reads as ended (or reset).
bool closed_by_server(int fd) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0) {
        return false;
    }
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Connections waiting in the accept queue of a listener on our side, from the kernel's table.
int waiting_to_be_accepted(const std::string& address, std::uint16_t port) {
    in_addr parsed{};
    inet_pton(AF_INET, address.c_str(), &parsed);
    char local[32];
    std::snprintf(local, sizeof local, "%08X:%04X", parsed.s_addr, port);
    std::ifstream table("/proc/thread-self/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local_address, remote_address, state, queues;
        fields >> slot >> local_address >> remote_address >> state >> queues;
        if (local_address == local && state == "0A") {
            return static_cast<int>(std::strtol(queues.substr(queues.find(':') + 1).c_str(), nullptr, 16));
        }
    }
    return -1;
}

// The local server in our namespace of a veth link, with the Wi-Fi interface on the link; the
// other side of the link is another device on the network. The origin listens on every
// address of ours, so that its parts can be reached under any of them.
class webServerNetworkTest : public testing::Test {
protected:
    void SetUp() override {
        link = std::make_unique<test::VethLink>(
            test::VethLink::Options{"vzs", "vzn", kOurAddress, kPeerAddress});
        if (link->impossible()) {
            GTEST_SKIP() << "network namespaces are impossible here: " << *link->impossible();
        }
        ASSERT_FALSE(link->failure()) << *link->failure();
        ASSERT_EQ(
            test::run_program({"ip", "addr", "add", std::string(kLinkLocalAddress) + "/16", "dev", "lo"}), 0);
        ASSERT_EQ(::setenv("VEREZOD_WIFI_IFACE", link->our_interface().c_str(), 1), 0);
        origin = std::make_unique<test::Origin>(
            [this](service::ServiceServer& routes) {
                routes.add_handler("/hop", service::Match::Exact, [this](const http::ServerRequest&) {
                    http::ServerResponse response;
                    response.status = 302;
                    response.headers = {{"Location", origin->url("/parts/secret/0")}};
                    return response;
                });
                // "/to?url=<where>": a part address that answers with another host.
                routes.add_handler("/to", service::Match::Exact, [](const http::ServerRequest& request) {
                    http::ServerResponse response;
                    response.status = 302;
                    response.headers = {{"Location", request.argument("url").value_or("")}};
                    return response;
                });
            },
            service::ServiceServer::Listen::Any);
        origin->media().add_generated("secret", 1000);
        ASSERT_TRUE(origin->media().split("secret", {1000}));
        origin->media().add_generated("open", 500);
        ASSERT_TRUE(origin->media().split("open", {500}));
        start_server({});
    }

    void TearDown() override {
        server.reset();
        origin.reset();
        ::unsetenv("VEREZOD_WIFI_IFACE");
        link.reset();
    }

    void start_server(std::optional<webServer::ConnectionLimits> limits, std::string service_base = {}) {
        server.reset();
        webServer::Options options;
        options.first_port = 0;
        options.service_base = std::move(service_base);
        if (limits) {
            options.limits = *limits;
        }
        server = webServer::init(loop, options);
        ASSERT_TRUE(server->started());
    }

    [[nodiscard]] std::uint16_t port() const { return static_cast<std::uint16_t>(server->port()); }

    // Registers a big file of one part at the URL.
    std::string add_one_part_file(const std::string& url, std::int64_t size) {
        auto bigFile = bigFileData::initWithFullSize(size, {partFileData::initWithUrl(url, "", size)}, false);
        const std::string key = bigFile.key();
        server->addBigFile(std::move(bigFile));
        return key;
    }

    // Registers a big file of the given parts, each (host, path) on the origin.
    std::string add_big_file(const std::vector<std::pair<std::string, std::string>>& parts) {
        std::vector<partFileData> records;
        std::int64_t total = 0;
        for (const auto& [host, path] : parts) {
            const std::int64_t size = path.find("open") != std::string::npos ? 500 : 1000;
            records.push_back(partFileData::initWithUrl(origin->url_on(host, path), "", size));
            total += size;
        }
        auto bigFile = bigFileData::initWithFullSize(total, records, false);
        const std::string key = bigFile.key();
        server->addBigFile(std::move(bigFile));
        return key;
    }

    struct Reply {
        int status{0};
        std::string body;
    };

    // A GET from the other device, with curl.
    Reply get_from_network(const std::string& url) {
        // curl leaves the file as it was when no body byte comes.
        const std::string out = temp.file("network.out");
        std::remove(out.c_str());
        std::string written;
        test::run_command(link->in_peer_shell("curl -s --noproxy '*' -o '" + out +
                                              "' -w '%{http_code}' --max-time 30 '" + url + "'"),
                          &written);
        return Reply{std::atoi(written.c_str()), test::read_file(out)};
    }

    // A GET from this host, on loopback.
    Reply get_from_loopback(const std::string& key) {
        http::CurlBlockingFetcher client;
        http::Request request;
        request.url = server->getUrlByKey(key);
        Reply reply;
        auto result = client.fetch(request, {}, [&](std::string_view chunk) {
            reply.body.append(chunk);
            return true;
        });
        reply.status = result ? static_cast<int>(result->status) : 0;
        return reply;
    }

    [[nodiscard]] std::string wifi_url(const std::string& key) const {
        return "http://" + std::string(kOurAddress) + ":" + std::to_string(server->port()) + "/" + key;
    }

    std::unique_ptr<test::VethLink> link;
    test::ScopedAppFolders folders;
    test::TempDir temp;
    ManualLoop loop;
    std::unique_ptr<test::Origin> origin;
    std::shared_ptr<webServer> server;
};

TEST_F(webServerNetworkTest, TheNetworkGetsOnlyKeysHandedOutForIt) {
    const std::string key = add_big_file({{kOurAddress, "/parts/open/0"}});
    const std::string open = origin->media().read("open", 0, 500).value_or("?");
    EXPECT_EQ(get_from_network(wifi_url(key)).status, 404);
    EXPECT_EQ(get_from_loopback(key).body, open);

    ASSERT_EQ(server->getPublicUrlByKey(key), wifi_url(key));
    const auto handed_out = get_from_network(wifi_url(key));
    EXPECT_EQ(handed_out.status, 200);
    EXPECT_EQ(handed_out.body, open);

    // Dropped and registered again, the key is the app's own until it is handed out again.
    server->removeBigFileByKey(key, false);
    EXPECT_EQ(get_from_network(wifi_url(key)).status, 404);
    add_big_file({{kOurAddress, "/parts/open/0"}});
    EXPECT_EQ(get_from_network(wifi_url(key)).status, 404);

    // A remote stream made into a big file for a TV is handed out as it is registered.
    auto stream = bigFileData::initWithFullSize(
        500, {partFileData::initWithUrl(origin->url_on(kOurAddress, "/media/open"), "", 500)}, false);
    const std::string stream_url = server->addBigFileForPublicUrl(stream);
    EXPECT_EQ(stream_url, wifi_url(stream.key()));
    EXPECT_EQ(get_from_network(stream_url).body, open);
}

TEST_F(webServerNetworkTest, PartsOnThisHostAreNeverFetchedForTheNetwork) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> parts;
        std::string network_body; // what the other device may get
    };
    const std::string secret = "/parts/secret/0";
    const std::vector<Case> cases{
        {"loopback address", {{"127.0.0.1", secret}}, ""},
        {"another loopback address", {{"127.0.0.2", secret}}, ""},
        {"loopback name", {{"localhost", secret}}, ""},
        {"unspecified address", {{"0.0.0.0", secret}}, ""},
        {"IPv6 loopback", {{"[::1]", secret}}, ""},
        {"IPv4 loopback within IPv6", {{"[::ffff:127.0.0.1]", secret}}, ""},
        {"link-local address", {{kLinkLocalAddress, secret}}, ""},
        {"redirect to loopback", {{kOurAddress, "/hop"}}, ""},
        {"second part on loopback",
         {{kOurAddress, "/parts/open/0"}, {"127.0.0.1", secret}},
         origin->media().read("open", 0, 500).value_or("?")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::string key = add_big_file(entry.parts);
        ASSERT_EQ(server->getPublicUrlByKey(key), wifi_url(key));
        const int fetched_before = origin->media().request_count(secret);
        EXPECT_EQ(get_from_network(wifi_url(key)).body, entry.network_body);
        EXPECT_EQ(origin->media().request_count(secret), fetched_before);
        // The same key is the app's own on loopback, where the part is fetched.
        const auto own = get_from_loopback(key);
        EXPECT_EQ(own.body.size(), entry.parts.size() == 1 ? 1000u : 1500u);
        EXPECT_GT(origin->media().request_count(secret), fetched_before);
    }
}

TEST_F(webServerNetworkTest, TheServicesOwnPartsOnThisHostReachTheNetworkWithoutRedirects) {
    // A developer's service on this host's loopback: its own parts are cast, nothing else here.
    start_server({}, origin->url_on("127.0.0.1", "/"));
    const std::string secret = "/parts/secret/0";
    struct Case {
        std::string name;
        std::string host;
        std::string path;
        std::string network_body;
    };
    const std::vector<Case> cases{
        {"the service's redirect is not followed", "127.0.0.1", "/hop", ""},
        {"the same port under another loopback name", "localhost", secret, ""},
        {"the same port on another loopback address", "127.0.0.2", secret, ""},
        {"a part of the service", "127.0.0.1", "/parts/open/0",
         origin->media().read("open", 0, 500).value_or("?")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::string key = add_big_file({{entry.host, entry.path}});
        ASSERT_EQ(server->getPublicUrlByKey(key), wifi_url(key));
        const int fetched_before = origin->media().request_count(secret);
        EXPECT_EQ(get_from_network(wifi_url(key)).body, entry.network_body);
        EXPECT_EQ(origin->media().request_count(secret), fetched_before);
    }
}

TEST_F(webServerNetworkTest, ARemoteServicesPartsFollowRedirectsButNeverToThisHost) {
    // The service runs on another address than loopback, and its part addresses answer with a
    // storage host elsewhere on the network.
    start_server({}, origin->url_on(kOurAddress, "/"));
    ASSERT_EQ(test::run_program({"ip", "-n", link->peer_namespace(), "addr", "add",
                                 std::string(kStorageAddress) + "/24", "dev", link->peer_interface()}),
              0);
    std::unique_ptr<test::Origin> storage;
    std::thread([&] {
        if (!test::enter_named_namespace(link->peer_namespace())) {
            storage = std::make_unique<test::Origin>(nullptr, service::ServiceServer::Listen::Any);
        }
    }).join();
    ASSERT_TRUE(storage);
    storage->media().add_generated("film", 700);
    ASSERT_TRUE(storage->media().split("film", {700}));
    const std::string film = storage->media().read("film", 0, 700).value_or("?");
    const std::string secret = "/parts/secret/0";
    struct Case {
        std::string name;
        std::string redirect_to;
        std::string network_body;
    };
    const std::vector<Case> cases{
        {"to the storage host", storage->url_on(kStorageAddress, "/parts/film/0"), film},
        {"to this host's loopback", origin->url(secret), ""},
        {"to this host's link-local address", origin->url_on(kLinkLocalAddress, secret), ""},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::string key =
            add_one_part_file(origin->url_on(kOurAddress, "/to?url=" + entry.redirect_to), 700);
        ASSERT_EQ(server->getPublicUrlByKey(key), wifi_url(key));
        const int fetched_before = origin->media().request_count(secret);
        EXPECT_EQ(get_from_network(wifi_url(key)).body, entry.network_body);
        EXPECT_EQ(origin->media().request_count(secret), fetched_before);
    }
    server.reset();
    storage.reset();
}

TEST_F(webServerNetworkTest, ALocalProxyFetchesPartsForTheNetworkButNeverFromThisHost) {
    // A proxy on this host's loopback, as cntlm or privoxy run: the rule is for the part's host,
    // looked up before the proxy is asked, not for the proxy.
    test::ForwardProxy proxy;
    ASSERT_TRUE(proxy.ready());
    const std::string secret = "/parts/secret/0";
    struct Case {
        std::string name;
        std::string url;
        std::int64_t size;
        std::string network_body;
    };
    const std::vector<Case> cases{
        {"a part on the network", origin->url_on(kOurAddress, "/parts/open/0"), 500,
         origin->media().read("open", 0, 500).value_or("?")},
        // The proxy keeps its connection: the second hop is asked on the same one.
        {"a part that redirects to loopback", origin->url_on(kOurAddress, "/hop"), 1000, ""},
        {"a part whose name does not resolve", "http://vz-nowhere.invalid/parts/open/0", 500, ""},
    };
    ASSERT_EQ(::setenv("http_proxy", proxy.url().c_str(), 1), 0);
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::string key = add_one_part_file(entry.url, entry.size);
        ASSERT_EQ(server->getPublicUrlByKey(key), wifi_url(key));
        const int fetched_before = origin->media().request_count(secret);
        EXPECT_EQ(get_from_network(wifi_url(key)).body, entry.network_body);
        EXPECT_EQ(origin->media().request_count(secret), fetched_before);
    }
    ::unsetenv("http_proxy");
    const auto targets = proxy.targets();
    auto asked = [&](const std::string& url) { return std::count(targets.begin(), targets.end(), url) > 0; };
    EXPECT_TRUE(asked(cases[0].url));
    EXPECT_TRUE(asked(cases[1].url));
    EXPECT_FALSE(asked(origin->url(secret)));
    EXPECT_FALSE(asked(cases[2].url));
}

TEST_F(webServerNetworkTest, PartsNamingThisHostAreNotAskedOfAProxy) {
    // A proxy on another address of ours would fetch a loopback part from its own loopback.
    const std::string key = add_big_file({{"127.0.0.1", "/parts/secret/0"}});
    ASSERT_EQ(server->getPublicUrlByKey(key), wifi_url(key));
    const int connections_before = origin->server().connections_accepted();
    ASSERT_EQ(::setenv("http_proxy", origin->url_on(kOurAddress, "/").c_str(), 1), 0);
    const auto reply = get_from_network(wifi_url(key));
    ::unsetenv("http_proxy");
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(origin->server().connections_accepted(), connections_before);
}

TEST_F(webServerNetworkTest, ATunnelIsNoWifiAddress) {
    // Without a named interface, the first one up that is not loopback: a VPN's tunnel is not.
    ::unsetenv("VEREZOD_WIFI_IFACE");
    const std::string tunnel = "vzt" + std::to_string(::getpid());
    ASSERT_EQ(test::run_program({"ip", "link", "set", link->our_interface(), "down"}), 0);
    ASSERT_EQ(test::run_program({"ip", "tuntap", "add", "dev", tunnel, "mode", "tun"}), 0);
    ASSERT_EQ(test::run_program({"ip", "addr", "add", "10.99.0.1", "peer", "10.99.0.2", "dev", tunnel}), 0);
    ASSERT_EQ(test::run_program({"ip", "link", "set", tunnel, "up"}), 0);
    const std::string key = add_big_file({{kOurAddress, "/parts/open/0"}});
    EXPECT_EQ(server->getPublicUrlByKey(key), "");

    ASSERT_EQ(test::run_program({"ip", "link", "set", link->our_interface(), "up"}), 0);
    EXPECT_EQ(server->getPublicUrlByKey(key), wifi_url(key));
    static_cast<void>(test::run_program({"ip", "link", "del", tunnel})); // goes with the namespace anyway
}

TEST_F(webServerNetworkTest, ListensOnLoopbackAndTheWifiAddressOnly) {
    ASSERT_EQ(server->wifi_address(), kOurAddress);
    struct Case {
        std::string address;
        bool answers;
    };
    for (const auto& entry : std::vector<Case>{{"127.0.0.1", true},
                                               {kOurAddress, true},
                                               {"::1", false},
                                               {"127.0.0.2", false},
                                               {kLinkLocalAddress, false}}) {
        SCOPED_TRACE(entry.address);
        const int fd = connect_to(entry.address, port());
        EXPECT_EQ(fd >= 0, entry.answers);
        if (fd >= 0) {
            static_cast<void>(::close(fd)); // test socket: nothing to lose
        }
    }
}

TEST_F(webServerNetworkTest, FollowsTheWifiAddressWhenItAppearsOrChanges) {
    ASSERT_EQ(::setenv("VEREZOD_WIFI_IFACE", "vz-none0", 1), 0);
    start_server({});
    const std::string key = add_big_file({{kOurAddress, "/parts/open/0"}});
    EXPECT_EQ(server->wifi_address(), "");
    EXPECT_EQ(server->getPublicUrlByKey(key), "");

    // The Wi-Fi interface comes up after launch.
    ASSERT_EQ(::setenv("VEREZOD_WIFI_IFACE", link->our_interface().c_str(), 1), 0);
    EXPECT_EQ(server->getPublicUrlByKey(key), wifi_url(key));
    EXPECT_EQ(get_from_network(wifi_url(key)).status, 200);

    // It gets another address: the port stays, the old address is let go.
    const auto port_before = server->port();
    ASSERT_EQ(test::run_program(
                  {"ip", "addr", "del", std::string(kOurAddress) + "/24", "dev", link->our_interface()}),
              0);
    ASSERT_EQ(test::run_program({"ip", "addr", "add", "10.214.0.3/24", "dev", link->our_interface()}), 0);
    const std::string moved = "http://10.214.0.3:" + std::to_string(port_before) + "/" + key;
    EXPECT_EQ(server->getPublicUrlByKey(key), moved);
    EXPECT_EQ(server->wifi_address(), "10.214.0.3");
    EXPECT_EQ(get_from_network(moved).status, 200);
}

TEST_F(webServerNetworkTest, ClosesConnectionsThatAskForNothing) {
    webServer::ConnectionLimits limits;
    limits.idle_timeout = std::chrono::seconds(1);
    start_server(limits);
    const int own = connect_to("127.0.0.1", port());
    int from_network = -1;
    std::thread([&] {
        if (!test::enter_named_namespace(link->peer_namespace())) {
            from_network = connect_to(kOurAddress, port());
        }
    }).join();
    ASSERT_GE(own, 0);
    ASSERT_GE(from_network, 0);
    EXPECT_TRUE(test::poll_until(
        loop, [&] { return closed_by_server(own); }, std::chrono::seconds(30)));
    EXPECT_TRUE(test::poll_until(
        loop, [&] { return closed_by_server(from_network); }, std::chrono::seconds(30)));
    static_cast<void>(::close(own)); // test sockets: nothing to lose
    static_cast<void>(::close(from_network));
}

TEST_F(webServerNetworkTest, AFloodOfIdleNetworkConnectionsLeavesTheAppServed) {
    // A descriptor limit low enough for the flood to reach it; the server sizes itself to it.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max < 256) {
        GTEST_SKIP() << "descriptor limit below 256";
    }
    constexpr rlim_t kLimit = 256;
    rlimit lowered = saved;
    lowered.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Connections stay until the flood is over, however slowly they are taken in.
    auto limits = webServer::ConnectionLimits::for_this_process();
    limits.idle_timeout = std::chrono::seconds(600);
    start_server(limits);
    const std::string key = add_big_file({{kOurAddress, "/parts/open/0"}});

    // The other device opens connections and sends nothing: as many as leave this process a
    // quarter of its descriptors, the rest of which a server that takes them all would use up.
    std::vector<int> flood;
    std::thread([&] {
        if (test::enter_named_namespace(link->peer_namespace())) {
            return;
        }
        for (rlim_t count = 0; count < kLimit * 3 / 4; ++count) {
            const int fd = connect_to(kOurAddress, port());
            if (fd < 0) {
                break;
            }
            flood.push_back(fd);
        }
    }).join();
    EXPECT_GT(flood.size(), 16u);
    // Every connection that came is taken in or turned away.
    EXPECT_TRUE(test::poll_until(loop, [&] { return waiting_to_be_accepted(kOurAddress, port()) == 0; }));

    // The app's own requests are answered, and it can still open files.
    EXPECT_TRUE(get_from_loopback(key).body == origin->media().read("open", 0, 500))
        << "no answer on loopback";
    const int file = ::open(temp.file("still-possible").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(file, 0);

    for (const int fd : flood) {
        static_cast<void>(::close(fd)); // test sockets: nothing to lose
    }
    if (file >= 0) {
        static_cast<void>(::close(file));
    }
    server.reset();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

} // namespace
} // namespace vz
