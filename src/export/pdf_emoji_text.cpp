// The emoji step of the PDF texts: the fonts of a PDF draw no emoji, so the named ones become
// their bracketed Chinese names and every other run of emoji-like characters one "[表情]".
#include <array>
#include <optional>
#include <utility>

#include "export/pdf_builder.h"

namespace vorlen::exporting {
namespace {

// Turns a text into one that holds no named emoji and no matched emoji-like sequence, for fonts
// that draw none. PdfBuilder::processEmojiInText walks the string once, copying stretches of plain
// units whole and stopping at control characters and possible emoji. There it tries the name table
// first, through the lookup arrays of NameIndex, and only then builds a Window of upcoming tokens
// for RunItems to match. Matches that follow one another share a single placeholder, while a name,
// a line break or ordinary text ends the run. The lookup arrays are the only shared state, built
// once and then only read.
struct EmojiName {
    char32_t base;
    /// The key is the base followed by U+FE0F (the bare base is not named).
    bool selector;
    // A literal with static storage, ended by a null, which is how a QStringView made from the
    // bare pointer finds its length.
    const char16_t* name;
};

// The named emoji, in their table order; no key is part of another, so replacing them all
// at once equals replacing them one entry after another.
constexpr std::array<EmojiName, 146> kNames{{
    {0x1F600, false, u"[开心]"},     {0x1F603, false, u"[大笑]"},     {0x1F604, false, u"[哈哈]"},
    {0x1F601, false, u"[露齿笑]"},   {0x1F606, false, u"[笑眯眯]"},   {0x1F605, false, u"[汗笑]"},
    {0x1F602, false, u"[笑哭]"},     {0x1F923, false, u"[狂笑]"},     {0x1F60A, false, u"[微笑]"},
    {0x1F607, false, u"[天使]"},     {0x1F642, false, u"[淡笑]"},     {0x1F643, false, u"[倒脸]"},
    {0x1F609, false, u"[眨眼]"},     {0x1F60C, false, u"[释然]"},     {0x1F60D, false, u"[花痴]"},
    {0x1F970, false, u"[被爱]"},     {0x1F618, false, u"[飞吻]"},     {0x1F617, false, u"[亲亲]"},
    {0x1F619, false, u"[亲脸]"},     {0x1F61A, false, u"[闭眼亲]"},   {0x1F60B, false, u"[美味]"},
    {0x1F61B, false, u"[吐舌]"},     {0x1F61D, false, u"[眯眼吐舌]"}, {0x1F61C, false, u"[眨眼吐舌]"},
    {0x1F92A, false, u"[疯狂]"},     {0x1F928, false, u"[挑眉]"},     {0x1F9D0, false, u"[单片眼镜]"},
    {0x1F913, false, u"[书呆子]"},   {0x1F60E, false, u"[墨镜]"},     {0x1F929, false, u"[星眼]"},
    {0x1F973, false, u"[派对]"},     {0x1F60F, false, u"[得意]"},     {0x1F612, false, u"[无语]"},
    {0x1F61E, false, u"[失望]"},     {0x1F614, false, u"[沮丧]"},     {0x1F61F, false, u"[担心]"},
    {0x1F615, false, u"[困惑]"},     {0x1F641, false, u"[皱眉]"},     {0x2639, true, u"[难过]"},
    {0x1F623, false, u"[痛苦]"},     {0x1F616, false, u"[困扰]"},     {0x1F62B, false, u"[疲惫]"},
    {0x1F629, false, u"[厌烦]"},     {0x1F97A, false, u"[恳求]"},     {0x1F622, false, u"[哭泣]"},
    {0x1F62D, false, u"[大哭]"},     {0x1F624, false, u"[愤怒]"},     {0x1F620, false, u"[生气]"},
    {0x1F621, false, u"[恼怒]"},     {0x1F92C, false, u"[脏话]"},     {0x1F92F, false, u"[爆炸]"},
    {0x1F633, false, u"[脸红]"},     {0x1F975, false, u"[热]"},       {0x1F976, false, u"[冷]"},
    {0x1F631, false, u"[惊恐]"},     {0x1F628, false, u"[恐惧]"},     {0x1F630, false, u"[焦虑]"},
    {0x1F625, false, u"[悲伤汗]"},   {0x1F613, false, u"[冷汗]"},     {0x1F917, false, u"[拥抱]"},
    {0x1F914, false, u"[思考]"},     {0x1F92D, false, u"[捂嘴笑]"},   {0x1F92B, false, u"[嘘]"},
    {0x1F925, false, u"[说谎]"},     {0x1F636, false, u"[无言]"},     {0x1F610, false, u"[面无表情]"},
    {0x1F611, false, u"[表情呆滞]"}, {0x1F62C, false, u"[尴尬]"},     {0x1F644, false, u"[翻白眼]"},
    {0x1F62F, false, u"[惊讶]"},     {0x1F626, false, u"[皱眉惊讶]"}, {0x1F627, false, u"[痛苦]"},
    {0x1F62E, false, u"[张嘴]"},     {0x1F632, false, u"[震惊]"},     {0x1F971, false, u"[打哈欠]"},
    {0x1F634, false, u"[睡觉]"},     {0x1F924, false, u"[流口水]"},   {0x1F62A, false, u"[困倦]"},
    {0x1F635, false, u"[晕]"},       {0x1F44D, false, u"[赞]"},       {0x1F44E, false, u"[踩]"},
    {0x1F44C, false, u"[OK]"},       {0x270C, true, u"[胜利]"},       {0x1F91E, false, u"[交叉手指]"},
    {0x1F91F, false, u"[摇滚]"},     {0x1F918, false, u"[角]"},       {0x1F919, false, u"[打电话]"},
    {0x1F448, false, u"[左指]"},     {0x1F449, false, u"[右指]"},     {0x1F446, false, u"[上指]"},
    {0x1F595, false, u"[中指]"},     {0x1F447, false, u"[下指]"},     {0x261D, true, u"[食指]"},
    {0x1F44F, false, u"[鼓掌]"},     {0x1F64C, false, u"[举手]"},     {0x1F450, false, u"[张开手]"},
    {0x1F932, false, u"[捧手]"},     {0x1F91D, false, u"[握手]"},     {0x1F64F, false, u"[祈祷]"},
    {0x2764, true, u"[红心]"},       {0x1F9E1, false, u"[橙心]"},     {0x1F49B, false, u"[黄心]"},
    {0x1F49A, false, u"[绿心]"},     {0x1F499, false, u"[蓝心]"},     {0x1F49C, false, u"[紫心]"},
    {0x1F90E, false, u"[棕心]"},     {0x1F5A4, false, u"[黑心]"},     {0x1F90D, false, u"[白心]"},
    {0x1F496, false, u"[闪心]"},     {0x1F495, false, u"[双心]"},     {0x1F493, false, u"[心跳]"},
    {0x1F497, false, u"[长心]"},     {0x1F498, false, u"[丘比特]"},   {0x1F49D, false, u"[礼物心]"},
    {0x1F49F, false, u"[装饰心]"},   {0x1F525, false, u"[火]"},       {0x2B50, false, u"[星星]"},
    {0x1F31F, false, u"[闪星]"},     {0x2728, false, u"[闪闪]"},      {0x1F4AF, false, u"[一百]"},
    {0x1F4A5, false, u"[爆炸]"},     {0x1F4AB, false, u"[头晕]"},     {0x1F4A6, false, u"[汗水]"},
    {0x1F4A8, false, u"[疾风]"},     {0x1F389, false, u"[庆祝]"},     {0x1F38A, false, u"[彩纸]"},
    {0x1F388, false, u"[气球]"},     {0x1F382, false, u"[蛋糕]"},     {0x1F381, false, u"[礼物]"},
    {0x1F3AF, false, u"[靶心]"},     {0x1F3AA, false, u"[马戏团]"},   {0x1F3AD, false, u"[戏剧]"},
    {0x1F3C6, false, u"[奖杯]"},     {0x1F947, false, u"[金牌]"},     {0x1F948, false, u"[银牌]"},
    {0x1F949, false, u"[铜牌]"},     {0x26A1, false, u"[闪电]"},      {0x1F308, false, u"[彩虹]"},
    {0x2600, true, u"[太阳]"},       {0x1F319, false, u"[月亮]"},     {0x1F338, false, u"[樱花]"},
    {0x1F33A, false, u"[花朵]"},     {0x1F33B, false, u"[向日葵]"},   {0x1F337, false, u"[郁金香]"},
    {0x1F339, false, u"[玫瑰]"},     {0x1F33F, false, u"[叶子]"},
}};

// mayBeEmoji leaves the joiner out, so it disappears only as part of a matched item; a joiner
// standing elsewhere is copied to the output like a letter.
constexpr char32_t kJoiner = 0x200D;
// Unlike the joiner, a selector can be matched by itself: RunItems::single takes a stray one as an
// item.
constexpr char32_t kSelector = 0xFE0F;

/// The index of each key's name by its base, in flat arrays over the two blocks the keys come
/// from (and "⭐"); the bases that need U+FE0F apart from the bare ones. -1: no name.
struct NameIndex {
    // Both blocks are half-open, and a character's slot is its distance from the start: U+2639 has
    // slot 0x39 in the symbol arrays.
    static constexpr char32_t kWideFrom = 0x1F300;
    static constexpr char32_t kWideTo = 0x1FA00;
    static constexpr char32_t kSymbolFrom = 0x2600;
    static constexpr char32_t kSymbolTo = 0x2800;
    std::array<qint16, kWideTo - kWideFrom> wide{};
    std::array<qint16, kSymbolTo - kSymbolFrom> symbol{};
    std::array<qint16, kSymbolTo - kSymbolFrom> selected{};
    // U+2B50 lies outside both blocks, so it has a field of its own instead of a much longer
    // array.
    qint16 star = -1;
    NameIndex() {
        // The arrays start out as zeros, but 0 is a real index (U+1F600 is the first entry), so
        // without the fill each unnamed character would take that first name.
        wide.fill(-1);
        symbol.fill(-1);
        selected.fill(-1);
        for (int i = 0; i < int(kNames.size()); ++i) {
            const char32_t c = kNames[i].base;
            if (kNames[i].selector) {
                // Written without a range check: an entry with the selector flag must have its
                // base from U+2600 up to U+27FF, or the write lands outside the array.
                selected[c - kSymbolFrom] = qint16(i);
            } else if (c >= kWideFrom && c < kWideTo) {
                wide[c - kWideFrom] = qint16(i);
            } else if (c >= kSymbolFrom && c < kSymbolTo) {
                symbol[c - kSymbolFrom] = qint16(i);
            } else if (c == 0x2B50) {
                // A base that fits none of these branches gets no slot and is never found, so a
                // key from another block needs a new range here, in bare() and in mayBeEmoji.
                star = qint16(i);
            }
        }
    }
    [[nodiscard]] int bare(char32_t c) const {
        if (c >= kWideFrom && c < kWideTo) {
            return wide[c - kWideFrom];
        }
        if (c >= kSymbolFrom && c < kSymbolTo) {
            return symbol[c - kSymbolFrom];
        }
        return c == 0x2B50 ? star : -1;
    }
    // U+2764 followed by U+FE0F is found here, while bare() gives -1 for U+2764 alone, which then
    // falls to the run items and becomes the placeholder.
    [[nodiscard]] int withSelector(char32_t c) const {
        return c >= kSymbolFrom && c < kSymbolTo ? selected[c - kSymbolFrom] : -1;
    }
};

// A local static is built on the first call, and the language makes that happen once even when
// several threads call together. Afterwards it is const, so reading it needs no lock.
const NameIndex& nameIndex() {
    static const NameIndex index;
    return index;
}

/// Only these characters can be a key or start a run item; the rest is copied as it stands.
bool mayBeEmoji(char32_t c) {
    // The first test is deliberately wide: it also lets through characters such as U+20000 that
    // are not emoji. They match no run item and are copied, so a yes here only means a closer
    // look.
    return c >= 0x1F000 || (c >= 0x2600 && c <= 0x27BF) || c == 0x2B50 || (c >= 0xFE00 && c <= 0xFE2F) ||
           (c >= 0x20D0 && c <= 0x20FF);
}

/// The next few characters after the control step and the named keys: code points, names as
/// -(index + 1), and where each ends in the text. Eight hold the longest run item.
struct Window {
    static constexpr int kSize = 8;
    // A code point is at most 0x10FFFF and so positive as qint32, which leaves the negative values
    // free for names.
    std::array<qint32, kSize> tokens{};
    // Each end counts from the start of the text, not of the window, and covers any control
    // characters skipped before the token, so the caller can jump straight to it.
    std::array<qsizetype, kSize> ends{};
    size_t size = 0;
};

// Line feed and tab are kept because the caller handles them itself; a carriage return is below
// 0x20 and goes. The second range is DEL and the C1 controls.
bool isRemoved(char32_t c) {
    return (c < 0x20 && c != u'\n' && c != u'\t') || (c >= 0x7F && c <= 0x9F);
}

// Needs i inside the text. U+1F44D is stored as D83D DC4D and gives 2 units; a surrogate without
// its partner gives its own value and 1 unit, so the walk always moves on.
char32_t pointAt(const QString& text, qsizetype i, qsizetype* units) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *units = 1;
    return c.unicode();
}

/// The named key at `i` ("❤️", "👍"): its name's index and its length in units.
std::optional<std::pair<int, qsizetype>> namedAt(const QString& text, qsizetype i, char32_t c,
                                                 qsizetype units) {
    const NameIndex& names = nameIndex();
    // The longer key is tried first, so that "❤️" is taken with its selector: 1 unit for U+2764
    // plus 1 for U+FE0F.
    if (i + units < text.size() && text[i + units].unicode() == kSelector) {
        if (const int found = names.withSelector(c); found >= 0) {
            return std::pair{found, units + 1};
        }
    }
    if (const int found = names.bare(c); found >= 0) {
        return std::pair{found, units};
    }
    return std::nullopt;
}

Window windowAt(const QString& text, qsizetype i) {
    Window w;
    while (i < text.size() && w.size < Window::kSize) {
        qsizetype units = 1;
        const char32_t c = pointAt(text, i, &units);
        // Skipping instead of storing lets a sequence match even when a control character sits
        // inside it.
        if (isRemoved(c) || c == u'\r') {
            i += units;
            continue;
        }
        qint32 token = qint32(c);
        if (mayBeEmoji(c)) {
            if (const auto named = namedAt(text, i, c, units)) {
                // The added 1 keeps the first name apart from a code point: index 0 becomes -1,
                // index 5 becomes -6.
                token = -(named->first + 1);
                units = named->second;
            }
        }
        i += units;
        w.tokens[w.size] = token;
        w.ends[w.size] = i;
        ++w.size;
        // No item goes on past a name or a character that is neither an emoji nor a joiner.
        if (token < 0 || (!mayBeEmoji(c) && c != kJoiner)) {
            // The stopping token is already stored, which does no harm: no run item accepts a name
            // or a plain character. Line feeds and tabs stop the window here too.
            break;
        }
    }
    return w;
}

// The five skin tone modifiers. Negative tokens fall below the range, so a name never counts as a
// tone.
bool isSkinTone(qint32 c) {
    return c >= 0x1F3FB && c <= 0x1F3FF;
}

bool oneOf(qint32 c, std::initializer_list<qint32> set) {
    for (const qint32 s : set) {
        if (c == s) {
            return true;
        }
    }
    return false;
}

// Both ends belong to the range, unlike the half-open blocks of NameIndex.
bool inRange(qint32 c, qint32 from, qint32 to) {
    return c >= from && c <= to;
}

/// Matches one run item after another at a position; each gives the tokens it takes, 0 for none.
class RunItems {
public:
    // Keeps only a reference, so the window must outlive this object and must not be a temporary.
    explicit RunItems(const Window& w) : _w(w) {}

