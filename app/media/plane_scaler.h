#pragma once

#include <QSize>
#include <QtGlobal>
#include <vector>

namespace orv {

// Scales planes of 8-bit samples (a frame's Y, Cb or Cr) bilinear, pixel centres aligned both
// when reducing and when enlarging, so that chroma planes enlarged to the size shown stay in
// register with luma. libyuv filters rows in SIMD, a whole line at a time, but columns one
// sample after the other; so the columns are filtered as rows of the turned plane, band by
// band. Two turns and two row passes cost less than half of libyuv's direct scale. The buffers
// for the intermediate planes are kept, so that frames of one size allocate nothing.
class PlaneScaler {
public:
    void scale(const uchar* source, int sourceStride, QSize from, uchar* target, int targetStride,
               QSize to);

private:
    std::vector<uchar> rowsScaled_;
    std::vector<uchar> turned_;
};

} // namespace orv
