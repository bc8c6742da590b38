#pragma once

// The note count's index in memory: per row its flags, user, type, folder and parent, and per
// gram a bit per row; what the build fills and the count reads.

#include "db/note_search_gram_text.h"
#include "db/note_search_grams.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QByteArray>
#include <QHash>
#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace vorlen::db {

// A private header of the index's two files: its names read the text helpers unqualified.
using namespace search_grams;

struct NoteSearchGrams::State {
    std::vector<uint32_t> flags;
    std::vector<uint16_t> user;  // 1 + the user's position in `users`, 0 for none
    std::vector<int32_t> type;
    std::vector<int32_t> folder;
    std::vector<int32_t> parent;   // the note an append record belongs to, -1 for none
    std::vector<int64_t> created;  // the times a page orders by, where kCreatedValid / kUpdatedValid
    std::vector<int64_t> updated;
    QList<QByteArray> users;
    QHash<QByteArray, int> userIndex;
    QHash<quint64, int> slots;
    std::vector<std::vector<quint64>> bits;  // per gram, a bit per row
    // Per row, its attachment's parts outside the names (ASCII, folded, parts apart by 0x01): where
    // the trigram index may match a word that LIKE does not find in the row.
    std::vector<char> outside;
    std::vector<uint32_t> outsideAt;
    std::vector<uint16_t> outsideLength;
    size_t outsideUnused = 0;  // bytes of rows read again since
    // The trigram index holds each row's current text only (it is kept through replaced rows) and
    // every row (its fill is done); `indexKept` the first half alone.
    bool exactIndex = false;
    bool indexKept = false;
    std::vector<uint32_t> scratch;
    std::string outsideScratch;
    // The slots again for the row pass: characters of the first plane by table, pairs by an open
    // hash (a pair is looked up only when both of its characters have slots).
    static constexpr uint16_t kNoSlot = 0xFFFF;
    std::vector<uint16_t> charSlots;
    std::vector<quint64> pairKeys;
    std::vector<uint16_t> pairSlots;
    int pairShift = 64;
    // Grams of three characters or more found in as many rows: a trie that starts at their first
    // pair (`pairNodes`, beside `pairSlots`) and goes on by an open hash of (node, character) to the
    // next node; every node past a pair is such a gram and names its slot. `longSlots` finds a word's
    // slot by its characters as LIKE reads them.
    std::vector<uint32_t> pairNodes;
    std::vector<quint64> edgeKeys;
    std::vector<uint32_t> edgeChildren;
    int edgeShift = 64;
    std::vector<uint16_t> nodeSlots;  // per node; pairs have none here (their bits are the pair's)
    QHash<QByteArray, int> longSlots;

    [[nodiscard]] size_t rows() const { return flags.size(); }

    template <typename T>
    static void grow(std::vector<T>& v, size_t size, T value) {
        if (v.capacity() < size) {
            v.reserve(size);  // exactly: resize alone would double it
        }
        v.resize(size, value);
    }

    void ensureRow(qint64 row) {
        if (row < qint64(rows())) {
            return;
        }
        const size_t size = std::max<size_t>(size_t(row) + 1, rows() + rows() / 16 + 1024);
        grow(flags, size, 0u);
        grow(user, size, uint16_t(0));
        grow(type, size, 0);
        grow(folder, size, 0);
        grow(parent, size, -1);
        grow(created, size, int64_t(0));
        grow(updated, size, int64_t(0));
        grow(outsideAt, size, 0u);
        grow(outsideLength, size, uint16_t(0));
        for (auto& b : bits) {
            grow(b, (size + 63) / 64, quint64(0));
        }
    }

    bool addSlot(quint64 key) {
        if (bits.size() >= kNoSlot) {
            return false;
        }
        slots.insert(key, int(bits.size()));
        bits.emplace_back();
        return true;
    }

    // A word's characters (as LIKE reads them) as the key of `longSlots`.
    static QByteArray charsKey(const uint32_t* b, const uint32_t* e) {
        return QByteArray(reinterpret_cast<const char*>(b), qsizetype(e - b) * qsizetype(sizeof(uint32_t)));
    }

