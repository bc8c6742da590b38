#include "foundation/cons.h"

namespace vorlen {

namespace {

// The Unicode white space that "\s" stands for in the expressions below (the set of the
// ECMAScript class): ASCII blanks, no-break spaces, the typographic spaces, line and paragraph
// separators, the ideographic space U+3000 and the byte-order mark.
const QString kWhiteSpace = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
    "\\x{FEFF}");

/// Rewrites an expression in the ECMAScript dialect into PCRE2's: "\s" and "\S" become the
/// explicit Unicode class (PCRE2's own "\s" is ASCII-only), "\uXXXX" becomes "\x{XXXX}".
QString toPcre(const QString& pattern) {
    QString out;
    out.reserve(pattern.size() * 2);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        const QChar n = pattern.at(i + 1);
        if (n == QLatin1Char('s')) {
            out += QLatin1Char('[') + kWhiteSpace + QLatin1Char(']');
            ++i;
        } else if (n == QLatin1Char('S')) {
            out += QStringLiteral("[^") + kWhiteSpace + QLatin1Char(']');
            ++i;
        } else if (n == QLatin1Char('u') && i + 5 < pattern.size()) {
            out += QStringLiteral("\\x{") + pattern.mid(i + 2, 4) + QLatin1Char('}');
            i += 5;
        } else {
            out += c;
            out += n;
            ++i;
        }
    }
    return out;
}

QRegularExpression compile(const QString& ecmaPattern, QRegularExpression::PatternOptions options) {
    QRegularExpression re(toPcre(ecmaPattern), options);
    re.optimize();
    return re;
}

constexpr auto kMultiCaseless =
    QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption;

// The link expressions. The host part of urlPattern2 was written "([-\.\w]*[0-9a-zA-Z])*", a
// nested repetition that backtracks exponentially on a long run of letters without an ending
// blank; "(?:[-\.\w]*[0-9a-zA-Z])?" accepts exactly the same texts and stays polynomial.
const QString kUrl1 = QStringLiteral(
    R"(((https?|ftp)://|www\.)?([\da-z.-]+)\.([a-z]{2,6})(?:[/:?#][\w\-.~:/?#[\]@!$&'()*+,;=%]*)?|(?<=\s|^)([\da-z.-]+)\.([a-z]{2,6})(?:[/:?#][\w\-.~:/?#[\]@!$&'()*+,;=%]*)?(?=\s|$|[\u4e00-\u9fff]|[～,;:!@#$%^&*()_+=<>?/]))");
const QString kUrl2 = QStringLiteral(
    R"(((ht|f)tps?:\/\/)[0-9a-zA-Z](?:[-\.\w]*[0-9a-zA-Z])?(:(\d)*)*(\/?)([a-zA-Z0-9-\.\?,'\/\\\+&%\$#_~=]*)?(?=\s|[\u4e00-\u9fff]|$))");
const QString kVideo = QStringLiteral(
    R"((https?|http)://([\da-z.-]+)\.([a-z]{2,6})(?:[/:?#][\w\-.~:/?#[\]@!$&'()*+,;=%]*)?|(?<=\s|^)([\da-z.-]+)\.([a-z]{2,6})(?:[/:?#][\w\-.~:/?#[\]@!$&'()*+,;=%]*)?(?=\s|$|[\u4e00-\u9fff]|[～,;:!@#$%^&*()_+=<>?/]))");
const QString kTag = QStringLiteral(R"(#\S+)");
const QString kTld = QStringLiteral(
    R"(\b(?:com|org|net|info|biz|edu|gov|mil|name|pro|coop|aero|museum|int|jobs|travel|xxx|club|online|shop|site|store|cn|us|uk|de|fr|jp|ru|br|in|ca|au|nz|tel|mobi|app|io|tv|me|ly)\b)");

}  // namespace

QString Cons::whiteSpaceClass() {
    return kWhiteSpace;
}

const QRegularExpression& Cons::urlPattern1() {
    static const QRegularExpression re = compile(kUrl1, kMultiCaseless);
    return re;
}

const QRegularExpression& Cons::urlPattern2() {
    static const QRegularExpression re = compile(kUrl2, kMultiCaseless);
    return re;
}

const QRegularExpression& Cons::getVideoPatterns() {
    static const QRegularExpression re = compile(kVideo, kMultiCaseless);
    return re;
}

const QRegularExpression& Cons::tagPattern() {
    static const QRegularExpression re = compile(kTag, QRegularExpression::NoPatternOption);
    return re;
}

const QRegularExpression& Cons::domainTLDCheck() {
    static const QRegularExpression re = compile(kTld, QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QList<RuleBean>& Cons::patterns() {
    static const QList<RuleBean> rules = {
        {tagPattern(), ElementType::tag},
        {urlPattern1(), ElementType::link},
        {urlPattern2(), ElementType::link},
    };
    return rules;
}

const QList<RuleBean>& Cons::patternsVideo() {
    static const QList<RuleBean> rules = {
        {getVideoPatterns(), ElementType::link},
        {tagPattern(), ElementType::tag},
    };
    return rules;
}

const QList<RuleBean>& Cons::patternsOnlyVideo() {
    static const QList<RuleBean> rules = {{getVideoPatterns(), ElementType::link}};
    return rules;
}

}  // namespace vorlen
