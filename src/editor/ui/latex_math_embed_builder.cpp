/*
 * Turns the stored text of a formula into a painted embed, either as a typeset layout or, when
 * there is none, as its source in a monospace font. The outer delimiters are stripped once at
 * construction. Typesetting happens in setStandsInline(), which size() calls too, so a new measure
 * picks up a changed text size. size() also sets the shrink factor that paint() uses, so a measure
 * has to come before the paint.
 */
#include "editor/ui/latex_math_embed_builder.h"

#include "editor/embed_catalogue.h"
#include "editor/ui/math_typesetter.h"
#include "editor/ui/mirror_formats.h"
#include "foundation/theme.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

namespace vorlen::editor {

namespace {

const QColor kErrorColor = Theme::current().colors.editorErrorRed;

// Fails at the first closing character that has no opener before it, not only on unequal counts:
// "a)(b" has one of each and is still unbalanced.
bool balanced(const QString& s, QChar open, QChar close) {
    int depth = 0;
    for (QChar c : s) {
        if (c == open) {
            ++depth;
        } else if (c == close && --depth < 0) {
            return false;
        }
    }
    return depth == 0;
}

// Drops one pair of delimiters when the text holds both without overlap.
bool dropPair(QString& s, const QString& open, const QString& close) {
    // The length test stops one character from serving both ends: "$$$" is shorter than the four
    // characters that a "$$" pair needs.
    if (s.size() >= open.size() + close.size() && s.startsWith(open) && s.endsWith(close)) {
        s = s.mid(open.size(), s.size() - open.size() - close.size()).trimmed();
        return true;
    }
    return false;
}

class LatexMathEmbedBuilder final : public EmbedPresenter {
public:
    // The environment is held by reference and must outlive the presenter; its font size and text
    // colour are read anew at each use.
    LatexMathEmbedBuilder(const QString& stored, EmbedEnvironment& env)
        : _source(cleanLatexEmbedSource(stored)), _stored(stored), _env(env) {}

    void setStandsInline(bool standsInline) override {
        // A formula on its own line is set a fifth larger: 19.2 px where the text is 16 px.
        const double px = _env.fontSize * (standsInline ? 1.0 : 1.2);
        // Typeset again when the placement or the editor's size (the text scale) changed.
        if (standsInline != _inline || !_measured || !qFuzzyCompare(px, _typesetPx)) {
            _inline = standsInline;
            _measured = true;
            _typesetPx = px;
            auto result = MathTypesetter::typeset(_source, px, true);
            _layout = result.layout;
            _error = result.error;
        }
    }
    QSizeF size(double availableWidth) override {
        // Repeats the last known placement, or block before any was given, so only a first measure
        // or a changed text size typesets again.
        setStandsInline(_measured && _inline);
        _available = availableWidth;
        if (_layout) {
            const QSizeF s = _layout->size();
            // The factor only shrinks. A formula 600 wide and 40 high on a line of 300 gets 0.5,
            // so its height becomes 20 plus the 8 of padding.
            _scale = s.width() > availableWidth ? availableWidth / s.width() : 1.0;
            return {s.width() * _scale + 4, s.height() * _scale + 8};
        }
        const QFontMetricsF fm(errorFont());
        return {std::min(availableWidth, fm.horizontalAdvance(_source) + 4), fm.height() + 4};
    }
    void paint(QPainter& p, const QRectF& r) override {
        if (_layout) {
            p.save();
            // Half of the padding that size() added, which puts the formula in the middle of its
            // rectangle.
            p.translate(r.topLeft() + QPointF(2, 4));
            p.scale(_scale, _scale);
            _layout->paint(p, {0, 0}, _env.textColor.value_or(Theme::current().colors.editorAccent));
            p.restore();
            return;
        }
        p.setFont(errorFont());
        p.setPen(kErrorColor);
        p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(errorFont()).elidedText(_source, Qt::ElideRight, r.width() - 4));
    }
    [[nodiscard]] bool isBlock() const override { return !_inline; }
    [[nodiscard]] QString plainText() const override {
        // Uses the stored text, so the delimiters removed for typesetting are still in the source
        // handed over.
        return Embeds::plainTextOf({{embed_kind::kLatexMath, _stored}});
    }
    // Also true before the first measure, when nothing has been typeset yet.
    [[nodiscard]] bool hasError() const { return !_layout.has_value(); }

private:
    QFont errorFont() const {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        MirrorFormats::setPixelSize(f, _env.fontSize * 0.9);
        return f;
    }

    QString _source;
    QString _stored;
    EmbedEnvironment& _env;
    std::optional<MathLayout> _layout;
    QString _error;
    bool _inline = false;
    bool _measured = false;
    double _scale = 1.0;
    double _typesetPx = 0;
    double _available = 0;
};

}  // namespace

// The kinds are tried once each in a fixed order: "[$x$]" loses both pairs and gives "x", while
// "$[x]$" gives "[x]" because brackets are not tried again.
QString cleanLatexEmbedSource(const QString& source) {
    QString s = source.trimmed();
    dropPair(s, QStringLiteral("["), QStringLiteral("]"));
    // The double sign goes first, as the single one would peel "$$x$$" only down to "$x$".
    if (!dropPair(s, QStringLiteral("$$"), QStringLiteral("$$"))) {
        dropPair(s, QStringLiteral("$"), QStringLiteral("$"));
    }
    if (s.startsWith(QLatin1Char('(')) && s.endsWith(QLatin1Char(')')) && s.size() >= 2) {
        const QString inner = s.mid(1, s.size() - 2);
        // Only a pair that encloses everything: "(a)(b)" keeps its parentheses.
        if (balanced(s, QLatin1Char('('), QLatin1Char(')')) &&
            balanced(inner, QLatin1Char('('), QLatin1Char(')'))) {
            s = inner.trimmed();
        }
    }
    // Same test as for parentheses: "{a+b}" loses its braces, while "{a}{b}" keeps them because
    // the inner text "a}{b" is unbalanced.
    if (s.startsWith(QLatin1Char('{')) && s.endsWith(QLatin1Char('}')) && s.size() >= 2) {
        const QString inner = s.mid(1, s.size() - 2);
        if (balanced(s, QLatin1Char('{'), QLatin1Char('}')) &&
            balanced(inner, QLatin1Char('{'), QLatin1Char('}'))) {
            s = inner.trimmed();
        }
    }
    return s;
}

std::unique_ptr<EmbedPresenter> makeLatexEmbed(const QString& source, EmbedEnvironment& env) {
    return std::make_unique<LatexMathEmbedBuilder>(source, env);
}

bool latexEmbedHasError(const EmbedPresenter* presenter) {
    // The cast gives null for other presenters and for a null pointer, and both then count as no
    // error.
    auto* latex = dynamic_cast<const LatexMathEmbedBuilder*>(presenter);
    return latex && latex->hasError();
}

}  // namespace vorlen::editor
