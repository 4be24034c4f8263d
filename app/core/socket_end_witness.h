#pragma once

#include <cstdint>

namespace orv {

// A second handle on a connected TCP socket, taken while the connection is up. Qt reports a
// reset and the peer's clean close alike and closes its own handle on either; through this one
// the system can still be asked which of the two ended the connection. Closing it releases the
// connection for good.
class SocketEndWitness {
public:
    explicit SocketEndWitness(std::intptr_t descriptor);
    ~SocketEndWitness();
    SocketEndWitness(const SocketEndWitness&) = delete;
    SocketEndWitness& operator=(const SocketEndWitness&) = delete;

    // True unless the system says the peer ended the connection cleanly: where it cannot tell,
    // nothing read up to the end may pass for whole.
    bool wasReset() const;

private:
    std::intptr_t handle_;
};

} // namespace orv
