#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "controls/read_only_text.h"
#include "sharing/share_page_state.h"

class QLabel;
class QVBoxLayout;

namespace vorlen::editor {
class CachedNoteDocuments;
}
namespace vorlen::controls {
class BuildText;
}

namespace vorlen::sharing {

/// The share picture: 375 wide, the template's gradient ground (with an inner card for a built-in
/// design), the header with the user or only the time, the note's body, and the product footer
/// once the content check allowed it.
class ShareCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 375;

    ShareCard(SharePageState& state, std::function<QString()> userName, QWidget* parent = nullptr);
    ~ShareCard() override;

    /// Rebuilds from the page state (template, header, footer).
    void rebuild();
    [[nodiscard]] QWidget* footer() const { return _footer; }
    [[nodiscard]] QLabel* nameLabel() const { return _name; }
    [[nodiscard]] QLabel* timeLabel() const { return _time; }
    [[nodiscard]] controls::BuildText* body() const { return _body; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SharePageState& _state;
    std::function<QString()> _userName;
    std::unique_ptr<editor::CachedNoteDocuments> _documents;
    controls::ReadOnlySelectionCoordinator _selection;
    QVBoxLayout* _column = nullptr;
    QWidget* _avatar = nullptr;
    QLabel* _name = nullptr;
    QLabel* _time = nullptr;
    controls::BuildText* _body = nullptr;
    QWidget* _divider = nullptr;
    QWidget* _footer = nullptr;
    QList<QLabel*> _texts;
};

}  // namespace vorlen::sharing
