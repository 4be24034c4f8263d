#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

class QPushButton;

namespace orv {

class CamNotifier;
class PreviewController;
class SnapshotService;

// The two-way switch between the camera's snapshot and its live stream. "スナップ" fetches a
// fresh snapshot and offers to save it; "ライブ" starts live (or, during a recovery, checks at
// once). Keeps no state of its own: it shows what the preview controller says.
class PreviewModeToggle : public QWidget {
    Q_OBJECT
public:
    static inline const QString shareText = QStringLiteral("ORV-Cam-QX スナップショット");
    static inline const QString fetchFailedText =
        QStringLiteral("スナップショットを取得できませんでした");

    PreviewModeToggle(PreviewController& preview, CamNotifier& cam, SnapshotService& snapshots,
                      QWidget* parent = nullptr);

    // The flow behind "スナップ"; a second tap while one runs starts a second one.
    QCoro::Task<> runSnapshotFlow();

private:
    void follow();
    void onLiveTapped();

    PreviewController& preview_;
    CamNotifier& cam_;
    SnapshotService& snapshots_;
    QPushButton* snapshot_;
    QPushButton* live_;
};

} // namespace orv