    // The slot of a word of any length, as the pattern's LIKE reads it; none when no bits are kept.
    [[nodiscard]] std::optional<int> slotOfWord(const QByteArray& word) const {
        if (const auto key = wordKey(word)) {
            const auto it = slots.constFind(*key);
            return it == slots.cend() ? std::nullopt : std::optional<int>(*it);
        }
        if (longSlots.isEmpty() || word.isEmpty() || word.contains('\0')) {
            return std::nullopt;
        }
        std::vector<uint32_t> chars;
        decode(reinterpret_cast<const unsigned char*>(word.constData()), chars);
        const auto it = longSlots.constFind(charsKey(chars.data(), chars.data() + chars.size()));
        return it == longSlots.cend() ? std::nullopt : std::optional<int>(*it);
    }

    // The trie's edges for the row pass (`edges`: (node << 32 | character) to the next node).
    void makeEdgeLookup(const QHash<quint64, uint32_t>& edges) {
        size_t capacity = 16;
        edgeShift = 60;
        while (capacity < size_t(edges.size()) * 2) {
            capacity *= 2;
            --edgeShift;
        }
        edgeKeys.assign(capacity, 0);
        edgeChildren.assign(capacity, 0);
        for (auto it = edges.cbegin(); it != edges.cend(); ++it) {
            size_t at = size_t((it.key() * 0x9E3779B97F4A7C15ULL) >> edgeShift);
            while (edgeKeys[at] != 0) {
                at = (at + 1) & (capacity - 1);
            }
            edgeKeys[at] = it.key();
            edgeChildren[at] = it.value();
        }
    }

    [[nodiscard]] uint32_t edge(uint32_t node, uint32_t c) const {
        const quint64 key = (quint64(node) << 32) | c;
        const size_t mask = edgeKeys.size() - 1;
        for (size_t at = size_t((key * 0x9E3779B97F4A7C15ULL) >> edgeShift);; at = (at + 1) & mask) {
            if (edgeKeys[at] == key) {
                return edgeChildren[at];
            }
            if (edgeKeys[at] == 0) {
                return 0;
            }
        }
    }

    // `roots`: pairs without bits of their own that start longer grams (a word's first two letters).
    void makeLookups(const std::vector<quint64>& roots = {}) {
        charSlots.assign(0x10000, kNoSlot);
        qsizetype pairs = qsizetype(roots.size());
        for (auto it = slots.cbegin(); it != slots.cend(); ++it) {
            if (it.key() < 0x10000) {
                charSlots[size_t(it.key())] = uint16_t(it.value());
            }
            pairs += it.key() >> 32 ? 1 : 0;
        }
        size_t capacity = 16;
        pairShift = 60;
        while (capacity < size_t(pairs) * 2) {
            capacity *= 2;
            --pairShift;
        }
        pairKeys.assign(capacity, 0);
        pairSlots.assign(capacity, kNoSlot);
        pairNodes.assign(capacity, 0);
        nodeSlots.assign(1, kNoSlot);  // node 0 is none
        for (auto it = slots.cbegin(); it != slots.cend(); ++it) {
            if (it.key() >> 32) {
                size_t at = size_t((it.key() * 0x9E3779B97F4A7C15ULL) >> pairShift);
                while (pairKeys[at] != 0) {
                    at = (at + 1) & (capacity - 1);
                }
                pairKeys[at] = it.key();
                pairSlots[at] = uint16_t(it.value());
                pairNodes[at] = uint32_t(nodeSlots.size());
                nodeSlots.push_back(kNoSlot);
            }
        }
        for (const quint64 key : roots) {
            size_t at = size_t((key * 0x9E3779B97F4A7C15ULL) >> pairShift);
            while (pairKeys[at] != 0) {
                at = (at + 1) & (capacity - 1);
            }
            pairKeys[at] = key;
            pairNodes[at] = uint32_t(nodeSlots.size());
            nodeSlots.push_back(kNoSlot);
        }
    }

    // Where a pair sits in the pair lookup; SIZE_MAX when it has no slot.
    [[nodiscard]] size_t pairAt(quint64 key) const {
        const size_t mask = pairKeys.size() - 1;
        for (size_t at = size_t((key * 0x9E3779B97F4A7C15ULL) >> pairShift);; at = (at + 1) & mask) {
            if (pairKeys[at] == key) {
                return at;
            }
            if (pairKeys[at] == 0) {
                return SIZE_MAX;
            }
        }
    }

    [[nodiscard]] uint16_t charSlot(uint32_t c) const {
        if (c < 0x10000) {
            return charSlots[c];
        }
        const auto it = slots.constFind(charKey(c));
        return it == slots.cend() ? kNoSlot : uint16_t(*it);
    }

