#pragma once

#include "demo/imagegen/canvas.h"

namespace vantreel::demo {

// A soft round glow, white at the core and ember-orange at the rim, on a transparent ground.
Canvas emberSprite(int size);

// Dark stone plates split by glowing seams; tiles in both directions.
Canvas basaltTexture(int size);

// A night sky with a violet nebula and stars; tiles horizontally, zenith at the top row.
Canvas nebulaSky(int size);

}  // namespace vantreel::demo
