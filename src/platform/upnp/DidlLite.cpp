/*
 * Builds DIDL-Lite metadata for one video item whose resource element holds the play URL. The
 * title, creator, ids and protocol info are fixed, so only the URL varies between calls.
 */
#include "platform/upnp/DidlLite.h"

#include "platform/upnp/SoapMessage.h"

namespace vz::upnp {

std::string DidlLite::video_item(std::string_view play_url) {
    std::string didl = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                       "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                       "xmlns:sec=\"http://www.sec.co.kr/\">"
                       "<item id=\"f-0\" parentID=\"0\" restricted=\"0\">"
                       "<dc:title>Video</dc:title>"
                       "<dc:creator>Anonymous</dc:creator>"
                       "<upnp:class>object.item.videoItem</upnp:class>"
                       "<res protocolInfo=\"http-get:*:video/*:DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
                       "DLNA.ORG_FLAGS=01700000000000000000000000000000\" sec:URIType=\"public\">";
    // The URL goes between the res tags through SoapMessage::escape rather than raw.
    didl.append(SoapMessage::escape(play_url));
    // Closes the res, item and root elements that the fixed prefix opened.
    didl.append("</res></item></DIDL-Lite>");
    return didl;
}

} // namespace vz::upnp
