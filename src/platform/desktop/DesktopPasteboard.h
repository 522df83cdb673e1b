#pragma once

#include "platform/device/Pasteboard.h"
#include "platform/web/GObjectHandle.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GdkClipboard GdkClipboard;
typedef struct _GdkDisplay GdkDisplay;
typedef struct _GInputStream GInputStream;

namespace vz {

// The pasteboard on the desktop's clipboard. GDK reads asynchronously: string() gives the text as
// last read (each change starts a read), read_string() asks the clipboard now. Only the first
// kMaxPasteboardTextBytes of a text are kept. Main loop only.
class DesktopPasteboard : public Pasteboard {
public:
    // How long a read may take before it gives up: without any data from the copying app, and in
    // all, since an app may send without end.
    struct Limits {
        std::chrono::milliseconds silence;
        std::chrono::milliseconds total;
    };
    static constexpr Limits kLimits{std::chrono::seconds(10), std::chrono::seconds(30)};

    // The default display's clipboard.
    DesktopPasteboard();
    explicit DesktopPasteboard(GdkClipboard* clipboard, Limits limits = kLimits);
    ~DesktopPasteboard() override;
    DesktopPasteboard(const DesktopPasteboard&) = delete;
    DesktopPasteboard& operator=(const DesktopPasteboard&) = delete;

    [[nodiscard]] std::int64_t change_count() const override;
    [[nodiscard]] std::optional<std::string> string() const override;
    void read_string(std::function<void(PasteboardText)> on_text) override;

    // GTK's entry points, and one read of the clipboard, in the implementation file.
    struct Signals;
    struct Read;

private:
    // Shared with the reads in flight, which may answer after the pasteboard is gone.
    struct State {
        GdkClipboard* clipboard{nullptr};
        Limits limits{kLimits};
        std::int64_t change_count{0};
        std::optional<std::string> text;
        // One read at a time: an app that copied a large text may serve one transfer at a time
        // and drop the requests that come meanwhile, which then never answer. Reads asked for
        // meanwhile wait here and share the next read.
        std::shared_ptr<Read> running;
        std::vector<std::function<void(PasteboardText)>> waiting;
        // The streams of transfers that were let go before their end, kept for as long as the
        // pasteboard lives: GDK names a transfer's property after its stream's address, and an
        // app left waiting on one would write into a later transfer that got the same name. Their
        // display is kept until they are gone, as its end drops the streams it still lists.
        web::GObjectHandle<GdkDisplay> display;
        std::vector<web::GObjectHandle<GInputStream>> streams_let_go;
    };

    GdkClipboard* m_clipboard;
    std::shared_ptr<State> m_state{std::make_shared<State>()};
};

} // namespace vz
