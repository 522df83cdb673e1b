#include "platform/desktop/DesktopPasteboard.h"

#include "base/Log.h"
#include "platform/web/GObjectHandle.h"

#include <gtk/gtk.h>

#include <iterator>
#include <utility>

namespace vz {
namespace {

using TextHandler = std::function<void(std::optional<std::string>)>;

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

// GTK's entry points. A read takes the clipboard's text as a stream, keeps its first
// kMaxPasteboardTextBytes and skips the rest: GTK's own text read would take in the whole text,
// however large, before handing over any of it. The rest is still taken, not cut off, since a
// copying app on X11 waits for its whole text to be taken before it goes on.
struct DesktopPasteboard::Signals {
    struct Read {
        std::weak_ptr<State> state;
        std::vector<TextHandler> handlers;
        web::GObjectHandle<GInputStream> stream;
        std::string buffer;
        // An app may never answer a request; the read then gives up instead of holding up the
        // reads after it.
        web::GObjectHandle<GCancellable> cancellable{g_cancellable_new()};
        GSource* deadline{nullptr};
        bool superseded{false};
        bool finished{false};

        Read() = default;
        Read(const Read&) = delete;
        Read& operator=(const Read&) = delete;
        // A read dropped on an unexpected path still lets the next one start.
        ~Read() {
            stop_waiting();
            if (auto live = state.lock(); live && !finished) {
                live->reading = false;
                live->supersede_running = nullptr;
            }
        }

        void stop_waiting() {
            if (deadline != nullptr) {
                // Also right after the deadline has passed: destroying a source twice is harmless.
                g_source_destroy(deadline);
                g_source_unref(deadline);
                deadline = nullptr;
            }
        }
    };

    static constexpr guint kReadTimeoutSeconds = 10;

    static gboolean give_up(gpointer cancellable) noexcept {
        g_cancellable_cancel(G_CANCELLABLE(cancellable));
        return G_SOURCE_REMOVE;
    }

    static void changed(GdkClipboard*, gpointer data) noexcept {
        try {
            auto* self = static_cast<DesktopPasteboard*>(data);
            ++self->m_state->change_count;
            if (self->m_state->supersede_running) {
                self->m_state->supersede_running();
            }
            read_text(self->m_state, {});
        } catch (...) {
            log_line("desktop: clipboard change failed");
        }
    }

    // Starts a read, or lets the handler wait for the next one while a read runs.
    static void read_text(const std::shared_ptr<State>& state, TextHandler on_text) {
        if (state->reading) {
            state->waiting.push_back(std::move(on_text));
            return;
        }
        state->reading = true;
        auto read = std::make_unique<Read>();
        read->state = state;
        read->handlers.push_back(std::move(on_text));
        GCancellable* cancellable = read->cancellable.get();
        state->supersede_running = [running = read.get()] {
            running->superseded = true;
            g_cancellable_cancel(running->cancellable.get());
        };
        read->deadline = g_timeout_source_new_seconds(kReadTimeoutSeconds);
        g_source_set_callback(read->deadline, give_up, g_object_ref(cancellable), g_object_unref);
        g_source_attach(read->deadline, nullptr);
        static const char* kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", nullptr};
        gdk_clipboard_read_async(state->clipboard, kTextTypes, G_PRIORITY_DEFAULT, cancellable, start_read,
                                 read.release());
    }

    static void answer(Read& read, const std::optional<std::string>& text) {
        if (auto live = read.state.lock()) {
            live->text = text;
        }
        for (TextHandler& handler : std::exchange(read.handlers, {})) {
            try {
                if (handler) {
                    handler(text);
                }
            } catch (...) {
                log_line("desktop: clipboard read failed");
            }
        }
    }

