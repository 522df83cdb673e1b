#include "platform/desktop/DesktopPasteboard.h"

#include "base/Log.h"

#include <gtk/gtk.h>

namespace vz {
namespace {

using TextHandler = std::function<void(std::optional<std::string>)>;

// Reads the clipboard's text; the answer keeps the pasteboard's copy current while it lives.
template <typename State>
void read_text(GdkClipboard* clipboard, std::weak_ptr<State> state, TextHandler on_text) {
    std::uint64_t read = 0;
    if (auto live = state.lock()) {
        read = ++live->reads_started;
    }
    auto pending = std::make_unique<TextHandler>(
        [state, read, on_text = std::move(on_text)](std::optional<std::string> text) {
            if (auto live = state.lock(); live && read > live->read_kept) {
                live->text = text;
                live->read_kept = read;
            }
            if (on_text) {
                on_text(std::move(text));
            }
        });
    gdk_clipboard_read_text_async(
        clipboard, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
            const std::unique_ptr<TextHandler> handler(static_cast<TextHandler*>(data));
            try {
                GError* error = nullptr;
                char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, &error);
                std::optional<std::string> answer;
                if (text != nullptr) {
                    answer = std::string(text);
                    g_free(text);
                }
                g_clear_error(&error); // the clipboard holds no text
                (*handler)(std::move(answer));
            } catch (...) {
                log_line("desktop: clipboard read failed");
            }
        },
        pending.release());
}

} // namespace

struct DesktopPasteboard::Signals {
    static void changed(GdkClipboard* clipboard, gpointer data) noexcept {
        try {
            auto* self = static_cast<DesktopPasteboard*>(data);
            ++self->m_state->change_count;
            read_text(clipboard, std::weak_ptr<State>(self->m_state), {});
        } catch (...) {
            log_line("desktop: clipboard change failed");
        }
    }
};

DesktopPasteboard::DesktopPasteboard()
    : DesktopPasteboard(gdk_display_get_clipboard(gdk_display_get_default())) {}

DesktopPasteboard::DesktopPasteboard(GdkClipboard* clipboard)
    : m_clipboard(GDK_CLIPBOARD(g_object_ref(clipboard))) {
    g_signal_connect(m_clipboard, "changed", G_CALLBACK(Signals::changed), this);
    // What the clipboard held before the app started is its content, not a change.
    read_text(m_clipboard, std::weak_ptr<State>(m_state), {});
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
    read_text(m_clipboard, std::weak_ptr<State>(m_state), std::move(on_text));
}

} // namespace vz
