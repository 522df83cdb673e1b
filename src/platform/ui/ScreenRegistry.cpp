/*
 * Maps screen class names to factories and keeps a list of segue definitions; both are filled by
 * code or from interface files read through the UiContext resources. instantiate calls the factory
 * registered for a name with the shared UiContext. instantiate_from_interface_file first reads the
 * class name from the file's "class" string. Segues are kept in registration order, and find_segue
 * returns the first one matching both source class and identifier.
 */
#include "platform/ui/ScreenRegistry.h"

#include "base/Log.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiContext.h"

namespace vz {

ScreenRegistry::ScreenRegistry(UiContext& ui) : m_ui(ui) {}

void ScreenRegistry::register_screen(const std::string& class_name, Factory factory) {
    // A second registration under the same name replaces the first.
    m_factories.insert_or_assign(class_name, std::move(factory));
}

std::shared_ptr<Screen> ScreenRegistry::instantiate(const std::string& class_name) {
    auto it = m_factories.find(class_name);
    // An empty factory counts as missing; whatever the factory returns, null included, is passed
    // back as is.
    if (it == m_factories.end() || !it->second) {
        logf("no screen class named %s", class_name.c_str());
        return nullptr;
    }
    return it->second(m_ui);
}

std::shared_ptr<Screen> ScreenRegistry::instantiate_from_interface_file(const std::string& name) {
    auto file = m_ui.resources().interface_file(name);
    // The file must be an object with a string "class"; any other shape is logged as a missing
    // file.
    if (!file || !file->is_object() || !file->contains("class") || !(*file)["class"].is_string()) {
        logf("no interface file named %s", name.c_str());
        return nullptr;
    }
    return instantiate((*file)["class"].get<std::string>());
}

void ScreenRegistry::register_segue(SegueDefinition segue) {
    // Duplicates are kept; since find_segue returns the earliest match, a later segue with the
    // same source and identifier is never found.
    m_segues.push_back(std::move(segue));
}

Result<void> ScreenRegistry::load_segues(const std::string& interface_file) {
    auto file = m_ui.resources().interface_file(interface_file);
    if (!file || !file->is_object() || !file->contains("segues") || !(*file)["segues"].is_array()) {
        return Error{1, "no segues in interface file " + interface_file};
    }
    // Segues before a failing entry stay registered, so an error leaves the registry partly
    // loaded.
    for (const auto& entry : (*file)["segues"]) {
        if (!entry.is_object()) {
            return Error{2, "a segue of " + interface_file + " is no object"};
        }
        auto text = [&](const char* key) -> std::string {
            auto it = entry.find(key);
            // A missing or non-string field reads as empty, which the check below rejects for
            // identifier, source and destination.
            return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        SegueDefinition segue{text("identifier"), text("source"), text("destination"), SegueKind::Push};
        std::string kind = text("kind");
        // A missing kind reads as empty and fails as unknown; only push, present and sheet pass.
        if (kind == "present") {
            segue.kind = SegueKind::Present;
        } else if (kind == "sheet") {
            segue.kind = SegueKind::Sheet;
        } else if (kind != "push") {
            return Error{3, "segue " + segue.identifier + " has the unknown kind " + kind};
        }
        if (segue.identifier.empty() || segue.source.empty() || segue.destination.empty()) {
            return Error{2, "a segue of " + interface_file + " lacks a name, source or destination"};
        }
        register_segue(std::move(segue));
    }
    return {};
}

const SegueDefinition* ScreenRegistry::find_segue(const std::string& source_class,
                                                  const std::string& identifier) const {
    for (const auto& segue : m_segues) {
        if (segue.source == source_class && segue.identifier == identifier) {
            return &segue;
        }
    }
    return nullptr;
}

} // namespace vz