    // A read that gave no text: its handlers hear nothing, unless a change of the clipboard
    // stopped it; they then wait for the read of the new text.
    static void fail(Read& read) {
        auto live = read.state.lock();
        if (read.superseded && live) {
            live->waiting.insert(live->waiting.begin(), std::make_move_iterator(read.handlers.begin()),
                                 std::make_move_iterator(read.handlers.end()));
            read.handlers.clear();
            return;
        }
        answer(read, std::nullopt);
    }

    // The read is over; the reads asked for meanwhile start as one.
    static void finish(Read& read) {
        read.finished = true;
        read.stop_waiting();
        auto live = read.state.lock();
        if (!live) {
            return;
        }
        live->reading = false;
        live->supersede_running = nullptr;
        if (live->waiting.empty()) {
            return;
        }
        std::vector<TextHandler> waiting = std::exchange(live->waiting, {});
        read_text(live, [waiting = std::move(waiting)](std::optional<std::string> text) {
            for (const TextHandler& handler : waiting) {
                if (handler) {
                    handler(text);
                }
            }
        });
    }

    static void start_read(GObject* source, GAsyncResult* result, gpointer data) noexcept {
        try {
            take_stream(source, result, std::unique_ptr<Read>(static_cast<Read*>(data)));
        } catch (...) {
            log_line("desktop: clipboard read failed");
        }
    }

    static void finish_read(GObject* source, GAsyncResult* result, gpointer data) noexcept {
        try {
            take_text(source, result, std::unique_ptr<Read>(static_cast<Read*>(data)));
        } catch (...) {
            log_line("desktop: clipboard read failed");
        }
    }

    static void take_stream(GObject* source, GAsyncResult* result, std::unique_ptr<Read> read) {
        GError* error = nullptr;
        GInputStream* stream = gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, &error);
        g_clear_error(&error); // the clipboard holds no text
        if (stream == nullptr) {
            fail(*read);
            finish(*read);
            return;
        }
        read->stream.reset(stream);
        read->buffer.resize(kMaxPasteboardTextBytes);
        Read* pending = read.release();
        g_input_stream_read_all_async(stream, pending->buffer.data(), pending->buffer.size(),
                                      G_PRIORITY_DEFAULT, pending->cancellable.get(), finish_read, pending);
    }

    static void take_text(GObject* source, GAsyncResult* result, std::unique_ptr<Read> read) {
        gsize size = 0;
        GError* error = nullptr;
        const bool done =
            g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &size, &error) == TRUE;
        g_clear_error(&error);
        if (!done) {
            fail(*read);
            finish(*read);
            return;
        }
        const bool full = size == read->buffer.size();
        answer(*read, text_of(read->buffer.data(), size, full));
        if (!full) {
            finish(*read);
            return;
        }
        std::string().swap(read->buffer);
        GInputStream* stream = read->stream.get();
        GCancellable* cancellable = read->cancellable.get();
        g_input_stream_skip_async(stream, G_MAXSSIZE, G_PRIORITY_DEFAULT, cancellable, finish_skip,
                                  read.release());
    }

    static void finish_skip(GObject* source, GAsyncResult* result, gpointer data) noexcept {
        const std::unique_ptr<Read> read(static_cast<Read*>(data));
        GError* error = nullptr;
        static_cast<void>(g_input_stream_skip_finish(G_INPUT_STREAM(source), result, &error));
        g_clear_error(&error); // the copying app went away; nothing is left to take
        try {
            finish(*read);
        } catch (...) {
            log_line("desktop: clipboard read failed");
        }
    }
};

DesktopPasteboard::DesktopPasteboard()
    : DesktopPasteboard(gdk_display_get_clipboard(gdk_display_get_default())) {}

DesktopPasteboard::DesktopPasteboard(GdkClipboard* clipboard)
    : m_clipboard(GDK_CLIPBOARD(g_object_ref(clipboard))) {
    m_state->clipboard = m_clipboard;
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

void DesktopPasteboard::read_string(std::function<void(std::optional<std::string>)> on_text) {
    Signals::read_text(m_state, std::move(on_text));
}

} // namespace vz
