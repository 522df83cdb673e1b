#pragma once

#include "platform/media/CaptureSession.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zbar {
struct zbar_image_scanner_s;
}

namespace vz {

// Finds QR codes, and only QR codes, in an 8-bit grey picture. One thread at a time.
class QrCodeReader {
public:
    QrCodeReader();
    ~QrCodeReader();
    QrCodeReader(const QrCodeReader&) = delete;
    QrCodeReader& operator=(const QrCodeReader&) = delete;

    // False when the scanner could not be made.
    [[nodiscard]] bool ready() const { return static_cast<bool>(m_scanner); }

    // The codes in the picture, in reading order, with bounds normalised to the picture.
    [[nodiscard]] std::vector<MetadataObject> read(const std::uint8_t* grey, int width, int height, int stride);

private:
    struct ScannerDestroy {
        void operator()(zbar::zbar_image_scanner_s* scanner) const noexcept;
    };

    std::unique_ptr<zbar::zbar_image_scanner_s, ScannerDestroy> m_scanner;
    std::vector<std::uint8_t> m_tight;
};

} // namespace vz
