#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

namespace vorlen::discovery {

/// The discovery page's features in menu order; the value is also the page's position.
enum class DiscoveryFeature { safetyBox = 0, books = 1, themeRecord = 2 };

/// The menu title of a feature.
[[nodiscard]] QString featureTitle(DiscoveryFeature feature);

struct DiscoveryPageDeps {
    /// The window's size and a resize of it (the window manager's).
    std::function<QSize()> windowSize;
    std::function<void(const QSize&)> resizeWindow;
    /// The usage point of a menu tap (none sent when empty).
    std::function<void(DiscoveryFeature)> clickPoint;
};

/// The discovery page's state: the left menu's fold, the selected feature and the last measured
/// width of the right-hand area. Other parts switch features through it.
class DiscoveryPageController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool leftOpen READ leftOpen NOTIFY leftOpenChanged)
    Q_PROPERTY(int selectedFeature READ selectedIndex NOTIFY featureSelected)

public:
    /// The narrowest right-hand area that keeps the menu open, and the menu column's width.
    static constexpr int kMinRightWidth = 366;
    static constexpr int kMenuWidth = 200;
    /// Opening the menu widens the window until the right-hand area has this much.
    static constexpr int kOpenRightWidth = 566;

    explicit DiscoveryPageController(DiscoveryPageDeps deps = {}, QObject* parent = nullptr);

    [[nodiscard]] bool leftOpen() const { return _leftOpen; }
    [[nodiscard]] DiscoveryFeature selected() const { return _selected; }
    [[nodiscard]] int selectedIndex() const { return static_cast<int>(_selected); }
    [[nodiscard]] QSize rightSize() const { return _rightSize; }

    /// Selects `feature`; selecting the shown one announces it again (its list comes back).
    void selectFeature(DiscoveryFeature feature);
    /// A menu tap: the selection, then its usage point.
    void tapFeature(DiscoveryFeature feature);
    /// Folds or unfolds the menu; unfolding first widens a window too narrow for both.
    void changeLeft();
    /// The right-hand area was measured; under 366 wide the menu closes.
    void onRightWidgetSizeChanged(const QSize& size);

Q_SIGNALS:
    void leftOpenChanged();
    /// Every selection, also of the feature already shown.
    void featureSelected(int feature);

private:
    DiscoveryPageDeps _deps;
    bool _leftOpen = true;
    DiscoveryFeature _selected = DiscoveryFeature::safetyBox;
    QSize _rightSize{0, 0};
};

}  // namespace vorlen::discovery
