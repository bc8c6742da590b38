#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

#include "models/content_bean.h"
#include "models/theme_cover.h"

namespace vorlen::discovery {

class ThemeManager;

struct ThemeWithNoteDialogDeps {
    ThemeManager* manager = nullptr;
    std::function<void(const QString&)> toast;
};

/// The controller of one note's theme dialog: every theme of the user (newest change first,
/// reloaded on each change of the theme store), split into those that hold the note (to move it
/// out of) and the others (to move it into), and the two moves. A move shows at once; a failed
/// local save puts the theme back as it was.
class ThemeWithNoteDialogLogic final : public QObject {
    Q_OBJECT

public:
    static inline const QString kMoveInFailed = QStringLiteral("移入主题失败");
    static inline const QString kMoveOutFailed = QStringLiteral("移出主题失败");

    ThemeWithNoteDialogLogic(ContentBean note, ThemeWithNoteDialogDeps deps, QObject* parent = nullptr);
    ~ThemeWithNoteDialogLogic() override;

    void onInit();
    void onClose();
    [[nodiscard]] const ContentBean& note() const { return _note; }
    /// The themes the note may move into, in list order.
    [[nodiscard]] QList<ThemeCover> list() const;
    /// The themes that hold the note, in list order.
    [[nodiscard]] QList<ThemeCover> removeList() const;
    /// Moves the note into the theme: first among its notes; a second call while the theme's
    /// save runs does nothing.
    QCoro::Task<> blockWithTheme(ThemeCover theme);
    QCoro::Task<> blockRemoveWithTheme(ThemeCover theme);

Q_SIGNALS:
    /// The lists changed (the dialog rebuilds).
    void changed();

private:
    QCoro::Task<> move(ThemeCover theme, bool into);
    void updateData();
    [[nodiscard]] ThemeCover* held(const QString& uniqueId);

    ContentBean _note;
    ThemeWithNoteDialogDeps _deps;
    QList<ThemeCover> _themes;
    QSet<QString> _busy;
    QMetaObject::Connection _subscription;
};

}  // namespace vorlen::discovery
