/*
 * Owns a sprite manager made from the grid and the image list, and moves its thumbnail view
 * around. The view starts hidden and is placed centred on a host view. It is shown only once the
 * download has completed, and hidden again on request.
 */
#include "player/PlayerSpriteModel.h"

#include "platform/ui/View.h"

namespace vz {

PlayerSpriteModel::PlayerSpriteModel(SpriteFacility& facility, std::int64_t row, std::int64_t column,
                                     double duration, std::vector<std::string> imageList)
    : m_manager(facility.make_sprite_manager(
          SpriteSetup{row, column, duration, std::move(imageList), kMaxDownloadThreads})) {
    if (auto view = m_manager->render_view()) {
        view->set_hidden(true);
    }
}

void PlayerSpriteModel::startSpriteDownload(std::function<void(bool success)> completion) {
    // The manager's error text is dropped, and an empty completion is allowed.
    m_manager->start_download([completion = std::move(completion)](bool success, const std::string&) {
        if (completion) {
            completion(success);
        }
    });
}

void PlayerSpriteModel::stopSpriteDownload() {
    m_manager->stop_download();
}

void PlayerSpriteModel::updateSpriteRenderSize(View& view) {
    auto sprite = m_manager->render_view();
    if (!sprite) {
        return;
    }
    // The view is reparented only when needed, so repeated layout passes do not remove and re-add
    // it.
    if (sprite->superview() != &view) {
        sprite->remove_from_superview();
        view.add_subview(sprite);
    }
    sprite->set_frame(Rect{{0, 0}, m_manager->render_size()});
    // The view is sized from the manager first and then centred: in a 640×360 view the centre is
    // (320, 180).
    sprite->set_center(Point{view.bounds().size.width * 0.5, view.bounds().size.height * 0.5});
}

void PlayerSpriteModel::showSpriteRender(double seconds) {
    if (m_manager->status() != SpriteManager::kStatusComplete) {
        return;
    }
    if (auto sprite = m_manager->render_view()) {
        sprite->set_hidden(false);
    }
    m_manager->render(seconds);
}

void PlayerSpriteModel::hideSpriteRender() {
    if (auto sprite = m_manager->render_view()) {
        sprite->set_hidden(true);
    }
}

} // namespace vz
