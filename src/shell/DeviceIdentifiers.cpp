#include "shell/DeviceIdentifiers.h"

#include "base/Log.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>

namespace vz {
namespace {

bool is_identifier(const std::string& text) {
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// A random (version 4) UUID's 32 hex digits, in capitals as the platform writes them.
std::string random_identifier() {
    std::random_device device;
    std::array<unsigned char, 16> bytes{};
    for (auto& byte : bytes) {
        byte = static_cast<unsigned char>(device() & 0xff);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    std::string text;
    for (unsigned char byte : bytes) {
        text += strprintf("%02X", byte);
    }
    return text;
}

} // namespace

std::string DeviceIdentifiers::identifier_for_vendor(const std::string& library_folder) {
    const std::string path = library_folder + "/" + kFileName;
    {
        std::ifstream in(path);
        std::string stored;
        if (in && std::getline(in, stored) && is_identifier(stored)) {
            return stored;
        }
    }
    const std::string made = random_identifier();
    const std::string temporary = path + ".tmp";
    bool kept = false;
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << made << '\n';
        // The close is checked too: a file that did not close cleanly must not replace the old one.
        out.close();
        kept = static_cast<bool>(out);
    }
    if (kept && std::rename(temporary.c_str(), path.c_str()) == 0) {
        return made;
    }
    // The identifier then holds for this launch only.
    logf("cannot keep the device identifier in %s", path.c_str());
    // Nothing useful is left in a half-written file.
    (void)std::remove(temporary.c_str());
    return made;
}

std::string DeviceIdentifiers::advertising_identifier() {
    return std::string(32, '0');
}

} // namespace vz
