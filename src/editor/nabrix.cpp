/*
 * Asks the clipboard plug-in for the current content and turns its reply into ClipboardData.
 * read() sorts the outcomes: a null success is an empty result, a usable map becomes a reading,
 * and the rest becomes an error text for fallback(), which reports it only when the toolkit has no
 * text either. On the way, readingOf() converts the reply's entries to Qt values and
 * normaliseMarkup() completes "data" before ClipboardData::fromMap() accepts or rejects the map.
 */
#include "editor/nabrix.h"

#include "platform/encodable_conversion.h"
#include "platform/plugin_host.h"

#include <QClipboard>
#include <QGuiApplication>

namespace vorlen::editor {

namespace {

using platform::MethodReply;
using plugin::EncodableMap;
using plugin::EncodableValue;

const QString kPlainText = QStringLiteral("plainText");
const QString kFormatted = QStringLiteral("formatted");

QString missingPlugin() {
    return QStringLiteral(
        "MissingPluginException(No implementation found for method getCurrentClipboardData on channel "
        "nabrix)");
}

QString platformError(const plugin::MethodError& error) {
    // The three-argument arg() substitutes in one pass, so a "%2" inside the plug-in's message is
    // not taken for a placeholder.
    return QStringLiteral("PlatformException(%1, %2, %3)")
        .arg(QString::fromStdString(error.code), QString::fromStdString(error.message),
             platform::toVariant(error.details).toString());
}

QString kindName(const EncodableValue& value) {
    if (value.getIf<bool>())
        return QStringLiteral("bool");
    if (value.getIf<std::string>())
        return QStringLiteral("string");
    if (value.getIf<plugin::EncodableList>())
        return QStringLiteral("list");
    return QStringLiteral("value of kind %1").arg(value.variant().index());
}

// Rebuilds "data" of an HTML or RTF reply that lacks one of its two entries; a "plainText"
// that is not a string makes the reply unusable.
bool normaliseMarkup(QVariantMap& map, QString& error) {
    const QString type = map.value(QStringLiteral("type")).toString();
    if (type != QLatin1String("html") && type != QLatin1String("rtf"))
        return true;
    const QVariant plain = map.value(kPlainText);
    // True means the reply may go on, not that it was changed; without a plain text there is
    // nothing to fill in, and fromMap() decides.
    if (plain.isNull())
        return true;
    if (plain.typeId() != QMetaType::QString) {
        error = QStringLiteral("the reply's plainText is not a string");
        return false;
    }
    const QVariant data = map.value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantMap)
        return true;
    const QVariantMap old = data.toMap();
    if (old.contains(kFormatted) && old.contains(kPlainText))
        return true;
    // For example, "data" holding only formatted "x" beside a top-level plainText "y" becomes a
    // map with formatted "x" and plainText "y".
    map.insert(QStringLiteral("data"),
               QVariantMap{{kFormatted, old.contains(kFormatted) ? old.value(kFormatted) : data},
                           {kPlainText, plain}});
    return true;
}

std::optional<ClipboardData> readingOf(const EncodableValue& value, QString& error) {
    const auto* reply = value.getIf<EncodableMap>();
    if (reply == nullptr) {
        error = QStringLiteral("the reply is not a map but a %1").arg(kindName(value));
        return std::nullopt;
    }
    QVariantMap map;
    // One key that is not a string rejects the whole reply, not just that entry.
    for (const auto& [key, item] : *reply) {
        const auto* name = key.getIf<std::string>();
        if (name == nullptr) {
            error = QStringLiteral("the reply has a key that is not a string");
            return std::nullopt;
        }
        map.insert(QString::fromStdString(*name), platform::toVariant(item));
    }
    if (!normaliseMarkup(map, error))
        return std::nullopt;
    auto reading = ClipboardData::fromMap(map);
    if (!reading)
        error = QStringLiteral("the reply has an entry of the wrong kind");
    return reading;
}

}  // namespace

Nabrix::Nabrix(platform::PluginMessenger* messenger, TextReader readText)
    : _channel(messenger, "nabrix"), _readText(std::move(readText)) {}

std::shared_ptr<const Nabrix> Nabrix::application() {
    // Created once, on the first call, with the messenger the plug-in host has then.
    static const auto nabrix =
        std::make_shared<const Nabrix>(platform::PluginHost::application().messenger());
    return nabrix;
}

QCoro::Task<ClipboardReadResult> Nabrix::getCurrentClipboardData() {
    // Held in the coroutine's frame so that the object outlives the suspended read(), which uses
    // its channel and text reader.
    const auto nabrix = application();
    co_return co_await nabrix->read();
}

std::optional<QString> Nabrix::toolkitPlainText() {
    // The clipboard needs a GUI application; the cast also fails when there is no application
    // object or only a console one.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return std::nullopt;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return std::nullopt;
    // text() takes the subtype by reference, so it has to be a named variable.
    QString subtype = QStringLiteral("plain");
    return clipboard->text(subtype);
}

QCoro::Task<ClipboardReadResult> Nabrix::read() const {
    const MethodReply reply = co_await _channel.invokeMethod("getCurrentClipboardData");
    QString error;
    switch (reply.kind) {
        case MethodReply::Kind::Success: {
            // A null reply is a valid answer, so it skips the toolkit fallback and carries no
            // error.
            if (reply.value.isNull())
                co_return ClipboardReadResult{};
            auto reading = readingOf(reply.value, error);
            if (reading)
                co_return ClipboardReadResult{std::move(reading), std::nullopt};
            // readingOf() has set the error by now, and the fallback below still gets its chance.
            break;
        }
        case MethodReply::Kind::Error:
            error = platformError(reply.error);
            break;
        case MethodReply::Kind::NotImplemented:
        case MethodReply::Kind::MissingPlugin:
            error = missingPlugin();
            break;
    }
    co_return fallback(error);
}

ClipboardReadResult Nabrix::fallback(const QString& error) const {
    const auto text = readText();
    // Empty text counts as none, so the error is kept instead of hidden behind an empty reading.
    // When text is found the error is dropped and failed() is false.
    if (text && !text->isEmpty())
        return {ClipboardData::fromPlainText(*text), std::nullopt};
    return {std::nullopt, error};
}

}  // namespace vorlen::editor
