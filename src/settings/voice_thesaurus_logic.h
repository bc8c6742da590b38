#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen {

class DioManager;

/// The user's hot words for speech recognition: loaded from the service once, changed here and
/// sent back whole after each change. The settings sub-page and the recording page's tab show
/// the one instance.
class VoiceThesaurusLogic final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList words READ words NOTIFY wordsChanged)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(bool openInSettings READ openInSettings WRITE setOpenInSettings NOTIFY openInSettingsChanged)

public:
    static constexpr int kMaxWords = 300;
    static constexpr int kMaxWordLength = 10;

    /// The words an input adds, or the toast that refuses it (nothing is added then).
    struct Check {
        QStringList taken;
        QString refusal;
    };
    /// Splits `text` at spaces (U+0020 only) and checks each piece against `list`, all or nothing.
    [[nodiscard]] static Check check(const QString& text, const QStringList& list);

    /// `client` null: the shared client.
    explicit VoiceThesaurusLogic(DioManager* client = nullptr, QObject* parent = nullptr);
    ~VoiceThesaurusLogic() override;

    /// Loads the words once.
    void onInit();
    /// Clears the settings flag and the add field.
    void onClose();

    [[nodiscard]] const QStringList& words() const { return _words; }
    [[nodiscard]] int wordsCount() const { return int(_words.size()); }
    [[nodiscard]] const QString& input() const { return _input; }
    void setInput(const QString& text);
    [[nodiscard]] bool openInSettings() const { return _openInSettings; }
    void setOpenInSettings(bool open);

    /// Adds the words of `text` at the end of the list and saves; a refusal is a toast and
    /// changes nothing. True when the words were taken.
    bool addWords(const QString& text);
    /// Removes the first equal word and saves.
    void removeWord(const QString& word);
    /// True while a load or a save is waiting for the service.
    [[nodiscard]] bool busy() const { return _loading || _saving; }

Q_SIGNALS:
    void wordsChanged();
    void inputChanged();
    void openInSettingsChanged();
    /// A load or save answered (after its toasts).
    void settled();

private:
    QCoro::Task<> load();
    void save(bool addition);
    QCoro::Task<> sendSaves();
    void setWords(QStringList words);

    DioManager* _client = nullptr;
    QStringList _words;
    QString _input;
    bool _openInSettings = false;
    bool _loading = false;
    bool _saving = false;
    /// The kind of the latest change not yet sent (a change made while a save is in flight goes
    /// out after it, so the service never ends with an older list).
    std::optional<bool> _pendingAddition;
    quint64 _changes = 0;
};

}  // namespace vorlen
