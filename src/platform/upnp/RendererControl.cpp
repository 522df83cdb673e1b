/*
 * Turns each control operation into a SOAP exchange. On the calling thread it is checked against
 * the chosen renderer; on the main loop the caller's latest word is noted, and AVTransport
 * requests are held behind an awaited Stop or SetAVTransportURI. transmit streams the request, and
 * the completion runs finish on its own thread, which parses the reply and calls the handler. For
 * an awaited exchange it then releases the held requests through awaited_settled on the main loop.
 * Fields under m_mutex are shared by all threads; m_awaiting, m_held and m_last_word are touched
 * only on the main loop.
 */
#include "platform/upnp/RendererControl.h"

#include "base/Log.h"
#include "platform/upnp/DidlLite.h"
#include "platform/upnp/SoapMessage.h"
#include "platform/upnp/UpnpTime.h"

#include <algorithm>
#include <utility>

namespace vz::upnp {

namespace {

// Every action addresses instance "0"; start compares the media type with kVideoMediaType to
// choose between DIDL-Lite metadata and an empty CurrentURIMetaData.
constexpr const char* kInstanceId = "0";
constexpr const char* kVideoMediaType = "2";
constexpr const char* kSetUriAction = "SetAVTransportURI";
constexpr const char* kPositionAction = "GetPositionInfo";

} // namespace

// The caller's word that an action says, if it says one.
std::optional<RendererControl::Word> RendererControl::word_of(const std::string& action) {
    // Only Play, Pause and Stop count as words; Seek, SetAVTransportURI and the queries give
    // nullopt, so they never change m_last_word and are never overruled.
    if (action == "Play") {
        return Word::Play;
    }
    if (action == "Pause") {
        return Word::Pause;
    }
    if (action == "Stop") {
        return Word::Stop;
    }
    return std::nullopt;
}

// One control request and its reply; the reply part is filled on the worker thread.
struct RendererControl::Exchange {
    Service service{Service::AVTransport};
    SoapMessage message;
    std::string url;
    ReplyHandler on_reply;
    Origin origin{Origin::Caller};
    long status{0};
    std::string body;
    bool too_large{false};
};

std::shared_ptr<RendererControl> RendererControl::create(EventLoop& loop, http::HttpClient& http,
                                                         Options options, Replies replies) {
    return std::make_shared<RendererControl>(Token{}, loop, http, std::move(options), std::move(replies));
}

RendererControl::RendererControl(Token, EventLoop& loop, http::HttpClient& http, Options options,
                                 Replies replies)
    : m_loop(loop), m_http(http), m_options(std::move(options)), m_replies(std::move(replies)) {}

void RendererControl::choose_renderer(RendererDescription renderer) {
    const std::lock_guard lock(m_mutex);
    m_renderer = std::move(renderer);
}

std::optional<RendererDescription> RendererControl::renderer() const {
    const std::lock_guard lock(m_mutex);
    return m_renderer;
}

void RendererControl::set_play_url(std::string url) {
    const std::lock_guard lock(m_mutex);
    m_play_url = std::move(url);
}

void RendererControl::set_media_type(std::string type) {
    const std::lock_guard lock(m_mutex);
    m_media_type = std::move(type);
}

void RendererControl::start() {
    std::string url;
    std::string media_type;
    {
        const std::lock_guard lock(m_mutex);
        url = m_play_url;
        media_type = m_media_type;
        // taken_play_url reads empty from here until this start's SetAVTransportURI is answered.
        m_taken_play_url.clear();
    }
    if (url.empty()) {
        log_line("DLNA: no play URL set; nothing started");
        return;
    }
    const std::string metadata = media_type == kVideoMediaType ? DidlLite::video_item(url) : std::string();
    // The new URI waits for this Stop's answer; a renderer with nothing to stop may refuse it.
    send(Service::AVTransport, "Stop", {{"InstanceID", kInstanceId}}, {}, Origin::Clear);
    // The Stop's Origin::Clear resets m_last_word and makes it awaited, so this request is held
    // until the Stop is answered or fails; the Stop has no handler, so a refusal is only logged.
    send(Service::AVTransport, kSetUriAction,
         {{"InstanceID", kInstanceId}, {"CurrentURI", url}, {"CurrentURIMetaData", metadata}},
         [url](RendererControl& control, const Values&) {
             {
                 const std::lock_guard lock(control.m_mutex);
                 // Runs on the worker thread, and only for a 2xx answer that parsed; a failed or
                 // refused URI leaves it empty and sends no Play.
                 control.m_taken_play_url = url;
             }
             // Both follow-ups are Origin::Start, so route leaves them out once the caller's
             // latest word is Pause or Stop.
             control.play_for_start();
             control.send(
                 Service::AVTransport, "GetTransportInfo", {{"InstanceID", kInstanceId}},
                 [](RendererControl& again, const Values& values) {
                     const auto state = values.find("CurrentTransportState");
                     // A missing CurrentTransportState reads as empty and, like STOPPED or any
                     // other state, brings the second Play.
                     const std::string text = state != values.end() ? state->second : "";
                     if (text != "PLAYING" && text != "TRANSITIONING") {
                         again.play_for_start();
                     }
                 },
                 Origin::Start);
         });
}

std::string RendererControl::taken_play_url() const {
    const std::lock_guard lock(m_mutex);
    return m_taken_play_url;
}

// Unlike play(), this does not set m_last_word, and route drops it after the caller's Pause or
// Stop.
void RendererControl::play_for_start() {
    send(Service::AVTransport, "Play", {{"InstanceID", kInstanceId}, {"Speed", "1"}}, {}, Origin::Start);
}

void RendererControl::play() {
    send(Service::AVTransport, "Play", {{"InstanceID", kInstanceId}, {"Speed", "1"}});
}

void RendererControl::pause() {
    send(Service::AVTransport, "Pause", {{"InstanceID", kInstanceId}});
}

void RendererControl::stop() {
    send(Service::AVTransport, "Stop", {{"InstanceID", kInstanceId}});
}

void RendererControl::seek(long seconds) {
    send(Service::AVTransport, "Seek",
         {{"InstanceID", kInstanceId}, {"Unit", "REL_TIME"}, {"Target", format_upnp_time(seconds)}});
}

// Only one jump is pending: a second jump before the next position answer replaces the first, and
// whichever GetPositionInfo answers next applies it, including one asked by a poll.
void RendererControl::jump(int seconds) {
    {
        const std::lock_guard lock(m_mutex);
        m_pending_jump = seconds;
    }
    get_position_info();
}

void RendererControl::step_volume(int delta) {
    int target = 0;
    {
        const std::lock_guard lock(m_mutex);
        // Example: base 95 with delta 10 gives 100, and base 3 with delta -5 gives 0; the base
        // moves before sending, so it moves even when the request is dropped or refused.
        target = std::clamp(m_volume_base + delta, 0, 100);
        m_volume_base = target;
    }
    send(Service::RenderingControl, "SetVolume",
         {{"InstanceID", kInstanceId}, {"Channel", "Master"}, {"DesiredVolume", std::to_string(target)}});
}

void RendererControl::set_volume_base(int volume) {
    const std::lock_guard lock(m_mutex);
    m_volume_base = std::clamp(volume, 0, 100);
}

int RendererControl::volume_base() const {
    const std::lock_guard lock(m_mutex);
    return m_volume_base;
}

void RendererControl::get_volume() {
    send(Service::RenderingControl, "GetVolume", {{"InstanceID", kInstanceId}, {"Channel", "Master"}},
         [](RendererControl& control, const Values& values) {
             const auto volume = values.find("CurrentVolume");
             if (volume == values.end()) {
                 log_line("DLNA: GetVolume answer without CurrentVolume");
                 return;
             }
             if (control.m_replies.on_volume) {
                 control.m_replies.on_volume(volume->second);
             }
         });
}

void RendererControl::get_position_info() {
    send(Service::AVTransport, kPositionAction, {{"InstanceID", kInstanceId}},
         [](RendererControl& control, const Values& values) { control.position_arrived(values); });
}

void RendererControl::position_arrived(const Values& values) {
    const auto text_of = [&](const char* name) {
        const auto found = values.find(name);
        return found != values.end() ? found->second : std::string();
    };
    const long rel_time = parse_upnp_time(text_of("RelTime"));
    const long track_duration = parse_upnp_time(text_of("TrackDuration"));
    std::optional<int> jump;
    {
        const std::lock_guard lock(m_mutex);
        jump = std::exchange(m_pending_jump, std::nullopt);
    }
    // Example: position 42 with jump -60 seeks to 0; an unreadable position (-1) with jump 30
    // seeks to 30.
    if (jump) {
        // Renderers that cannot tell their position still jump, from the start of the track.
        seek(std::max(0L, std::max(0L, rel_time) + *jump));
    }
    // The listener gets the parsed values as they are, so -1 reaches it unchanged, whether or not
    // a jump was applied.
    if (m_replies.on_position) {
        m_replies.on_position(rel_time, track_duration, text_of("TrackURI"));
    }
}

void RendererControl::send(Service service, const std::string& action, Arguments arguments,
                           ReplyHandler on_reply, Origin origin) {
    // Callable from any thread. The service type and control URL are copied now, so choosing
    // another renderer later does not redirect a request that is already sent or held.
    auto exchange = std::make_shared<Exchange>();
    {
        const std::lock_guard lock(m_mutex);
        // Without a renderer the request is dropped and its reply handler never runs.
        if (!m_renderer) {
            logf("DLNA: %s not sent: no renderer chosen", action.c_str());
            return;
        }
        const bool transport = service == Service::AVTransport;
        exchange->message.service_type =
            transport ? m_renderer->av_transport_type : m_renderer->rendering_control_type;
        exchange->url =
            transport ? m_renderer->av_transport_control_url : m_renderer->rendering_control_control_url;
    }
    if (exchange->url.empty() || exchange->message.service_type.empty()) {
        logf("DLNA: %s not sent: the renderer has no such service", action.c_str());
        return;
    }
    exchange->service = service;
    exchange->message.action = action;
    exchange->message.arguments = std::move(arguments);
    exchange->on_reply = std::move(on_reply);
    exchange->origin = origin;
    if (m_loop.is_main_thread()) {
        dispatch(exchange);
        return;
    }
    // Off the main loop the request is posted; the weak pointer drops it if the control is gone
    // before the task runs.
    m_loop.post([weak = weak_from_this(), exchange] {
        if (const auto self = weak.lock()) {
            self->dispatch(exchange);
        }
    });
}

void RendererControl::dispatch(const std::shared_ptr<Exchange>& exchange) {
    // Noted before route may hold the request, so m_last_word already reflects a Pause that is
    // still waiting; a new start's Clear Stop resets it, and only Caller words count.
    if (exchange->origin == Origin::Clear) {
        m_last_word = Word::None;
    } else if (const auto word = word_of(exchange->message.action);
               word && exchange->origin == Origin::Caller) {
        m_last_word = *word;
    }
    route(exchange);
}

bool RendererControl::awaited(const Exchange& exchange) {
    return exchange.origin == Origin::Clear || exchange.message.action == kSetUriAction;
}

void RendererControl::route(const std::shared_ptr<Exchange>& exchange) {
    // Checked again when a held request is let go: the caller may have spoken meanwhile.
    if (exchange->origin == Origin::Start && (m_last_word == Word::Pause || m_last_word == Word::Stop)) {
        logf("DLNA: %s of the start left out after %s", exchange->message.action.c_str(),
             m_last_word == Word::Pause ? "Pause" : "Stop");
        return;
    }
    // Only AVTransport is held; RenderingControl requests go out at once even while a URI is
    // awaited.
    if (m_awaiting && exchange->service == Service::AVTransport) {
        // The poll asks every second while a slow renderer takes up to half a minute over a new
        // URI; one waiting position question answers every asker, and the renderer gets no burst.
        if (exchange->message.action == kPositionAction &&
            std::any_of(m_held.begin(), m_held.end(),
                        [](const auto& held) { return held->message.action == kPositionAction; })) {
            // The dropped duplicate's handler never runs; every GetPositionInfo handler is
            // position_arrived, so the held one answers for both.
            return;
        }
        m_held.push_back(exchange);
        return;
    }
    if (awaited(*exchange)) {
        m_awaiting = true;
    }
    transmit(exchange);
}

bool RendererControl::overruled(const Exchange& exchange) const {
    // Example: held Play then Pause from the caller sends only the Pause; a Pause followed by a
    // Clear Stop is dropped; a Play followed only by Seek or GetPositionInfo still leaves.
    if (exchange.origin != Origin::Caller || !word_of(exchange.message.action)) {
        return false;
    }
    // A new start stops the renderer itself.
    return std::any_of(m_held.begin(), m_held.end(), [](const auto& later) {
        return later->origin == Origin::Clear ||
               (later->origin == Origin::Caller && word_of(later->message.action));
    });
}

// Example: after the Stop's answer, held SetAVTransportURI then Play routes the URI, which sets
// m_awaiting again, so the loop ends with the Play still held for the URI's answer.
void RendererControl::awaited_settled() {
    m_awaiting = false;
    // A further awaited request among the held ones holds the rest again.
    while (!m_held.empty() && !m_awaiting) {
        const auto next = std::move(m_held.front());
        m_held.pop_front();
        // Sent together, a Play and the Stop after it could reach the renderer in either order.
        if (overruled(*next)) {
            logf("DLNA: %s left out: a later word waited with it", next->message.action.c_str());
            continue;
        }
        route(next);
    }
}

void RendererControl::transmit(const std::shared_ptr<Exchange>& exchange) {
    http::Request request;
    request.method = http::Method::Post;
    request.url = exchange->url;
    request.headers = {{"SOAPAction", exchange->message.soap_action()}};
    request.body = exchange->message.envelope();
    request.content_type = "text/xml";
    // Only SetAVTransportURI gets uri_timeout; the Clear Stop it waits behind uses the ordinary
    // timeout.
    request.timeout = exchange->message.action == kSetUriAction ? m_options.uri_timeout : m_options.timeout;
    request.follow_redirects = false;

    http::HttpClient::StreamHandlers handlers;
    handlers.on_response = [exchange](const http::Response& head) {
        exchange->status = head.status;
        return true;
    };
    handlers.on_data = [exchange, limit = m_options.reply_limit](std::string_view chunk) {
        // Example: with the 256 KiB default, 200 KiB already held and a 100 KiB chunk set
        // too_large; that chunk is not appended and false is returned.
        if (exchange->body.size() + chunk.size() > limit) {
            exchange->too_large = true;
            return false;
        }
        exchange->body.append(chunk);
        return true;
    };
    // Runs on the thread that completes the transfer; if the control is gone, neither finish nor
    // awaited_settled runs.
    handlers.on_complete = [weak = weak_from_this(), exchange](Result<void> result) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        // The reply handler's own requests are held like the rest and leave after those made earlier.
        self->finish(*exchange, result);
        // The release follows finish whatever the result, so a refused or failed Stop still lets
        // the held URI go.
        if (!awaited(*exchange)) {
            return;
        }
        if (self->m_loop.is_main_thread()) {
            self->awaited_settled();
            return;
        }
        self->m_loop.post([weak] {
            if (const auto again = weak.lock()) {
                again->awaited_settled();
            }
        });
    };
    // The transfer ends by itself within the time-out; nothing needs its id.
    (void)m_http.stream(std::move(request), std::move(handlers));
}

void RendererControl::finish(const Exchange& exchange, const Result<void>& result) {
    const char* action = exchange.message.action.c_str();
    if (exchange.too_large) {
        logf("DLNA: %s answer too large", action);
        return;
    }
    if (!result) {
        logf("DLNA: %s failed: %s", action, result.error().message.c_str());
        return;
    }
    // Any status outside 200..299, such as a SOAP fault's 500, is logged with its fault text and
    // calls no handler.
    if (exchange.status < 200 || exchange.status > 299) {
        logf("DLNA: %s answered %ld %s", action, exchange.status,
             SoapMessage::fault_text(exchange.body).c_str());
        return;
    }
    auto values = SoapMessage::parse_reply(exchange.body, exchange.message.action);
    if (!values) {
        logf("DLNA: %s answer not read: %s", action, values.error().message.c_str());
        return;
    }
    if (exchange.on_reply) {
        // A handler's exception is caught here so that the completion still goes on to release the
        // held requests.
        try {
            exchange.on_reply(*this, *values);
        } catch (...) {
            logf("DLNA: handling the %s answer failed", action);
        }
    }
}

} // namespace vz::upnp
