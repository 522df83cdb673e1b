/*
 * Looks up named resources in files below one root folder and answers a miss with an empty
 * optional. Images are cached by name after their first successful decode. colors.json is read and
 * parsed once, on the first color lookup. Audio paths and interface files are checked or read
 * again on every call. Every lookup that touches the file system first rejects names that could
 * reach outside their subfolder.
 */
#include "platform/ui/Resources.h"

#include "base/Log.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace vz {

namespace {

// Resource names come from our own code, but a name must still never leave the folder.
bool safe_name(const std::string& name) {
    // Rejects the empty name, any name with a slash, and the names . and .., so "a/b" or ".." fail
    // while "logo" passes.
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Reads the whole file in binary mode into one string; nullopt when it cannot be opened or a read
// error leaves the stream bad, while an empty file gives an empty string.
std::optional<std::string> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return out.str();
}

// True only when stat succeeds and reports a regular file, so a directory and a missing path both
// give false.
bool is_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

Resources::Resources(std::string root) : m_root(std::move(root)) {}

std::string Resources::default_root() {
    // An unset or empty variable falls back to the folder fixed at build time.
    if (const char* from_env = std::getenv("VEREZOD_RESOURCES"); from_env && *from_env) {
        return from_env;
    }
    return VEREZOD_RESOURCES_DIR;
}

std::optional<Image> Resources::image(const std::string& name) {
    // The cache is checked before the name, which holds because only names that passed the check
    // are ever stored.
    if (auto cached = m_images.find(name); cached != m_images.end()) {
        return cached->second;
    }
    if (!safe_name(name)) {
        return std::nullopt;
    }
    // For the name "logo" this reads <root>/images/logo.png.
    auto bytes = read_whole(m_root + "/images/" + name + ".png");
    if (!bytes) {
        logf("no image named %s", name.c_str());
        return std::nullopt;
    }
    auto image = Image::from_bytes(std::move(*bytes), name);
    if (!image) {
        logf("image %s is no PNG", name.c_str());
        return std::nullopt;
    }
    // Only decoded images are cached; a missing or undecodable file is read again, and logged
    // again, on each later call.
    m_images.emplace(name, *image);
    return image;
}

std::optional<Color> Resources::color(const std::string& name) {
    // A missing or unparsable colors.json is cached as an empty object, so later lookups fail
    // without rereading the file.
    if (!m_colors) {
        auto text = read_whole(m_root + "/colors.json");
        m_colors = text ? parse_json_container(*text).value_or(Json::object()) : Json::object();
    }
    auto entry = m_colors->find(name);
    if (entry == m_colors->end() || !entry->is_string()) {
        return std::nullopt;
    }
    return Color::from_hex(entry->get<std::string>());
}

std::optional<std::string> Resources::path_for(const std::string& file_name) const {
    if (!safe_name(file_name)) {
        return std::nullopt;
    }
    // Unlike the other lookups, the name keeps its extension, as in <root>/audio/JM.wav.
    std::string path = m_root + "/audio/" + file_name;
    if (!is_regular_file(path)) {
        return std::nullopt;
    }
    return path;
}

std::optional<Json> Resources::interface_file(const std::string& name) const {
    if (!safe_name(name)) {
        return std::nullopt;
    }
    // There is no cache, so each call rereads and reparses the file.
    auto text = read_whole(m_root + "/interface/" + name + ".json");
    if (!text) {
        return std::nullopt;
    }
    return parse_json_container(*text);
}

} // namespace vz
