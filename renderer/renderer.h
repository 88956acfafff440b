#pragma once

#include <cstdint>
#include <memory>

#include "package/demo_manifest.h"

namespace vantreel {

class DemoArchive;

// What the frame loop hands the renderer each frame, in seconds.
struct FrameInfo {
    float time = 0.0f;
    float deltaTime = 0.0f;
    float duration = 0.0f;
    float endTime = 0.0f;
};

// The drawable size in pixels.
struct SurfaceSize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
};

// Owns every GPU object. Built from the platform's device and drawable layer, handed over as
// untyped pointers so that callers see no GPU types (`device` a platform::GpuDevice*, `layer` a
// platform::DrawableLayer*, each made by platform/gpu and held by a shared_ptr); the renderer
// keeps its own references. Growth of the vertex pool is posted to platform::mainQueue().
class Renderer {
  public:
    Renderer(void* device, void* layer, std::shared_ptr<DemoArchive> archive,
             DemoManifest manifest);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void resize(SurfaceSize size);
    void draw(const FrameInfo& frame);

    class Impl;
    // For the tests, benchmarks and tools that look inside.
    Impl& impl() { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantreel
