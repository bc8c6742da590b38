/*
 * Reads, normalises and writes the formatting of one Delta operation. Reading takes two passes:
 * FormatReader fills the formatting in a fixed key order, then a second reader takes "type" alone,
 * so a bad formatting key does not fail the whole read. The writers share putCommon() and differ
 * only in how they treat the two colours, which pass through normalizeQuillColor() on the way in
 * and again on the way out.
 */
#include "models/attributes.h"

#include "foundation/cons.h"
#include "models/model_log.h"

#include <QRegularExpression>

namespace vorlen {

namespace {

const QRegularExpression& cssImportantSuffix() {
    // Compiled once, on first use. The blanks are inserted between square brackets, so
    // Cons::whiteSpaceClass() has to supply the inside of a character class. The pattern is
    // anchored at the end, so an "!important" in the middle of a text stays.
    static const QRegularExpression re(QStringLiteral("[%1]*!important[%1]*$").arg(Cons::whiteSpaceClass()),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Reads the formatting keys in their order and stops at the first of another kind.
class FormatReader final {
public:
    FormatReader(const QJsonObject& json, Attributes& out) : _r(json), _out(out) {}

    bool read() {
        // The && chain stops at the first failed read, so the key order decides what survives.
        // With "header" 1, "bold" as the text "yes" and "italic" true, the header is kept and
        // italic is never read. Moving a key changes the result for such input.
        return num(QStringLiteral("header"), _out.header) && flag(QStringLiteral("bold"), _out.bold) &&
               flag(QStringLiteral("italic"), _out.italic) &&
               flag(QStringLiteral("underline"), _out.underline) &&
               flag(QStringLiteral("strike"), _out.strike) &&
               flag(QStringLiteral("subscript"), _out.subscript) &&
               flag(QStringLiteral("superscript"), _out.superscript) &&
               flag(QStringLiteral("small"), _out.small) && text(QStringLiteral("font"), _out.font) &&
               size() && colours() && text(QStringLiteral("link"), _out.link) &&
               text(QStringLiteral("placeholder"), _out.placeholder) &&
               text(QStringLiteral("align"), _out.align) &&
               text(QStringLiteral("direction"), _out.direction) && text(QStringLiteral("list"), _out.list) &&
               codeBlock() && flag(QStringLiteral("blockquote"), _out.blockquote) &&
               num(QStringLiteral("indent"), _out.indent) && text(QStringLiteral("width"), _out.width) &&
               text(QStringLiteral("height"), _out.height) && text(QStringLiteral("style"), _out.style) &&
               text(QStringLiteral("token"), _out.token) && text(QStringLiteral("script"), _out.script) &&
               text(QStringLiteral("image"), _out.image) && text(QStringLiteral("video"), _out.video);
    }
    [[nodiscard]] const json::Reader& reader() const { return _r; }

private:
    bool num(const QString& key, std::optional<qint64>& field) {
        field = _r.strictInt(key);
        return _r.ok();
    }
    bool flag(const QString& key, std::optional<bool>& field) {
        field = _r.strictBool(key);
        return _r.ok();
    }
    bool text(const QString& key, std::optional<QString>& field) {
        field = _r.strictString(key);
        return _r.ok();
    }
    bool size() {
        const QJsonValue v = _r.object().value(QStringLiteral("size"));
        // Size bypasses the strict reads and cannot stop the chain: a number becomes its text
        // form, a numeric text is kept, and a text such as "large" leaves the field unset without
        // an error.
        if (v.isDouble()) {
            _out.size = json::textForm(v);
        } else if (v.isString()) {
            // Only the success flag matters. The trimmed text is just for the test, so " 18 "
            // passes and is stored with its blanks.
            bool ok = false;
            (void)v.toString().trimmed().toDouble(&ok);
            if (ok) {
                _out.size = v.toString();
            }
        }
        return true;
    }
    bool colours() {
        // A colour of another kind becomes unset here instead of ending the chain.
        _out.color = normalizeQuillColor(_r.object().value(QStringLiteral("color")));
        _out.background = normalizeQuillColor(_r.object().value(QStringLiteral("background")));
        return true;
    }
    bool codeBlock() {
        // "code-block" wins when both spellings are present. The writers know only that one, so a
        // value read from "codeblock" goes out as "code-block".
        const QString key =
            _r.has(QStringLiteral("code-block")) ? QStringLiteral("code-block") : QStringLiteral("codeblock");
        _out.codeblock = _r.strictBool(key);
        return _r.ok();
    }

    json::Reader _r;
    // Filled in place, so the target must outlive the reader and holds partial results after a
    // failure.
    Attributes& _out;
};

// These overloads test whether a field is set, not its value: false, 0 and an empty text are
// written, and only an unset field loses its key.
void put(QJsonObject& o, const char* key, const std::optional<QString>& v) {
    if (v) {
        o.insert(QLatin1String(key), *v);
    }
}
void put(QJsonObject& o, const char* key, const std::optional<bool>& v) {
    if (v) {
        o.insert(QLatin1String(key), *v);
    }
}
void put(QJsonObject& o, const char* key, const std::optional<qint64>& v) {
    if (v) {
        o.insert(QLatin1String(key), *v);
    }
}

// The fields every form shares; colours and "type" are added by each writer.
void putCommon(const Attributes& a, QJsonObject& o) {
    put(o, "header", a.header);
    put(o, "bold", a.bold);
    put(o, "font", a.font);
    put(o, "size", a.size);
    put(o, "underline", a.underline);
    put(o, "list", a.list);
    put(o, "indent", a.indent);
    put(o, "link", a.link);
    put(o, "code-block", a.codeblock);
    put(o, "blockquote", a.blockquote);
    put(o, "width", a.width);
    put(o, "height", a.height);
    put(o, "style", a.style);
    put(o, "script", a.script);
    put(o, "image", a.image);
    put(o, "video", a.video);
    put(o, "token", a.token);
    put(o, "placeholder", a.placeholder);
    put(o, "align", a.align);
    put(o, "direction", a.direction);
    put(o, "italic", a.italic);
    put(o, "small", a.small);
    put(o, "strike", a.strike);
    put(o, "superscript", a.superscript);
    put(o, "subscript", a.subscript);
    o.insert(QStringLiteral("type"), enumName(a.type));
}

}  // namespace

std::optional<QString> normalizeQuillColor(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    // A bare QString would convert to either parameter type, so the explicit optional selects the
    // other overload.
    return normalizeQuillColor(std::optional<QString>(value.toString()));
}

std::optional<QString> normalizeQuillColor(const std::optional<QString>& value) {
    if (!value) {
        return std::nullopt;
    }
    QString text = *value;
    const QRegularExpressionMatch m = cssImportantSuffix().match(text);
    if (m.hasMatch()) {
        // The match includes the blanks before the mark, so "#ff0000 !important" is cut at index 7
        // and leaves "#ff0000". A text of only "!important" becomes empty and counts as no colour.
        text.truncate(m.capturedStart());
    }
    text = text.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

ReadResult<Attributes> Attributes::fromJson(const QJsonObject& json) {
    Attributes a;
    FormatReader formats(json, a);
    if (!formats.read()) {
        // Keep what was read before the bad key; the later formatting stays absent.
        qCCritical(lcModels).noquote()
            << "Attributes.fromJson error: " << formats.reader().error()->message();
    }
    // A fresh reader is needed, since the first may already hold a formatting error that would
    // make this check fail.
    json::Reader r(json);
    const auto type = r.strictString(QStringLiteral("type"));
    if (!r.ok()) {
        return ReadResult<Attributes>::failure(*r.error());
    }
    a.type = elementTypeFromName(type);
    return ReadResult<Attributes>::success(std::move(a));
}

QJsonObject Attributes::toJson() const {
    QJsonObject o;
    putCommon(*this, o);
    put(o, "color", normalizeQuillColor(color));
    put(o, "background", normalizeQuillColor(background));
    return o;
}

QJsonObject Attributes::toEditJson() const {
    QJsonObject o;
    putCommon(*this, o);
    const auto bg = normalizeQuillColor(background);
    // The comparison follows normalisation but is case-sensitive: "#FFFEF7D2 !important" matches,
    // "#fffef7d2" does not and is written as an ordinary background.
    if (bg && *bg == QLatin1String(kSearchHitBackground)) {
        // An explicit null makes the editor drop the search highlight.
        o.insert(QStringLiteral("background"), QJsonValue::Null);
    } else {
        put(o, "background", bg);
    }
    return o;
}

QJsonObject Attributes::toShowJson() const {
    return toJson();
}

}  // namespace vorlen
