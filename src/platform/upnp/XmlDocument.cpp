/*
 * Parses renderer XML with libxml2 under a context whose DOCTYPE hooks stop the parse, then wraps
 * the tree so it is freed whenever parse returns. Errors use code 1 for setup, 2 for a DOCTYPE and
 * 3 for malformed or rootless documents. root hands out element views that borrow the tree.
 */
#include "platform/upnp/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <limits>

namespace vz::upnp {

namespace {

struct ParserContextDeleter {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

// Stops the parser at the first DOCTYPE, before any entity declaration is read.
void refuse_doctype(void* user_data, const xmlChar*, const xmlChar*, const xmlChar*) noexcept {
    auto* context = static_cast<xmlParserCtxt*>(user_data);
    // A non-null _private is the mark parse reads to tell a refused DOCTYPE from a plain syntax
    // error.
    context->_private = context;
    xmlStopParser(context);
}

} // namespace

void XmlDocument::DocDeleter::operator()(_xmlDoc* doc) const {
    xmlFreeDoc(doc);
}

Result<XmlDocument> XmlDocument::parse(std::string_view bytes) {
    // xmlCtxtReadMemory takes the length as an int.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return Error{1, "document too large"};
    }
    const std::unique_ptr<xmlParserCtxt, ParserContextDeleter> context(xmlNewParserCtxt());
    if (!context || context->sax == nullptr) {
        return Error{1, "cannot create an XML parser"};
    }
    context->sax->internalSubset = refuse_doctype;
    context->sax->externalSubset = refuse_doctype;
    xmlDoc* doc = xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                    nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The tree is wrapped before any check, so every error return below frees a partial tree.
    XmlDocument document(doc);
    if (context->_private != nullptr) {
        return Error{2, "document with a DOCTYPE refused"};
    }
    if (doc == nullptr || context->wellFormed == 0) {
        return Error{3, "document is not well-formed XML"};
    }
    if (doc->intSubset != nullptr || doc->extSubset != nullptr) {
        return Error{2, "document with a DOCTYPE refused"};
    }
    if (xmlDocGetRootElement(doc) == nullptr) {
        return Error{3, "document has no root element"};
    }
    return document;
}

XmlElement XmlDocument::root() const {
    return XmlElement(xmlDocGetRootElement(m_doc.get()));
}

} // namespace vz::upnp
