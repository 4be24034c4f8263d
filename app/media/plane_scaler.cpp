#include "plane_scaler.h"

#include <algorithm>
#include <cmath>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>

namespace orv {

namespace {

// Rows [top, top + rows) of `source` scaled from `fromHeight` rows to `toHeight`, each from the
// two source rows around its centre. libyuv's own vertical scale aligns the edges rather than
// the centres when it enlarges, which would shift chroma against luma.
void scaleRows(const uchar* source, int sourceStride, int width, int fromHeight, int toHeight,
               int top, int rows, uchar* target, int targetStride) {
    const double step = double(fromHeight) / toHeight;
    for (int y = 0; y < rows; ++y) {
        const double at = std::clamp((top + y + 0.5) * step - 0.5, 0.0, fromHeight - 1.0);
        int row = std::min(int(at), std::max(0, fromHeight - 2));
        int weight = int(std::lround((at - row) * 256));
        if (weight == 256) {
            ++row;
            weight = 0;
        }
        const uchar* above = source + qsizetype(row) * sourceStride;
        const uchar* below = weight ? above + sourceStride : above;
        libyuv::InterpolatePlane(above, sourceStride, below, sourceStride,
                                 target + qsizetype(y) * targetStride, targetStride, width, 1,
                                 weight);
    }
}

} // namespace

void PlaneScaler::scaleBand(const uchar* source, int sourceStride, QSize from, QSize to, int top,
                            int rows, uchar* target, int targetStride) {
    const int width = from.width();
    if (to.width() == width) {
        scaleRows(source, sourceStride, width, from.height(), to.height(), top, rows, target,
                  targetStride);
        return;
    }
    const uchar* band = source + qsizetype(top) * sourceStride;
    int bandStride = sourceStride;
    if (to.height() != from.height()) {
        rowsScaled_.resize(size_t(width) * rows);
        scaleRows(source, sourceStride, width, from.height(), to.height(), top, rows,
                  rowsScaled_.data(), width);
        band = rowsScaled_.data();
        bandStride = width;
    }
    // Turned a quarter clockwise, the band's columns are the turned band's rows, in order.
    turned_.resize(size_t(rows) * (width + to.width()));
    uchar* const turned = turned_.data();
    uchar* const turnedScaled = turned + size_t(rows) * width;
    libyuv::RotatePlane90(band, bandStride, turned, rows, width, rows);
    scaleRows(turned, rows, rows, width, to.width(), 0, to.width(), turnedScaled, rows);
    libyuv::RotatePlane270(turnedScaled, rows, target, targetStride, rows, to.width());
}

} // namespace orv
