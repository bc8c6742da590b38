#pragma once

#include "models/portrait_category_model.h"

#include <QImage>
#include <QJsonArray>
#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vorlen {

class Clock;
class DioManager;

/// One answer given on a questionnaire page.
struct SelectedRecord final {
    qint64 categoryId = 0;
    PortraitItem item;
    std::optional<QString> text;  // free-text answers only
};

/// One page: the categories shown on it and the answers given there, in order.
struct QuestionPage final {
    QList<PortraitCategoryModel> categories;
    QList<SelectedRecord> records;
};

/// The three questionnaire requests, on the API client's base address.
class UserPortraitApis final {
public:
    UserPortraitApis() = delete;
    static QCoro::Task<std::optional<PortraitCategoryModel>> getPortraitCategory(DioManager& client);
    static QCoro::Task<std::optional<QJsonValue>> savePortraitCategory(DioManager& client,
                                                                       const QJsonArray& answers);
    static QCoro::Task<std::optional<QJsonValue>> ignorePortraitDialog(DioManager& client);
};

/// The questionnaire's page flow: answers per page, next and previous pages, completion.
class UserPortraitLogic final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int pageCount READ pageCount NOTIFY pagesChanged)

public:
    static constexpr qint64 kFreeText = 1;
    static constexpr qint64 kPicture = 2;
    static constexpr qint64 kWideChip = 3;
    /// The pause between the tree's arrival and the dialog.
    static constexpr qint64 kOpenDelayMs = 500;

    /// `refreshUser` runs after the save or ignore request ended (the profile refresh).
    UserPortraitLogic(PortraitCategoryModel root, DioManager* client = nullptr,
                      std::function<void()> refreshUser = {}, QObject* parent = nullptr);

    /// Opened at most once per signed-in run; sign-out resets it.
    static bool& shownInRun();
    /// Takes the run's one showing: true the first time, false until sign-out resets the flag.
    [[nodiscard]] static bool claimShowing();
    /// The answer to "showUserPortrait": fetches the tree and, when one came back and the dialog
    /// was not shown in this run, calls `show` with it `kOpenDelayMs` later on `clock`, unless
    /// `context` is gone by then. `client` nullptr is the application's API client.
    static QCoro::Task<> mayShowUserPortrait(DioManager* client, Clock& clock, QObject* context,
                                             std::function<void(const PortraitCategoryModel&)> show);
    /// An answer's icon from its address, through the remote image loader; nothing on failure.
    [[nodiscard]] QCoro::Task<std::optional<QImage>> loadIcon(const QString& url) const;

    [[nodiscard]] int pageCount() const { return static_cast<int>(_pages.size()); }
    [[nodiscard]] const QList<QuestionPage>& questionPages() const { return _pages; }
    [[nodiscard]] const QList<PortraitCategoryModel>& currentCategoryModels() const;
    [[nodiscard]] const QList<SelectedRecord>& currentSelectRecords() const;
    [[nodiscard]] std::optional<SelectedRecord> answerOf(qint64 categoryId) const;
    [[nodiscard]] bool isCurrentPageCompleted() const;
    [[nodiscard]] bool isLastPage() const;

    void onChipItemTap(const PortraitCategoryModel& category, const PortraitItem& item,
                       const std::optional<QString>& inputText = std::nullopt);
    void cancelSelectItem(const PortraitCategoryModel& category);
    void onNextStepTap();
    void onPreStepTap();
    /// Sends every page's answers, closes at once and refreshes the user when the request ended.
    void onCompleteTap();
    void onCancelTap();

    /// The "potraits" list of all pages, page by page, each in the order given.
    [[nodiscard]] QJsonArray potraits() const;

Q_SIGNALS:
    void pagesChanged();
    /// The current page's answers changed.
    void answersChanged();
    void closeRequested();

private:
    QCoro::Task<> save(const QJsonArray& answers);
    QCoro::Task<> ignore();
    [[nodiscard]] DioManager& client() const;

    PortraitCategoryModel _root;
    DioManager* _client = nullptr;
    std::function<void()> _refreshUser;
    QList<QuestionPage> _pages;
};

}  // namespace vorlen
