#pragma once

#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;

namespace vz::upnp {

// A read-only view of one element of an XmlDocument; valid while the document lives.
// Names are compared without their namespace prefix, as renderers mix prefixes freely.
class XmlElement {
public:
    XmlElement() = default;
    explicit XmlElement(const _xmlNode* node) : m_node(node) {}

    [[nodiscard]] explicit operator bool() const { return m_node != nullptr; }
    [[nodiscard]] std::string name() const;
    // The text content of the element and its descendants, blanks at both ends trimmed.
    [[nodiscard]] std::string text() const;

    [[nodiscard]] XmlElement child(std::string_view name) const;
    [[nodiscard]] std::vector<XmlElement> children(std::string_view name) const;
    [[nodiscard]] std::vector<XmlElement> child_elements() const;
    // The text of the named child, empty when there is none.
    [[nodiscard]] std::string child_text(std::string_view name) const;

private:
    const _xmlNode* m_node{nullptr};
};

} // namespace vz::upnp
