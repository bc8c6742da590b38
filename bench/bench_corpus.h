// Notes as a user writes them, from a seed: 20 to 2,000 characters (log-uniform), one note in 200
// of 20,000; 42.5 % Han characters, the rest Latin words, numbers, spaces and line breaks; words
// drawn by frequency, so that short common texts reach most notes and long ones few. Shared by the
// note store, start-up and scrolling benchmarks and by the search's differential test.
// The even fill (`WordSpread::Even`) keeps the lengths and the script mix but draws its words evenly
// from about 70 Chinese and 70 Latin words, so that each Latin word is in about a third of the notes
// (as "meeting" is in a work notebook), and writes no append records.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlen::bench {

/// A small seeded generator (splitmix64): the same notes on every machine and library.
class CorpusRng {
public:
    explicit CorpusRng(uint64_t seed) : _state(seed) {}
    // The whole state is one 64-bit number, and each call moves it on by one fixed step before
    // mixing a copy. Unsigned overflow wraps by definition, so the sequence is well defined. One
    // draw more or fewer anywhere shifts every later draw, and so changes all the notes generated
    // after it.
    uint64_t next() {
        uint64_t z = (_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    /// In [0, 1).
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Gives 0 to n - 1. `n` must be positive: zero would divide by zero, and a negative value
    // would turn into a huge unsigned one.
    int below(int n) { return int(next() % uint64_t(n)); }

private:
    uint64_t _state;
};

/// Words drawn with Zipf weights: the first is the most frequent.
class ZipfWords {
public:
    // Stores running totals of the weights 1 / rank^exponent, so that a pick is a binary search.
    // Three words with exponent 1 weigh 1, 0.5 and 0.333, and give the totals 1, 1.5 and 1.833.
    // The list must not be empty, because `pick` reads the last total.
    explicit ZipfWords(std::vector<std::u32string> words, double exponent = 1.0) : _words(std::move(words)) {
        double sum = 0;
        for (size_t i = 0; i < _words.size(); ++i) {
            sum += 1.0 / std::pow(double(i + 1), exponent);
            _cumulative.push_back(sum);
        }
    }
    const std::u32string& pick(CorpusRng& rng) const {
        const double x = rng.unit() * _cumulative.back();
        // The first total above `x` marks the word: with totals 1, 1.5 and 1.833, an `x` of 1.2
        // lands on index 1, the second word.
        const auto at = std::upper_bound(_cumulative.begin(), _cumulative.end(), x);
        // Rounding in the product can bring `x` up to the full total, where the search returns the
        // end; the clamp then gives the last word.
        return _words[std::min(size_t(at - _cumulative.begin()), _words.size() - 1)];
    }

private:
    std::vector<std::u32string> _words;
    std::vector<double> _cumulative;
};

inline std::string toUtf8(const std::u32string& text) {
    std::string out;
    // A reserve only, not a limit: at 42.5 % Han with three bytes each and one byte for the rest,
    // a text takes about 1.85 bytes per character.
    out.reserve(text.size() * 2);
    for (char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Most Han text takes this branch: U+8BB0 (记) becomes the bytes E8 AE B0.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

/// The text of a note's Delta: JSON string escapes.
inline std::string jsonEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    // Going byte by byte is sound for UTF-8, since the bytes of a multi-byte character are all
    // 0x80 or above and cannot match a case below. Only the quote, the backslash and the line
    // break are escaped; a text with other control characters would need more cases.
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Covers the basic block of unified ideographs only; the full-width comma and full stop that
// `text` inserts are outside it.
inline bool isHan(char32_t c) {
    return c >= 0x4E00 && c <= 0x9FFF;
}

/// One generated note or append record, as the store's row holds it.
struct CorpusNote {
    // Written to both the `id` and the `unique_id` column.
    std::string uniqueId;
    std::string parentId;  // empty for a top-level note
    std::string type;      // the type code as text
    std::string content;   // the Delta
    // The same text as in `content`, without the JSON escapes and the closing line break.
    std::string searchStr;
    // A JSON array as text; the generator writes "[]" when there is no attachment.
    std::string attachment;
    // Stored twice: as text in `create_time` and as a number in `update_time`.
    int64_t createTime = 0;
    int folderId = 0;
    bool vault = false;
    bool archive = false;
    bool todo = false;
    bool collect = false;
    bool top = false;
    // Sorted and without duplicates, as `note` leaves them.
    std::vector<std::string> tags;
};

/// How a corpus draws its words: by frequency (Zipf) or evenly from a short list.
enum class WordSpread { ByFrequency, Even };

inline const char* spreadName(WordSpread spread) {
    return spread == WordSpread::Even ? "even" : "zipf";
}

// All draws come from one generator, so a note depends on every call made before it and not only
// on its index: `note(5)` on a fresh corpus differs from `note(5)` after five others. To get the
// same corpus again, keep the seed, the spread and the order of calls.
class NoteCorpus {
public:
    static constexpr double kHanShare = 0.425;

    explicit NoteCorpus(uint64_t seed = 20261216, WordSpread spread = WordSpread::ByFrequency)
        : _rng(seed), _even(spread == WordSpread::Even) {}

    /// A length as a user's notes have it: log-uniform over 20 to 2,000, one in 200 of 20,000.
    int noteLength() {
        // This draw comes first and is made for each length, so the long notes are spread at
        // random through the corpus.
        if (_rng.below(200) == 0) {
            return 20000;
        }
        // Even steps in the logarithm give each tenfold range the same share: a draw of 0 gives
        // 20, 0.5 gives 200 and values near 1 approach 2,000. Half of these notes are therefore
        // shorter than about 200 characters.
        return int(std::lround(std::exp(std::log(20.0) + _rng.unit() * (std::log(2000.0) - std::log(20.0)))));
    }

    /// A text of `length` characters, 42.5 % of them Han.
    std::u32string text(int length) {
        // Adds whole groups of words until the length is reached, then cuts the surplus. `length`
        // must not be negative, as the resize at the end would take it for a huge size.
        std::u32string out;
        out.reserve(size_t(length) + 16);
        // Counts the characters of Han words written so far, without punctuation. Each round
        // compares it with the target share: at 10 characters the limit is 0.429 * 11 = 4.72, so 4
        // Han characters bring a Han group and 5 bring a Latin one. An empty text has 0 below
        // 0.429 and so starts with Han.
        size_t han = 0;
        while (int(out.size()) < length) {
            if (!out.empty() && _rng.below(12) == 0) {
                out += U'\n';
            }
            // Steered a little above the share: the cut at the end and the punctuation dilute it.
            if (double(han) < (kHanShare + 0.004) * double(out.size() + 1)) {
                const int words = 1 + _rng.below(4);
                for (int w = 0; w < words; ++w) {
                    // The draw for a rare word, one in 25, is made only in the frequency fill; the
                    // even fill goes straight to its short list.
                    const std::u32string word = _even                 ? evenPick(evenHanWords())
                                                : _rng.below(25) == 0 ? rareHanWord()
                                                                      : hanWords().pick(_rng);
                    out += word;
                    han += word.size();
                }
                if (_rng.below(3) == 0) {
                    out += _rng.below(2) ? U'，' : U'。';
                }
            } else {
                const int words = 1 + _rng.below(5);
                // Separates the group from what stands before it; at the start of the text or of a
                // line there is nothing to separate.
                if (!out.empty() && out.back() != U'\n') {
                    out += U' ';
                }
                for (int w = 0; w < words; ++w) {
                    if (w) {
                        out += U' ';
                    }
                    // Leaves before the draw for the kind of word, so the even fill has no numbers
                    // and no rare words.
                    if (_even) {
                        out += evenPick(evenLatinWords());
                        continue;
                    }
                    // Of 28 values, 0 to 3 give a number (one in 7), 4 gives a rare word, and the
                    // other 23 give a word by frequency.
                    const int kind = _rng.below(28);
                    out += kind < 4 ? number() : kind == 4 ? rareLatinWord() : latinWords().pick(_rng);
                }
                out += U' ';
            }
        }
        // The loop ends with at least `length` characters, so this only ever shortens. The cut can
        // fall inside a word.
        out.resize(size_t(length));
        // Never end on a line break or a space: the stored text is trimmed.
        while (!out.empty() && (out.back() == U'\n' || out.back() == U' ')) {
            // Replacing the character instead of dropping it keeps the exact length, and as the
            // new one is neither a space nor a line break, the loop ends after one pass.
            out.back() = U'记';
        }
        return out;
    }

    /// Note `i` of the store (append records come from `appendRecord`).
    CorpusNote note(int i) {
        static const char* const kTypes[] = {"1", "30", "5", "3", "1", "9", "1", "2", "31", "1"};
        CorpusNote n;
        n.uniqueId = "note" + std::to_string(i);
        // Types follow the index and are not drawn, so the mix is fixed: note 12 takes entry 2,
        // "5", and four notes in ten are of type "1". `i` must not be negative.
        n.type = kTypes[i % 10];
        fillText(n, noteLength());
        n.attachment = attachmentFor(n.type, i);
        // Each note has its own span of 600 and an offset of 0 to 599 in it, so times rise
        // strictly with `i`: note 0 ends at 1600000599 at the latest and note 1 starts at
        // 1600000600 at the earliest.
        n.createTime = 1600000000 + int64_t(i) * 600 + _rng.below(600);
        // Six notes in ten stay in folder 0; the others are spread evenly over folders 1 to 20.
        n.folderId = _rng.below(10) < 6 ? 0 : 1 + _rng.below(20);
        n.vault = _rng.below(50) == 0;
        n.archive = _rng.below(33) == 0;
        n.todo = _rng.below(11) == 0;
        n.collect = _rng.below(9) == 0;
        n.top = _rng.below(500) == 0;
        // Every third note draws one to three tags. The draws are independent and can repeat a
        // name, so a note may end up with fewer tags than `count`.
        if (i % 3 == 0) {
            const int count = 1 + _rng.below(3);
            for (int t = 0; t < count; ++t) {
                n.tags.push_back(toUtf8(tagNames().pick(_rng)));
            }
            // `std::unique` drops only neighbouring duplicates, so the sort has to come first.
            std::sort(n.tags.begin(), n.tags.end());
            n.tags.erase(std::unique(n.tags.begin(), n.tags.end()), n.tags.end());
        }
        return n;
    }

    /// Append record `k` of `parent`: a short text note, sometimes with a picture.
    CorpusNote appendRecord(const CorpusNote& parent, int k) {
        CorpusNote a;
        // The first record of "note7" is "note7_a0". Flags, folder and tags keep their defaults
        // and are not taken from the parent.
        a.uniqueId = parent.uniqueId + "_a" + std::to_string(k);
        a.parentId = parent.uniqueId;
        a.type = "1";
        fillText(a, 20 + _rng.below(280));
        a.attachment = _rng.below(4) == 0 ? photo(k) : "[]";
        // Record 0 is 60 later than its parent and record 1 is 120 later, so records sort after
        // the parent and in their own order.
        a.createTime = parent.createTime + 60 * (k + 1);
        return a;
    }

    /// One top-level note in ten has one or two append records; none in the even fill.
    int appendRecordCount() {
        if (_even) {
            return 0;
        }
        // One or two records for a tenth of the notes makes 0.15 per note on average, or about 150
        // extra rows for 1,000 notes.
        return _rng.below(10) == 0 ? 1 + _rng.below(2) : 0;
    }

private:
    // Builds both stored forms from one text so that they agree. The Delta is a single insert that
    // closes with a line break: the text a"b becomes [{"insert":"a\"b\n"}], while `searchStr`
    // stays a"b.
    void fillText(CorpusNote& n, int length) {
        const std::string plain = toUtf8(text(length));
        n.searchStr = plain;
        n.content = "[{\"insert\":\"" + jsonEscaped(plain) + "\\n\"}]";
    }

    std::u32string number() {
        // Four equally likely forms: 1 to 99, 100 to 9999, a date in 2024, and a time of day. Days
        // stop at 28 so that the date exists in every month.
        switch (_rng.below(4)) {
            case 0:
                return toU32(std::to_string(1 + _rng.below(99)));
            case 1:
                return toU32(std::to_string(100 + _rng.below(9900)));
            case 2:
                return toU32("2024-" + twoDigits(1 + _rng.below(12)) + "-" + twoDigits(1 + _rng.below(28)));
            default:
                return toU32(twoDigits(_rng.below(24)) + ":" + twoDigits(_rng.below(60)));
        }
    }

    // The long tail: names and rare words, each in few notes.
    std::u32string rareLatinWord() {
        static const char32_t* const kSyllables[] = {U"ka",  U"lo",  U"mi",  U"ra",  U"ten", U"vor", U"zu",
                                                     U"bel", U"dan", U"qui", U"xen", U"fo",  U"gri", U"sha"};
        std::u32string out;
        // Two or three syllables out of 14 allow at most 196 + 2,744 combinations, which keeps
        // each word rare. The 14 in the loop is the size of the table and must change with it.
        const int count = 2 + _rng.below(2);
        for (int i = 0; i < count; ++i) {
            out += kSyllables[_rng.below(14)];
        }
        if (_rng.below(3) == 0) {
            // One word in three is capitalised like a name. The arithmetic relies on every
            // syllable starting with a lower-case ASCII letter.
            out[0] = out[0] - U'a' + U'A';
        }
        return out;
    }
    std::u32string rareHanWord() {
        static const std::u32string kChars =
            U"璃瑶琴瑟鹤鸥燕雀梧桐柏枫榆槐菊兰荷莲蕉藤苔蕨砚墨笺帛琥珀翡翠玛瑙珊瑚鲸鲨鳄龟蜓蝉萤蚁"
            U"峦峡溪涧瀑潭沼泽滩屿礁麓";
        // Two independent draws, so the same character can come twice. `kChars` holds whole code
        // points, so an index never splits a character.
        std::u32string out;
        out += kChars[size_t(_rng.below(int(kChars.size())))];
        out += kChars[size_t(_rng.below(int(kChars.size())))];
        return out;
    }

    // Returns an array with exactly one object; `attachmentFor` relies on the outer brackets being
    // the first and last characters. The file id is random and may repeat between photos.
    std::string photo(int n) {
        static const char* const kNames[] = {"IMG_", "会议白板", "screenshot-", "发票", "whiteboard"};
        return "[{\"file_id\":\"p" + std::to_string(_rng.next() % 1000000) + "\",\"name\":\"" +
               kNames[_rng.below(5)] + std::to_string(n * 37 + _rng.below(9999)) +
               ".jpg\",\"size\":" + std::to_string(10000 + _rng.below(900000)) + "}]";
    }

    // The shape of the attachment follows the type code: one to three pictures for "30" and "2",
    // one document for "5", one recording for "3", one video for "31". Other types mostly have
    // none.
    std::string attachmentFor(const std::string& type, int i) {
        if (type == "30" || type == "2") {
            std::string out = "[";
            const int count = 1 + _rng.below(3);
            for (int p = 0; p < count; ++p) {
                std::string one = photo(i + p);
                // Strips the brackets from each one-photo array and joins the objects with commas,
                // so that three photos give one array of three objects.
                out += (p ? "," : "") + one.substr(1, one.size() - 2);
            }
            return out + "]";
        }
        if (type == "5") {
            static const char* const kFiles[] = {"2024年预算报告", "report-q", "项目计划书", "meeting notes ",
                                                 "合同扫描件"};
            static const char* const kExt[] = {".pdf", ".docx", ".xlsx", ".pptx"};
            return "[{\"file_id\":\"f" + std::to_string(i) + "\",\"name\":\"" + kFiles[_rng.below(5)] +
                   std::to_string(_rng.below(100)) + kExt[_rng.below(4)] +
                   "\",\"size\":" + std::to_string(50000 + _rng.below(5000000)) + "}]";
        }
        if (type == "3") {
            return "[{\"file_id\":\"v" + std::to_string(i) + "\",\"name\":\"录音 2024-" +
                   twoDigits(1 + _rng.below(12)) + "-" + twoDigits(1 + _rng.below(28)) +
                   ".mp3\",\"size\":" + std::to_string(20000 + _rng.below(900000)) +
                   ",\"file_duration\":" + std::to_string(5 + _rng.below(600)) + "}]";
        }
        if (type == "31") {
            // A link video now and then, an embedded web frame more rarely.
            const bool frame = _rng.below(5) == 0;
            return "[{\"file_id\":\"w" + std::to_string(i) + "\",\"name\":\"video" + std::to_string(i) +
                   ".mp4\",\"source_type\":" + (frame ? "4,\"is_iframe\":1" : "4") + "}]";
        }
        // Reached by types "1" and "9" of the table in `note`: one in 40 carries a link audio, the
        // others an empty array.
        if (_rng.below(40) == 0) {
            return "[{\"file_id\":\"a" + std::to_string(i) + "\",\"name\":\"link audio\",\"source_type\":3}]";
        }
        return "[]";
    }

    // The reference points into the list passed in, which must be non-empty and must outlive the
    // result.
    const std::u32string& evenPick(const std::vector<std::u32string>& words) {
        return words[size_t(_rng.below(int(words.size())))];
    }

    // The even fill's words: what a work and study notebook repeats, none far more than another.
    static const std::vector<std::u32string>& evenHanWords() {
        // Built on first use and kept until the program ends, so references into it stay valid.
        // Adding, removing or moving a word changes what a given seed produces.
        static const std::vector<std::u32string> words = {
            U"会议", U"笔记", U"读书", U"工作", U"项目", U"计划", U"时间", U"问题", U"客户", U"预算",
            U"方案", U"讨论", U"产品", U"团队", U"设计", U"数据", U"学习", U"完成", U"安排", U"进度",
            U"下午", U"上午", U"周末", U"孩子", U"朋友", U"电话", U"邮件", U"报告", U"总结", U"想法",
            U"目标", U"提醒", U"购物", U"健身", U"早餐", U"晚饭", U"旅行", U"北京", U"上海", U"重要",
            U"注意", U"确认", U"修改", U"测试", U"上线", U"发布", U"需求", U"文档", U"同事", U"老师",
            U"作业", U"考试", U"复习", U"记得", U"日记", U"自己", U"事情", U"感觉", U"开始", U"结束",
            U"准备", U"经理", U"公司", U"决定", U"下周", U"合同", U"发票", U"出差", U"天气", U"心情"};
        return words;
    }
    static const std::vector<std::u32string>& evenLatinWords() {
        static const std::vector<std::u32string> words = {
            U"team",    U"plan",    U"meeting",  U"notes",    U"todo",   U"project", U"call",     U"review",
            U"email",   U"update",  U"draft",    U"release",  U"design", U"data",    U"report",   U"check",
            U"fix",     U"test",    U"week",     U"client",   U"idea",   U"list",    U"book",     U"read",
            U"next",    U"budget",  U"sprint",   U"deadline", U"slides", U"demo",    U"feedback", U"launch",
            U"issue",   U"bug",     U"build",    U"server",   U"users",  U"metrics", U"goal",     U"sync",
            U"merge",   U"not",     U"follow",   U"action",   U"items",  U"roadmap", U"research", U"paper",
            U"chapter", U"summary", U"travel",   U"flight",   U"hotel",  U"coffee",  U"lunch",    U"dinner",
            U"family",  U"invoice", U"contract", U"price",    U"cost",   U"revenue", U"growth",   U"market",
            U"product", U"feature", U"version",  U"deploy",   U"model",  U"prompt"};
        return words;
    }

    // Pads 7 to "07" and leaves 12 as it is; meant for values from 0 to 99.
    static std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
    // Widens each byte to one code point, which is right for ASCII only; the bytes of a UTF-8 Han
    // character would become three wrong characters.
    static std::u32string toU32(const std::string& ascii) {
        return std::u32string(ascii.begin(), ascii.end());
    }

    // The order of the list is the rank, so moving a word changes how often it appears. The
    // exponent 0.9 flattens the curve a little: the tenth word weighs about 0.126 of the first,
    // where an exponent of 1 would give 0.1.
    static const ZipfWords& hanWords() {
        static const ZipfWords words(
            {U"的",   U"会议", U"笔记", U"了",   U"是",       U"我们", U"今天", U"在",   U"记录", U"工作",
             U"和",   U"项目", U"一个", U"需要", U"时间",     U"问题", U"可以", U"计划", U"已经", U"明天",
             U"客户", U"预算", U"方案", U"讨论", U"不",       U"产品", U"团队", U"设计", U"数据", U"学习",
             U"读书", U"完成", U"安排", U"进度", U"下午",     U"上午", U"有",   U"周末", U"孩子", U"朋友",
             U"电话", U"邮件", U"报告", U"总结", U"想法",     U"目标", U"提醒", U"购物", U"健身", U"早餐",
             U"晚饭", U"旅行", U"北京", U"上海", U"重要",     U"注意", U"确认", U"修改", U"测试", U"上线",
             U"发布", U"需求", U"文档", U"同事", U"老师",     U"作业", U"考试", U"复习", U"记得", U"日记",
             U"这",   U"就",   U"也",   U"很",   U"都",       U"要",   U"去",   U"说",   U"看",   U"好",
             U"自己", U"事情", U"感觉", U"开始", U"结束",     U"准备", U"经理", U"公司", U"会上", U"决定",
             U"下周", U"本周", U"月底", U"季度", U"年度",     U"合同", U"付款", U"发票", U"报销", U"出差",
             U"航班", U"酒店", U"天气", U"心情", U"运动",     U"跑步", U"电影", U"音乐", U"咖啡", U"午饭",
             U"医院", U"体检", U"生日", U"礼物", U"家里",     U"房子", U"装修", U"银行", U"保险", U"理财",
             U"代码", U"接口", U"服务", U"版本", U"用户",     U"反馈", U"优化", U"性能", U"部署", U"评审",
             U"面试", U"招聘", U"培训", U"分享", U"演讲",     U"课程", U"章节", U"摘要", U"引用", U"观点",
             U"历史", U"哲学", U"经济", U"科技", U"人工智能", U"模型", U"实验", U"论文", U"研究", U"图书馆",
             U"春天", U"夏天", U"秋天", U"冬天", U"早上",     U"晚上", U"中午", U"昨天", U"后天", U"星期"},
            0.9);
        return words;
    }
    // With exponent 1, "to" in second place is drawn half as often as "the", and "team" in tenth
    // place a tenth as often.
    static const ZipfWords& latinWords() {
        static const ZipfWords words(
            {U"the",     U"to",       U"and",      U"a",        U"of",      U"in",       U"for",
             U"is",      U"on",       U"team",     U"plan",     U"with",    U"meeting",  U"this",
             U"we",      U"it",       U"notes",    U"todo",     U"project", U"call",     U"review",
             U"email",   U"update",   U"draft",    U"at",       U"release", U"design",   U"data",
             U"report",  U"check",    U"fix",      U"test",     U"week",    U"client",   U"idea",
             U"list",    U"book",     U"read",     U"next",     U"API",     U"Monday",   U"Friday",
             U"budget",  U"sprint",   U"deadline", U"slides",   U"demo",    U"feedback", U"launch",
             U"issue",   U"bug",      U"build",    U"server",   U"users",   U"metrics",  U"goal",
             U"OKR",     U"sync",     U"follow",   U"up",       U"action",  U"items",    U"Q3",
             U"Q4",      U"roadmap",  U"research", U"paper",    U"chapter", U"summary",  U"quote",
             U"travel",  U"flight",   U"hotel",    U"gym",      U"run",     U"coffee",   U"lunch",
             U"dinner",  U"family",   U"kids",     U"birthday", U"gift",    U"doctor",   U"bank",
             U"invoice", U"contract", U"pay",      U"price",    U"cost",    U"revenue",  U"growth",
             U"market",  U"product",  U"feature",  U"version",  U"deploy",  U"python",   U"docker",
             U"linux",   U"github",   U"model",    U"prompt",   U"GPT",     U"AI"},
            1.0);
        return words;
    }
    // The flattest of the three curves: with 0.8 the second tag still weighs about 0.57 of the
    // first, so the rarer tags get a fair number of notes too.
    static const ZipfWords& tagNames() {
        static const ZipfWords tags(
            {U"工作", U"会议", U"读书",  U"生活",  U"灵感", U"待办", U"学习", U"旅行",
             U"健身", U"家庭", U"项目A", U"项目B", U"财务", U"摘抄", U"电影", U"美食",
             U"技术", U"英语", U"日记",  U"随想",  U"购物", U"健康", U"育儿", U"投资"},
            0.8);
        return tags;
    }

    CorpusRng _rng;
    bool _even = false;
};

/// Writes `count` generated notes of `userId` (with their append records and tags) into an open
/// store in one transaction; uploaded, newest last.
inline void fillCorpus(SQLite::Database& db, const std::string& userId, int count, uint64_t seed = 20261216,
                       WordSpread spread = WordSpread::ByFrequency) {
    NoteCorpus corpus(seed, spread);
    // Rolls back when destroyed without a commit, so an exception from a statement below leaves
    // none of the notes in the store. One transaction also spares a separate commit for each row.
    SQLite::Transaction tx(db);
    // Sixteen parameters for eighteen columns: `status` and `isUploadSuccess` are literals and
    // take no number, so `content` is parameter 6 and `folder_id` is 16. A new column shifts the
    // numbers bound in `write`.
    SQLite::Statement note(
        db,
        "INSERT INTO TABLE_NOTE_LIST (id, unique_id, parent_id, userId, type, status, content, "
        "attachment, create_time, update_time, searchStr, is_archive, is_top, is_todo, is_collect, "
        "is_vault, isUploadSuccess, folder_id) VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '2', "
        "?)");
    SQLite::Statement tag(db,
                          "INSERT INTO TABLE_BLOCK_TAG (unique_id, name, userId, action, status) VALUES "
                          "(?, ?, ?, 0, '1')");
    auto write = [&](const CorpusNote& n) {
        // A statement that has run must be reset before it can be bound again. The reset keeps the
        // old bindings, so every parameter has to be set anew for each row.
        note.reset();
        note.bind(1, n.uniqueId);
        note.bind(2, n.uniqueId);
        if (n.parentId.empty()) {
            // Binds NULL, so a top-level note has no parent rather than an empty one. Without this
            // call the row would keep the parent of the append record written before it.
            note.bind(3);
        } else {
            note.bind(3, n.parentId);
        }
        note.bind(4, userId);
        note.bind(5, n.type);
        note.bind(6, n.content);
        note.bind(7, n.attachment);
        note.bind(8, std::to_string(n.createTime));
        note.bind(9, n.createTime);
        note.bind(10, n.searchStr);
        note.bind(11, n.archive ? 1 : 0);
        note.bind(12, n.top ? 1 : 0);
        note.bind(13, n.todo ? 1 : 0);
        note.bind(14, n.collect ? 1 : 0);
        note.bind(15, n.vault ? 1 : 0);
        note.bind(16, n.folderId);
        note.exec();
        for (const std::string& name : n.tags) {
            tag.reset();
            tag.bind(1, n.uniqueId);
            tag.bind(2, name);
            tag.bind(3, userId);
            tag.exec();
        }
    };
    // Ids start at "note0" in every call, so a second fill of the same store would repeat them. A
    // count of zero or less writes nothing.
    for (int i = 0; i < count; ++i) {
        const CorpusNote n = corpus.note(i);
        write(n);
        // Drawn after the note and before its records; this order is part of what the seed
        // reproduces. The parent's row is already written when its records follow.
        const int records = corpus.appendRecordCount();
        for (int k = 0; k < records; ++k) {
            write(corpus.appendRecord(n, k));
        }
    }
    tx.commit();
}

}  // namespace vorlen::bench
