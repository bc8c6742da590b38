#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen {
class DioManager;
}

namespace vorlen::sharing {

/// The server's side of sharing a note: the content check and the share link.
class ShareLinkRequests final {
public:
    static inline const QString kSensitivePath = QStringLiteral("/v1/block/sensitive");
    static constexpr int kSensitiveTimeoutMs = 3000;

    /// "【Vorlen_" + name + "】给你分享了一条Vorlen笔记，点击链接就能查看哦～" + link.
    [[nodiscard]] static QString invitationText(const QString& userName, const QString& link);
    /// True when the server's content check answers without a message; any failure (3 s
    /// without an answer included) is false.
    [[nodiscard]] static QCoro::Task<bool> isAuthenticateViolations(QString uniqueId,
                                                                    DioManager* client = nullptr);
    /// The note's share link, none when the server gives none.
    [[nodiscard]] static QCoro::Task<std::optional<QString>> getShareLink(QString uniqueId, bool allowSave,
                                                                          bool showAudio,
                                                                          DioManager* client = nullptr);
};

}  // namespace vorlen::sharing
