#include "notes/composer/ui/dictation_button.h"

#include "foundation/remote_log/user_action_manager.h"

namespace vorlen::notes {

DictationButton::DictationButton(std::unique_ptr<DictationBinding> binding, UserActionType startEvent,
                                 UserActionType stopEvent, QWidget* parent)
    : DictationButton(std::move(binding), userActionEventId(startEvent), userActionEventId(stopEvent),
                      parent) {}

DictationButton::DictationButton(std::unique_ptr<DictationBinding> binding, QString startEventId,
                                 QString stopEventId, QWidget* parent)
    : QToolButton(parent),
      _binding(std::move(binding)),
      _start(std::move(startEventId)),
      _stop(std::move(stopEventId)) {
    setObjectName(QStringLiteral("dictationButton"));
    setCheckable(true);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setText(QStringLiteral("🎤"));
    connect(this, &QToolButton::clicked, this, &DictationButton::toggle);
    connect(_binding.get(), &DictationBinding::stateChanged, this, &DictationButton::refresh);
    refresh();
}

DictationButton::~DictationButton() = default;

void DictationButton::toggle() {
    if (_binding->isActive()) {
        _binding->stop();
        (void)UserActionManager::instance().sendAction(_stop);
    } else {
        _binding->start();
        (void)UserActionManager::instance().sendAction(_start);
    }
    refresh();
}

void DictationButton::stopForSubmit() {
    _binding->stopForSubmit();
    refresh();
}

void DictationButton::refresh() {
    const bool on = _binding->isActive();
    setChecked(on);
}

}  // namespace vorlen::notes
