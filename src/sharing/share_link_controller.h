#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "models/content_bean.h"

namespace vorlen {
class AppConfigManager;
class AppGlobalConfig;
class DioManager;
class KeyValueStore;
}  // namespace vorlen

namespace vorlen::sharing {

struct ShareLinkDeps {
    KeyValueStore* store = nullptr;
    DioManager* client = nullptr;
    AppConfigManager* config = nullptr;  // the server configuration (none: no save row)
    std::function<QString()> userName;   // the signed-in user's display name
};

/// The share link dialog's state: the two switches that shape the shared page (saving into one's
/// own notes, for every note; showing the audio, per note), the link the server made for them, and
/// the copy of the invitation text.
class ShareLinkController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool allowSave READ allowSave NOTIFY changed)
    Q_PROPERTY(bool showAudio READ showAudio NOTIFY changed)
    Q_PROPERTY(bool saveRowShown READ saveRowShown NOTIFY changed)

public:
    static inline const QString kCopied = QStringLiteral("分享链接已复制");
    static inline const QString kGenerating = QStringLiteral("生成分享链接中...");
    static inline const QString kGenerateFailed = QStringLiteral("生成链接失败，请稍后重试");

    ShareLinkController(ContentBean note, ShareLinkDeps deps, QObject* parent = nullptr);
    ~ShareLinkController() override;

    /// Reads the stored switches and the configuration, and asks for the first link.
    void onInit();
    void onClose();

    [[nodiscard]] const ContentBean& note() const { return _note; }
    [[nodiscard]] bool allowSave() const { return _allowSave; }
    [[nodiscard]] bool showAudio() const { return _showAudio; }
    [[nodiscard]] bool saveRowShown() const { return _saveRow; }
    /// The link shown: none before the first answer, "" while a new one is asked for.
    [[nodiscard]] const std::optional<QString>& fullShareUrl() const { return _shareLink; }
    /// Link requests whose answer has not come back yet (older ones included).
    [[nodiscard]] int linkRequestsUnderWay() const { return _linkRequestsOpen; }

    void setShareShowAudio(bool value);
    void setShareIsSaveVL(bool value);
    /// Copies the invitation with the link, asking for one first when there is none.
    QCoro::Task<> onCopyLinkTap();
    /// Asks the server for the link of the current switches; the current link, or none (also
    /// when a later request went out meanwhile: its answer is the one that counts).
    QCoro::Task<std::optional<QString>> requestShareLink();

Q_SIGNALS:
    void changed();

private:
    void readSaveRow();
    void copyLink();

    ContentBean _note;
    ShareLinkDeps _deps;
    bool _allowSave = true;
    bool _showAudio = false;
    bool _saveRow = false;
    std::optional<QString> _shareLink;
    /// The number of the latest link request: only its answer sets the link.
    quint64 _linkRequest = 0;
    int _linkRequestsOpen = 0;
    QMetaObject::Connection _configSubscription;
};

}  // namespace vorlen::sharing
