#include "fuzz_support.h"
#include "media/jpeg_decoder.h"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    static JpegDecoder decoder;
    const QByteArray jpeg = fuzz::input(data, size).toByteArray();
    const auto frame = decoder.frameSizeOf(jpeg);
    // Frames the header check lets through are decoded too, small ones only: a large picture
    // costs time, not coverage.
    if (frame && qint64(frame->width()) * frame->height() <= 512 * 512) {
        decoder.decode(jpeg);
        decoder.decode(jpeg, QSize(frame->width() / 4 + 1, frame->height() / 4 + 1));
        // Shown at sizes no fast scale gives, larger and smaller: the planes' own scaling.
        decoder.decodeAt(jpeg, QSize(frame->width() * 3 / 2 + 1, frame->height() * 3 / 2 + 1));
        decoder.decodeAt(jpeg, QSize(frame->width() * 2 / 3 + 1, frame->height() / 3 + 1));
    }
    return 0;
}
