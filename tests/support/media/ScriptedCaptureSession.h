#pragma once

#include "platform/media/CaptureSession.h"

#include <memory>
#include <optional>
#include <vector>

namespace vz::test {

// A camera session that a test scripts: which set-up steps fail, and the reports it makes.
// What happened to it is kept in a record that outlives the session.
class ScriptedCaptureSession : public CaptureSession {
public:
    struct Record {
        int starts{0};
        int stops{0};
        bool running{false};
        bool destroyed{false};
    };

    std::optional<Error> open_error;
    bool takes_input{true};
    bool takes_output{true};

    ScriptedCaptureSession() = default;
    ~ScriptedCaptureSession() override { m_record->destroyed = true; }

    [[nodiscard]] std::shared_ptr<Record> record() const { return m_record; }

    Result<void> open_input() override {
        if (open_error) {
            return *open_error;
        }
        m_opened = true;
        return {};
    }
    bool add_input() override { return m_opened && takes_input; }
    bool add_qr_output() override { return m_opened && takes_input && takes_output; }
    void start_running() override {
        ++m_record->starts;
        m_record->running = true;
    }
    void stop_running() override {
        ++m_record->stops;
        m_record->running = false;
    }
    bool is_running() const override { return m_record->running; }
    std::shared_ptr<MediaRenderView> preview() const override { return m_preview; }

    // A report as the session delivers it on the main loop, whether or not it still runs.
    void report(const std::vector<MetadataObject>& objects) {
        if (on_metadata) {
            auto listener = on_metadata;
            listener(objects, 1);
        }
    }

private:
    std::shared_ptr<Record> m_record{std::make_shared<Record>()};
    std::shared_ptr<MediaRenderView> m_preview{std::make_shared<MediaRenderView>()};
    bool m_opened{false};
};

} // namespace vz::test
