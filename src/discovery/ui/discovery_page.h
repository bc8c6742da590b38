#pragma once

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

#include "models/book_cover.h"
#include "models/theme_cover.h"

class QPropertyAnimation;
class QPushButton;
class QStackedWidget;

namespace vorlen::controls {
class RouteNavigator;
}

namespace vorlen::discovery {
class DiscoveryPageController;
}

namespace vorlen::discovery::ui {

/// Route names of the book and theme navigators.
inline const QString kBookListRoute = QStringLiteral("bookList");
inline const QString kBookDetailRoute = QStringLiteral("bookDetail");
inline const QString kThemeListRoute = QStringLiteral("themeList");
inline const QString kThemeDetailRoute = QStringLiteral("themeDetail");

/// What the discovery page is made of; the composition root fills it. A page left empty is not
/// offered: the safety box shows a placeholder, a detail route pushes nothing.
struct DiscoveryPageDeps {
    DiscoveryPageController* controller = nullptr;
    std::function<QWidget*(QWidget* parent)> safetyBox;
    /// The lists; the navigator passed in is where their taps push.
    std::function<QWidget*(controls::RouteNavigator& books)> bookList;
    std::function<QWidget*(controls::RouteNavigator& themes)> themeList;
    /// The detail pages, given the pushed book or theme; nothing is pushed while they are empty.
    std::function<QWidget*(const BookCover& book, controls::RouteNavigator& books)> bookDetail;
    std::function<QWidget*(const ThemeCover& theme, controls::RouteNavigator& themes)> themeDetail;
};

/// The discovery page: the foldable left menu of features (safety box, books, themes) and the
/// right-hand area with one nested navigator per feature, of which the selected one shows.
/// Reselecting a feature brings its navigator back to its list.
class DiscoveryPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMenuAnimationMs = 200;

    explicit DiscoveryPage(DiscoveryPageDeps deps, QWidget* parent = nullptr);
    ~DiscoveryPage() override;

    [[nodiscard]] DiscoveryPageController* controller() const { return _deps.controller; }
    [[nodiscard]] controls::RouteNavigator* bookNavigator() const { return _books; }
    [[nodiscard]] controls::RouteNavigator* themeNavigator() const { return _themes; }
    [[nodiscard]] QWidget* menu() const { return _menu; }
    [[nodiscard]] QWidget* rightArea() const { return _right; }
    [[nodiscard]] QPushButton* menuItem(int feature) const { return _items.value(feature); }
    /// The page shown on the right (the selected feature's).
    [[nodiscard]] QWidget* shownFeaturePage() const;

    /// Opens a theme's detail page on the theme navigator; false (nothing happens) while the
    /// page has no theme detail route.
    bool pushThemeDetail(const ThemeCover& theme);
    /// The unique id of the theme whose detail page is on top, empty when none is.
    [[nodiscard]] QString openThemeId() const { return _openThemeId; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu();
    void onFeatureSelected(int feature);
    void foldMenu();

    DiscoveryPageDeps _deps;
    QWidget* _menu = nullptr;
    QWidget* _right = nullptr;
    QStackedWidget* _stack = nullptr;
    controls::RouteNavigator* _books = nullptr;
    controls::RouteNavigator* _themes = nullptr;
    QList<QPushButton*> _items;
    QPropertyAnimation* _fold = nullptr;
    QString _openThemeId;
};

}  // namespace vorlen::discovery::ui
