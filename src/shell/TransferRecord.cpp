/*
 * Turns the hex-encoded payload of a page message into a TransferRecord and reads sizes and parts
 * from its comma lists. decode rejects JSON-looking, undecodable or short data; parts pairs each
 * URL with its cookie and with the size one place later, because the first size is the total.
 */
#include "shell/TransferRecord.h"

#include "base/Log.h"
#include "base/Text.h"
#include "downloads/tools.h"

namespace vz {

std::optional<TransferRecord> TransferRecord::decode(const std::string& data) {
    // Text starting like JSON is ruled out before any hex decoding.
    if (data.empty() || data.front() == '[' || data.front() == '{') {
        return std::nullopt;
    }
    const auto text = tools::stringFromHexString(data);
    if (!text) {
        return std::nullopt;
    }
    const std::vector<std::string> fields = split(*text, "||");
    if (fields.size() < 4) {
        return std::nullopt;
    }
    TransferRecord record;
    record.filename = fields[0];
    record.size_field = fields[1];
    record.url = fields[2];
    record.cookie = fields[3];
    // Field 4 is skipped; field 5 is read only when present.
    if (fields.size() > 5) {
        record.play_session = fields[5];
    }
    if (record.is_big_file()) {
        const std::size_t urls = split(record.url, ",").size();
        // With 2 URLs, at least 2 cookies and 3 sizes (the total plus one per part) are needed.
        if (split(record.cookie, ",").size() < urls || split(record.size_field, ",").size() < urls + 1) {
            return std::nullopt;
        }
    }
    return record;
}

std::int64_t TransferRecord::size() const {
    return leading_int64(size_field);
}

std::int64_t TransferRecord::total_size() const {
    return leading_int64(split(size_field, ",").front());
}

std::vector<partFileData> TransferRecord::parts() const {
    const std::vector<std::string> sizes = split(size_field, ",");
    const std::vector<std::string> urls = split(url, ",");
    const std::vector<std::string> cookies = split(cookie, ",");
    std::vector<partFileData> parts;
    // Index i + 1 skips the total; with sizes "300,100,200" part 0 gets 100 and part 1 gets 200.
    for (std::size_t i = 0; i < urls.size() && i < cookies.size() && i + 1 < sizes.size(); ++i) {
        parts.push_back(partFileData::initWithUrl(urls[i], cookies[i], leading_int64(sizes[i + 1])));
    }
    return parts;
}

} // namespace vz
