#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace vorlen {
class VoiceThesaurusLogic;
}

namespace vorlen::settings::ui {

class HotWordAddField;
class HotWordChips;

/// The settings sub-page "自定义语音词库": the word card and the add field. It marks the list
/// as shown in the settings while it lives.
class VoiceThesaurusPage final : public QWidget {
    Q_OBJECT

public:
    VoiceThesaurusPage(VoiceThesaurusLogic& logic, std::function<void()> back, QWidget* parent = nullptr);
    ~VoiceThesaurusPage() override;

    [[nodiscard]] HotWordChips* chips() const { return _chips; }
    [[nodiscard]] HotWordAddField* addField() const { return _add; }

private:
    QPointer<VoiceThesaurusLogic> _logic;
    HotWordChips* _chips = nullptr;
    HotWordAddField* _add = nullptr;
};

/// The same list as a tab of the recording page's side panel, in a narrower layout.
class RecordingVoiceThesaurusPage final : public QWidget {
    Q_OBJECT

public:
    explicit RecordingVoiceThesaurusPage(VoiceThesaurusLogic& logic, QWidget* parent = nullptr);

    [[nodiscard]] HotWordChips* chips() const { return _chips; }
    [[nodiscard]] HotWordAddField* addField() const { return _add; }

private:
    HotWordChips* _chips = nullptr;
    HotWordAddField* _add = nullptr;
};

}  // namespace vorlen::settings::ui
