#pragma once

#include <QByteArray>

namespace orv::sim {

// One scripted answer for the next request to a path; once a path's script is used up the
// simulator answers as a camera would.
struct SimAnswer {
    enum class Action {
        answer,       // status, content type and body as given
        close,        // drop the connection before answering
        silent,       // accept the request and never answer
        closeMidBody, // send the head and half the body, then drop
    };

    Action action = Action::answer;
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;     // empty: the camera's own answer for the path
    int delayMs = 0;     // real milliseconds before answering
    bool asText = false; // the camera's own body, sent as text/plain
    // As a web front before the camera answers: the head at once, the body chunked a moment
    // later (real milliseconds), so that the two come in separate reads.
    int bodyAfterMs = -1;

    static SimAnswer withStatus(int status, QByteArray body = "{}") {
        SimAnswer a;
        a.status = status;
        a.body = std::move(body);
        return a;
    }
    static SimAnswer closing() { return of(Action::close); }
    static SimAnswer silence() { return of(Action::silent); }
    static SimAnswer cutMidBody() { return of(Action::closeMidBody); }
    static SimAnswer of(Action action) {
        SimAnswer a;
        a.action = action;
        return a;
    }
    static SimAnswer fromFront(int status, QByteArray body, int bodyAfterMs = 20) {
        SimAnswer a = withStatus(status, std::move(body));
        a.contentType = "text/html";
        a.bodyAfterMs = bodyAfterMs;
        return a;
    }
    static SimAnswer jsonAsText() {
        SimAnswer a;
        a.asText = true;
        return a;
    }
};

} // namespace orv::sim
