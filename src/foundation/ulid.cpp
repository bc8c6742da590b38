#include "foundation/ulid.h"

#include <QRandomGenerator>

#include <array>

#include "foundation/clock.h"

namespace vorlen {
namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

struct State {
    qint64 lastMs = -1;
    std::array<quint8, 10> random{};
};

State& state() {
    static State s;
    return s;
}

// Increments the 80-bit random part; false when it wrapped around.
bool increment(std::array<quint8, 10>& r) {
    for (int i = 9; i >= 0; --i) {
        if (++r[i] != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString Ulid::generate() {
    return generateAt(Clock::instance().nowMs());
}

QString Ulid::generateAt(qint64 timestampMs) {
    State& s = state();
    qint64 ms = qMax<qint64>(0, timestampMs);
    if (ms <= s.lastMs) {
        // Same (or an earlier) millisecond: stay on the last one and count up.
        ms = s.lastMs;
        if (!increment(s.random)) {
            ++ms;
            QRandomGenerator::system()->generate(s.random.begin(), s.random.end());
        }
    } else {
        QRandomGenerator::system()->generate(s.random.begin(), s.random.end());
        // Leave head room so that increments within one millisecond do not overflow.
        s.random[0] &= 0x7f;
    }
    s.lastMs = ms;
    return encode(ms, s.random);
}

QString Ulid::encode(qint64 timestampMs, const std::array<quint8, 10>& random) {
    QString out(26, QLatin1Char('0'));
    quint64 t = static_cast<quint64>(qMax<qint64>(0, timestampMs)) & 0xFFFFFFFFFFFFULL;
    for (int i = 9; i >= 0; --i) {
        out[i] = QLatin1Char(kAlphabet[t & 31]);
        t >>= 5;
    }
    // 80 random bits become 16 characters of 5 bits each.
    int bitPos = 0;
    for (int i = 0; i < 16; ++i) {
        int value = 0;
        for (int b = 0; b < 5; ++b, ++bitPos) {
            const int bit = (random[bitPos / 8] >> (7 - bitPos % 8)) & 1;
            value = (value << 1) | bit;
        }
        out[10 + i] = QLatin1Char(kAlphabet[value]);
    }
    return out;
}

bool Ulid::isValid(const QString& text) {
    if (text.size() != 26 || text.at(0) > QLatin1Char('7')) {
        return false;
    }
    for (const QChar c : text) {
        if (!QByteArrayView(kAlphabet).contains(static_cast<char>(c.toLatin1())) || c.unicode() > 127) {
            return false;
        }
    }
    return true;
}

}  // namespace vorlen
