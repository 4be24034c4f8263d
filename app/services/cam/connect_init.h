#pragma once

#include <QObject>

namespace orv {

// The signal of one connect-time set-up run that its defaults are written: completed once,
// never failed, awaited by any number of screens.
class ConnectInit : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return done_; }
    void complete() {
        if (done_)
            return;
        done_ = true;
        emit completed();
    }

signals:
    void completed();

private:
    bool done_ = false;
};

} // namespace orv
