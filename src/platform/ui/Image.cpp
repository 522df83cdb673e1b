/*
 * Reads the pixel size from the header of PNG, JPEG or GIF bytes without decoding them. from_bytes
 * tries the three probes in turn and keeps the first that answers. It refuses a size of zero in
 * either direction. resizable returns a copy that differs only in its cap insets and mode.
 */
#include "platform/ui/Image.h"

#include <cstdint>

namespace vz {

namespace {

// Reads count bytes starting at at as one big-endian number; the caller must make sure they lie
// within the string. For example, bytes 01 02 give 258.
std::uint32_t big_endian(const std::string& bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::optional<Size> png_size(const std::string& bytes) {
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    // Twenty-four bytes cover the 8-byte signature, the chunk length, the IHDR type at 12, and the
    // width and height at 16 and 20.
    if (bytes.size() < 24 || bytes.compare(0, 8, signature) != 0 || bytes.compare(12, 4, "IHDR") != 0) {
        return std::nullopt;
    }
    return Size{static_cast<double>(big_endian(bytes, 16, 4)), static_cast<double>(big_endian(bytes, 20, 4))};
}

std::optional<Size> gif_size(const std::string& bytes) {
    // Ten bytes cover the six-byte version tag and the width and height, stored little-endian at 6
    // and 8.
    if (bytes.size() < 10 || (bytes.compare(0, 6, "GIF87a") != 0 && bytes.compare(0, 6, "GIF89a") != 0)) {
        return std::nullopt;
    }
    auto little = [&](std::size_t at) {
        // The low byte comes first: bytes 2C 01 give 300.
        return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    return Size{static_cast<double>(little(6)), static_cast<double>(little(8))};
}

// Walks the JPEG segments to the first start-of-frame marker, which holds the size.
std::optional<Size> jpeg_size(const std::string& bytes) {
    if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xD8) {
        return std::nullopt;
    }
    // Reading starts after the two-byte start marker. Each segment is FF, a marker byte, then a
    // two-byte length that counts itself but not the marker.
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) != 0xFF) {
            return std::nullopt;
        }
        unsigned marker = static_cast<unsigned char>(bytes[at + 1]);
        // A repeated FF is fill. The walk steps one byte forward and reads again.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        std::uint32_t length = big_endian(bytes, at + 2, 2);
        // Markers C0 to CF count as frames, except C4, C8 and CC, which this code excludes.
        bool start_of_frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (start_of_frame) {
            // The frame header holds its length and a precision byte, then the height at at+5 and
            // the width at at+7. So the two values are read in reverse to fit Size's order.
            if (at + 9 > bytes.size()) {
                return std::nullopt;
            }
            return Size{static_cast<double>(big_endian(bytes, at + 7, 2)),
                        static_cast<double>(big_endian(bytes, at + 5, 2))};
        }
        // A length below 2 would leave the walk stuck at the same place or moving backwards
        // relative to the segment, so the bytes are refused.
        if (length < 2) {
            return std::nullopt;
        }
        // Skips the two marker bytes plus the segment's length.
        at += 2 + length;
    }
    return std::nullopt;
}

} // namespace

std::optional<Image> Image::from_bytes(std::string bytes, std::string name) {
    std::optional<Size> size;
    std::string format;
    // Tries the probes in order and keeps the first that matches; format stays empty only when
    // none does.
    if ((size = png_size(bytes))) {
        format = "png";
    } else if ((size = jpeg_size(bytes))) {
        format = "jpeg";
    } else if ((size = gif_size(bytes))) {
        format = "gif";
    }
    // Bytes that no probe recognizes, and headers that report a zero width or height, give no
    // image.
    if (!size || size->width <= 0 || size->height <= 0) {
        return std::nullopt;
    }
    Image image;
    image.m_name = std::move(name);
    image.m_bytes = std::move(bytes);
    image.m_format = std::move(format);
    image.m_size = *size;
    return image;
}

Image Image::resizable(const EdgeInsets& cap_insets, ResizingMode mode) const {
    // The copy keeps the bytes, name, format and size; only the cap insets and resizing mode
    // change.
    Image copy = *this;
    copy.m_cap_insets = cap_insets;
    copy.m_resizing_mode = mode;
    return copy;
}

} // namespace vz
