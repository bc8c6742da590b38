#pragma once

#include <QObject>
#include <QPointer>

namespace vorlen::editor {

class RichTextController;

/// Find state of the find strip or the find-and-replace panel over one controller: matches,
/// the current match, a 280 ms debounce, next/previous with wrap-around and the replacements.
class SearchReplaceState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString findText READ findText NOTIFY findTextChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY matchesChanged)
    Q_PROPERTY(int matchCount READ matchCount NOTIFY matchesChanged)
public:
    static constexpr int kDebounceMs = 280;

    explicit SearchReplaceState(RichTextController* controller, QObject* parent = nullptr);
    ~SearchReplaceState() override;

    [[nodiscard]] const QString& findText() const { return _findText; }
    [[nodiscard]] const QList<int>& matches() const { return _matches; }
    [[nodiscard]] int currentIndex() const { return _currentIndex; }
    [[nodiscard]] int matchCount() const { return int(_matches.size()); }
    /// 1 for a match on an embed, else the find text's length.
    [[nodiscard]] int matchLength(int offset) const;

    void setCaseSensitive(bool on);
    void setWholeWord(bool on);
    /// Typing: searches 280 ms after the last change.
    void setFindTextDebounced(const QString& text);
    /// Sets the text and searches at once.
    void setFindText(const QString& text);
    void search();
    void next();
    void previous();
    /// Replaces the current match and searches again.
    void replaceCurrent(const QString& replacement);
    /// Replaces every non-overlapping match (left to right) as one undo step.
    void replaceAll(const QString& replacement);

Q_SIGNALS:
    void findTextChanged();
    void matchesChanged();

private:
    void selectCurrent();
    void cancelTimer();

    QPointer<RichTextController> _controller;
    QString _findText;
    QList<int> _matches;
    int _currentIndex = 0;
    bool _caseSensitive = false;
    bool _wholeWord = false;
    quint64 _timer = 0;
};

/// The window's open find strip: the controller whose toolbar shows it, or none.
class QuillSearchStrip final : public QObject {
    Q_OBJECT
    Q_PROPERTY(RichTextController* controller READ controller NOTIFY controllerChanged)
public:
    static QuillSearchStrip& instance();
    [[nodiscard]] RichTextController* controller() const { return _controller; }
    /// Opens the strip for a writable controller (moving it from another editor).
    void open(RichTextController* controller);
    void close();

Q_SIGNALS:
    void controllerChanged();

private:
    QPointer<RichTextController> _controller;
};

}  // namespace vorlen::editor
