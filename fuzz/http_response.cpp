/*
 * Fuzzes the HTTP response parser. The first input byte picks the method, security, body cap and
 * how the connection ends, and the rest is the answer. One run feeds the answer whole; another
 * feeds it in seeded pieces and takes the body after every second piece. Each parser call checks
 * that nothing visible changes after the end and that held bytes and body stay within their caps.
 * The two outcomes must then match.
 */
#include "core/http_response_parser.h"
#include "fuzz_support.h"

using namespace orv;

namespace {

// How one run ends, taken from the input's first byte.
struct Options {
    bool secure = false;
    bool head = false;
    std::optional<qint64> maxBody;
    enum class Ending { none, close, reset, abort } ending = Ending::none;
    // The next answer's bytes after the input: a parser that ended must not take them.
    bool moreAfter = false;
};

// Bit 0 is secure and bit 1 is HEAD. Bit 2 sets a body cap, 16 if bit 3 is set and 4096 otherwise.
// Bits 4–5 give the ending and bit 6 gives moreAfter; bit 7 is not read. Example: 0x5D gives
// secure, GET, cap 16, ending close and moreAfter.
Options optionsOf(std::uint8_t bits) {
    Options options;
    options.secure = bits & 1;
    options.head = bits & 2;
    if (bits & 4)
        options.maxBody = (bits & 8) ? 16 : 4096;
    options.ending = Options::Ending((bits >> 4) & 3);
    options.moreAfter = bits & 64;
    return options;
}

struct Outcome {
    HttpResponseParser::End end = HttpResponseParser::End::running;
    QString errorText;
    bool hasHead = false;
    int status = 0;
    HttpHeaders headers;
    // Only a whole answer's: of a failed one, a reader keeps what it took before the failure,
    // and that depends on how the answer came.
    qint64 bodyTotal = 0;
    QByteArray body;
    bool operator==(const Outcome&) const = default;
};

void fail(const char* what) {
    std::fprintf(stderr, "http response: %s\n", what);
    std::abort();
}

// What may be seen from outside; once the parser ended, none of it may change.
struct Seen {
    HttpResponseParser::End end;
    bool hasHead;
    int status;
    qint64 bodyTotal;
    bool operator==(const Seen&) const = default;
};

Seen seen(const HttpResponseParser& parser) {
    return {parser.end(), parser.hasHead(), parser.status(), parser.bodyTotal()};
}

class Run {
public:
    explicit Run(const Options& options)
        : options_(options),
          parser_(options.head ? "HEAD" : "GET", options.maxBody, options.secure) {}

    void feed(QByteArrayView bytes, bool take) {
        step([&] { parser_.feed(bytes); });
        if (take)
            body_ += parser_.takeBody();
    }

    Outcome finish() {
        switch (options_.ending) {
        case Options::Ending::none:
            break;
        case Options::Ending::close:
            step([&] { parser_.close(); });
            break;
        case Options::Ending::reset:
            step([&] { parser_.reset(); });
            break;
        case Options::Ending::abort:
            step([&] { parser_.abort(); });
            break;
        }
        // A close, reset or abort must leave the parser ended; with no ending the parser may stay
        // running.
        if (options_.ending != Options::Ending::none &&
            parser_.end() == HttpResponseParser::End::running)
            fail("still running after the connection ended");
        // These bytes are fed only once the parser has ended, so taking any of them fails the
        // check in step.
        if (options_.moreAfter && parser_.end() != HttpResponseParser::End::running)
            step([&] { parser_.feed("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"); });
        body_ += parser_.takeBody();
        const bool whole = parser_.end() == HttpResponseParser::End::done;
        Outcome outcome{parser_.end(), parser_.errorText(), parser_.hasHead(), parser_.status(),
                        parser_.headers()};
        if (whole) {
            outcome.bodyTotal = parser_.bodyTotal();
            outcome.body = body_;
        }
        return outcome;
    }

private:
    // Runs one parser call between two snapshots of its visible state and checks the caps right
    // after, so a fault stops the run at the call that caused it.
    template <typename Call> void step(Call call) {
        const Seen before = seen(parser_);
        call();
        const Seen after = seen(parser_);
        if (before.end != HttpResponseParser::End::running && !(before == after))
            fail("something changed after the end");
        if (parser_.heldBytes() > HttpResponseParser::maxHeadBytes)
            fail("a line holds more than the head cap");
        if (options_.maxBody && parser_.bodyTotal() > *options_.maxBody)
            fail("the body passed its cap");
        // bodyAvailable is the body the parser still holds untaken; together with what was already
        // taken it must not pass the cap.
        if (options_.maxBody && parser_.bodyAvailable() + body_.size() > *options_.maxBody)
            fail("more body kept than its cap");
    }

    Options options_;
    HttpResponseParser parser_;
    QByteArray body_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    // Without a first byte there are no options to read.
    if (size == 0)
        return 0;
    const Options options = optionsOf(data[0]);
    const QByteArrayView answer = fuzz::input(data + 1, size - 1);

    Run whole(options);
    whole.feed(answer, false);
    const Outcome wholeOutcome = whole.finish();

    // Split, with the body taken now and then as a stream's reader would.
    Run split(options);
    // Starts false, so the first piece leaves its body in the parser and the second piece takes
    // what has built up; finish takes the rest.
    bool take = false;
    for (const QByteArrayView chunk : fuzz::chunksOf(answer)) {
        split.feed(chunk, take);
        take = !take;
    }
    const Outcome splitOutcome = split.finish();
    fuzz::expectSame(wholeOutcome == splitOutcome, "http response");
    return 0;
}
