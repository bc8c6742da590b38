/*
 * Draws an audio embed as a play row and shows its time through an AudioCountdown: a permitted
 * press toggles the countdown, whose changed signal requests a repaint, and painting reads its
 * text and playing flag.
 */
#include "editor/ui/audio_embed_presenter.h"

#include "editor/media_download_state.h"
#include "foundation/json_util.h"

#include <QFont>
#include <QPainter>

namespace vorlen::editor {

namespace {

const QColor kGreen(0x22, 0xAA, 0x55);

QFont pixelFont(int px) {
    QFont f;
    f.setPixelSize(px);
    return f;
}

class AudioRowPresenter final : public EmbedPresenter {
public:
    // The presence of "file_duration" alone selects it over "duration": if its value gives no
    // whole number the length is 0, and "duration" is not tried.
    AudioRowPresenter(const QJsonObject& media, EmbedEnvironment& env)
        : _env(env),
          _countdown(json::wholeNumber(media.value(media.contains(QStringLiteral("file_duration"))
                                                       ? QStringLiteral("file_duration")
                                                       : QStringLiteral("duration")))
                         .value_or(0),
                     media) {
        // The countdown serves as its own context, so the connection goes with the member and the
        // lambda cannot outlive this presenter.
        QObject::connect(&_countdown, &AudioCountdown::changed, &_countdown,
                         [this] { requestUpdate(false); });
    }
    QSizeF size(double availableWidth) override { return {std::min(availableWidth, 750.0), 44}; }
    void paint(QPainter& p, const QRectF& r) override {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE8, 0xF7, 0xEE));
        // The 44 high row is inset by 2 above and below, which leaves a bar of 40.
        p.drawRoundedRect(r.adjusted(0, 2, 0, -2), 8, 8);
        const QPointF c(r.left() + 22, r.center().y());
        p.setBrush(kGreen);
        if (_countdown.playing()) {
            p.drawRect(QRectF(c.x() - 5, c.y() - 5, 10, 10));
        } else {
            const QPointF tri[3] = {c + QPointF(-4, -6), c + QPointF(-4, 6), c + QPointF(6, 0)};
            p.drawPolygon(tri, 3);
        }
        p.setFont(pixelFont(14));
        p.setPen(kGreen);
        p.drawText(QRectF(c.x() + 18, r.top(), 120, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   _countdown.text());
    }
    // The press is reported as handled even when mayTakeTap refuses it; just the toggle is
    // withheld.
    bool press(QPointF) override {
        if (_env.mayTakeTap()) {
            _countdown.toggle();
        }
        return true;
    }
    [[nodiscard]] bool isClickable(QPointF) const override { return true; }

private:
    EmbedEnvironment& _env;
    AudioCountdown _countdown;
};

}  // namespace

std::unique_ptr<EmbedPresenter> makeAudioRowPresenter(const QJsonObject& media, EmbedEnvironment& env,
                                                      const MediaEmbedServices& services) {
    Q_UNUSED(services);
    return std::make_unique<AudioRowPresenter>(media, env);
}

}  // namespace vorlen::editor
