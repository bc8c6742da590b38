/*
 * Holds the user's hot words, checks what is typed, and keeps the service's copy in step. onInit
 * loads the list; addWords and removeWord change it at once and then call save, which posts the
 * whole list. One sendSaves loop runs at a time and picks up changes made while it waits. The
 * counter _changes lets a load notice that the user was faster, and the setters signal only real
 * changes.
 */
#include "settings/voice_thesaurus_logic.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "models/hot_word_result.h"

namespace vorlen {

namespace {

// Failed unless the code or the status says success, and the body carries "data".
bool failed(const APIResponse<>& r) {
    const bool ok = r.code == 200 || r.status;
    const bool hasData = r.data && r.data->isObject() && r.data->toObject().contains(QStringLiteral("data"));
    return !ok || !hasData;
}

}  // namespace

VoiceThesaurusLogic::Check VoiceThesaurusLogic::check(const QString& text, const QStringList& list) {
    Check out;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        out.refusal = QStringLiteral("请输入有效内容！");
        return out;
    }
    const QStringList pieces = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        // size() counts UTF-16 units, so a character outside the basic plane counts as two towards
        // the limit.
        if (piece.size() > kMaxWordLength) {
            out.refusal = QStringLiteral("单个热词长度不可超过10个字符");
        } else if (list.contains(piece)) {
            out.refusal = QStringLiteral("词库已添加过该词汇");
        } else if (out.taken.contains(piece)) {
            out.refusal = QStringLiteral("当前输入内容有相同词汇");
        }
        if (!out.refusal.isEmpty()) {
            // One bad piece drops those already taken: "a b a" against an empty list takes a and
            // b, is refused at the second a, and adds nothing.
            out.taken.clear();
            return out;
        }
        out.taken.append(piece);
    }
    // The total may reach the limit but not pass it: 298 words and 2 new ones make 300 and are
    // taken, 299 and 2 are refused.
    if (out.taken.size() + list.size() > kMaxWords) {
        out.taken.clear();
        out.refusal = QStringLiteral("热词最多添加300个");
    }
    return out;
}

VoiceThesaurusLogic::VoiceThesaurusLogic(DioManager* client, QObject* parent)
    : QObject(parent), _client(client) {}

VoiceThesaurusLogic::~VoiceThesaurusLogic() = default;

void VoiceThesaurusLogic::onInit() {
    // A QCoro task starts at once and runs on after its handle is dropped, so the load is not tied
    // to this scope; settled() reports its end.
    QCoro::Task<> loading = load();
    Q_UNUSED(loading);
}

void VoiceThesaurusLogic::onClose() {
    // Both go through their setters, so bound views are told. The words stay, since the recording
    // tab shows them too.
    setOpenInSettings(false);
    setInput(QString());
}

void VoiceThesaurusLogic::setInput(const QString& text) {
    if (_input == text) {
        return;
    }
    _input = text;
    Q_EMIT inputChanged();
}

void VoiceThesaurusLogic::setOpenInSettings(bool open) {
    if (_openInSettings == open) {
        return;
    }
    _openInSettings = open;
    Q_EMIT openInSettingsChanged();
}

void VoiceThesaurusLogic::setWords(QStringList words) {
    if (_words == words) {
        return;
    }
    _words = std::move(words);
    Q_EMIT wordsChanged();
}

QCoro::Task<> VoiceThesaurusLogic::load() {
    // The logic may be destroyed while the request is out; members are touched after the await
    // only once this pointer has been checked.
    QPointer<VoiceThesaurusLogic> self(this);
    _loading = true;
    // If a word is removed during the load, _changes goes from 0 to 1, the comparison below fails
    // and the answer is dropped.
    const quint64 changesBefore = _changes;
    auto asking = VlApiExt::request(endpoint(VLApi::getUserHotword), std::nullopt, {}, {}, _client);
    const APIResponse<> answer = co_await std::move(asking);
    if (!self) {
        co_return;
    }
    _loading = false;
    if (failed(answer)) {
        ToastUtil::showErrorToast(QStringLiteral("加载失败"));
    } else if (_changes == changesBefore) {
        // A change made while the load was out wins over the older list.
        const QJsonValue data = answer.data->toObject().value(QStringLiteral("data"));
        const ReadResult<HotWordResult> read = HotWordResult::fromJson(data.toObject());
        // An answer that passes failed() but cannot be read as hot words empties the list.
        setWords(read.ok() ? read.value().hotWordKeys() : QStringList());
    }
    Q_EMIT settled();
}

bool VoiceThesaurusLogic::addWords(const QString& text) {
    const Check checked = check(text, _words);
    if (!checked.refusal.isEmpty()) {
        ToastUtil::showWaringToast(checked.refusal);
        return false;
    }
    // The new words are already held in checked, so text may refer to the very input that is
    // cleared here.
    setInput(QString());
    setWords(_words + checked.taken);
    save(true);
    return true;
}

void VoiceThesaurusLogic::removeWord(const QString& word) {
    const qsizetype at = _words.indexOf(word);
    if (at < 0) {
        return;
    }
    QStringList words = _words;
    words.removeAt(at);
    setWords(std::move(words));
    save(false);
}

void VoiceThesaurusLogic::save(bool addition) {
    // Counted even when a save is already running, because a load in flight has to see the change
    // either way.
    ++_changes;
    _pendingAddition = addition;
    // The running loop finds _pendingAddition set and goes round again. Three changes during one
    // post therefore lead to one further post, and the last of them decides the wording of a
    // failure toast.
    if (_saving) {
        return;
    }
    QCoro::Task<> sending = sendSaves();
    Q_UNUSED(sending);
}

QCoro::Task<> VoiceThesaurusLogic::sendSaves() {
    QPointer<VoiceThesaurusLogic> self(this);
    _saving = true;
    while (self && _pendingAddition) {
        const bool addition = *_pendingAddition;
        // Reset before the post, so a change made during the await sets it anew and is not lost.
        // The body is built from _words in each round and so carries the newest list.
        _pendingAddition.reset();
        const QJsonObject body{{QStringLiteral("hot_word"), QJsonArray::fromStringList(_words)}};
        auto posting = VlApiExt::request(endpoint(VLApi::createHotword), QJsonValue(body), {}, {}, _client);
        const APIResponse<> answer = co_await std::move(posting);
        if (!self) {
            co_return;
        }
        if (failed(answer)) {
            // The list keeps the change; the next load shows what the service holds.
            LogUtils::w(QStringLiteral("热词保存失败: ") + QString::number(answer.code));
            ToastUtil::showErrorToast((addition ? QStringLiteral("添加") : QStringLiteral("删除")) +
                                      QStringLiteral("失败: ") + answer.msg);
        }
    }
    _saving = false;
    // Emitted once after the last round, when busy() no longer counts the save.
    Q_EMIT settled();
}

}  // namespace vorlen
