#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "models/content_bean.h"
#include "sharing/share_template_option.h"

namespace vorlen {
class DioManager;
class KeyValueStore;
}  // namespace vorlen

namespace vorlen::sharing {

struct SharePageDeps {
    KeyValueStore* store = nullptr;
    DioManager* client = nullptr;
    /// The note skins cached for share templates, in the skin service's order.
    std::function<QList<NoteSkinList>()> skins;
};

/// The share picture dialog's state: the note's copy, the template options and the chosen one,
/// whether the header hides the user, and whether the content check allowed the product footer.
class SharePageState final : public QObject {
    Q_OBJECT
public:
    static inline const QString kHeaderHideKey = QStringLiteral("USER_SHARE_HEADER_HIDE");
    static inline const QString kTemplateKey = QStringLiteral("USER_SHARE_TEMPLATE_SELECT");

    SharePageState(const ContentBean& note, SharePageDeps deps, QObject* parent = nullptr);

    /// Reads the stored choices and starts the content check.
    void start();
    /// Reads the stored choices and the template options only.
    void loadChoices();

    [[nodiscard]] const ContentBean& itemData() const { return _item; }
    [[nodiscard]] const QList<ShareTemplateOption>& options() const { return _options; }
    [[nodiscard]] int selectedIndex() const { return _selected; }
    [[nodiscard]] const ShareTemplateOption& curOption() const;
    [[nodiscard]] bool hideHeader() const { return _hideHeader; }
    [[nodiscard]] bool footerAllowed() const { return _footerAllowed; }
    /// Whether the content check has ended (allowed, refused, failed or timed out).
    [[nodiscard]] bool contentChecked() const { return _contentChecked; }

    void setTemplateIndexSelect(int index);
    void setHideHeader(bool hide);

Q_SIGNALS:
    void changed();

private:
    ContentBean _item;
    SharePageDeps _deps;
    QList<ShareTemplateOption> _options;
    int _selected = 0;
    bool _hideHeader = false;
    bool _footerAllowed = false;
    bool _contentChecked = false;
};

}  // namespace vorlen::sharing