    [[nodiscard]] uint16_t pairSlot(quint64 key) const {
        const size_t mask = pairKeys.size() - 1;
        for (size_t at = size_t((key * 0x9E3779B97F4A7C15ULL) >> pairShift);; at = (at + 1) & mask) {
            if (pairKeys[at] == key) {
                return pairSlots[at];
            }
            if (pairKeys[at] == 0) {
                return kNoSlot;
            }
        }
    }

    bool clearRow(qint64 row) {
        if (row < 0 || row >= qint64(rows())) {
            return true;
        }
        flags[size_t(row)] = 0;
        user[size_t(row)] = 0;
        outsideUnused += outsideLength[size_t(row)];
        outsideLength[size_t(row)] = 0;
        for (auto& b : bits) {
            b[size_t(row) / 64] &= ~(quint64(1) << (row % 64));
        }
        return true;
    }

    // A time column's value as a number ordered as SQLite orders it among values of its kind: an
    // integer as it is, a text of digits by its digits (one more each, four bits apiece, from the
    // top: a shorter text that starts a longer one orders first). Which kind, or 0 for neither.
    static uint32_t timeKey(SQLite::Statement& st, int column, int64_t& key, uint32_t integer,
                            uint32_t digits) {
        const SQLite::Column c = st.getColumn(column);
        if (c.isInteger()) {
            key = c.getInt64();
            return integer;
        }
        if (!c.isText() || c.getBytes() > 16) {
            return 0;
        }
        const char* text = c.getText();
        uint64_t packed = 0;
        for (int i = 0; i < c.getBytes(); ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return 0;
            }
            packed |= uint64_t(text[i] - '0' + 1) << (60 - 4 * i);
        }
        key = int64_t(packed ^ (uint64_t(1) << 63));  // ordered as a signed number
        return digits;
    }

    // Reads the row at the statement's cursor (the columns of kFacts); false when the users do not
    // fit the index.
    bool setRow(SQLite::Statement& st) {
        const qint64 row = st.getColumn(0).getInt64();
        if (row < 0 || row > qint64(INT32_MAX)) {
            return false;
        }
        ensureRow(row);
        clearRow(row);
        const size_t r = size_t(row);
        uint32_t f = kExists;
        auto flag = [&](int column, uint32_t bit) {
            if (st.getColumn(column).getInt() != 0) {
                f |= bit;
            }
        };
        flag(2, kLive);
        flag(3, kTop);
        flag(4, kParentEmpty);
        flag(5, kUnarchived);
        flag(6, kVaultYes);
        flag(7, kVaultNo);
        flag(8, kTodo);
        flag(9, kCollect);
        flag(10, kHasUid);
        flag(11, kUidEmpty);
        flag(14, kAttachmentNull);
        flag(15, kFrame);
        flag(16, kLinkVideo);
        flag(17, kLinkAudio);
        f |= timeKey(st, 20, created[r], kCreatedInteger, kCreatedDigits);
        f |= timeKey(st, 21, updated[r], kUpdatedInteger, kUpdatedDigits);
        if (!st.isColumnNull(1)) {
            const QByteArray id(static_cast<const char*>(st.getColumn(1).getBlob()),
                                st.getColumn(1).getBytes());
            int at = userIndex.value(id, 0);
            if (at == 0) {
                if (users.size() >= 65535) {
                    return false;
                }
                users.append(id);
                at = int(users.size());
                userIndex.insert(id, at);
            }
            user[r] = uint16_t(at);
        }
        if (!st.isColumnNull(12)) {
            // The type is compared as text with a code written out as a number.
            const QByteArray text(static_cast<const char*>(st.getColumn(12).getBlob()),
                                  st.getColumn(12).getBytes());
            bool ok = false;
            const int code = text.toInt(&ok);
            if (ok && QByteArray::number(code) == text) {
                f |= kTypeValid;
                type[r] = code;
            }
        }
        if (!st.isColumnNull(13)) {
            const qint64 id = st.getColumn(13).getInt64();
            if (id >= INT32_MIN && id <= INT32_MAX) {
                f |= kFolderValid;
                folder[r] = int32_t(id);
            }
        }
        const size_t word = r / 64;
        const quint64 bit = quint64(1) << (r % 64);
        outsideScratch.clear();
        bool outsideAscii = true;
        const auto keepOutside = [&](const uint32_t* b, const uint32_t* e) {
            if (!outsideScratch.empty()) {
                outsideScratch.push_back('\x01');
            }
            for (const uint32_t* c = b; c < e; ++c) {
                outsideAscii = outsideAscii && *c < 0x80;
                outsideScratch.push_back(char(*c & 0x7F));
            }
        };
        const auto column = [&](int i) { return Column{columnText(st, i), st.getColumn(i).getBytes()}; };
        f |= rowParts(
            column(18), column(19), scratch,
            [&](const uint32_t* b, const uint32_t* e) {
                uint16_t before = kNoSlot;
                const bool longer = !edgeKeys.empty();
                for (const uint32_t* c = b; c < e; ++c) {
                    const uint16_t slot = charSlot(*c);
                    if (slot != kNoSlot) {
                        bits[slot][word] |= bit;
                        if (before != kNoSlot) {
                            const size_t at = pairAt(pairKey(c[-1], *c));
                            if (at != SIZE_MAX) {
                                if (pairSlots[at] != kNoSlot) {
                                    bits[pairSlots[at]][word] |= bit;
                                }
                                // The longer grams that start with this pair (a gram on the way to
                                // a longer one may keep no bits).
                                uint32_t node = longer ? pairNodes[at] : 0;
                                for (const uint32_t* d = c + 1; node != 0 && d < e; ++d) {
                                    node = edge(node, *d);
                                    if (node != 0 && nodeSlots[node] != kNoSlot) {
                                        bits[nodeSlots[node]][word] |= bit;
                                    }
                                }
                            }
                        }
                    }
                    before = slot;
                }
            },
            keepOutside);
        if (!outsideAscii || outsideScratch.size() > 0xFFFF) {
            f |= kOutsideOdd;
        } else if (!outsideScratch.empty()) {
            if (outsideUnused > outside.size() / 2 + (1u << 20)) {
                compactOutside();
            }
            if (outside.size() + outsideScratch.size() > UINT32_MAX) {
                return false;
            }
            outsideAt[r] = uint32_t(outside.size());
            outsideLength[r] = uint16_t(outsideScratch.size());
            outside.insert(outside.end(), outsideScratch.begin(), outsideScratch.end());
        }
        flags[r] = f;
        return true;
    }

    // Drops the bytes of rows read again since they were kept.
    void compactOutside() {
        std::vector<char> kept;
        kept.reserve(outside.size() - outsideUnused);
        for (size_t r = 0; r < rows(); ++r) {
            const size_t at = kept.size();
            kept.insert(kept.end(), outside.begin() + outsideAt[r],
                        outside.begin() + outsideAt[r] + outsideLength[r]);
            outsideAt[r] = uint32_t(at);
        }
        outside = std::move(kept);
        outsideUnused = 0;
    }

    // Whether the trigram index may have matched `folded` (an ASCII word) outside row `r`'s names.
    [[nodiscard]] bool outsideHolds(size_t r, const QByteArray& folded) const {
        return outsideLength[r] >= folded.size() &&
               ::memmem(outside.data() + outsideAt[r], outsideLength[r], folded.constData(),
                        size_t(folded.size())) != nullptr;
    }

    [[nodiscard]] qint64 bytes() const {
        qint64 n = qint64(flags.capacity()) * 4 + qint64(user.capacity()) * 2 + qint64(type.capacity()) * 4 +
                   qint64(folder.capacity()) * 4 + qint64(parent.capacity()) * 4 +
                   qint64(created.capacity()) * 8 + qint64(updated.capacity()) * 8;
        for (const auto& b : bits) {
            n += qint64(b.capacity()) * 8;
        }
        return n + qint64(slots.size()) * 24 + qint64(charSlots.capacity()) * 2 +
               qint64(pairKeys.capacity()) * 14 + qint64(edgeKeys.capacity()) * 12 +
               qint64(nodeSlots.capacity()) * 2 + qint64(longSlots.size()) * 48 + qint64(outside.capacity()) +
               qint64(outsideAt.capacity()) * 4 + qint64(outsideLength.capacity()) * 2;
    }
};

namespace search_grams {

/// The file's data version: it changes whenever another connection writes.
inline qint64 dataVersion(SQLite::Database& db) {
    SQLite::Statement st(db, "PRAGMA data_version");
    return st.executeStep() ? st.getColumn(0).getInt64() : -1;
}

}  // namespace search_grams

}  // namespace vorlen::db
