/*
 * Builds the search marks of a note and derives the search words from the marked fragments instead
 * of reading them from the reply. fromJson gathers the fragments, then searchWordsIn picks out the
 * marked runs; withSearchWords bypasses both and leaves the other two lists unset.
 */
#include "models/highlight.h"

#include <QHashFunctions>
#include <QRegularExpression>

namespace vorlen {

namespace {

// Returns a list in every case, empty when the key is absent. A wrong kind stays recorded in r,
// which fromJson hands to finish.
std::optional<QStringList> textForms(json::Reader& r, const QString& key) {
    const std::optional<QJsonArray> list = r.strictArray(key);
    QStringList out;
    if (list) {
        for (const QJsonValue& e : *list) {
            out.append(json::textForm(e));
        }
    }
    return out;
}

// Order-blind on purpose: the same words in another order hash alike.
size_t listHash(const std::optional<QStringList>& list) {
    // Unset and empty lists both hash to 0, and a word that occurs twice cancels itself out under
    // XOR. Equal highlights still hash alike, and operator== tells the rest apart.
    if (!list) {
        return 0;
    }
    size_t h = 0;
    for (const QString& s : *list) {
        h ^= qHash(s);
    }
    return h;
}

}  // namespace

ReadResult<Highlight> Highlight::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    Highlight h;
    h.blockContent = textForms(r, QStringLiteral("block_content"));
    h.blockTags = textForms(r, QStringLiteral("block_tags"));
    // Needs blockContent filled first.
    h.searchBlockTags = searchWordsIn(h.blockContent.value_or(QStringList()));
    return model_read::finish(r, std::move(h));
}

Highlight Highlight::withSearchWords(const QStringList& words) {
    Highlight h;
    h.searchBlockTags = words;
    return h;
}

QStringList Highlight::searchWordsIn(const QStringList& fragments) {
    // "." stops at line breaks, so a run never crosses one.
    static const QRegularExpression re(QStringLiteral("<em class=\"highlight\">(.*?)</em>"),
                                       QRegularExpression::CaseInsensitiveOption);
    QStringList words;
    for (const QString& fragment : fragments) {
        // The lazy group ends each run at the nearest closing tag, so a fragment marking red and
        // blue gives two words, not one long run. Repeated words are kept.
        auto it = re.globalMatch(fragment);
        while (it.hasNext()) {
            const QString run = it.next().captured(1);
            if (!run.isEmpty()) {
                words.append(run);
            }
        }
    }
    return words;
}

QJsonObject Highlight::toJson() const {
    return {{QStringLiteral("block_content"), model_read::orNull(blockContent)},
            {QStringLiteral("block_tags"), model_read::orNull(blockTags)},
            {QStringLiteral("search_block_tags"), model_read::orNull(searchBlockTags)}};
}

size_t Highlight::hash() const {
    return qHashMulti(0, listHash(blockContent), listHash(blockTags), listHash(searchBlockTags));
}

}  // namespace vorlen
