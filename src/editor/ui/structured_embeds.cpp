/*
 * Turns an embed's JSON into an object that measures and paints it. registerStructuredEmbeds
 * installs one factory per kind, and a factory that needs a payload reads it from the embed under
 * the kind's own key before building a presenter or calling the table or LaTeX builder. Tags and
 * mentions share a base that records the font size while measuring and paints with that same size,
 * so a changed text scale shows only after the next size() call. Chips and formulas hold the
 * environment by reference, so it has to outlive them.
 */
#include "editor/ui/structured_embeds.h"

#include "editor/embed_catalogue.h"
#include "editor/latex_math.h"
#include "editor/mention_tap.h"
#include "editor/ui/embed_object_handler.h"
#include "editor/ui/latex_math_embed_builder.h"
#include "editor/ui/mirror_formats.h"
#include "editor/ui/table_embed_builder.h"
#include "foundation/json_util.h"
#include "foundation/theme.h"

#include <QFontMetricsF>
#include <QJsonDocument>
#include <QPainter>

namespace vorlen::editor {

namespace {

const QColor kAccent = Theme::current().colors.editorAccent;

QJsonObject objectData(const QJsonValue& v) {
    // The payload may be a map or the JSON text of one. Anything else ends as an empty object: a
    // number has an empty toString(), which does not parse, and the text "[1]" parses to an array,
    // whose object() is empty.
    if (v.isObject()) {
        return v.toObject();
    }
    return QJsonDocument::fromJson(v.toString().toUtf8()).object();
}

QFont chipFont(double px) {
    QFont f;
    MirrorFormats::setPixelSize(f, px);
    return f;
}

// Tag and mention labels: 14 px at the program's text scale.
double chipLabelSize() {
    return 14 * MirrorFormats::textScale();
}

/// A thin light grey rule across the editor.
class DividerEmbedBuilder final : public EmbedPresenter {
public:
    // In a row starting at y = 0 the centre is 8.5, so the one-pixel rule covers 8.5 to 9.5.
    QSizeF size(double availableWidth) override { return {availableWidth, 17}; }
    void paint(QPainter& p, const QRectF& r) override {
        p.fillRect(QRectF(r.left(), r.center().y(), r.width(), 1), Theme::current().colors.editorRule);
    }
};

/// A chip label on one line, cut with an ellipsis (tags and mentions).
class ChipPresenter : public EmbedPresenter {
public:
    ChipPresenter(QString label, EmbedEnvironment& env) : _label(std::move(label)), _env(env) {}
    QSizeF size(double availableWidth) override {
        // The scale is read again at each measure and kept, so that paintLabel elides with the
        // font the width was computed from.
        _fontPx = chipLabelSize();
        const QFontMetricsF fm(chipFont(_fontPx));
        // A label 80 wide with padding 6 asks for 92. If only 60 is available the chip is 60 wide
        // and paintLabel cuts the label to 48.
        _width = std::min(availableWidth, fm.horizontalAdvance(_label) + 2 * padding());
        return {_width, fm.height() + 4};
    }
    [[nodiscard]] bool isBlock() const override { return false; }
    [[nodiscard]] bool isClickable(QPointF) const override { return true; }
    [[nodiscard]] const QString& label() const { return _label; }
    /// The label size of the last measure.
    [[nodiscard]] double fontSize() const { return _fontPx; }

protected:
    // Used by both size() and paintLabel(), so an override changes the measured width and the room
    // for the label together.
    [[nodiscard]] virtual double padding() const { return 0; }
    void paintLabel(QPainter& p, const QRectF& r, const QColor& color) const {
        const QFont f = chipFont(_fontPx);
        p.setFont(f);
        p.setPen(color);
        const QString shown = QFontMetricsF(f).elidedText(_label, Qt::ElideRight, r.width() - 2 * padding());
        p.drawText(r.adjusted(padding(), 0, -padding(), 0), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

    QString _label;
    EmbedEnvironment& _env;
    double _width = 0;
    // Gives fontSize() a usable value before the first measure.
    double _fontPx = chipLabelSize();
};

class TagEmbedBuilder final : public ChipPresenter {
public:
    using ChipPresenter::ChipPresenter;
    void paint(QPainter& p, const QRectF& r) override {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::current().colors.editorMentionBackground);
        p.drawRoundedRect(r.adjusted(0, 1, 0, -1), 4, 4);
        paintLabel(p, r, kAccent);
    }
    bool press(QPointF) override {
        // Tags act only where the text cannot be edited.
        if (!_env.readOnly || !_env.mayTakeTap()) {
            return false;
        }
        // The callback is optional, and the press counts as handled without it. It receives the
        // tag name, not the label with its "#".
        if (_env.onTagTap) {
            _env.onTagTap(tagNameOfLabel(_label));
        }
        return true;
    }

    // The full label, even when the painted one is cut with an ellipsis.
    QString plainText() const override { return label(); }

protected:
    double padding() const override { return 6; }
};

class MentionEmbedBuilder final : public ChipPresenter {
public:
    // The "@" becomes part of the stored label here, so it is measured, painted and returned by
    // plainText() alike.
    MentionEmbedBuilder(const QJsonObject& data, EmbedEnvironment& env)
        : ChipPresenter(QStringLiteral("@") + json::textForm(data.value(QStringLiteral("title"))), env),
          _uniqueId(json::textForm(data.value(QStringLiteral("unique_id")))) {}
    void paint(QPainter& p, const QRectF& r) override { paintLabel(p, r, kAccent); }
    bool press(QPointF) override {
        // A refused tap is still reported as handled, whereas a tag returns false in that case.
        if (!_env.mayTakeTap()) {
            return true;
        }
        handleMentionTap(_env.mentionLookup, _uniqueId, _env.hostNoteId);  // runs on by itself
        return true;
    }
    QString plainText() const override { return label(); }

private:
    QString _uniqueId;
};

/// Readable text of a formula, italic, at 1.1 × the editor's size.
class MathFormulaEmbedBuilder final : public EmbedPresenter {
public:
    MathFormulaEmbedBuilder(const QString& source, EmbedEnvironment& env)
        : _text(AdvancedMathProcessor::convertLatexToReadable(source)), _env(env) {}
    QSizeF size(double availableWidth) override {
        // The font is built anew for measuring and for painting, so both follow the environment's
        // current size; the converted text is fixed at construction.
        const QFontMetricsF fm(font());
        return {std::min(availableWidth, fm.horizontalAdvance(_text) + 2), fm.height()};
    }
    void paint(QPainter& p, const QRectF& r) override {
        p.setFont(font());
        // The environment's text colour wins when it is set; otherwise the theme's applies.
        p.setPen(_env.textColor.value_or(Theme::current().colors.editorText));
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, _text);
    }
    bool isBlock() const override { return false; }

private:
    QFont font() const {
        QFont f = chipFont(_env.fontSize * 1.1);
        f.setItalic(true);
        return f;
    }
    QString _text;
    EmbedEnvironment& _env;
};

class UnknownEmbedBuilder final : public EmbedPresenter {
public:
    explicit UnknownEmbedBuilder(QString kind)
        : _kind(kind.isEmpty() ? QStringLiteral("?") : std::move(kind)) {}
    QSizeF size(double availableWidth) override {
        // The 12 extra pixels leave 6 on either side of the centred kind. The font size is passed
        // without textScale(), matching the fixed height of 20.
        return {std::min(availableWidth, QFontMetricsF(chipFont(12)).horizontalAdvance(_kind) + 12), 20};
    }
    void paint(QPainter& p, const QRectF& r) override {
        p.setPen(Theme::current().colors.editorLightLine);
        p.setBrush(Theme::current().colors.editorErrorBox);
        // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside
        // the rectangle.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setFont(chipFont(12));
        p.setPen(Theme::current().colors.editorHint);
        p.drawText(r, Qt::AlignCenter, _kind);
    }
    bool isBlock() const override { return false; }

private:
    QString _kind;
};

}  // namespace

QString tagNameOfLabel(const QString& label) {
    // "#work" gives "work" and "a#b#c" gives "b#c", since only the first "#" splits. "work#" and
    // "#" come back unchanged, because cutting there would leave an empty name.
    const int hash = int(label.indexOf(QLatin1Char('#')));
    if (hash < 0 || (hash == label.size() - 1 && label.count(QLatin1Char('#')) == 1)) {
        return label;
    }
    return label.mid(hash + 1);
}

double chipEmbedFontSize(const EmbedPresenter* presenter) {
    // The cast yields null for other views and for a null presenter, and both end as 0.
    auto* chip = dynamic_cast<const ChipPresenter*>(presenter);
    return chip ? chip->fontSize() : 0;
}

std::unique_ptr<EmbedPresenter> makeUnknownEmbed(const QJsonObject& embed, EmbedEnvironment&) {
    return std::make_unique<UnknownEmbedBuilder>(Embeds::kindOf(embed));
}

// A kind's constant serves both as the key the factory is registered under and as the key of the
// payload inside the embed.
void registerStructuredEmbeds(EmbedObjectHandler& handler) {
    using P = std::unique_ptr<EmbedPresenter>;
    handler.setFactory(embed_kind::kDivider, [](const QJsonObject&, EmbedEnvironment&) -> P {
        return std::make_unique<DividerEmbedBuilder>();
    });
    handler.setFactory(embed_kind::kTag, [](const QJsonObject& e, EmbedEnvironment& env) -> P {
        const QJsonObject data = objectData(e.value(embed_kind::kTag));
        return std::make_unique<TagEmbedBuilder>(json::textForm(data.value(QStringLiteral("name"))), env);
    });
    handler.setFactory(embed_kind::kMention, [](const QJsonObject& e, EmbedEnvironment& env) -> P {
        return std::make_unique<MentionEmbedBuilder>(objectData(e.value(embed_kind::kMention)), env);
    });
    handler.setFactory(embed_kind::kMathFormula, [](const QJsonObject& e, EmbedEnvironment& env) -> P {
        return std::make_unique<MathFormulaEmbedBuilder>(json::textForm(e.value(embed_kind::kMathFormula)),
                                                         env);
    });
    handler.setFactory(embed_kind::kTable, [](const QJsonObject& e, EmbedEnvironment& env) -> P {
        // The raw value is passed on, since makeTableEmbed accepts a map or JSON text and needs
        // the original for its error message.
        return makeTableEmbed(e.value(embed_kind::kTable), env);
    });
    handler.setFactory(embed_kind::kLatexMath, [](const QJsonObject& e, EmbedEnvironment& env) -> P {
        return makeLatexEmbed(json::textForm(e.value(embed_kind::kLatexMath)), env);
    });
}

}  // namespace vorlen::editor
