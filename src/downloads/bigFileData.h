#pragma once

#include "downloads/partFileData.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vz {

// A file that the service hands out as ordered part URLs, served locally under its key.
class bigFileData {
public:
    bigFileData() = default;

    // Keeps the total and the parts, computes the key from them, and writes the record
    // file when save_to_file is true.
    static bigFileData initWithFullSize(std::int64_t fullSize, std::vector<partFileData> partFiles,
                                        bool save_to_file);
    // Reads the record file of the key back; nothing when it is missing or short.
    static std::optional<bigFileData> initFromFileWithKey(const std::string& key);
    // Reads a record file's text as the big file of the key; nothing when it is short or not UTF-8.
    static std::optional<bigFileData> from_record_text(const std::string& key, const std::string& text);

    // Writes the record file, replacing an earlier one.
    void save_to_file() const;
    // The record file's text.
    [[nodiscard]] std::string record_text() const;
    // Where the record file of a key lies, or nothing for a key that is not a plain name.
    [[nodiscard]] static std::optional<std::string> record_path(const std::string& key);

    [[nodiscard]] const std::vector<partFileData>& partFiles() const { return m_partFiles; }
    [[nodiscard]] std::int64_t fullSize() const { return m_fullSize; }
    [[nodiscard]] const std::string& key() const { return m_key; }
    void set_partFiles(std::vector<partFileData> parts) { m_partFiles = std::move(parts); }
    void set_fullSize(std::int64_t size) { m_fullSize = size; }
    void set_key(std::string key) { m_key = std::move(key); }

    // MD5 text of "%lld%@" of the total and the first URL.
    [[nodiscard]] static std::string key_for(std::int64_t fullSize, const std::string& first_url);

private:
    std::vector<partFileData> m_partFiles;
    std::int64_t m_fullSize{0};
    std::string m_key;
};

} // namespace vz
