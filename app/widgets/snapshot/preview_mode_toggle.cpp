#include "preview_mode_toggle.h"

#include "core/guarded.h"
#include "platform/share.h"
#include "services/cam/cam_notifier.h"
#include "services/clock/clock_sync_service.h"
#include "services/snapshot/snapshot_service.h"
#include "ui/live/preview_controller.h"
#include "ui/messenger.h"
#include "ui/segment_button.h"
#include "widgets/preview/glyph.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace orv {

namespace {

constexpr Duration savedDuration{6000};

// Two segments of one outlined, rounded bar; the selected one filled with the primary colour.
QPushButton* segment(Glyph glyph, const QString& text, SegmentPlace place, QWidget* parent) {
    auto* button = new SegmentButton(
        text, place, [glyph](const QColor& colour) { return glyphIcon(glyph, colour, 18); },
        parent);
    button->setAccessibleName(text);
    // Focus from the keyboard only: a click leaves no focus frame inside the rounded segment.
    button->setFocusPolicy(Qt::TabFocus);
    button->setMinimumHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumWidth(button->sizeHint().width() + 24);
    return button;
}

} // namespace

PreviewModeToggle::PreviewModeToggle(PreviewController& preview, CamNotifier& cam,
                                     SnapshotService& snapshots, QWidget* parent)
    : QWidget(parent), preview_(preview), cam_(cam), snapshots_(snapshots) {
    setObjectName(QStringLiteral("previewModeToggle"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    snapshot_ = segment(Glyph::camera, QStringLiteral("スナップ"), SegmentPlace::first, this);
    live_ = segment(Glyph::liveTv, QStringLiteral("ライブ"), SegmentPlace::last, this);
    snapshot_->setObjectName(QStringLiteral("snapshotSegment"));
    live_->setObjectName(QStringLiteral("liveSegment"));
    layout->addWidget(snapshot_);
    layout->addWidget(live_);
    // The checked look follows the controller, never the click itself.
    connect(snapshot_, &QPushButton::clicked, this, [this] {
        follow();
        detached(lcUi(), QStringLiteral("[PreviewModeToggle] snapshot"), runSnapshotFlow());
    });
    connect(live_, &QPushButton::clicked, this, [this] {
        follow();
        onLiveTapped();
    });
    connect(&preview_, &StateHolderBase::changed, this, &PreviewModeToggle::follow);
    follow();
}

void PreviewModeToggle::follow() {
    const bool live = preview_.state().liveRequested;
    live_->setChecked(live);
    snapshot_->setChecked(!live);
}

void PreviewModeToggle::onLiveTapped() {
    const PreviewState& state = preview_.state();
    if (state.mode == PreviewMode::live && state.source)
        return;
    preview_.onUserTapLive();
}

QCoro::Task<> PreviewModeToggle::runSnapshotFlow() {
    // Everything the flow needs after its waits is taken now: the toggle may be rebuilt or gone
    // by then, and the messages still go to this window's snack bar.
    QPointer<Messenger> messenger = Messenger::of(this);
    QPointer<PreviewController> preview = &preview_;
    CamNotifier& cam = cam_;
    SnapshotService& snapshots = snapshots_;
    const std::optional<CamEndpoint> camera = cam.state().endpoint;

    QCoro::Task<bool> fetching = preview->showSnapshot();
    const quint64 request = preview->requestSerial();
    const bool fetched = co_await fetching;
    // The user chose again while the snapshot loaded (live, or another snapshot): this flow
    // has nothing more to show or save.
    if (!preview || preview->requestSerial() != request)
        co_return;
    if (!fetched) {
        if (messenger)
            messenger->showSnackBar(fetchFailedText);
        co_return;
    }
    const std::optional<QByteArray> bytes = cam.state().snapshotBytes;
    if (!bytes)
        co_return;
    // The camera answered with nothing: there is no picture to save.
    if (bytes->isEmpty()) {
        if (messenger)
            messenger->showSnackBar(fetchFailedText);
        co_return;
    }

    QCoro::Task<SnapshotSaveResult> saving = snapshots.saveSnapshot(*bytes);
    const SnapshotSaveResult result = co_await saving;
    switch (result.status) {
    case SnapshotSaveStatus::canceled:
        co_return;
    case SnapshotSaveStatus::failed:
        if (messenger)
            messenger->showSnackBar(QStringLiteral("保存に失敗しました：") +
                                    result.message.value_or(QString()));
        co_return;
    case SnapshotSaveStatus::saved:
        break;
    }
    // The path belongs to the camera the picture came from.
    const std::optional<CamEndpoint> now = cam.state().endpoint;
    if (result.path && now && camera && now->ip == camera->ip)
        cam.setSnapshotPath(*result.path);
    if (!messenger)
        co_return;
    QList<SnackBarAction> actions;
    if (result.path)
        actions.append(
            {QStringLiteral("共有"), [path = *result.path] { shareFile(path, shareText); }});
    if (result.directory)
        actions.append({QStringLiteral("フォルダを開く"), [&snapshots, dir = *result.directory] {
                            snapshots.openContainingFolder(dir);
                        }});
    messenger->showSnackBar(QStringLiteral("保存しました：") + result.fileName.value_or(QString()),
                            savedDuration, std::move(actions));
}

} // namespace orv
