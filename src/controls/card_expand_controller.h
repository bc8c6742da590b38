#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace vorlen::controls {

/// One per note list, shared by its cards: which notes are expanded, requests to collapse or
/// expand a note (every card hears every id and acts on its own), and the list's floating "收起".
class CardExpandController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showFloatingButton READ showFloatingButton NOTIFY floatingChanged)

public:
    explicit CardExpandController(QObject* parent = nullptr) : QObject(parent) {}
    ~CardExpandController() override { clearAllStates(); }

    void setExpanded(const QString& id, bool value);
    [[nodiscard]] bool isExpanded(const QString& id) const { return _states.value(id, false); }
    [[nodiscard]] int stateCount() const { return int(_states.size()); }

    void registerFloatingNote(const QString& id);
    void unregisterFloatingNote(const QString& id);
    void hideFloatingButton();
    /// Sends the floating note on the collapse requests, then hides the button.
    void executeFloatingCollapse();
    void expandCard(const QString& id);
    void clearAllStates();

    [[nodiscard]] const std::optional<QString>& floatingNoteId() const { return _floatingNoteId; }
    [[nodiscard]] bool showFloatingButton() const { return _showFloatingButton; }
    /// False only for the recycle bin: its list is not bottom-up.
    [[nodiscard]] bool listReversed() const { return _listReversed; }
    void setListReversed(bool reversed) { _listReversed = reversed; }

Q_SIGNALS:
    void collapseRequested(const QString& id);
    void expandRequested(const QString& id);
    void floatingChanged();

private:
    QHash<QString, bool> _states;
    std::optional<QString> _floatingNoteId;
    bool _showFloatingButton = false;
    bool _listReversed = true;
};

}  // namespace vorlen::controls
