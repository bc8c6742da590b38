#pragma once

#include <QObject>
#include <QString>

namespace vorlen {

/// The main pages of the signed-in window, in page order; a tab's value is its page index.
enum class MainPageTab { home = 0, discovery = 1, aiWriting = 2, about = 3, recycle = 4, setting = 5 };
inline constexpr int kMainPageCount = 6;

/// Switches the main page by index. Registered in the session's page registry while the home
/// page lives; any feature may switch pages through it. The page view attaches itself; a jump
/// while no single view is attached is kept for the next view and reported.
class MainPageController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)

public:
    explicit MainPageController(QObject* parent = nullptr) : QObject(parent) {}

    [[nodiscard]] int currentIndex() const { return _currentIndex; }
    /// Shows page `index` at once (no animation); indices outside 0..5 are refused and logged.
    void jumpToPage(int index);
    /// True while the discovery page shows (a note card's theme notes ask it).
    [[nodiscard]] bool isCurPage() const { return _currentIndex == static_cast<int>(MainPageTab::discovery); }

    /// A page view that follows `currentIndex` comes or goes.
    void attachView() { ++_views; }
    void detachView() { _views = _views > 0 ? _views - 1 : 0; }
    [[nodiscard]] int attachedViews() const { return _views; }

Q_SIGNALS:
    void currentIndexChanged(int index);

private:
    int _currentIndex = 0;
    int _views = 0;
};

}  // namespace vorlen

namespace vorlen {

/// What the rail reports; an action's value is the index of the main page it opens (collection
/// opens none).
enum class ActionType { home = 0, discovery, aiWriting, aboutvorlen, recycle, settings, collection };

/// The product's public web site (the open-API page and the manual download live there).
inline const QString kProductSite = QStringLiteral("https://www.ivorlen.cn");

}  // namespace vorlen
