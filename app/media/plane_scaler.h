#pragma once

#include <QSize>
#include <QtGlobal>
#include <vector>

namespace orv {

// Scales planes of 8-bit samples (a frame's Y, Cb or Cr) bilinear, pixel centres aligned both
// when reducing and when enlarging, so that chroma planes enlarged to the size shown stay in
// register with luma. libyuv filters rows in SIMD, a whole line at a time, but columns one
// sample after the other; so the columns are filtered as rows of the turned plane. Two turns and
// two row passes cost less than half of libyuv's direct scale. The scaled plane is made a band of
// rows at a time, so that the intermediate planes stay in the core's own cache and the buffers,
// kept from call to call, are a band's, not a frame's.
class PlaneScaler {
public:
    // Rows in a band: each row of the turned band is long enough for the row filter's SIMD to
    // pay, and a band of a 1080p frame stays within a core's cache.
    static constexpr int band = 256;

    // Rows [top, top + rows) of `source` (of size `from`) scaled to `to`, into `target`.
    void scaleBand(const uchar* source, int sourceStride, QSize from, QSize to, int top, int rows,
                   uchar* target, int targetStride);

private:
    std::vector<uchar> rowsScaled_;
    std::vector<uchar> turned_;
};

} // namespace orv
