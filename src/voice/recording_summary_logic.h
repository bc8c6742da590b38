#pragma once

#include <QObject>

namespace vorlen {

class KeyValueStore;

/// The recording page's state: the right pane's tab and the share of the split width the
/// transcript column takes in the wide layout (kept between recordings).
class RecordingSummaryLogic final : public QObject {
    Q_OBJECT
    Q_PROPERTY(double panelRatio READ panelRatio NOTIFY panelRatioChanged)
public:
    static inline const QString kRatioKey = QStringLiteral("RECORDING_SUMMARY_PANEL_RATIO");
    static constexpr double kDefaultRatio = 0.6;
    static constexpr double kMinLeft = 330;
    static constexpr int kWideWidth = 700;
    static constexpr int kDividerWidth = 8;

    explicit RecordingSummaryLogic(KeyValueStore* store, QObject* parent = nullptr);

    [[nodiscard]] double panelRatio() const { return _ratio; }
    [[nodiscard]] int tabIndex() const { return _tab; }
    void setTabIndex(int index) { _tab = index; }

    [[nodiscard]] static double minLeft(double total);
    [[nodiscard]] static double effectiveMaxLeft(double total);
    [[nodiscard]] static double clampLeftWidth(double total, double width);
    /// A drag of `dx` pixels; the ratio is stored only by `savePanelRatio` at the drag's end.
    void updatePanelRatioFromDrag(double total, double dx);
    void savePanelRatio();
    /// After a layout: a ratio the width cannot honour becomes the clamped one (not stored).
    void syncPanelRatioToClampedWidthIfNeeded(double total);
    /// A stored ratio is used only from 0.3 to 0.64 and when it is not a whole number.
    [[nodiscard]] static double readRatio(const KeyValueStore* store);

Q_SIGNALS:
    void panelRatioChanged(double ratio);

private:
    void setRatio(double r);

    KeyValueStore* _store;
    double _ratio;
    int _tab = 0;
    bool _synced = false;
    double _lastSyncedWidth = 0;
};

}  // namespace vorlen
