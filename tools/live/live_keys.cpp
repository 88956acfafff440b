#include "tools/live/live_keys.h"

#include <array>
#include <cctype>
#include <string_view>

#include "app/key_commands.h"

namespace vantreel::live {

namespace {

struct KeyBinding {
    std::uint16_t keyCode;    // 0: matched by character instead
    std::string_view character;  // the key's character ignoring modifiers, lower-cased
    LiveCommand command;
};

constexpr std::array<KeyBinding, 9> kTransportKeys = {{
    {platform::kKeyCodeSpace, "", LiveCommand::togglePause},
    {platform::kKeyCodeLeftArrow, "", LiveCommand::back},
    {platform::kKeyCodeRightArrow, "", LiveCommand::forward},
    {platform::kKeyCodeHome, "", LiveCommand::rewind},
    {platform::kKeyCodePageUp, "", LiveCommand::previousBoundary},
    {platform::kKeyCodePageDown, "", LiveCommand::nextBoundary},
    {0, "[", LiveCommand::setLoopStart},
    {0, "]", LiveCommand::setLoopEnd},
    {0, "l", LiveCommand::toggleLoop},
}};

}  // namespace

LiveKey liveKeyFor(const platform::KeyEvent& event) {
    const bool shifted = (event.modifierFlags & platform::kModifierShift) != 0;
    switch (keyCommandFor(event)) {
        case KeyCommand::quit:
            return {LiveCommand::quit, shifted};
        case KeyCommand::toggleFullScreen:
            return {LiveCommand::toggleFullScreen, shifted};
        case KeyCommand::none:
            break;
    }
    std::string character = event.charactersIgnoringModifiers;
    for (char& c : character) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const KeyBinding& binding : kTransportKeys) {
        const bool matches = binding.keyCode != 0 ? event.keyCode == binding.keyCode
                                                  : character == binding.character;
        if (matches) {
            return {binding.command, shifted};
        }
    }
    return {};
}

}  // namespace vantreel::live
