#pragma once

// How the note count reads a row's text the way SQLite's LIKE does: its characters as LIKE
// decodes and folds them, the grams (characters and pairs) of the stretches a word can meet, the
// case classes that decide where the trigram index and LIKE read a row apart, and the row flags
// the count's conditions set. Shared by the index's build (note_search_grams_build.cpp, its state in
// note_search_grams_state.h) and its count (note_search_grams_count.cpp).

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QByteArray>
#include <QChar>
#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <vector>

namespace vorlen::db::search_grams {

constexpr uint32_t kExists = 1u << 0;
constexpr uint32_t kLive = 1u << 1;         // status == 1
constexpr uint32_t kTop = 1u << 2;          // no parent id, or an empty one
constexpr uint32_t kParentEmpty = 1u << 3;  // parent id ''
constexpr uint32_t kUnarchived = 1u << 4;
constexpr uint32_t kVaultYes = 1u << 5;
constexpr uint32_t kVaultNo = 1u << 6;
constexpr uint32_t kTodo = 1u << 7;
constexpr uint32_t kCollect = 1u << 8;
constexpr uint32_t kHasUid = 1u << 9;
constexpr uint32_t kUidEmpty = 1u << 10;
constexpr uint32_t kTypeValid = 1u << 11;
constexpr uint32_t kFolderValid = 1u << 12;
constexpr uint32_t kAttachmentNull = 1u << 13;
constexpr uint32_t kFrame = 1u << 14;
constexpr uint32_t kLinkVideo = 1u << 15;
constexpr uint32_t kLinkAudio = 1u << 16;
constexpr uint32_t kParent = 1u << 17;  // some append record's note (kept until the row is read again)
// What the trigram index reads apart from LIKE in a row (its match there is checked on the row):
constexpr uint32_t kOdd = 1u << 18;         // a NUL inside, or a byte sequence LIKE reads as U+FFFD
constexpr uint32_t kFoldsAscii = 1u << 19;  // a character beyond ASCII whose case maps into it
constexpr uint32_t kCased = 1u << 20;       // a character beyond ASCII with any case mapping
constexpr uint32_t kOutsideOdd = 1u << 21;  // beyond ASCII or very long outside the names
// A time a page orders by, kept as a number that orders as SQLite orders the column's value: an
// integer, or a text of at most 16 digits (ordered as text).
constexpr uint32_t kCreatedInteger = 1u << 22;
constexpr uint32_t kCreatedDigits = 1u << 23;
constexpr uint32_t kUpdatedInteger = 1u << 24;
constexpr uint32_t kUpdatedDigits = 1u << 25;

// What the count's conditions test, each evaluated by SQLite itself so that its comparisons and
// patterns are exactly the statement's; the texts after them are read for the grams.
const char* const kFacts =
    "SELECT auto_id, CASE WHEN typeof(userId) = 'text' THEN userId END, status == 1, parent_id IS NULL "
    "OR parent_id == '', parent_id == '', is_archive == 0, is_vault == 1, is_vault IS NULL OR is_vault "
    "== 0, is_todo == 1, is_collect == 1, unique_id IS NOT NULL, unique_id == '', CASE WHEN typeof(type) "
    "= 'text' THEN type END, CASE WHEN typeof(folder_id) = 'integer' THEN folder_id END, attachment IS "
    "NULL, attachment like '%\"is_iframe\":1%', attachment like '%\"source_type\":4%', attachment like "
    "'%\"source_type\":3%', searchStr, attachment, create_time, update_time FROM "
    "TABLE_NOTE_LIST";
// The row a note's append record belongs to: one at most (unique per user and unique id).
const char* const kParents =
    "SELECT a.auto_id, p.auto_id FROM TABLE_NOTE_LIST a JOIN TABLE_NOTE_LIST p ON p.unique_id = "
    "a.parent_id AND p.userId = a.userId WHERE a.parent_id <> ''";
// Past this many rows written since the last count, building again off the UI thread is cheaper.
constexpr qsizetype kMostDirtyRows = 500;

// SQLite's reading of UTF-8 (what LIKE compares): a bad sequence is U+FFFD, a stray
// continuation byte stands for itself.
const unsigned char kTrans1[] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

inline uint32_t readChar(const unsigned char*& z) {
    uint32_t c = *z++;
    if (c >= 0xc0) {
        c = kTrans1[c - 0xc0];
        while ((*z & 0xc0) == 0x80) {
            c = (c << 6) + (0x3f & *z++);
        }
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) {
            c = 0xFFFD;
        }
    }
    return c;
}

