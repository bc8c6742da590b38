#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "models/theme_cover.h"

namespace vorlen::notes::cards {

/// What the theme icon reads of the user's themes (the theme manager of the discovery page).
class ThemeSource {
public:
    virtual ~ThemeSource() = default;
    /// Every note's latest theme, by the note's unique id.
    virtual QCoro::Task<QHash<QString, ThemeCover>> getNoteWithThemeMap() = 0;
    /// Calls `onChange` with a copy of each changed theme, or with none when everything may have
    /// changed; the answer identifies the subscription for `unsubscribe`.
    virtual int subscribe(std::function<void(const std::optional<ThemeCover>&)> onChange) = 0;
    virtual void unsubscribe(int id) = 0;
};

/// Which theme each note belongs to, for the icon in the cards' corner; one per window. It keeps
/// the map current as themes change and names the notes whose cards are to be drawn again.
class NoteWithThemeLogic final : public QObject {
    Q_OBJECT

public:
    /// `openTheme` shows a theme's detail page (the discovery page's navigation).
    NoteWithThemeLogic(ThemeSource& source, std::function<void(const ThemeCover&)> openTheme,
                       QObject* parent = nullptr);
    ~NoteWithThemeLogic() override;

    /// Reads the whole map and follows the source's changes.
    void onInit();
    /// Forgets the map and stops following.
    void onClose();
    [[nodiscard]] std::optional<ThemeCover> getWithTheme(const QString& noteUniqueId) const;
    /// The icon's tap: the theme's detail page.
    void skipThemeCover(const ThemeCover& theme);

Q_SIGNALS:
    /// The cards of these notes are drawn again.
    void updated(const QStringList& noteUniqueIds);

private:
    QCoro::Task<> reload(QStringList alsoUpdate, bool announce);
    void onThemeChanged(const std::optional<ThemeCover>& theme);

    ThemeSource& _source;
    std::function<void(const ThemeCover&)> _openTheme;
    QHash<QString, ThemeCover> _noteThemeMap;
    std::optional<int> _subscription;
};

}  // namespace vorlen::notes::cards
