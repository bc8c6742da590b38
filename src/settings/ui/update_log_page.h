#pragma once

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace vorlen {
class DioManager;
}

namespace vorlen::settings::ui {

/// "更新日志": the released versions, each sentence of their changes on a line of its own.
class UpdateLogPage final : public QWidget {
    Q_OBJECT

public:
    /// `updateAnnounced`: the version check found a newer or a required version.
    UpdateLogPage(DioManager& client, bool updateAnnounced, std::function<void()> back,
                  QWidget* parent = nullptr);

    /// The shown panels' titles and bodies, in order.
    [[nodiscard]] QStringList shownTitles() const;
    [[nodiscard]] QStringList shownBodies() const;

Q_SIGNALS:
    void loaded();

private:
    void rebuild();

    QVBoxLayout* _panels = nullptr;
};

}  // namespace vorlen::settings::ui
