/*
 * Presents an audio embed as a bar with a play icon, a time text and, when the state asks for it,
 * an upload ring. The factory parses the embed and falls back to an empty box; otherwise the
 * presenter hands the media to an AudioRowState, which decides what is shown and receives the
 * taps. A change of that state comes back through onChanged, which runs the spinner timer and asks
 * for a repaint. Painting reads the state afresh, and the presenter adds just the spinner angle.
 */
#include "editor/ui/audio_embed_builder.h"

#include "editor/audio_row_state.h"
#include "editor/embed_catalogue.h"
#include "editor/transfer_media_source.h"
#include "editor/ui/media_progress_widget.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace vorlen::editor {

namespace {

const QColor kGreen = Theme::current().colors.editorGreen;
const QColor kBarColor = Theme::current().colors.editorGreenBackground;
constexpr double kMaxWidth = 750;
constexpr double kBarHeight = 40;
constexpr double kSideMargin = 8;  // editable editors only
constexpr double kPadding = 12;
constexpr double kIconSize = 20;
constexpr double kGap = 8;
constexpr double kRingLeft = 100;
constexpr double kRingSize = 34;
constexpr double kRingIconSize = 20;
constexpr int kSpinnerStepMs = 80;

QFont pixelFont(int px) {
    QFont f;
    f.setPixelSize(px);
    return f;
}

void paintPlayIcon(QPainter& p, const QRectF& box, bool playing) {
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(box);
    p.setBrush(Theme::current().colors.surface);
    const QPointF c = box.center();
    if (playing) {
        p.drawRect(QRectF(c.x() - 4, c.y() - 4, 8, 8));
    } else {
        const QPointF tri[3] = {c + QPointF(-3, -5), c + QPointF(-3, 5), c + QPointF(5, 0)};
        p.drawPolygon(tri, 3);
    }
}

void paintSpinner(QPainter& p, const QRectF& box, int angle) {
    p.setPen(QPen(kGreen, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(box.adjusted(2, 2, -2, -2), -angle * 16, 270 * 16);
}

class AudioEmbedBuilder final : public EmbedPresenter {
public:
    // The environment is kept by reference and must outlive the presenter.
    AudioEmbedBuilder(Media media, EmbedEnvironment& env, const MediaEmbedServices& services) : _env(env) {
        EmbedEnvironment* envp = &env;
        // The local copy is checked before the media is moved into the state below, since the
        // check reads its id, size, name and path. The lambda reads readOnly on each call, so a
        // later switch of the editor is seen.
        AudioRowState::Upload upload{services.uploads, localCopyComplete(media, services),
                                     [envp] { return envp->readOnly; }};
        _state = std::make_unique<AudioRowState>(std::move(media), services.hosts, std::move(upload));
        _spinner.setInterval(kSpinnerStepMs);
        // Using the timer as context ties the connection to a member of this object, so the
        // captured this is not used after destruction.
        QObject::connect(&_spinner, &QTimer::timeout, &_spinner, [this] {
            _spinAngle = (_spinAngle + 30) % 360;
            requestUpdate(false);
        });
        QObject::connect(_state.get(), &AudioRowState::changed, _state.get(), [this] { onChanged(); });
        // Nothing signalled while the state was being built could reach the connection above, so
        // the first sync of the spinner is done by hand.
        onChanged();
    }
    QSizeF size(double availableWidth) override { return {std::min(availableWidth, kMaxWidth), kBarHeight}; }
    void paint(QPainter& p, const QRectF& r) override {
        p.setRenderHint(QPainter::Antialiasing);
        const double margin = _env.readOnly ? 0 : kSideMargin;
        const QRectF bar = r.adjusted(margin, 0, -margin, 0);
        p.setPen(Qt::NoPen);
        p.setBrush(kBarColor);
        p.drawRoundedRect(bar, 8, 8);
        const QRectF icon(bar.left() + kPadding, bar.center().y() - kIconSize / 2, kIconSize, kIconSize);
        if (_state->loading()) {
            paintSpinner(p, icon, _spinAngle);
        } else {
            paintPlayIcon(p, icon, _state->playing());
        }
        p.setFont(pixelFont(14));
        p.setPen(kGreen);
        const double textLeft = icon.right() + kGap;
        p.drawText(QRectF(textLeft, bar.top(), std::max(0.0, bar.right() - textLeft), bar.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, _state->timeText());
        if (_state->showsUploadRing()) {
            // ringRect is relative to the row, so painting shifts it to the row's corner, while
            // press compares it with the local point as it is.
            paintUploadRing(p, ringRect().translated(r.topLeft()), _state->uploadRatio(),
                            _state->uploadRunning());
        }
    }
    bool press(QPointF local) override {
        // The ring spans x 100 to 134 and y 3 to 37, as (40 - 34) / 2 = 3; a tap there goes to the
        // upload, one on the rest of the row to playback. A press counts as handled even if
        // mayTakeTap refuses it.
        const bool onRing = _state->showsUploadRing() && ringRect().contains(local);
        if (!_env.mayTakeTap()) {
            return true;
        }
        if (onRing) {
            _state->uploadTap();
        } else {
            _state->tap();
        }
        return true;
    }
    [[nodiscard]] bool isClickable(QPointF) const override { return true; }
    [[nodiscard]] AudioRowState* state() const { return _state.get(); }

private:
    static bool localCopyComplete(const Media& media, const MediaEmbedServices& services) {
        const QString fileId = media.id.value_or(QString());
        if (fileId.isEmpty()) {
            return false;
        }
        const qint64 size = media.size.value_or(0);
        if (services.localComplete) {
            return services.localComplete(fileId, QStringLiteral("audio"), size);
        }
        const QString rel = TransferMediaSource::localRelativePath(
            fileId, QStringLiteral("audio"), media.name.value_or(QString()), media.path.value_or(QString()));
        return TransferMediaSource::localComplete(rel, size);
    }
    // Over the row, 100 from its left edge and centred in its height.
    static QRectF ringRect() { return {kRingLeft, (kBarHeight - kRingSize) / 2, kRingSize, kRingSize}; }
    // start() on a running timer begins its interval anew, so without the isActive test frequent
    // changes could hold back the tick.
    void onChanged() {
        // The spinner repaints only while the player loads.
        if (_state->loading() && !_spinner.isActive()) {
            _spinner.start();
        } else if (!_state->loading()) {
            _spinner.stop();
        }
        requestUpdate(false);
    }

    EmbedEnvironment& _env;
    std::unique_ptr<AudioRowState> _state;
    QTimer _spinner;
    int _spinAngle = 0;
};

}  // namespace

std::unique_ptr<EmbedPresenter> makeAudioRowPresenter(const QJsonObject& embed, EmbedEnvironment& env,
                                                      const MediaEmbedServices& services) {
    auto media = readMediaEmbed(embed_kind::kAudio, embed, env, services.hosts);
    if (!media) {
        return makeEmptyMediaBox();
    }
    return std::make_unique<AudioEmbedBuilder>(std::move(*media), env, services);
}

// The state stays owned by the presenter, so the returned pointer lasts no longer than that. A
// null presenter also gives null.
AudioRowState* audioRowStateOf(EmbedPresenter* presenter) {
    auto* row = dynamic_cast<AudioEmbedBuilder*>(presenter);
    return row ? row->state() : nullptr;
}

}  // namespace vorlen::editor
