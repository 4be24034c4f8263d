#include "plane_scaler.h"

#include <algorithm>
#include <cmath>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>

namespace orv {

namespace {

// Rows of the plane turned at a time: a band and its scaled copy stay in the core's own cache,
// and each row of the turned band is long enough for the row filter's SIMD to pay.
constexpr int band = 256;

// Each target row from the two source rows around its centre. libyuv's own vertical scale aligns
// the edges rather than the centres when it enlarges, which would shift chroma against luma.
void scaleRows(const uchar* source, int sourceStride, int width, int fromHeight, uchar* target,
               int targetStride, int toHeight) {
    const double step = double(fromHeight) / toHeight;
    for (int y = 0; y < toHeight; ++y) {
        const double at = std::clamp((y + 0.5) * step - 0.5, 0.0, fromHeight - 1.0);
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

void PlaneScaler::scale(const uchar* source, int sourceStride, QSize from, uchar* target,
                        int targetStride, QSize to) {
    const int width = from.width();
    const int height = to.height();
    if (to.width() == width) {
        scaleRows(source, sourceStride, width, from.height(), target, targetStride, height);
        return;
    }
    const uchar* rows = source;
    int rowsStride = sourceStride;
    if (height != from.height()) {
        rowsScaled_.resize(size_t(width) * height);
        scaleRows(source, sourceStride, width, from.height(), rowsScaled_.data(), width, height);
        rows = rowsScaled_.data();
        rowsStride = width;
    }
    // Turned a quarter clockwise, a band's columns are the turned band's rows, in order.
    turned_.resize(size_t(band) * (width + to.width()));
    uchar* const turned = turned_.data();
    uchar* const turnedScaled = turned + size_t(band) * width;
    const int rowsInBand = std::min(band, height);
    for (int done = 0; done < height; done += band) {
        // The last band ends at the bottom, over rows already done: libyuv is slow on narrow rows.
        const qsizetype top = std::min(done, height - rowsInBand);
        libyuv::RotatePlane90(rows + top * rowsStride, rowsStride, turned, rowsInBand, width,
                              rowsInBand);
        scaleRows(turned, rowsInBand, rowsInBand, width, turnedScaled, rowsInBand, to.width());
        libyuv::RotatePlane270(turnedScaled, rowsInBand, target + top * targetStride, targetStride,
                               rowsInBand, to.width());
    }
}

} // namespace orv