    /// The tokens the first matching item takes at `at`, 0 when none matches.
    [[nodiscard]] size_t match(size_t at) const {
        using Item = size_t (RunItems::*)(size_t) const;
        // The first item that matches wins, even if a later one would take more tokens, so the
        // order decides the result. The regional pair must precede single, which would take only
        // one of the two letters; single stands last as the catch-all.
        static constexpr std::array<Item, 10> kSequences{&RunItems::regionalPair, &RunItems::subdivisionFlag,
                                                         &RunItems::manOrWoman,   &RunItems::family,
                                                         &RunItems::gendered,     &RunItems::selectedGendered,
                                                         &RunItems::toned,        &RunItems::couple,
                                                         &RunItems::person,       &RunItems::single};
        for (const Item item : kSequences) {
            if (const size_t n = (this->*item)(at)) {
                return n;
            }
        }
        return 0;
    }

private:
    // Past the end this gives -1, which is no code point, so the items can look ahead without
    // checking bounds. The first name has the same value, and neither matches anything.
    [[nodiscard]] qint32 at(size_t i) const { return i < _w.size ? _w.tokens[i] : -1; }
    // Gives 0 or 1 so that it can be added directly to a token count, as optionalTone does.
    [[nodiscard]] size_t optionalSelector(size_t i) const { return at(i) == qint32(kSelector) ? 1 : 0; }
    [[nodiscard]] size_t optionalTone(size_t i) const { return isSkinTone(at(i)) ? 1 : 0; }

