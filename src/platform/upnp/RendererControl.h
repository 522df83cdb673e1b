#pragma once

#include "base/EventLoop.h"
#include "platform/http/HttpClient.h"
#include "platform/upnp/RendererDescription.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vz::upnp {

// UPnP AV control of the chosen renderer. Every operation may be called from any thread;
// requests leave from the main loop, and replies are handled on the HTTP client's worker.
// Requests go out without waiting for one another, except that AVTransport requests made while
// the start's Stop or its new URI is on its way wait for the renderer's answer to it: a Play that
// overtook the new URI would start the previous one again. What the caller asked last wins: of
// the Play, Pause and Stop that waited together only the last goes out, a new start overrules
// them all, and after a Pause or a Stop the start sends no Play of its own.
class RendererControl : public std::enable_shared_from_this<RendererControl> {
public:
    struct Options {
        std::chrono::milliseconds timeout{3000};
        // The start's SetAVTransportURI: some renderers fetch the address before they answer, which
        // takes them several seconds, and UPnP gives a device 30 s to answer an action.
        std::chrono::milliseconds uri_timeout{30000};
        std::size_t reply_limit{256 * 1024};
    };
    // Called on the worker thread that received the reply.
    struct Replies {
        std::function<void(long rel_time, long track_duration, const std::string& track_uri)> on_position;
        std::function<void(const std::string& current_volume)> on_volume;
    };

    [[nodiscard]] static std::shared_ptr<RendererControl> create(EventLoop& loop, http::HttpClient& http,
                                                                 Options options, Replies replies);

    void choose_renderer(RendererDescription renderer);
    [[nodiscard]] std::optional<RendererDescription> renderer() const;
    void set_play_url(std::string url);
    void set_media_type(std::string type);

    // Stop, and on its answer or failure SetAVTransportURI: some renderers keep playing what they
    // play when a new URI comes, and a Play does not change that. On the URI's answer Play and
    // GetTransportInfo, and Play once more when the renderer is neither PLAYING nor TRANSITIONING.
    // A renderer that loads the URI only when it answers refuses a Play before, so the URI gets
    // uri_timeout, not timeout, and what waits behind it waits as long.
    // Those Plays are left out once pause() or stop() has been asked after the start, unless a
    // play() came later still.
    void start();
    // The play URL whose SetAVTransportURI the renderer has answered since the latest start;
    // empty until then.
    [[nodiscard]] std::string taken_play_url() const;
    void play();
    void pause();
    void stop();
    // Seeks to a time within the track, in whole seconds.
    void seek(long seconds);
    // Seeks by this many seconds from the position of the next position answer; a position that
    // cannot be read counts as 0.
    void jump(int seconds);
    // Asks for base + delta, kept within 0..100; the result becomes the base.
    void step_volume(int delta);
    // Sets the base of the next step without sending anything.
    void set_volume_base(int volume);
    [[nodiscard]] int volume_base() const;
    void get_volume();
    void get_position_info();

private:
    struct Token {};

public:
    // Use create(); the token keeps the constructor to it.
    RendererControl(Token, EventLoop& loop, http::HttpClient& http, Options options, Replies replies);

private:
    enum class Service { AVTransport, RenderingControl };
    // Who wants a request: the caller, the start clearing the renderer for its new URI, or the
    // start following up its new URI.
    enum class Origin { Caller, Clear, Start };
    // The caller's latest Play, Pause or Stop since the latest start.
    enum class Word { None, Play, Pause, Stop };
    using Arguments = std::vector<std::pair<std::string, std::string>>;
    using Values = std::map<std::string, std::string>;
    using ReplyHandler = std::function<void(RendererControl& control, const Values& values)>;
    struct Exchange;

    void send(Service service, const std::string& action, Arguments arguments, ReplyHandler on_reply = {},
              Origin origin = Origin::Caller);
    void play_for_start();
    [[nodiscard]] static std::optional<Word> word_of(const std::string& action);
    // Whether later AVTransport requests wait for this one's answer.
    [[nodiscard]] static bool awaited(const Exchange& exchange);
    // Main loop only: a caller's Play, Pause or Stop with a later one or a new start held behind it.
    [[nodiscard]] bool overruled(const Exchange& exchange) const;
    // Main loop only: notes the caller's word, then sends the request, holds it behind a request
    // still awaited, or drops a Play of the start that the caller's word has overruled.
    void dispatch(const std::shared_ptr<Exchange>& exchange);
    // Main loop only: what dispatch does once the request has been noted.
    void route(const std::shared_ptr<Exchange>& exchange);
    // Main loop only: the awaited request has been answered (or failed); sends what waited for it.
    void awaited_settled();
    void transmit(const std::shared_ptr<Exchange>& exchange);
    void finish(const Exchange& exchange, const Result<void>& result);
    void position_arrived(const Values& values);

    EventLoop& m_loop;
    http::HttpClient& m_http;
    const Options m_options;
    const Replies m_replies;

    mutable std::mutex m_mutex;
    std::optional<RendererDescription> m_renderer;
    std::string m_play_url;
    std::string m_media_type;
    std::string m_taken_play_url;
    int m_volume_base{0};
    std::optional<int> m_pending_jump;

    // Main loop only.
    bool m_awaiting{false};
    std::deque<std::shared_ptr<Exchange>> m_held;
    Word m_last_word{Word::None};
};

} // namespace vz::upnp
