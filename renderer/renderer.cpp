#include "renderer/renderer.h"

#include <utility>

#include "renderer/renderer_impl.h"

namespace vantreel {

Renderer::Renderer(void* device, void* layer, std::shared_ptr<DemoArchive> archive,
                   DemoManifest manifest)
    : impl_(std::make_unique<Impl>(device, layer, std::move(archive), std::move(manifest))) {}

Renderer::~Renderer() = default;

void Renderer::resize(SurfaceSize size) {
    impl_->resize(size);
}

void Renderer::draw(const FrameInfo& frame) {
    impl_->draw(frame);
}

}  // namespace vantreel
