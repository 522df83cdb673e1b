/*
 * Keeps one shared FDownLoader per URL, keyed by the MD5 of the URL's text, made on the first
 * request and reused by later ones for that URL. Each start wraps the caller's success callback so
 * that the map entry is erased before that callback runs. Failure and cancel leave the entry in
 * place, so a later start resumes with the same downloader. Cancelling one URL or all of them only
 * forwards to cancleCurrentTask.
 */
#include "downloads/FDownLoaderManager.h"

#include "downloads/tools.h"

#include <vector>

namespace vz {

FDownLoaderManager::FDownLoaderManager(EventLoop& loop, http::HttpClient& client)
    : m_loop(loop), m_client(client) {}

FDownLoaderManager::~FDownLoaderManager() = default;

void FDownLoaderManager::downLoader(const std::string& url, const std::string& cookie,
                                    const std::string& filename, FDownLoader::DownLoadInfo downLoadInfo,
                                    FDownLoader::ProgressChange progressChange,
                                    FDownLoader::SuccessBlock successBlock,
                                    FDownLoader::FailedBlock failedBlock) {
    const std::string key = md5(url);
    // operator[] adds an empty slot for a new key, which the next lines fill.
    std::shared_ptr<FDownLoader>& slot = m_downLoaderInfo[key];
    if (!slot) {
        slot = std::make_shared<FDownLoader>(m_loop, m_client);
    }
    // The wrapper holds only a weak pointer because the downloader keeps the wrapper, and a shared
    // one would keep the downloader alive for good.
    std::weak_ptr<FDownLoader> weak_downloader = slot;
    auto on_success = [this, key, weak_downloader,
                       successBlock = std::move(successBlock)](const std::string& path) {
        const auto found = m_downLoaderInfo.find(key);
        // Erases only this same downloader. If the entry was already dropped and a new downloader
        // made for the URL, an old success must not remove the new one.
        if (found != m_downLoaderInfo.end() && found->second == weak_downloader.lock()) {
            m_downLoaderInfo.erase(found);
        }
        if (successBlock) {
            successBlock(path);
        }
    };
    // The downloader may succeed at once and leave the map, so hold it through the call.
    std::shared_ptr<FDownLoader> downloader = slot;
    downloader->downLoader(url, cookie, filename, std::move(downLoadInfo), std::move(progressChange),
                           std::move(on_success), std::move(failedBlock));
}

void FDownLoaderManager::cancleWithURL(const std::string& url) {
    if (const auto downloader = downloader_for(url)) {
        downloader->cancleCurrentTask();
    }
}

void FDownLoaderManager::pause_all() {
    // Cancelling may run callbacks that drop downloaders from the map.
    std::vector<std::shared_ptr<FDownLoader>> downloaders;
    for (const auto& [key, downloader] : m_downLoaderInfo) {
        downloaders.push_back(downloader);
    }
    for (const auto& downloader : downloaders) {
        downloader->cancleCurrentTask();
    }
}

std::shared_ptr<FDownLoader> FDownLoaderManager::downloader_for(const std::string& url) const {
    const auto found = m_downLoaderInfo.find(md5(url));
    return found == m_downLoaderInfo.end() ? nullptr : found->second;
}

} // namespace vz
