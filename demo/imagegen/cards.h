#pragma once

#include "demo/imagegen/canvas.h"
#include "demo/imagegen/lettering.h"

#include <string_view>

namespace vantreel::demo {

struct CardText {
    std::string_view headline;
    std::string_view byline;
};

// Lettering lit from within on a transparent ground: the headline large in the bold face, the
// byline small under it. The glow around the letters is part of the picture's alpha.
Canvas letteredCard(int size, const Font& headlineFont, const Font& bylineFont,
                    const CardText& text);

// Two lines, both large in the bold face, on a dark rounded plate with a thin ember rim, so that
// they read over anything the scene draws behind them.
Canvas platedCard(int size, const Font& font, const CardText& text);

}  // namespace vantreel::demo