    static bool isProfession(qint32 c) {
        return oneOf(c, {0x1F33E, 0x1F373, 0x1F393, 0x1F3A4, 0x1F3A8, 0x1F3EB, 0x1F3ED, 0x1F4BB, 0x1F4BC,
                         0x1F527, 0x1F52C, 0x1F680, 0x1F692});
    }
    static bool isMobility(qint32 c) { return inRange(c, 0x1F9AF, 0x1F9B3) || c == 0x1F9BC || c == 0x1F9BD; }
    static bool isManOrWoman(qint32 c) { return c == 0x1F468 || c == 0x1F469; }
    static bool isChild(qint32 c) { return c == 0x1F466 || c == 0x1F467; }

    /// "U+200D, U+2640 or U+2642, an optional U+FE0F", all of it optional.
    [[nodiscard]] size_t optionalGender(size_t i) const {
        // Both tokens must fit before either is taken; a joiner followed by something else gives 0
        // and is left where it is. U+200D U+2642 U+FE0F gives 3.
        if (at(i) == qint32(kJoiner) && (at(i + 1) == 0x2640 || at(i + 1) == 0x2642)) {
            return 2 + optionalSelector(i + 2);
        }
        return 0;
    }

    // A single regional letter gives 0 here and is left to single. Two flags in a row are two
    // items of 2 tokens, but still one run.
    size_t regionalPair(size_t i) const {
        return inRange(at(i), 0x1F1E6, 0x1F1FF) && inRange(at(i + 1), 0x1F1E6, 0x1F1FF) ? 2 : 0;
    }
    size_t subdivisionFlag(size_t i) const {
        // The base, two fixed tags, one of the three triples and the closing tag make 1 + 2 + 3 +
        // 1 = 7 tokens. With any other tags the result is 0, and single then takes the base alone.
        if (at(i) != 0x1F3F4 || at(i + 1) != 0xE0067 || at(i + 2) != 0xE0062) {
            return 0;
        }
        static constexpr std::array<std::array<qint32, 3>, 3> kTriples{
            {{0xE0065, 0xE006E, 0xE0067}, {0xE0073, 0xE0063, 0xE0074}, {0xE0077, 0xE006C, 0xE0073}}};
        for (const auto& triple : kTriples) {
            if (at(i + 3) == triple[0] && at(i + 4) == triple[1] && at(i + 5) == triple[2] &&
                at(i + 6) == 0xE007F) {
                return 7;
            }
        }
        return 0;
    }
    size_t manOrWoman(size_t i) const {
        if (!isManOrWoman(at(i))) {
            return 0;
        }
        // n is both the tokens taken so far and the offset of the next one, so the joiner is
        // looked for after the tone if there is one, else right after the base.
        size_t n = 1 + optionalTone(i + 1);
        if (at(i + n) == qint32(kJoiner)) {
            const qint32 next = at(i + n + 1);
            if (oneOf(next, {0x2695, 0x2696, 0x2708})) {
                // The right side still uses the old n. For U+1F468 U+1F3FD U+200D U+2695 U+FE0F, n
                // is 2, the selector is read at offset 4, and the item takes 2 + 2 + 1 = 5 tokens.
                n += 2 + optionalSelector(i + n + 2);
            } else if (isProfession(next) || isMobility(next)) {
                n += 2;
            } else if (next == 0x1F91D) {
                n += 2 + optionalTone(i + n + 2);
            }
        }
        return n;
    }
    size_t family(size_t i) const {
        // Never reached after manOrWoman, which takes the first parent alone; kept in its place.
        if (!isManOrWoman(at(i)) || at(i + 1) != qint32(kJoiner) || !isManOrWoman(at(i + 2)) ||
            at(i + 3) != qint32(kJoiner) || !isChild(at(i + 4))) {
            return 0;
        }
        return at(i + 5) == qint32(kJoiner) && isChild(at(i + 6)) ? 7 : 5;
    }
    size_t gendered(size_t i) const {
        const qint32 c = at(i);
        const bool listed = oneOf(c, {0x1F3C3, 0x1F3C4, 0x1F3CA, 0x1F3CB, 0x1F3CC, 0x1F574, 0x1F575, 0x1F57A,
                                      0x1F6A3, 0x1F6B4, 0x1F6B5, 0x1F6B6, 0x1F938, 0x1F939, 0x1F93C, 0x1F93D,
                                      0x1F93E, 0x1F9B8, 0x1F9B9, 0x1F9CD, 0x1F9CE, 0x1F9CF, 0x26F9}) ||
                            inRange(c, 0x1F9D6, 0x1F9DD) || inRange(c, 0x270A, 0x270D);
        if (!listed) {
            return 0;
        }
        // The tone comes before the joiner, so the gender part is read from after it: U+1F3C3
        // U+1F3FB U+200D U+2640 U+FE0F takes 2 + 3 = 5 tokens.
        const size_t n = 1 + optionalTone(i + 1);
        return n + optionalGender(i + n);
    }
    size_t selectedGendered(size_t i) const {
        if (!oneOf(at(i), {0x1F3CB, 0x1F3CC, 0x1F575})) {
            return 0;
        }
        size_t n = 1 + optionalSelector(i + 1);
        n += optionalTone(i + n);
        return n + optionalGender(i + n);
    }
    size_t toned(size_t i) const {
        const qint32 c = at(i);
        const bool listed =
            oneOf(c, {0x1F3C2, 0x1F3C7, 0x1F3CC, 0x1F46E, 0x1F477, 0x1F482, 0x1F486, 0x1F487,
                      0x1F645, 0x1F646, 0x1F647, 0x1F64B, 0x1F64D, 0x1F64E, 0x1F6A3, 0x1F6B4,
                      0x1F6B5, 0x1F6B6, 0x1F926, 0x1F935, 0x1F937, 0x1F938, 0x1F939, 0x1F93C,
                      0x1F93D, 0x1F93E, 0x1F9B8, 0x1F9B9, 0x1F9CD, 0x1F9CE, 0x1F9CF, 0x1F9D1}) ||
            inRange(c, 0x1F9D6, 0x1F9DD);
        return listed ? 1 + optionalTone(i + 1) : 0;
    }
    size_t couple(size_t i) const { return inRange(at(i), 0x1F46A, 0x1F46D) ? 1 + optionalTone(i + 1) : 0; }
    size_t person(size_t i) const {
        if (at(i) != 0x1F9D1) {
            return 0;
        }
        size_t n = 1 + optionalTone(i + 1);
        if (at(i + n) == qint32(kJoiner) && (isProfession(at(i + n + 1)) || isMobility(at(i + n + 1)))) {
            n += 2;
        }
        return n;
    }
    /// The single characters of the emoji, symbol and combining blocks, some with U+FE0F.
    size_t single(size_t i) const {
        const qint32 c = at(i);
        // These take no selector with them. One that follows is matched in the next round as an
        // item of its own, through the U+FE00 to U+FE0F range, and so adds no second placeholder.
        if (inRange(c, 0x1F600, 0x1F64F) || inRange(c, 0x1F700, 0x1F8FF) || inRange(c, 0xFE00, 0xFE0F) ||
            inRange(c, 0x1F0A0, 0x1F0DF) || inRange(c, 0x1F100, 0x1F1FF) || inRange(c, 0x20D0, 0x20FF) ||
            inRange(c, 0xFE20, 0xFE2F)) {
            return 1;
        }
        if (inRange(c, 0x1F300, 0x1F6FF) || inRange(c, 0x1F900, 0x1FAFF) || inRange(c, 0x2600, 0x27BF)) {
            return 1 + optionalSelector(i + 1);
        }
        // Reached by characters that mayBeEmoji lets through but no item covers, such as U+20000;
        // the caller then copies them as text or ends the run.
        return 0;
    }

