#pragma once

#include "platform/device/Pasteboard.h"

#include <memory>

typedef struct _GdkClipboard GdkClipboard;

namespace vz {

// The pasteboard on the desktop's clipboard. GDK reads asynchronously: string() gives the text as
// last read (each change starts a read), read_string() asks the clipboard now. Main loop only.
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
    void read_string(std::function<void(std::optional<std::string>)> on_text) override;

    // GTK's entry points, in the implementation file.
    struct Signals;

private:
    // Shared with the reads in flight, which may answer after the pasteboard is gone.
    struct State {
        std::int64_t change_count{0};
        std::optional<std::string> text;
        // Reads can answer out of order: only an answer newer than the kept text replaces it.
        std::uint64_t reads_started{0};
        std::uint64_t read_kept{0};
    };

    GdkClipboard* m_clipboard;
    std::shared_ptr<State> m_state{std::make_shared<State>()};
};

} // namespace vz
