#pragma once

#include <QObject>

namespace vorlen::editor {

/// The window's count of focused rich-text editors and the composer-focus flag. The shell's in-app
/// Ctrl+F raises its quick search only while the count is 0.
class EditorFocusCount final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool composerFocused READ composerFocused NOTIFY composerFocusedChanged)
public:
    static EditorFocusCount& instance();

    [[nodiscard]] int count() const { return _count; }
    [[nodiscard]] bool composerFocused() const { return _composerFocused; }
    void increment();
    /// Never goes below 0.
    void decrement();
    void setComposerFocused(bool focused);

Q_SIGNALS:
    void countChanged();
    void composerFocusedChanged();

private:
    int _count = 0;
    bool _composerFocused = false;
};

}  // namespace vorlen::editor
