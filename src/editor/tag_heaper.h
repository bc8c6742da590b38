#pragma once

#include "editor/key_value_access.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace vorlen::editor {

/// The tag pop-up's state without its view: recent tags (per user, at most 10, newest first),
/// the all-tags list, the highlight across both sections, arrow keys with auto-repeat and Enter.
class TagHeaper final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY highlightChanged)
    Q_PROPERTY(bool isRecentSection READ isRecentSection NOTIFY highlightChanged)
    Q_PROPERTY(QStringList recentTags READ recentTags NOTIFY recentTagsChanged)
    Q_PROPERTY(bool isShown READ isShown NOTIFY shownChanged)
public:
    enum class Arrow { Up, Down };

    TagHeaper(KeyValueAccess* store, std::function<QString()> userId, QObject* parent = nullptr);
    ~TagHeaper() override;

    /// Opens the pop-up, or refreshes it when shown (highlight and recent section stay).
    void show(const QStringList& tags, const QString& markString,
              std::function<void(const QString&)> onTagSelected, bool isShowRecent = true,
              std::function<void()> hideCallback = {});
    /// The mark changed while shown: a new mark puts the highlight back on the first entry.
    void setMarkString(const QString& mark);
    void close(bool isClear = false);
    /// Closes unless the pointer is over the pop-up.
    void hide(bool isClear = false);
    void setHovering(bool hovering) { _hovering = hovering; }

    /// Key handling; true when the key is taken from the focused input.
    bool keyDown(Arrow arrow);
    void keyUp(Arrow arrow);
    bool enter();
    /// A tap on a chip.
    void tapRecent(int index);
    void tapTag(int index);

    [[nodiscard]] static bool isFilterMode(const QString& mark);
    [[nodiscard]] int selectedIndex() const { return _selectedIndex; }
    [[nodiscard]] bool isRecentSection() const { return _isRecentSection; }
    [[nodiscard]] const QStringList& recentTags() const { return _recentTags; }
    [[nodiscard]] const QStringList& tagList() const { return _tagList; }
    [[nodiscard]] bool isShown() const { return _shown; }

    [[nodiscard]] QStringList loadRecentTags() const;
    void saveRecentTag(const QString& name);

Q_SIGNALS:
    void highlightChanged();
    void recentTagsChanged();
    void shownChanged();

private:
    void arrowDown();
    void arrowUp();
    void setHighlight(int index, bool recent);
    void choose(const QString& name, bool record);
    void stopRepeat();
    void repeatTick();

    KeyValueAccess* _store;
    std::function<QString()> _userId;
    QStringList _recentTags;
    QStringList _tagList;
    QString _markString;
    std::function<void(const QString&)> _onTagSelected;
    std::function<void()> _hideCallback;
    bool _isShowRecent = true;
    bool _shown = false;
    bool _hovering = false;
    int _selectedIndex = 0;
    bool _isRecentSection = true;
    std::optional<Arrow> _heldKey;
    quint64 _repeatTimer = 0;
};

}  // namespace vorlen::editor
