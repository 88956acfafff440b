#include "app/key_commands.h"

#include <cctype>
#include <string>

namespace vantreel {

namespace {

std::string lowerCased(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

KeyCommand keyCommandFor(const platform::KeyEvent& event) {
    if (event.keyCode == platform::kKeyCodeEscape) {
        return KeyCommand::quit;
    }
    const bool toggle = ((event.modifierFlags & platform::kModifierCommand) != 0 &&
                         event.keyCode == platform::kKeyCodeReturn) ||
                        lowerCased(event.charactersIgnoringModifiers) == "f";
    return toggle ? KeyCommand::toggleFullScreen : KeyCommand::none;
}

}  // namespace vantreel
