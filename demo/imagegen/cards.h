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

}  // namespace vantreel::demo
