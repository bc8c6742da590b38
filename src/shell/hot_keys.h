#pragma once

#include <QObject>

namespace vorlen {

/// The system-wide hot key's form as its key-up line prints it.
inline constexpr char kOpenKeyJson[] = R"({"key":"keyO","modifiers":["control","alt"],"scope":"system"})";

/// What the system-wide Control+Alt+O does to the main window.
enum class OpenKeyAction { Minimize, ShowAndFocus };

/// Minimises a shown, focused window; otherwise shows and focuses it.
[[nodiscard]] OpenKeyAction openKeyAction(bool minimized, bool focused);

/// Control+F inside the application: "quickSearch" on the event bus, once a press, only while
/// no rich-text editor holds the focus (with one focused the key stays with the editor).
class QuickSearchKeyFilter final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    /// Installs the filter on the application; it lives as long as `parent`.
    static QuickSearchKeyFilter* install(QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace vorlen
