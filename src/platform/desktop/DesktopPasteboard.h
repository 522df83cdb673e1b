#pragma once

#include "platform/device/Pasteboard.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GdkClipboard GdkClipboard;

namespace vz {

// The pasteboard on the desktop's clipboard. GDK reads asynchronously: string() gives the text as
// last read (each change starts a read), read_string() asks the clipboard now. Only the first
// kMaxPasteboardTextBytes of a text are kept. Main loop only.
class DesktopPasteboard : public Pasteboard {
public:
    // The default display's clipboard.
    DesktopPasteboard();
    explicit DesktopPasteboard(GdkClipboard* clipboard);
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
        std::int64_t change_count{0};
        std::optional<std::string> text;
        // One read at a time: an app that copied a large text may serve one transfer at a time
        // and drop the requests that come meanwhile, which then never answer. Reads asked for
        // meanwhile wait here and share the next read.
        std::shared_ptr<Read> running;
        std::vector<std::function<void(PasteboardText)>> waiting;
    };

    GdkClipboard* m_clipboard;
    std::shared_ptr<State> m_state{std::make_shared<State>()};
};

} // namespace vz
