// Draws the bundled demo's pictures. Everything is computed from fixed seeds, so two builds
// write byte-identical files.

#include "demo/imagegen/canvas.h"
#include "demo/imagegen/cards.h"
#include "demo/imagegen/lettering.h"
#include "demo/imagegen/textures.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr int kSliceSize = 1024;  // the renderer's texture slices are 1024 square

// Both fonts are loaded before anything is drawn, so a bad font throws before the first picture is
// written. A wrong argument count returns 2, apart from the 1 that main returns for exceptions.
int run(int argc, char** argv) {
    // The count of six includes the program's own name.
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s BOLD_FONT REGULAR_FONT DEMO_NAME BYLINE OUTPUT_DIR\n",
                     argc > 0 ? argv[0] : "vantreel-demo-images");
        return 2;
    }
    const vantreel::demo::Font bold(argv[1]);
    const vantreel::demo::Font regular(argv[2]);
    // CardText holds only views, so these strings must outlive the letteredCard call that reads
    // them.
    const std::string name = argv[3];
    const std::string byline = argv[4];
    const std::string out = std::string(argv[5]) + "/";

    using namespace vantreel::demo;
    writePng(letteredCard(kSliceSize, bold, regular, {name, byline}), out + "title.png");
    writePng(emberSprite(256), out + "ember.png");
    writePng(basaltTexture(kSliceSize), out + "basalt.png");
    writePng(nebulaSky(kSliceSize), out + "sky.png");
    writePng(platedCard(kSliceSize, bold, {"thank you", "for watching"}), out + "farewell.png");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Nothing here removes pictures already written when a later one throws.
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantreel-demo-images: %s\n", error.what());
        return 1;
    }
}
