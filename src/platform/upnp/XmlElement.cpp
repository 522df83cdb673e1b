/*
 * Reads libxml2 nodes through XmlElement, a non-owning pointer whose null value stands for a
 * missing element. child, children and child_text filter child_elements by name without prefix.
 * Every method returns an empty result on a null element, so lookups can chain:
 * root.child("device").child_text("friendlyName") gives "" when any link is absent.
 */
#include "platform/upnp/XmlElement.h"

#include <libxml/tree.h>

#include <memory>

namespace vz::upnp {

namespace {

struct XmlCharDeleter {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

std::string trimmed(std::string_view text) {
    // Only space, tab, CR and LF are trimmed: "  5 \n" becomes "5", and all-blank text becomes
    // empty.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

} // namespace

std::string XmlElement::name() const {
    if (m_node == nullptr || m_node->name == nullptr) {
        return {};
    }
    // A prefix that was never declared stays in the name; drop it like a declared one.
    const std::string_view name = reinterpret_cast<const char*>(m_node->name);
    const auto colon = name.find(':');
    // Everything up to the first colon is dropped: "s:Body" gives "Body".
    return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

std::string XmlElement::text() const {
    if (m_node == nullptr) {
        return {};
    }
    // xmlNodeGetContent returns a fresh copy joining all descendant text, which the deleter frees
    // here.
    const std::unique_ptr<xmlChar, XmlCharDeleter> content(xmlNodeGetContent(m_node));
    if (!content) {
        return {};
    }
    return trimmed(reinterpret_cast<const char*>(content.get()));
}

std::vector<XmlElement> XmlElement::child_elements() const {
    std::vector<XmlElement> elements;
    if (m_node == nullptr) {
        return elements;
    }
    for (const xmlNode* node = m_node->children; node != nullptr; node = node->next) {
        // Text, comment and other non-element nodes are skipped.
        if (node->type == XML_ELEMENT_NODE) {
            elements.emplace_back(node);
        }
    }
    return elements;
}

std::vector<XmlElement> XmlElement::children(std::string_view name) const {
    std::vector<XmlElement> matching;
    for (const XmlElement& element : child_elements()) {
        if (element.name() == name) {
            matching.push_back(element);
        }
    }
    return matching;
}

XmlElement XmlElement::child(std::string_view name) const {
    for (const XmlElement& element : child_elements()) {
        if (element.name() == name) {
            return element;
        }
    }
    return XmlElement();
}

std::string XmlElement::child_text(std::string_view name) const {
    return child(name).text();
}

} // namespace vz::upnp
