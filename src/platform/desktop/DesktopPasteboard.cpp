#include "platform/desktop/DesktopPasteboard.h"

#include "base/Log.h"
#include "platform/web/GObjectHandle.h"

#include <gtk/gtk.h>

#include <iterator>
#include <memory>
#include <utility>

namespace vz {
namespace {

using TextHandler = std::function<void(PasteboardText)>;

// The first bytes of a text as UTF-8: a character that the cut split is left out, and bytes
// that are not UTF-8 become U+FFFD.
std::string text_of(const char* bytes, std::size_t size, bool cut) {
    if (cut) {
        std::size_t lead = size;
        while (lead > 0 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80) {
            --lead;
        }
        if (lead > 0 && g_utf8_get_char_validated(bytes + lead - 1, static_cast<gssize>(size - lead + 1)) ==
                            static_cast<gunichar>(-2)) {
            size = lead - 1;
        }
    }
    if (g_utf8_validate_len(bytes, size, nullptr)) {
        return std::string(bytes, size);
    }
    char* valid = g_utf8_make_valid(bytes, static_cast<gssize>(size));
    std::string text(valid);
    g_free(valid);
    return text;
}

} // namespace

// One read of the clipboard's text. It keeps the first kMaxPasteboardTextBytes and skips the
// rest: GTK's own text read would take in the whole text, however large, before handing over any
// of it. The rest is still taken, not cut off, since a copying app on X11 waits for its whole
// text to be taken before it serves the next request.
struct DesktopPasteboard::Read {
    std::weak_ptr<State> state;
    std::vector<TextHandler> handlers;
    web::GObjectHandle<GdkDisplay> display;
    web::GObjectHandle<GInputStream> stream;
    std::string buffer;
    std::size_t kept{0};
    std::string skipped;
    // GDK's clipboard streams do not end a read that waits for data when it is cancelled; the
    // cancellable only marks what comes back late. The deadlines give a read up instead.
    web::GObjectHandle<GCancellable> cancellable{g_cancellable_new()};
    // Passes when the copying app has sent nothing for a while; each piece starts it anew.
    GSource* silence{nullptr};
    // Passes when the read has run too long in all, as with an app that sends without end.
    GSource* time_limit{nullptr};
    // The clipboard changed while the read ran: its text is out of date, and its handlers wait
    // for the read of the new text.
    bool superseded{false};
    bool answered{false};
    // The transfer came to its end: the copying app sent all of its text, or went away.
    bool finished{false};
    // Nothing more is done for this read; what GDK still hands over is dropped.
    bool over{false};

    Read() = default;
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
    ~Read() { stop_waiting(); }

    void stop_waiting() {
        stop(silence);
        stop(time_limit);
    }

    static void stop(GSource*& deadline) {
        if (deadline != nullptr) {
            // Also right after the deadline has passed: destroying a source twice is harmless.
            g_source_destroy(deadline);
            g_source_unref(deadline);
            deadline = nullptr;
        }
    }
};

// GTK's entry points.
struct DesktopPasteboard::Signals {
    using ReadPtr = std::shared_ptr<Read>;

    static constexpr std::size_t kSkipBytes = 64 * 1024;

    // GDK hears of a new owner before it has asked what the owner offers.
    static bool offers_nothing(GdkContentFormats* formats) {
        gsize types = 0;
        gsize mime_types = 0;
        gdk_content_formats_get_gtypes(formats, &types);
        gdk_content_formats_get_mime_types(formats, &mime_types);
        return types == 0 && mime_types == 0;
    }

    static void changed(GdkClipboard* clipboard, gpointer data) noexcept {
        try {
            const std::shared_ptr<State>& state = static_cast<DesktopPasteboard*>(data)->m_state;
            ++state->change_count;
            state->waiting.push_back({});
            const ReadPtr running = state->running;
            if (!running) {
                // At once: the request then reaches the new owner ahead of GDK's own question of
                // what it offers, which an owner busy with our transfer leaves unanswered.
                start_next(state);
                return;
            }
            running->superseded = true;
            // A new owner answers the next request, whatever the old one still sends. A change
            // that only tells what the same owner offers lets the running transfer end first, as
            // that owner may drop requests that come during one.
            if (running->stream && offers_nothing(gdk_clipboard_get_formats(clipboard))) {
                pass_over(running);
            }
        } catch (...) {
            log_line("desktop: clipboard change failed");
        }
    }

    // Starts a read, or lets the handler wait for the next one while a read runs.
    static void read_text(const std::shared_ptr<State>& state, TextHandler on_text) {
        state->waiting.push_back(std::move(on_text));
        start_next(state);
    }

    static void start_next(const std::shared_ptr<State>& state, bool after_transfer = false) {
        if (state->running || state->waiting.empty()) {
            return;
        }
        auto read = std::make_shared<Read>();
        read->state = state;
        read->handlers = std::exchange(state->waiting, {});
        state->running = read;
        read->time_limit = deadline(read, state->limits.total);
        arm_silence(read);
        if (after_transfer) {
            // Asked for from the main loop, after GDK is done with the transfer before: it takes
            // down that transfer's last piece only once the completion has been handed out, and
            // an app that serves one transfer at a time would count that as a step of the new one.
            later(read, open);
        } else {
            open_now(read);
        }
    }

