#include "platform/shell/cursor.h"

#include <SDL.h>

namespace vantreel::platform {

void hideCursor() {
    SDL_ShowCursor(SDL_DISABLE);
}

void unhideCursor() {
    SDL_ShowCursor(SDL_ENABLE);
}

bool isCursorVisible() {
    return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

}  // namespace vantreel::platform
