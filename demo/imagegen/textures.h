#pragma once

#include "demo/imagegen/canvas.h"

namespace vantreel::demo {

// A soft round glow, white at the core and ember-orange at the rim, on a transparent ground.
Canvas emberSprite(int size);

// Dark stone plates split by glowing seams; tiles in both directions.
Canvas basaltTexture(int size);

// A violet and teal nebula on a dark ground, tiling both ways; the scene adds the stars.
Canvas nebulaSky(int size);

}  // namespace vantreel::demo