// LIKE folds ASCII letters only.
inline uint32_t fold(uint32_t c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// A character keeps the high half empty; a pair's first character is never 0 (the text ends there).
inline quint64 charKey(uint32_t c) {
    return c;
}
inline quint64 pairKey(uint32_t a, uint32_t b) {
    return (quint64(a) << 32) | b;
}

// The characters of a text up to its first NUL (where LIKE stops), folded.
inline void decode(const unsigned char* text, std::vector<uint32_t>& out) {
    out.clear();
    if (!text) {
        return;
    }
    while (*text) {
        out.push_back(fold(readChar(text)));
    }
}

template <typename F>
void gramsOf(const uint32_t* begin, const uint32_t* end, F&& f) {
    for (const uint32_t* c = begin; c < end; ++c) {
        f(charKey(*c));
        if (c > begin) {
            f(pairKey(c[-1], *c));
        }
    }
}

// The case classes (kCased, kFoldsAscii) of a character beyond ASCII.
inline uint32_t caseClassOf(uint32_t c) {
    const char32_t u = char32_t(c);
    uint32_t out = 0;
    for (const char32_t m :
         {QChar::toLower(u), QChar::toUpper(u), QChar::toTitleCase(u), QChar::toCaseFolded(u)}) {
        out |= m != u ? kCased : 0;
        out |= m < 0x80 ? kCased | kFoldsAscii : 0;
    }
    return out;
}

inline uint32_t caseClass(uint32_t c) {
    static const std::vector<uint8_t> bmp = [] {
        std::vector<uint8_t> t(0x10000, 0);
        for (uint32_t c = 0x80; c < 0x10000; ++c) {
            const uint32_t k = caseClassOf(c);
            t[c] = uint8_t((k & kCased ? 1 : 0) | (k & kFoldsAscii ? 2 : 0));
        }
        return t;
    }();
    if (c >= 0x10000) {
        return caseClassOf(c);
    }
    const uint8_t k = bmp[c];
    return (k & 1 ? kCased : 0) | (k & 2 ? kFoldsAscii : 0);
}

// What of kOdd, kCased and kFoldsAscii the decoded characters of one column hold; `bytes` is the
// column's length (a NUL before its end stops LIKE, not the index).
inline uint32_t classesOf(const unsigned char* text, int bytes, const std::vector<uint32_t>& chars) {
    uint32_t out =
        text && bytes >= 0 && std::strlen(reinterpret_cast<const char*>(text)) != size_t(bytes) ? kOdd : 0;
    for (const uint32_t c : chars) {
        if (c >= 0x80) {
            out |= c == 0xFFFD ? kOdd : caseClass(c);
        }
    }
    return out;
}

// One column of a row: its text and its length in bytes (-1: not asked).
struct Column {
    const unsigned char* text = nullptr;
    int bytes = -1;
};

// The stretches of a row's characters its word term can meet: its text, and its attachment between
// the first "name":" and the last quote (where LIKE '%"name":"%word%"%' finds a word); `outside`
// gets the attachment's other parts. Returns the row's classes.
template <typename F, typename G>
uint32_t rowParts(Column text, Column attachment, std::vector<uint32_t>& scratch, F&& span, G&& outside) {
    decode(text.text, scratch);
    uint32_t classes = classesOf(text.text, text.bytes, scratch);
    span(scratch.data(), scratch.data() + scratch.size());
    decode(attachment.text, scratch);
    classes |= classesOf(attachment.text, attachment.bytes, scratch);
    static constexpr uint32_t kName[] = {'"', 'n', 'a', 'm', 'e', '"', ':', '"'};
    const auto at = std::search(scratch.begin(), scratch.end(), std::begin(kName), std::end(kName));
    if (at == scratch.end()) {
        outside(scratch.data(), scratch.data() + scratch.size());
        return classes;
    }
    const size_t from = size_t(at - scratch.begin()) + std::size(kName);
    // The pattern's own last quote is found at worst, so the search never runs off the start.
    const size_t to =
        size_t(std::find(scratch.rbegin(), scratch.rend(), uint32_t('"')).base() - scratch.begin()) - 1;
    outside(scratch.data(), scratch.data() + from);
    if (to > from) {
        span(scratch.data() + from, scratch.data() + to);
    }
    outside(scratch.data() + std::max(from, to), scratch.data() + scratch.size());
    return classes;
}

template <typename F>
void rowSpans(const unsigned char* text, const unsigned char* attachment, std::vector<uint32_t>& scratch,
              F&& span) {
    (void)rowParts({text}, {attachment}, scratch, span, [](const uint32_t*, const uint32_t*) {});
}

// Every gram (character, pair) of a row's stretches; a row may name one more than once.
template <typename F>
void rowGrams(const unsigned char* text, const unsigned char* attachment, std::vector<uint32_t>& scratch,
              F&& f) {
    rowSpans(text, attachment, scratch, [&](const uint32_t* b, const uint32_t* e) { gramsOf(b, e, f); });
}

// The one key of a word of one or two characters, as the pattern's LIKE reads it.
inline std::optional<quint64> wordKey(const QByteArray& word) {
    if (word.isEmpty() || word.contains('\0')) {
        return std::nullopt;
    }
    std::vector<uint32_t> chars;
    decode(reinterpret_cast<const unsigned char*>(word.constData()), chars);
    if (chars.size() == 1) {
        return charKey(chars[0]);
    }
    if (chars.size() == 2) {
        return pairKey(chars[0], chars[1]);
    }
    return std::nullopt;
}

inline const unsigned char* columnText(SQLite::Statement& st, int column) {
    return reinterpret_cast<const unsigned char*>(st.getColumn(column).getText());
}

}  // namespace vorlen::db::search_grams