    const Window& _w;
};

}  // namespace

// With U+1F608 and U+1F680 unnamed and U+1F44D named, "Hi😈🚀👍" gives "Hi[表情][赞]": the first two
// share a placeholder, and the name ends the run. An empty text gives an empty string.
QString PdfBuilder::processEmojiInText(const QString& text) {
    // One pass: carriage returns and other control characters go, a tab is four spaces, the
    // named keys are their names, and each run of the other emoji is one "[表情]". The run
    // items look ahead through a small window that already has the keys named and the controls
    // gone, so the result is that of the three steps one after another.
    const qsizetype n = text.size();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    // Must refuse each unit that isRemoved or mayBeEmoji cares about, plus tab and line feed; a
    // range added there but not here would be copied unseen. Characters from U+10000 up show only
    // as surrogates, so those always leave the fast path.
    const auto plainUnit = [](char16_t u) {
        return !(u < 0x20 || (u >= 0x7F && u <= 0x9F) || QChar::isSurrogate(u) ||
                 (u >= 0x20D0 && u <= 0x20FF) || (u >= 0x2600 && u <= 0x27BF) || u == 0x2B50 ||
                 (u >= 0xFE00 && u <= 0xFE2F));
    };
    QString out;
    // Only a first guess, since names can be longer than their emoji: "👍" is 2 units and "[赞]" is
    // 3. The string grows when needed.
    out.reserve(n + 16);
    // The loop head does not advance i, so each branch has to do so before it continues.
    for (qsizetype i = 0; i < n;) {
        qsizetype plain = i;
        while (plain < n && plainUnit(units[plain])) {
            ++plain;
        }
        if (plain > i) {
            out.append(text.constData() + i, plain - i);
            i = plain;
            if (i >= n) {
                // Without this stop, a text ending in plain characters would make pointAt read one
                // past the end.
                break;
            }
        }
        qsizetype width = 1;
        const char32_t c = pointAt(text, i, &width);
        if (c == u'\t') {
            out += QLatin1String("    ");
            i += width;
            continue;
        }
        if (c == u'\n') {
            out += QChar(u'\n');
            i += width;
            continue;
        }
        if (isRemoved(c)) {
            i += width;
            continue;
        }
        // Catches lone surrogates and pairs below U+1F000; width keeps both halves of a pair
        // together.
        if (!mayBeEmoji(c)) {
            out.append(text.constData() + i, width);
            i += width;
            continue;
        }
        // Comes before the window, so a character with a name is never swallowed by the
        // placeholder and the window below starts with an unnamed one.
        if (const auto named = namedAt(text, i, c, width)) {
            out += QStringView(kNames[size_t(named->first)].name);
            i += named->second;
            continue;
        }
        Window window = windowAt(text, i);
        size_t taken = RunItems(window).match(0);
        if (taken == 0) {
            out.append(text.constData() + i, width);
            i += width;
            continue;
        }
        // Written once, before the loop, which only moves i over the rest of the run.
        out += QStringLiteral("[表情]");
        while (taken > 0) {
            // taken is at least 1 here, so the index is valid and i moves forward each time, which
            // ends the loop. A control character between two emoji does not split the run, because
            // windowAt skips it; a space or line feed does.
            i = window.ends[taken - 1];
            window = windowAt(text, i);
            taken = RunItems(window).match(0);
        }
    }
    return out;
}

}  // namespace vorlen::exporting
