#include "platform/shell/responder.h"

namespace vantreel::platform {

bool Responder::tryToPerform(Selector, Responder*) {
    return false;
}

bool sendAction(Selector action, Responder* first, Responder* sender) {
    for (Responder* responder = first; responder != nullptr;
         responder = responder->nextResponder()) {
        if (responder->tryToPerform(action, sender)) {
            return true;
        }
    }
    return false;
}

}  // namespace vantreel::platform
