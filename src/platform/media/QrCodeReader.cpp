/*
 * Finds QR codes in 8-bit grey pictures with a zbar image scanner that is set up for QR codes
 * alone. read() copies the rows into the reused m_tight buffer without padding. It wraps them as a
 * zbar grey image and scans it. It turns each QR symbol's corner points into a bounding box
 * normalised to the picture, then sorts the results into reading order. Both the scanner and the
 * buffer are reused between calls, so only one thread may read at a time.
 */
#include "platform/media/QrCodeReader.h"

#include <zbar.h>

#include <algorithm>
#include <cstring>

namespace vz {
namespace {

using namespace zbar;

// A deleter that lets a unique_ptr release zbar images on every return path.
struct ImageDestroy {
    void operator()(zbar_image_t* image) const noexcept { zbar_image_destroy(image); }
};

} // namespace

void QrCodeReader::ScannerDestroy::operator()(zbar::zbar_image_scanner_s* scanner) const noexcept {
    zbar_image_scanner_destroy(scanner);
}

QrCodeReader::QrCodeReader() : m_scanner(zbar_image_scanner_create()) {
    // Without a scanner, ready() is false and read() returns nothing.
    if (!m_scanner) {
        return;
    }
    // Everything off, then QR codes alone.
    if (zbar_image_scanner_set_config(m_scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0) != 0 ||
        zbar_image_scanner_set_config(m_scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1) != 0) {
        // A scanner that cannot be limited to QR codes is dropped, so read() never reports other
        // symbol types from it.
        m_scanner.reset();
    }
}

QrCodeReader::~QrCodeReader() = default;

std::vector<MetadataObject> QrCodeReader::read(const std::uint8_t* grey, int width, int height, int stride) {
    std::vector<MetadataObject> found;
    // A stride smaller than the width would make rows overlap, so such input is refused along with
    // empty or null pictures.
    if (!m_scanner || grey == nullptr || width <= 0 || height <= 0 || stride < width) {
        return found;
    }
    // The scanner wants the rows without padding.
    const auto row = static_cast<std::size_t>(width);
    // resize() keeps the buffer's capacity, so pictures of the same size do not reallocate.
    m_tight.resize(row * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::memcpy(m_tight.data() + row * static_cast<std::size_t>(y),
                    grey + static_cast<std::ptrdiff_t>(stride) * y, row);
    }
    std::unique_ptr<zbar_image_t, ImageDestroy> image(zbar_image_create());
    if (!image) {
        return found;
    }
    // Y800 is zbar's name for 8-bit grey, one byte per pixel.
    zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image.get(), static_cast<unsigned>(width), static_cast<unsigned>(height));
    // With no cleanup handler, zbar only borrows m_tight, which outlives the image because the
    // image is destroyed when read() returns.
    zbar_image_set_data(image.get(), m_tight.data(), m_tight.size(), nullptr);
    // zbar_scan_image returns the number of symbols found, 0 for none and negative on error.
    if (zbar_scan_image(m_scanner.get(), image.get()) <= 0) {
        return found;
    }
    for (const zbar_symbol_t* symbol = zbar_image_first_symbol(image.get()); symbol != nullptr;
         symbol = zbar_symbol_next(symbol)) {
        const unsigned corners = zbar_symbol_get_loc_size(symbol);
        // Symbols with no location points cannot be given bounds and are skipped.
        if (zbar_symbol_get_type(symbol) != ZBAR_QRCODE || corners == 0) {
            continue;
        }
        // The box starts inverted, so the first corner sets every side.
        int left = width;
        int top = height;
        int right = 0;
        int bottom = 0;
        for (unsigned i = 0; i < corners; ++i) {
            const int x = zbar_symbol_get_loc_x(symbol, i);
            const int y = zbar_symbol_get_loc_y(symbol, i);
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        MetadataObject object;
        object.stringValue.assign(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
        // Example: in a 200-pixel-wide picture, corners from x 50 to 150 give x 0.25 and width
        // 0.5.
        object.bounds = MediaRect{static_cast<double>(left) / width, static_cast<double>(top) / height,
                                  static_cast<double>(std::max(0, right - left)) / width,
                                  static_cast<double>(std::max(0, bottom - top)) / height};
        found.push_back(std::move(object));
    }
    // Reading order: by bands of a tenth of the picture's height, then from the left.
    const auto band = [](const MetadataObject& object) {
        // The band comes from the vertical centre: a box from y 0.3 with height 0.08 has centre
        // 0.34, which falls in band 3.
        return static_cast<int>((object.bounds.y + object.bounds.height / 2) * 10);
    };
    // A stable sort keeps zbar's own order among codes with equal band and x.
    std::stable_sort(found.begin(), found.end(), [&](const MetadataObject& a, const MetadataObject& b) {
        if (band(a) != band(b)) {
            return band(a) < band(b);
        }
        return a.bounds.x < b.bounds.x;
    });
    return found;
}

} // namespace vz
