#pragma once

#include "base/Result.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vz {

class Screen;
class UiContext;

// Push: onto the source's navigation stack. Present: modal, full screen. Sheet: modal, leaving the
// presenting screen on screen.
enum class SegueKind { Push, Present, Sheet };

struct SegueDefinition {
    std::string identifier;
    std::string source;      // class name of the screen that performs it
    std::string destination; // class name of the screen it creates
    SegueKind kind{SegueKind::Push};
};

// One segue being performed, as the source's prepare hook sees it.
struct Segue {
    std::string identifier;
    std::shared_ptr<Screen> source;
    std::shared_ptr<Screen> destination;
    SegueKind kind{SegueKind::Push};
};

// Named screens and segues, the toolkit's interface files. The app registers a factory per screen
// class; the segues and interface files come from resources/interface/.
class ScreenRegistry {
public:
    using Factory = std::function<std::shared_ptr<Screen>(UiContext&)>;

    explicit ScreenRegistry(UiContext& ui);

    void register_screen(const std::string& class_name, Factory factory);
    // Whether a factory is registered for the class.
    [[nodiscard]] bool has_screen(const std::string& class_name) const { return m_factories.contains(class_name); }
    // A new screen of that class, or nothing (logged) for a class without a factory.
    [[nodiscard]] std::shared_ptr<Screen> instantiate(const std::string& class_name);
    // A new screen of the class that the interface file resources/interface/<name>.json names.
    [[nodiscard]] std::shared_ptr<Screen> instantiate_from_interface_file(const std::string& name);

    void register_segue(SegueDefinition segue);
    // Reads the "segues" list of an interface file ("Main").
    [[nodiscard]] Result<void> load_segues(const std::string& interface_file);
    // The segue of that identifier that a screen of that class performs.
    [[nodiscard]] const SegueDefinition* find_segue(const std::string& source_class,
                                                    const std::string& identifier) const;
    [[nodiscard]] const std::vector<SegueDefinition>& segues() const { return m_segues; }

private:
    UiContext& m_ui;
    std::map<std::string, Factory> m_factories;
    std::vector<SegueDefinition> m_segues;
};

} // namespace vz