    static gboolean open(gpointer data) noexcept {
        try {
            open_now(*static_cast<ReadPtr*>(data));
        } catch (...) {
            log_line("desktop: clipboard read failed");
        }
        return G_SOURCE_REMOVE;
    }

    static void open_now(const ReadPtr& read) {
        const auto live = read->state.lock();
        if (read->over || !live) {
            return;
        }
        static const char* kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", nullptr};
        gdk_clipboard_read_async(live->clipboard, kTextTypes, G_PRIORITY_DEFAULT, read->cancellable.get(), opened,
                                 new ReadPtr(read));
    }

    // Runs a step of the read from the main loop.
    static void later(const ReadPtr& read, GSourceFunc step) {
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, step, new ReadPtr(read),
                              [](gpointer held) { delete static_cast<ReadPtr*>(held); });
        g_source_attach(source, nullptr);
        g_source_unref(source);
    }

    // Gives the read up once the time has passed.
    static GSource* deadline(const ReadPtr& read, std::chrono::milliseconds after) {
        GSource* source = g_timeout_source_new(static_cast<guint>(after.count()));
        g_source_set_callback(source, give_up, new std::weak_ptr<Read>(read),
                              [](gpointer weak) { delete static_cast<std::weak_ptr<Read>*>(weak); });
        g_source_attach(source, nullptr);
        return source;
    }

    // (Re)starts the wait for the copying app: each piece of text it sends starts it anew.
    static void arm_silence(const ReadPtr& read) {
        Read::stop(read->silence);
        if (const auto live = read->state.lock()) {
            read->silence = deadline(read, live->limits.silence);
        }
    }

    static gboolean give_up(gpointer data) noexcept {
        try {
            if (const ReadPtr read = static_cast<std::weak_ptr<Read>*>(data)->lock(); read && !read->over) {
                g_cancellable_cancel(read->cancellable.get());
                release(read, Error{0, "the copying app did not hand its text over in time"});
            }
        } catch (...) {
            log_line("desktop: clipboard read failed");
        }
        return G_SOURCE_REMOVE;
    }

    // The read's answer goes to its handlers, or, when the clipboard changed meanwhile, the
    // handlers wait for the read of the new text.
    static void deliver(Read& read, const PasteboardText& answer) {
        if (read.answered) {
            return;
        }
        read.answered = true;
        const auto live = read.state.lock();
        if (read.superseded) {
            if (live) {
                live->waiting.insert(live->waiting.begin(), std::make_move_iterator(read.handlers.begin()),
                                     std::make_move_iterator(read.handlers.end()));
            }
            read.handlers.clear();
            return;
        }
        if (live) {
            live->text = answer ? *answer : std::optional<std::string>();
        }
        for (TextHandler& handler : std::exchange(read.handlers, {})) {
            try {
                if (handler) {
                    handler(answer);
                }
            } catch (...) {
                log_line("desktop: clipboard read failed");
            }
        }
    }

    // Frees the one read slot for the reads asked for meanwhile, which start as one.
    static void free_slot(const ReadPtr& read) {
        const auto live = read->state.lock();
        if (!live || live->running != read) {
            return;
        }
        live->running = nullptr;
        start_next(live, true);
    }

    // The read is over, answered with no text if it had no answer yet, and its transfer is let go.
    static void release(const ReadPtr& read, const PasteboardText& answer = std::optional<std::string>()) {
        deliver(*read, answer);
        read->over = true;
        read->stop_waiting();
        later(read, let_go);
        free_slot(read);
    }

    // The clipboard has a new owner: the handlers wait for its text, which is asked for at once.
    // The old owner's text is still taken, to its end or to the read's deadlines, as an app may
    // wait for its whole text to be taken before it lets go of it.
    static void pass_over(const ReadPtr& read) {
        deliver(*read, std::optional<std::string>());
        free_slot(read);
    }

    // Takes nothing more from the copying app and frees what the read holds. GDK's X11 stream
    // takes the app's pieces for as long as it listens to the display, which neither closing
    // nor dropping the stream stops, so its listener is taken away. A piece asked for and not
    // handed back yet still goes into the read's buffer: the read then lets go once that piece
    // is back.
    static gboolean let_go(gpointer data) noexcept {
        try {
            Read& read = **static_cast<ReadPtr*>(data);
            GInputStream* stream = read.stream.get();
            if (stream == nullptr || g_input_stream_has_pending(stream)) {
                return G_SOURCE_REMOVE;
            }
            if (const guint xevent = g_signal_lookup("xevent", G_OBJECT_TYPE(read.display.get())); xevent != 0) {
                // The listener is the X11 stream's own, which a converter of GDK's may wrap.
                for (GInputStream* layer = stream; layer != nullptr; layer = base_of(layer)) {
                    g_signal_handlers_disconnect_matched(
                        read.display.get(), static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                        xevent, 0, nullptr, nullptr, layer);
                }
            }
            // A stream over a pipe ends the transfer here; the X11 one has nothing to close.
            static_cast<void>(g_input_stream_close(stream, nullptr, nullptr));
            if (const auto live = read.state.lock(); live && !read.finished) {
                live->streams_let_go.push_back(std::move(read.stream));
            }
            read.stream.reset();
            std::string().swap(read.buffer);
            std::string().swap(read.skipped);
        } catch (...) {
            log_line("desktop: clipboard read failed");
        }
        return G_SOURCE_REMOVE;
    }

