#pragma once

#include "base/EventLoop.h"
#include "platform/device/PhotoAlbum.h"

#include <string>
#include <vector>

namespace vz {

// A photo album that is a folder of the app's own ("Pictures" under the documents folder, as a
// rule). The user's answer to the permission request is a setting (a test scripts it); the
// answer arrives on a later turn of the loop. Saving without permission fails.
class FolderPhotoAlbum : public PhotoAlbum {
public:
    FolderPhotoAlbum(EventLoop& loop, std::string folder,
                     PhotoAuthorization answer = PhotoAuthorization::Authorized);

    [[nodiscard]] PhotoAuthorization authorization_status() const override { return m_status; }
    void request_authorization(std::function<void(PhotoAuthorization)> on_answer) override;
    [[nodiscard]] Result<std::string> save_image(const Image& image) override;

    // What the user will answer to the next request.
    void set_answer(PhotoAuthorization answer) { m_answer = answer; }
    [[nodiscard]] const std::string& folder() const { return m_folder; }
    [[nodiscard]] const std::vector<std::string>& saved() const { return m_saved; }

private:
    EventLoop& m_loop;
    std::string m_folder;
    PhotoAuthorization m_answer;
    PhotoAuthorization m_status{PhotoAuthorization::NotDetermined};
    std::vector<std::string> m_saved;
};

} // namespace vz
