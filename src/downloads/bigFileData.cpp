/*
 * Saves a big file's total size and its ordered parts as one text record in the library folder.
 * The record is named by a key, the MD5 of the total and the first part's URL. The record reads
 * "total|url,cookie,size|url,cookie,size...", with URL and cookie percent-escaped, so splitting on
 * "|" and then "," finds only the record's own separators. Reading reverses this: split, unescape,
 * then parse the numbers. Cookies are masked whenever a record is logged.
 */
#include "downloads/bigFileData.h"

#include "base/AppFolders.h"
#include "base/Log.h"
#include "base/Text.h"
#include "downloads/FFileTool.h"
#include "downloads/tools.h"

#include <fstream>
#include <sstream>

namespace vz {
namespace {

// URL and cookie fields may hold the record's own separators; those and the escape
// character itself are percent-escaped so that a record always reads back as written.
std::string escape_field(const std::string& field) {
    // Example: "a,b%" becomes "a%2Cb%25". The escape sign is escaped too, so a literal "%2C" in a
    // URL reads back unchanged.
    std::string escaped;
    escaped.reserve(field.size());
    for (char c : field) {
        switch (c) {
        case '%':
            escaped += "%25";
            break;
        case ',':
            escaped += "%2C";
            break;
        case '|':
            escaped += "%7C";
            break;
        default:
            escaped.push_back(c);
        }
    }
    return escaped;
}

std::string unescape_field(const std::string& field) {
    std::string plain;
    plain.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Codes match without regard to case, so "%2c" and "%2C" both give ",".
        if (field[i] == '%' && i + 2 < field.size()) {
            const std::string code = ascii_lower(field.substr(i + 1, 2));
            if (code == "25") {
                plain.push_back('%');
                i += 2;
                continue;
            }
            if (code == "2c") {
                plain.push_back(',');
                i += 2;
                continue;
            }
            if (code == "7c") {
                plain.push_back('|');
                i += 2;
                continue;
            }
        }
        // A "%" followed by any other code, or too close to the end, is kept as it is.
        plain.push_back(field[i]);
    }
    return plain;
}

// A record text for the log: every part's cookie, a credential, shows as "***".
std::string masked_record(const std::string& text) {
    std::vector<std::string> fields = split(text, "|");
    // Field 0 is the total, and in each part the second piece is the cookie, so "9|u,c,9" logs as
    // "9|u,***,9". An empty cookie stays empty.
    for (std::size_t i = 1; i < fields.size(); ++i) {
        std::vector<std::string> pieces = split(fields[i], ",");
        if (pieces.size() > 1 && !pieces[1].empty()) {
            pieces[1] = "***";
        }
        fields[i] = join(pieces, ",");
    }
    return join(fields, "|");
}

// Only ASCII letters and digits pass, so a key can carry no separator or dot into the path it is
// joined to.
bool is_plain_key(const std::string& key) {
    if (key.empty()) {
        return false;
    }
    for (char c : key) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string bigFileData::key_for(std::int64_t fullSize, const std::string& first_url) {
    // The total in decimal, then the URL: a total of 42 and the URL "u" hash the text "42u".
    return tools::stringMD5(strprintf("%lld", static_cast<long long>(fullSize)) + first_url);
}

bigFileData bigFileData::initWithFullSize(std::int64_t fullSize, std::vector<partFileData> partFiles,
                                          bool save_to_file) {
    bigFileData file;
    file.m_fullSize = fullSize;
    file.m_partFiles = std::move(partFiles);
    // A new object's key is empty, so the key is computed whenever there is a part. With no parts
    // it stays empty, record_path refuses it and nothing is saved.
    if (!file.m_partFiles.empty() && file.m_key.empty()) {
        file.m_key = key_for(fullSize, file.m_partFiles.front().url);
        logf("big_file_key:%s", file.m_key.c_str());
    }
    if (save_to_file) {
        file.save_to_file();
    }
    return file;
}

std::optional<std::string> bigFileData::record_path(const std::string& key) {
    if (!is_plain_key(key)) {
        return std::nullopt;
    }
    return AppFolders::current().library + "/" + key;
}

std::string bigFileData::record_text() const {
    // Example: total 10 with parts (u1, c, 4) and (u2, empty cookie, 6) gives "10|u1,c,4|u2,,6".
    std::string text = strprintf("%lld|", static_cast<long long>(m_fullSize));
    for (std::size_t i = 0; i < m_partFiles.size(); ++i) {
        const partFileData& part = m_partFiles[i];
        text += escape_field(part.url) + "," + escape_field(part.cookie) + "," +
                strprintf("%lld", static_cast<long long>(part.size));
        if (i + 1 != m_partFiles.size()) {
            text += "|";
        }
    }
    return text;
}

void bigFileData::save_to_file() const {
    const std::string text = record_text();
    // The masked text is logged even when the key has no path and nothing gets written.
    logf("save_to_file_data:%s", log_excerpt(masked_record(text)).c_str());
    const auto path = record_path(m_key);
    if (!path) {
        return;
    }
    if (!FFileTool::write_atomically(*path, text)) {
        logf("save_to_file failed: %s", path->c_str());
    }
}

std::optional<bigFileData> bigFileData::initFromFileWithKey(const std::string& key) {
    const auto path = record_path(key);
    if (!path) {
        return std::nullopt;
    }
    std::string text;
    {
        std::ifstream in(*path, std::ios::binary);
        // A missing or unreadable file leaves the text empty, which from_record_text turns into
        // nothing.
        if (in) {
            std::ostringstream content;
            content << in.rdbuf();
            text = content.str();
        }
    }
    logf("initFromFileWithKey:%s,%s", path->c_str(), log_excerpt(masked_record(text)).c_str());
    return from_record_text(key, text);
}

std::optional<bigFileData> bigFileData::from_record_text(const std::string& key, const std::string& text) {
    if (text.empty() || !is_valid_utf8(text)) {
        return std::nullopt;
    }
    const std::vector<std::string> fields = split(text, "|");
    logf("data_arr:%lu", static_cast<unsigned long>(fields.size()));
    // A record needs the total and at least one part.
    if (fields.size() < 2) {
        return std::nullopt;
    }
    bigFileData file;
    file.m_key = key;
    file.m_fullSize = leading_int64(fields[0]);
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const std::vector<std::string> pieces = split(fields[i], ",");
        partFileData part;
        part.url = unescape_field(pieces[0]);
        // A field of fewer than three pieces leaves the missing cookie empty and the size 0.
        if (pieces.size() > 1) {
            part.cookie = unescape_field(pieces[1]);
        }
        if (pieces.size() > 2) {
            part.size = leading_int64(pieces[2]);
        }
        file.m_partFiles.push_back(std::move(part));
    }
    return file;
}

} // namespace vz
