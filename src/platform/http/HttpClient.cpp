/*
 * Builds the text that outgoing requests carry: case-insensitive header look-up, URL-encoded form
 * bodies and percent-escaping, and the default User-Agent and Accept-Language headers. The user
 * agent is built once from the process name and uname(). The language list is read again from the
 * locale environment variables on each default_headers() call and turned into q-weighted entries.
 */
#include "platform/http/HttpClient.h"

#include "base/Log.h"
#include "base/Text.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace vz::http {

namespace {

// These are the bytes percent_escape() leaves alone. Besides letters, digits and "-._~", the '/'
// and '?' characters also stay literal, so a whole path or query can be escaped in one call.
bool unreserved(unsigned char byte) {
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) {
        return true;
    }
    switch (byte) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '/':
    case '?':
        return true;
    default:
        return false;
    }
}

// Reads the kernel's name for the running process from /proc/self/comm. If that file is missing,
// unreadable or gives an empty first line, a fixed name is used instead.
std::string executable_name() {
    std::string name;
    std::ifstream comm("/proc/self/comm");
    if (comm && std::getline(comm, name) && !name.empty()) {
        return name;
    }
    return "verezod";
}

// A POSIX locale name such as "zh_CN.UTF-8" or "en_US@euro" as a language tag ("zh-CN").
std::string language_tag(std::string_view locale) {
    // Everything from the first '.' (codeset) or '@' (modifier) onward is dropped. For example,
    // "en_US@euro" becomes "en_US" and then "en-US".
    const auto cut = locale.find_first_of(".@");
    if (cut != std::string_view::npos) {
        locale = locale.substr(0, cut);
    }
    // The C and POSIX locales name no language, so they add nothing to the list.
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return {};
    }
    return replace_all(locale, "_", "-");
}

// The user's preferred languages, most wanted first: LANGUAGE lists several, otherwise
// the locale of messages names one.
std::vector<std::string> preferred_languages() {
    std::vector<std::string> languages;
    // A tag is added only once and keeps the position where it first appeared.
    auto add = [&languages](std::string_view locale) {
        std::string tag = language_tag(locale);
        if (!tag.empty() && std::find(languages.begin(), languages.end(), tag) == languages.end()) {
            languages.push_back(std::move(tag));
        }
    };
    std::string messages_locale;
    // The first variable that is set and non-empty wins, checked in this order.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            messages_locale = value;
            break;
        }
    }
    // GNU gettext ignores LANGUAGE under the C locale; so do we.
    if (!language_tag(messages_locale).empty()) {
        if (const char* list = std::getenv("LANGUAGE"); list != nullptr) {
            // Example: with LANG=de_DE.UTF-8 and LANGUAGE=fr:de, the list becomes fr, de, de-DE.
            // The LANGUAGE entries come first, then the locale itself.
            for (const auto& entry : split(list, ":")) {
                add(entry);
            }
        }
    }
    add(messages_locale);
    // An environment with nothing usable still yields one entry.
    if (languages.empty()) {
        languages.emplace_back("en");
    }
    return languages;
}

std::string accept_language() {
    std::vector<std::string> entries;
    const auto languages = preferred_languages();
    // This gives at most six entries, and q drops by 0.1 each time. For example, "zh-CN" then "en"
    // gives "zh-CN;q=1, en;q=0.9"; %g drops the trailing ".0". The loop also stops after the entry
    // whose q has reached 0.5.
    for (std::size_t index = 0; index < languages.size() && index < 6; ++index) {
        const float quality = 1.0f - static_cast<float>(index) * 0.1f;
        entries.push_back(strprintf("%s;q=%0.1g", languages[index].c_str(), static_cast<double>(quality)));
        if (quality <= 0.5f) {
            break;
        }
    }
    return join(entries, ", ");
}

std::string make_user_agent() {
    std::string machine = "unknown";
    std::string release = "unknown";
    struct utsname names {};
    if (uname(&names) == 0) {
        machine = names.machine;
        release = names.release;
    }
    return strprintf("%s/%s (%s; iOS %s; Scale/%0.2f)", executable_name().c_str(), "3.0", machine.c_str(),
                     release.c_str(), 1.0);
}

} // namespace

// This is a linear scan that ignores case on the name only. When a header repeats, the first
// matching line wins.
std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
    const std::string wanted = ascii_lower(name);
    for (const auto& [key, value] : headers) {
        if (ascii_lower(key) == wanted) {
            return value;
        }
    }
    return std::nullopt;
}

std::string form_body(const std::map<std::string, std::string>& parameters) {
    std::vector<std::string> pairs;
    pairs.reserve(parameters.size());
    // The map keeps its keys sorted, so the same parameters always produce the same body, and a
    // key can never appear twice.
    for (const auto& [key, value] : parameters) {
        pairs.push_back(percent_escape(key) + "=" + percent_escape(value));
    }
    return join(pairs, "&");
}

std::string percent_escape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (unreserved(byte)) {
            escaped.push_back(character);
        } else {
            // Each escaped byte becomes three characters, high nibble first. For example, a space
            // (0x20) becomes "%20".
            escaped.push_back('%');
            escaped.push_back(kHex[byte >> 4]);
            escaped.push_back(kHex[byte & 0x0F]);
        }
    }
    return escaped;
}

Headers default_headers() {
    // The program, the machine and the system do not change while we run.
    static const std::string user_agent = make_user_agent();
    return Headers{{"User-Agent", user_agent}, {"Accept-Language", accept_language()}};
}

} // namespace vz::http
