/*
 * Removes unpaired UTF-16 surrogates from text, leaving valid pairs and all other characters in
 * order; the list form runs each entry through the same filter.
 */
#include "assistant/ai_assistant_text_sanitizer.h"

namespace vorlen::assistant {

QString AiAssistantTextSanitizer::sanitize(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) {
        return {};
    }
    const QString& s = *text;
    QString out;
    out.reserve(s.size());
    bool dropped = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate()) {
            // High, high, low loses only the first unit: the second high is examined afresh and
            // pairs with the low.
            if (i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
                out.append(c);
                out.append(s.at(i + 1));
                ++i;
            } else {
                dropped = true;
            }
        } else if (c.isLowSurrogate()) {
            dropped = true;
        } else {
            out.append(c);
        }
    }
    return dropped ? out : s;
}

QStringList AiAssistantTextSanitizer::sanitizeList(const QStringList& texts) {
    QStringList out;
    for (const QString& t : texts) {
        QString clean = sanitize(t);
        // Empty results are skipped, so output indexes may not match those of the input.
        if (!clean.isEmpty()) {
            out.append(std::move(clean));
        }
    }
    return out;
}

}  // namespace vorlen::assistant
