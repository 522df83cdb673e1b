#pragma once

#include "base/Result.h"
#include "platform/upnp/XmlElement.h"

#include <memory>
#include <string_view>

struct _xmlDoc;

namespace vz::upnp {

// A parsed XML document from a renderer. Parsing never touches the network, never
// substitutes entities, and refuses any document that carries a DOCTYPE, so external
// entities and entity bombs cannot reach a file or stall the parser.
class XmlDocument {
public:
    [[nodiscard]] static Result<XmlDocument> parse(std::string_view bytes);

    [[nodiscard]] XmlElement root() const;

private:
    struct DocDeleter {
        void operator()(_xmlDoc* doc) const;
    };
    explicit XmlDocument(_xmlDoc* doc) : m_doc(doc) {}

    std::unique_ptr<_xmlDoc, DocDeleter> m_doc;
};

} // namespace vz::upnp
