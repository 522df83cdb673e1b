#pragma once

#include "player/PlayerFacilities.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vz {

class View;

// Thumbnails over the progress slider, cut from sprite images downloaded in the background.
class PlayerSpriteModel {
public:
    static constexpr int kMaxDownloadThreads = 5;

    PlayerSpriteModel(SpriteFacility& facility, std::int64_t row, std::int64_t column, double duration,
                      std::vector<std::string> imageList);

    void startSpriteDownload(std::function<void(bool success)> completion);
    void stopSpriteDownload();
    // Moves the thumbnail view into the view, on top and centred.
    void updateSpriteRenderSize(View& view);
    // Shows the thumbnail for that time once every sprite image is in.
    void showSpriteRender(double seconds);
    void hideSpriteRender();

private:
    std::unique_ptr<SpriteManager> m_manager;
};

} // namespace vz
