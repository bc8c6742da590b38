/*
 * Scans the JSON bytes once, tracking nesting depth and whether a key is due, and steps over whole
 * strings so that brackets and commas inside them don't count. Keys keep their escapes undecoded.
 */
#include "local_service/routes/json_keys.h"

namespace vorlen::local {

QList<QByteArray> topLevelKeys(const QByteArray& json) {
    QList<QByteArray> keys;
    int depth = 0;
    bool expectKey = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            qsizetype end = i + 1;
            while (end < json.size() && json[end] != '"') {
                // A backslash takes the next byte with it, so an escaped quote doesn't end the
                // string.
                end += json[end] == '\\' ? 2 : 1;
            }
            if (depth == 1 && expectKey) {
                keys.append(json.mid(i + 1, end - i - 1));
                expectKey = false;
            }
            i = end;
        } else if (c == '{' || c == '[') {
            ++depth;
            expectKey = c == '{' && depth == 1;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            expectKey = true;
        }
    }
    return keys;
}

}  // namespace vorlen::local
