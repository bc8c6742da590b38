#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "detail/relate_content_controller.h"
#include "foundation/http/cancel_token.h"
#include "models/content_bean.h"
#include "models/template_card_model.h"

namespace vorlen {
class Clock;
class DioManager;
}  // namespace vorlen

namespace vorlen::detail {

class NoteDetailLogic;

/// What the right pane's controller uses.
struct RightTabDeps {
    DioManager* api = nullptr;
    Clock* clock = nullptr;  // the process clock when null
    /// Writes a template note's row (insert or rewrite); false when the store refused it.
    std::function<bool(const ContentBean&)> storeNote;
    /// The related notes' socket and store; without a socket the tab stays empty.
    RelateContentDeps related;
    /// The connection state; offline a template note's delete is refused before any change.
    std::function<bool()> online;
    /// Deletes a template note of `parent` at the peer ("update_status") and then its row; false
    /// when the peer refused it (its row is then still stored). None: the note only leaves the pane.
    std::function<QCoro::Task<bool>(ContentBean parent, ContentBean record)> deleteRecord;
    /// Stores operations as a new ordinary note ("存为新笔记"): true once it is stored. None: the
    /// template notes offer no such button.
    std::function<QCoro::Task<bool>(ContentList operations)> saveNote;
};

/// The right pane of one detail view: its four tabs ("追记", "模板", "相关笔记", "聊一聊") with
/// their badges, and the template tab's whole state: categories, cards, the template notes and
/// their streamed generation.
class RightTabViewController final : public QObject {
    Q_OBJECT
public:
    static constexpr int kTabCount = 4;
    static constexpr qint64 kRecentCategoryId = -1;

    RightTabViewController(RightTabDeps deps, NoteDetailLogic* detail, QObject* parent = nullptr);
    ~RightTabViewController() override;

    [[nodiscard]] const QString& noteUniqueId() const { return _noteUniqueId; }
    [[nodiscard]] NoteDetailLogic* detail() const;
    /// Asks for the related notes of the note (once per pane).
    void start();
    [[nodiscard]] RelateContentController* relateContentController() const { return _related; }
    [[nodiscard]] int currentTab() const { return _tab; }
    void setCurrentTab(int index);
    [[nodiscard]] static QStringList tabLabels();
    /// The badge of a tab, none for no badge (a count of 0, or the chat).
    [[nodiscard]] std::optional<int> badge(int tab) const;
    /// The related-notes tab's count of shown notes, from its controller.
    void setRelatedCount(int count);

    [[nodiscard]] std::optional<ContentBean> contentBean() const;
    /// The append record the page was opened for, none otherwise.
    [[nodiscard]] std::optional<QString> targetAppendId() const;
    [[nodiscard]] QList<ContentBean> appendNotes() const;
    /// The template notes, oldest first (a missing creation time counts as 0).
    [[nodiscard]] QList<ContentBean> templateNotes() const;

    // Templates.
    [[nodiscard]] const QList<TemplateCategoryModel>& templateCategories() const { return _categories; }
    [[nodiscard]] const std::optional<QList<TemplateCardModel>>& templateCards() const { return _cards; }
    [[nodiscard]] int selectedCategoryIndex() const { return _categoryIndex; }
    [[nodiscard]] int selectedTemplateNoteIndex() const { return _templateIndex; }
    [[nodiscard]] bool isTemplateMenuOpen() const { return _menuOpen; }
    /// The text streamed so far for a template note being generated here, none otherwise.
    [[nodiscard]] std::optional<QString> generatingText(const QString& uniqueId) const;
    /// The categories ("最近使用" first) and the first server category's cards.
    QCoro::Task<> initTemplateData();
    QCoro::Task<> loadTemplateCards(qint64 categoryId);
    void selectCategory(int index);
    void selectTemplateNote(int index);
    void openTemplateMenu();
    void closeTemplateMenu();
    /// A new template note from a card, streamed from the server into its text.
    QCoro::Task<> generateTemplateNote(qint64 cardId);
    /// Offline: "网络异常,请稍后重试" and false.
    [[nodiscard]] bool canDeleteTemplateNote() const;
    /// Deletes the template note at `index` of `templateNotes()`: the selection moves one left
    /// (not before the first), the note leaves the pane at once and comes back when the peer
    /// refuses. True once deleted.
    QCoro::Task<bool> deleteTemplateNote(int index);
    [[nodiscard]] bool canSaveAsNote() const { return static_cast<bool>(_deps.saveNote); }
    /// Stores the template note at `index` as a new note; its toast only once it is stored.
    /// Nothing for a note without content.
    QCoro::Task<> saveTemplateNoteAsNew(int index);
    /// Ends the running generation and every delayed step.
    void close();
    /// The pane's clock (the process clock unless the deps give one); its views time their
    /// hover delays on it.
    [[nodiscard]] Clock& clock() const;

Q_SIGNALS:
    void tabChanged(int index);
    void badgesChanged();
    void templatesChanged();
    /// The streamed text of a template note grew.
    void generatingTextChanged(const QString& uniqueId);

private:
    void putNote(const ContentBean& note);
    void dropNote(const QString& uniqueId);
    void storeTemplateNote(const ContentBean& note);

    RightTabDeps _deps;
    QPointer<NoteDetailLogic> _detail;
    RelateContentController* _related = nullptr;
    bool _started = false;
    QString _noteUniqueId;
    int _tab = 0;
    int _relatedCount = 0;
    QList<TemplateCategoryModel> _categories;
    std::optional<QList<TemplateCardModel>> _cards;
    QList<TemplateCardModel> _recentCards;
    int _categoryIndex = 1;
    int _templateIndex = 0;
    bool _menuOpen = false;
    QHash<QString, QString> _generating;
    QPointer<CancelToken> _generation;  // the latest; older ones stay children until the end
    int _cardsRevision = 0;
    bool _closed = false;
};

}  // namespace vorlen::detail
