#include "message_loop.h"

namespace orv {

int RunMessageLoop(GetMessageFunction get_message) {
    MSG message;
    BOOL result;
    while ((result = get_message(&message, nullptr, 0, 0)) != 0) {
        // -1 is an error, not a message: it would come again at once, so the loop ends instead of
        // spinning for ever.
        if (result == -1) {
            return 1;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}

} // namespace orv
