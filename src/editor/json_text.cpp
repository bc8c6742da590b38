/*
 * Writes UTF-16 text as a quoted JSON literal in UTF-8, into a caller's buffer or onto the end of
 * a byte array. The appending form grows the array to the worst case, has the pointer form fill
 * it, and cuts it back to the bytes written, or to its old length on failure.
 */
#include "editor/json_text.h"

#include <QChar>

namespace vorlen::editor {

bool appendJsonString(QByteArray& out, QStringView s) {
    // Written through a pointer into room for the longest form (six bytes for a control
    // character): appending byte by byte costs several times the writing.
    const qsizetype start = out.size();
    // Three units reserve 2 + 6 * 3 = 20 bytes. The write pointer is taken after this, since
    // growing may move the data.
    out.resize(start + jsonStringRoom(s.size()));
    char* end = writeJsonString(out.data() + start, s);
    if (!end) {
        out.resize(start);
        return false;
    }
    out.resize(end - out.constData());
    return true;
}

char* writeJsonString(char* p, QStringView s) {
    *p++ = '"';
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (u < 0x80) {
            if (u == u'"' || u == u'\\') {
                *p++ = '\\';
            } else if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                *p++ = '\\';
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = hex[u >> 4];
                *p++ = hex[u & 0xF];
                continue;
            }
            *p++ = char(u);
        } else if (u < 0x800) {
            *p++ = char(0xC0 | (u >> 6));
            *p++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            // Refuses a low half that comes first and a high half without its partner.
            if (!QChar::isHighSurrogate(u) || i + 1 == s.size() || !s[i + 1].isLowSurrogate()) {
                return nullptr;
            }
            // Steps over the low half, so the pair gives one four-byte sequence.
            const char32_t c = QChar::surrogateToUcs4(u, s[++i].unicode());
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            *p++ = char(0xE0 | (u >> 12));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
        }
    }
    *p++ = '"';
    return p;
}

}  // namespace vorlen::editor
