#pragma once

namespace vantreel::platform {

// Points, the window system's unit; pixels are points times the backing scale factor.
struct Point {
    double x = 0.0;
    double y = 0.0;
};

struct Size {
    double width = 0.0;
    double height = 0.0;
};

struct Rect {
    Point origin;
    Size size;
};

}  // namespace vantreel::platform
