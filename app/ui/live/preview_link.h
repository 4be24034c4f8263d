#pragma once

#include <qcoro/qcorotask.h>

namespace orv {

// What the loss recovery needs of the preview: stop live when the camera seems gone, and
// resume it (now or at the end of the camera's sleep period) once the camera is back.
class PreviewLink {
public:
    virtual ~PreviewLink() = default;

    virtual QCoro::Task<> stopLive() = 0;
    virtual QCoro::Task<> showLive() = 0;
    virtual void deferAutoResumeAfterSleep() = 0;
};

} // namespace orv
