#pragma once

#include "platform/shell/key_event.h"

namespace vantreel {

enum class KeyCommand {
    none,  // handed on to the default handling
    quit,
    toggleFullScreen,
};

// Escape quits with any modifiers; Command-Return and F (any case, any modifiers, repeats too)
// toggle full screen.
KeyCommand keyCommandFor(const platform::KeyEvent& event);

}  // namespace vantreel
