/*
 * Defines orientation numbers and bit masks built from them: the mask for orientation n is 1
 * shifted left by n. orientation_in_mask accepts only the numbers 1 to 4, so Unknown and any other
 * value belong to no mask. is_landscape is true only for the two landscape values.
 */
#pragma once

namespace vz {

// Interface orientations with the platform's values.
using InterfaceOrientation = int;

struct InterfaceOrientations {
    static constexpr InterfaceOrientation Unknown = 0;
    static constexpr InterfaceOrientation Portrait = 1;
    static constexpr InterfaceOrientation PortraitUpsideDown = 2;
    static constexpr InterfaceOrientation LandscapeRight = 3;
    static constexpr InterfaceOrientation LandscapeLeft = 4;
};

// Orientation masks: bit n stands for interface orientation n.
using OrientationMask = unsigned;

struct OrientationMasks {
    // Bit 0 stays clear, because Unknown is 0 and never belongs to a mask.
    static constexpr OrientationMask Portrait = 1u << 1;
    static constexpr OrientationMask PortraitUpsideDown = 1u << 2;
    static constexpr OrientationMask LandscapeRight = 1u << 3;
    static constexpr OrientationMask LandscapeLeft = 1u << 4;
    // Landscape is 8 | 16 = 24, All is 30 and AllButUpsideDown is 26.
    static constexpr OrientationMask Landscape = LandscapeLeft | LandscapeRight;
    static constexpr OrientationMask All = Portrait | PortraitUpsideDown | Landscape;
    static constexpr OrientationMask AllButUpsideDown = Portrait | Landscape;
};

[[nodiscard]] constexpr bool orientation_in_mask(InterfaceOrientation orientation, OrientationMask mask) {
    // For example, LandscapeLeft (4) in Landscape (24): 1 << 4 is 16, and 24 & 16 is nonzero, so
    // the result is true. The range test also keeps the shift small for any other value.
    return orientation > 0 && orientation < 5 && (mask & (1u << orientation)) != 0;
}

[[nodiscard]] constexpr bool is_landscape(InterfaceOrientation orientation) {
    return orientation == InterfaceOrientations::LandscapeLeft ||
           orientation == InterfaceOrientations::LandscapeRight;
}

// The values skip 2, so convert these by value, not by position.
enum class StatusBarStyle { Default = 0, LightContent = 1, DarkContent = 3 };

} // namespace vz
