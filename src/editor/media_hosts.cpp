#include "editor/media_hosts.h"

#include "transfer/oss_token_manager.h"

namespace vorlen::editor {

QCoro::Task<std::optional<QString>> signMediaUrl(const MediaHosts& hosts, const QString& key) {
    // Copies first: the hosts and the key may be gone once this coroutine resumes.
    const auto sign = hosts.signUrl;
    const QString k = key;
    if (sign) {
        co_return co_await sign(k);
    }
    co_return co_await OssTokenManager::instance().getOssUrl(k);
}

std::optional<QSize> mediaImageSize(const Media& media) {
    if (media.width.value_or(0) > 0 && media.height.value_or(0) > 0) {
        return QSize(int(*media.width), int(*media.height));
    }
    return std::nullopt;
}

}  // namespace vorlen::editor
