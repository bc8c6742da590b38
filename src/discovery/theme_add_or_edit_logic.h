#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "models/tag_list.h"
#include "models/theme_cover.h"
#include "sync/handlers/tag_send_sync.h"

namespace vorlen {
class DioManager;
class KeyValueStore;
}  // namespace vorlen

namespace vorlen::discovery {

class ThemeManager;

/// What the theme editor works with; the composition root fills it.
struct ThemeEditorDeps {
    ThemeManager* manager = nullptr;
    /// The symbol list's cache.
    KeyValueStore* store = nullptr;
    /// The API client of the symbol list (the process's when null).
    DioManager* api = nullptr;
    /// The signed-in user's id text: the owner of new tag rows and of the tag look-ups.
    std::function<QString()> userId;
    /// Sends a new tag on the sync socket ("manager_tag"); the tag stays unsent without it.
    std::function<void(const TagList&, TagSendSync::Reply)> sendTag;
    /// The notes page's tags read again (when that page is open).
    std::function<void()> refreshNoteTags;
    std::function<void(const QString&)> toast;
    /// The top toast with the warning icon.
    std::function<void(const QString&)> warningToast;
    /// The tag pop-up: opened (or redrawn) with the suggestions, closed, and whether it is open.
    std::function<void(const QStringList&, std::function<void(const QString&)>)> showTagPopup;
    std::function<void()> closeTagPopup;
    std::function<bool()> tagPopupShown;
};

/// The theme editor's state and actions: the theme being created or edited, its tags (typed
/// tags unknown to the user's tag store become new tag rows), symbol and picked cover, and the
/// save (through the theme store, with the notes that carry the theme's tags linked to it) and
/// the delete. The editor never calls the theme endpoints itself.
class ThemeAddOrEditLogic final : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(const std::optional<ThemeCover>&)>;

    static inline const QString kTitle = QStringLiteral("主题记录");
    static inline const QString kRemarkHint =
        QStringLiteral("用一句话来描述你坚持记录此主题的动力\n如:不积跬步无以至千里。");
    static inline const QStringList kCoverExtensions{QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                                     QStringLiteral("png"), QStringLiteral("gif"),
                                                     QStringLiteral("webp")};

    /// Without a theme the editor makes a new one (new unique id, status 1, cover-uploaded -1).
    ThemeAddOrEditLogic(std::optional<ThemeCover> themeCover, ThemeEditorDeps deps,
                        QObject* parent = nullptr);
    ~ThemeAddOrEditLogic() override;

    /// Fills the fields from the given theme and sets the title.
    void onInit();
    void onClose();

    [[nodiscard]] bool isEdit() const { return _isEdit; }
    [[nodiscard]] const QString& title() const { return _title; }
    [[nodiscard]] const ThemeCover& theme() const { return _theme; }
    [[nodiscard]] const QString& name() const { return _name; }
    [[nodiscard]] const QString& remark() const { return _remark; }
    [[nodiscard]] const QString& symbol() const { return _symbol; }
    [[nodiscard]] const QStringList& tags() const { return _tags; }
    [[nodiscard]] const QString& coverPath() const { return _coverPath; }
    [[nodiscard]] const QString& tagText() const { return _tagText; }
    [[nodiscard]] const QList<TagList>& tagSuggestions() const { return _suggestions; }

    void setName(const QString& name) { _name = name; }
    void setRemark(const QString& remark) { _remark = remark; }
    void setSymbol(const QString& symbol);

    /// The tag input's text changed (narrows the suggestions).
    void inputChanged(const QString& text);
    /// The tag input gained the focus.
    void tagInputFocused();
    /// The form scrolled, or a pointer went up while the tag input has no focus.
    void hideTagSuggestions();
    /// Loads the user's tags once and opens the suggestions (or narrows them with `isFocus`).
    void showSelectTag(bool isFocus = false);
    /// Enter in the tag input: adds `text` first among the tags.
    void addTag(const QString& text);
    void removeTag(const QString& name);

    /// The symbols for the picker: the stored list at once (refreshed for the next opening), or
    /// the server's when none is stored.
    QCoro::Task<QStringList> symbolList();
    /// Lets the user pick a cover image, copied into the data folder's "image" folder.
    QCoro::Task<> selectCover();
    /// Validates and saves; `done` receives the saved theme.
    QCoro::Task<> onSave(Done done);
    /// The confirmed delete; `done` receives the deleted theme (status 0).
    QCoro::Task<> deleteConfirmed(Done done);

Q_SIGNALS:
    void tagsChanged();
    void symbolChanged();
    void themeChanged();
    /// The tag input is to show `text` (a chosen suggestion, or cleared after an add).
    void tagTextRequested(const QString& text, bool focus);

private:
    void tagSync(TagList tag);
    void putFirst(const QString& name);
    void clearTagInput();

    std::optional<ThemeCover> _themeCover;
    ThemeEditorDeps _deps;
    ThemeCover _theme;
    QString _title = kTitle;
    QString _coverPath;
    QString _name;
    QString _remark;
    QString _symbol;
    QStringList _tags;
    QString _tagText;
    QList<TagList> _suggestions;
    QList<TagList> _allTags;
    bool _isEdit = false;
    bool _skipNextTagFocus = false;
    bool _closed = false;
};

}  // namespace vorlen::discovery
