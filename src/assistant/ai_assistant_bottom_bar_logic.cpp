#include "assistant/ai_assistant_bottom_bar_logic.h"

#include "assistant/ai_assistant_logic.h"
#include "foundation/local_log.h"
#include "foundation/sp_storage.h"

namespace vorlen::assistant {

AiAssistantBottomBarLogic::AiAssistantBottomBarLogic(AssistantDeps deps,
                                                     std::optional<AiAssistantTypeModel> typeModel,
                                                     QObject* parent)
    : QObject(parent), _deps(std::move(deps)), _typeModel(std::move(typeModel)) {}

AiAssistantBottomBarLogic::~AiAssistantBottomBarLogic() = default;

void AiAssistantBottomBarLogic::toast(const QString& text) const {
    if (_deps.toast && !text.isEmpty()) {
        _deps.toast(text);
    }
}

void AiAssistantBottomBarLogic::action(const QString& code) const {
    if (_deps.sendAction) {
        _deps.sendAction(code);
    }
}

void AiAssistantBottomBarLogic::onInit() {
    _deepThinking = sp_storage::get(SPStorage::aIDeepThinking, false).toBool();
    _scopeNetwork = sp_storage::get(SPStorage::aIScopeWholeNetwork, false).toBool();
    _scopeNote = sp_storage::get(SPStorage::aIScopeWholeNote, true).toBool();
    Q_EMIT deepThinkingChanged();
    Q_EMIT scopeChanged();
}

void AiAssistantBottomBarLogic::onClose() {
    _closed = true;
    _selected.clear();
}

void AiAssistantBottomBarLogic::setScopeWholeNetwork(bool on) {
    if (_scopeNetwork == on) {
        return;
    }
    _scopeNetwork = on;
    sp_storage::put(SPStorage::aIScopeWholeNetwork, on);
    Q_EMIT scopeChanged();
}

void AiAssistantBottomBarLogic::setScopeWholeNote(bool on) {
    if (_scopeNote == on) {
        return;
    }
    _scopeNote = on;
    sp_storage::put(SPStorage::aIScopeWholeNote, on);
    Q_EMIT scopeChanged();
}

void AiAssistantBottomBarLogic::setText(const QString& text) {
    if (_text != text) {
        _text = text;
        Q_EMIT textChanged();
    }
}

void AiAssistantBottomBarLogic::setInputFocused(bool focused) {
    LogUtils::d(QStringLiteral("输入框焦点：%1").arg(focused));
    _inputFocused = focused;
    if (!_closed && _unfocused != !focused) {
        _unfocused = !focused;
        Q_EMIT inputFocusChanged();
    }
}

int AiAssistantBottomBarLogic::searchScope() const {
    return (_scopeNote ? 1 : 0) | (_scopeNetwork ? 2 : 0);
}

bool AiAssistantBottomBarLogic::isFilesUploading() const {
    return std::any_of(_selected.begin(), _selected.end(),
                       [](const ContentAnalysi& a) { return a.uploadType == upload_type::kUploading; });
}

bool AiAssistantBottomBarLogic::isFilesUploadFailed() const {
    return std::any_of(_selected.begin(), _selected.end(),
                       [](const ContentAnalysi& a) { return a.uploadType == upload_type::kFailed; });
}

int AiAssistantBottomBarLogic::selectedImageCount() const {
    return int(std::count_if(_selected.begin(), _selected.end(),
                             [](const ContentAnalysi& a) { return a.contentType == content_type::kImage; }));
}

void AiAssistantBottomBarLogic::clearSelected() {
    if (!_selected.isEmpty()) {
        _selected.clear();
        Q_EMIT selectedChanged();
    }
}

bool AiAssistantBottomBarLogic::handleKeyDown(int key, Qt::KeyboardModifiers modifiers, bool composing) {
    if (key != Qt::Key_Return || (modifiers & Qt::ShiftModifier) || (modifiers & Qt::KeypadModifier) ||
        composing) {
        return false;
    }
    onSubmitted();
    return true;
}

void AiAssistantBottomBarLogic::onSubmitted() {
    if (_text.isEmpty()) {
        toast(QStringLiteral("请先输入问题！"));
    } else if (_answering) {
        toast(QStringLiteral("问答中，请先停止问答！"));
    } else {
        sendOrStopClick();
    }
}

void AiAssistantBottomBarLogic::sendOrStopClick() {
    if (isFilesUploadFailed()) {
        toast(QStringLiteral("请重试或删除上传失败的文件"));
        return;
    }
    if (isFilesUploading()) {
        toast(QStringLiteral("待文件上传完成"));
        return;
    }
    Q_EMIT unfocusRequested();
    if (_answering) {
        setAnswering(false);
        if (_logic) {
            _logic->stopAnswer();
        }
        return;
    }
    action(QStringLiteral("0015"));
    if (_logic) {
        QPointer<AiAssistantBottomBarLogic> self(this);
        (void)_logic->sendMsg(_text, std::nullopt, [self] {
            if (self) {
                self->clearQuestionCondition();
            }
        });
    }
}

void AiAssistantBottomBarLogic::clearQuestionCondition() {
    if (_closed) {
        return;
    }
    setText(QString());
    clearSelected();
}

void AiAssistantBottomBarLogic::setStopAnswer() {
    setAnswering(false);
}

void AiAssistantBottomBarLogic::setAnswering(bool on) {
    if (_answering != on) {
        _answering = on;
        Q_EMIT answeringChanged();
    }
}

void AiAssistantBottomBarLogic::clickDeepThinking() {
    _deepThinking = !_deepThinking;
    sp_storage::put(SPStorage::aIDeepThinking, _deepThinking);
    action(_deepThinking ? QStringLiteral("0006") : QStringLiteral("0007"));
    Q_EMIT deepThinkingChanged();
}

void AiAssistantBottomBarLogic::clickScopeSetting() {
    Q_EMIT unfocusRequested();
    if (_popups) {
        _popups->showScopeSetting();
    }
}

void AiAssistantBottomBarLogic::clickBottomFunctions() {
    if (_popups) {
        _popups->showFunctionMenu();
    }
}

void AiAssistantBottomBarLogic::showNoteSelectionSheet() {
    QStringList preselected;
    for (const ContentAnalysi& a : _selected) {
        if (a.contentType == content_type::kNote && a.contentId && !a.contentId->isEmpty()) {
            preselected.append(*a.contentId);
        }
    }
    const std::optional<QString> host = hostNoteUniqueId(_typeModel);
    if (host) {
        preselected.append(*host);
    }
    if (!_popups) {
        return;
    }
    QPointer<AiAssistantBottomBarLogic> self(this);
    _popups->showNoteSelection(preselected, [self, host](const ContentAnalysiList& chosen) {
        if (!self || self->_closed) {
            return;
        }
        ContentAnalysiList kept;
        for (const ContentAnalysi& a : self->_selected) {
            if (a.contentType != content_type::kNote) {
                kept.append(a);
            }
        }
        for (const ContentAnalysi& a : chosen) {
            if (!(host && a.contentId == host)) {
                kept.append(a);
            }
        }
        self->_selected = kept;
        Q_EMIT self->selectedChanged();
        self->requestInputFocus();
    });
}

void AiAssistantBottomBarLogic::addAttachment(const ContentAnalysi& attachment) {
    _selected.append(attachment);
    Q_EMIT selectedChanged();
}

void AiAssistantBottomBarLogic::removeSelectedFile(const ContentAnalysi& attachment) {
    const qsizetype i =
        attachment.fileId ? indexOfAttachment(*attachment.fileId) : _selected.indexOf(attachment);
    if (i >= 0) {
        _selected.removeAt(i);
        Q_EMIT selectedChanged();
    }
}

qsizetype AiAssistantBottomBarLogic::indexOfAttachment(const QString& fileId) const {
    for (qsizetype i = 0; i < _selected.size(); ++i) {
        if (_selected.at(i).fileId == fileId) {
            return i;
        }
    }
    return -1;
}

void AiAssistantBottomBarLogic::requestInputFocus() {
    if (!_closed && !_inputFocused) {
        Q_EMIT focusRequested();
    }
}

}  // namespace vorlen::assistant
