#pragma once

#include "base/EventLoop.h"
#include "downloads/FDownLoader.h"
#include "platform/http/HttpClient.h"

#include <map>
#include <memory>
#include <string>

namespace vz {

// Keeps one downloader per URL until that URL's download succeeds. The app makes one and
// hands it to whoever starts downloads. Main loop only.
class FDownLoaderManager {
public:
    FDownLoaderManager(EventLoop& loop, http::HttpClient& client);
    ~FDownLoaderManager();
    FDownLoaderManager(const FDownLoaderManager&) = delete;
    FDownLoaderManager& operator=(const FDownLoaderManager&) = delete;

    // Finds or makes the URL's downloader, gives it these callbacks and starts it. On success
    // the downloader is dropped before the caller's success callback runs.
    void downLoader(const std::string& url, const std::string& cookie, const std::string& filename,
                    FDownLoader::DownLoadInfo downLoadInfo, FDownLoader::ProgressChange progressChange,
                    FDownLoader::SuccessBlock successBlock, FDownLoader::FailedBlock failedBlock);
    // Cancels the URL's transfer, keeping its partial file; nothing for an unknown URL.
    void cancleWithURL(const std::string& url);
    // Cancels every transfer, keeping the partial files, as the app does when it quits.
    void pause_all();

    // The URL's downloader while the manager keeps one.
    [[nodiscard]] std::shared_ptr<FDownLoader> downloader_for(const std::string& url) const;

private:
    EventLoop& m_loop;
    http::HttpClient& m_client;
    // Keyed by md5 of the URL's text.
    std::map<std::string, std::shared_ptr<FDownLoader>> m_downLoaderInfo;
};

} // namespace vz
