#pragma once

#include <QString>
#include <QToolButton>

#include <memory>

#include "foundation/remote_log/point_action_type.h"
#include "notes/composer/dictation_binding.h"

namespace vorlen::notes {

/// The dictation button of an editor's toolbar over its binding: a tap starts or stops it and
/// reports the start or stop event given.
class DictationButton final : public QToolButton {
    Q_OBJECT

public:
    DictationButton(std::unique_ptr<DictationBinding> binding, UserActionType startEvent,
                    UserActionType stopEvent, QWidget* parent = nullptr);
    /// With the usage events given by their ids.
    DictationButton(std::unique_ptr<DictationBinding> binding, QString startEventId, QString stopEventId,
                    QWidget* parent = nullptr);
    ~DictationButton() override;

    [[nodiscard]] DictationBinding* binding() const { return _binding.get(); }
    /// Ends a running dictation before the editor sends or saves.
    void stopForSubmit();

private:
    void toggle();
    void refresh();

    std::unique_ptr<DictationBinding> _binding;
    QString _start;
    QString _stop;
};

}  // namespace vorlen::notes