    static GInputStream* base_of(GInputStream* stream) {
        return G_IS_FILTER_INPUT_STREAM(stream) ? g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream))
                                                : nullptr;
    }

    static void opened(GObject* source, GAsyncResult* result, gpointer data) noexcept {
        const std::unique_ptr<ReadPtr> holder(static_cast<ReadPtr*>(data));
        GError* error = nullptr;
        web::GObjectHandle<GInputStream> stream(
            gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, &error));
        g_clear_error(&error); // the clipboard holds no text
        try {
            const ReadPtr& read = *holder;
            read->display.reset(GDK_DISPLAY(g_object_ref(gdk_clipboard_get_display(GDK_CLIPBOARD(source)))));
            read->stream = std::move(stream);
            if (read->over) {
                // Given up while GDK opened the transfer: it is let go at once.
                later(read, let_go);
                return;
            }
            if (!read->stream) {
                release(read);
                return;
            }
            read->buffer.resize(kMaxPasteboardTextBytes);
            arm_silence(read);
            read_on(read);
        } catch (...) {
            log_line("desktop: clipboard read failed");
        }
    }

    // Asks for the next piece from the main loop, never from inside a completion: GDK's stream
    // loses a read that is asked for while it hands out the previous piece, and that read then
    // never ends.
    static void read_on(const ReadPtr& read) { later(read, read_next); }

    static gboolean read_next(gpointer data) noexcept {
        const ReadPtr& read = *static_cast<ReadPtr*>(data);
        if (read->over) {
            return G_SOURCE_REMOVE;
        }
        char* into = nullptr;
        std::size_t size = 0;
        if (!read->answered) {
            into = read->buffer.data() + read->kept;
            size = read->buffer.size() - read->kept;
        } else {
            read->skipped.resize(kSkipBytes);
            into = read->skipped.data();
            size = read->skipped.size();
        }
        g_input_stream_read_async(read->stream.get(), into, size, G_PRIORITY_DEFAULT, read->cancellable.get(),
                                  took, new ReadPtr(read));
        return G_SOURCE_REMOVE;
    }

    static void took(GObject* source, GAsyncResult* result, gpointer data) noexcept {
        const std::unique_ptr<ReadPtr> holder(static_cast<ReadPtr*>(data));
        GError* error = nullptr;
        const gssize size = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
        g_clear_error(&error); // the copying app went away
        try {
            const ReadPtr& read = *holder;
            if (read->over) {
                // The piece asked for before the read was given up is back.
                later(read, let_go);
                return;
            }
            if (size <= 0) {
                // The end of the text, or of the copying app.
                read->finished = true;
                if (size == 0 && !read->answered) {
                    deliver(*read, std::optional<std::string>(text_of(read->buffer.data(), read->kept, false)));
                }
                release(read);
                return;
            }
            arm_silence(read);
            if (!read->answered) {
                read->kept += static_cast<std::size_t>(size);
                if (read->kept == read->buffer.size()) {
                    deliver(*read, std::optional<std::string>(text_of(read->buffer.data(), read->kept, true)));
                }
            }
            if (read->answered && !read->buffer.empty()) {
                std::string().swap(read->buffer);
            }
            read_on(read);
        } catch (...) {
            log_line("desktop: clipboard read failed");
        }
    }
};

DesktopPasteboard::DesktopPasteboard()
    : DesktopPasteboard(gdk_display_get_clipboard(gdk_display_get_default())) {}

DesktopPasteboard::DesktopPasteboard(GdkClipboard* clipboard, Limits limits)
    : m_clipboard(GDK_CLIPBOARD(g_object_ref(clipboard))) {
    m_state->clipboard = m_clipboard;
    m_state->limits = limits;
    m_state->display.reset(GDK_DISPLAY(g_object_ref(gdk_clipboard_get_display(m_clipboard))));
    g_signal_connect(m_clipboard, "changed", G_CALLBACK(Signals::changed), this);
    // What the clipboard held before the app started is its content, not a change.
    Signals::read_text(m_state, {});
}

DesktopPasteboard::~DesktopPasteboard() {
    g_signal_handlers_disconnect_by_data(m_clipboard, this);
    g_object_unref(m_clipboard);
}

std::int64_t DesktopPasteboard::change_count() const {
    return m_state->change_count;
}

std::optional<std::string> DesktopPasteboard::string() const {
    return m_state->text;
}

void DesktopPasteboard::read_string(std::function<void(PasteboardText)> on_text) {
    Signals::read_text(m_state, std::move(on_text));
}

} // namespace vz
