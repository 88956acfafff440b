#include <chrono>
#include <cstring>
#include <stdexcept>

#include "package/asset_manifest.h"
#include "package/demo_archive.h"
#include "platform/gpu/image_barrier.h"
#include "platform/gpu/vulkan_device.h"
#include "platform/image/image_decoder.h"
#include "renderer/renderer_impl.h"

namespace vantreel {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

void Renderer::Impl::loadTextureArray() {
    const std::vector<std::string> paths = loadImagePaths(*archive_, manifest_.assetManifestPath);
    if (paths.empty()) {
        throw std::runtime_error("Asset manifest does not define any image paths");
    }
    // The GPU's own bound on array layers (at least 256 on every device); named, because the
    // array would otherwise only fail to be created.
    const std::uint32_t mostImages = device_->properties().limits.maxImageArrayLayers;
    if (paths.size() > mostImages) {
        throw std::runtime_error("Asset manifest lists " + std::to_string(paths.size()) +
                                 " images; the limit is " + std::to_string(mostImages) +
                                 " on this GPU");
    }
    imageCount_ = static_cast<std::uint32_t>(paths.size());

    platform::GpuImage::Description description;
    description.format = VK_FORMAT_R8G8B8A8_UNORM;
    description.width = kSliceSize;
    description.height = kSliceSize;
    description.layers = imageCount_;
    description.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    description.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    imageTextureArray_ = platform::GpuImage::create(device_, description);
    require(imageTextureArray_, "Failed to create image texture array");

    VkImage image = imageTextureArray_->image();
    const std::uint32_t layers = imageCount_;
    const auto toTransfer = device_->submitAndWait([&](VkCommandBuffer commands) {
        platform::encodeImageBarrier(
            commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
            platform::imageBarrier(
                image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_ASPECT_COLOR_BIT, layers));
    });
    require(toTransfer == VK_SUCCESS, "Failed to create image texture array");

    decodeSeconds_ = 0.0;
    uploadSeconds_ = 0.0;
    for (std::uint32_t i = 0; i < imageCount_; ++i) {
        loadTextureSlice(paths[i], i, kSliceSize);
    }

    const auto toShaders = device_->submitAndWait([&](VkCommandBuffer commands) {
        platform::encodeImageBarrier(
            commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
            platform::imageBarrier(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                   VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                                   VK_IMAGE_ASPECT_COLOR_BIT, layers));
    });
    require(toShaders == VK_SUCCESS, "Failed to create image texture array");
    constructionSteps_.push_back({"image decoding", decodeSeconds_});
    constructionSteps_.push_back({"upload", uploadSeconds_});
}

void Renderer::Impl::loadTextureSlice(const std::string& path, std::uint32_t slice,
                                      std::uint64_t size) {
    const auto start = Clock::now();
    const DemoArchive::Bytes bytes = archive_->open(path);
    if (!platform::isImage(bytes)) {
        throw std::runtime_error("Failed to load image: " + path);
    }
    const std::optional<platform::RgbaImage> image = platform::decodeImage(bytes);
    if (!image) {
        // The size limit is this player's own, so hitting it says so.
        const auto aboveLimit = platform::imageSizeAboveLimit(bytes);
        throw std::runtime_error(aboveLimit ? path + " " + *aboveLimit
                                            : "Failed to decode image: " + path);
    }

    // The working buffer: the slice's pixels in host-visible memory, copied into the array.
    const VkDeviceSize bytesPerImage = size * size * 4;
    auto working =
        platform::GpuBuffer::create(device_, bytesPerImage, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                    platform::GpuBuffer::Storage::Shared);
    if (!working) {
        throw std::runtime_error("Failed to create bitmap context for texture upload");
    }
    auto* pixels = static_cast<std::uint8_t*>(working->contents());
    std::memset(pixels, 0, static_cast<std::size_t>(bytesPerImage));
    if (!platform::drawImageStretched(*image, pixels, static_cast<std::uint32_t>(size))) {
        throw std::runtime_error("Failed to create bitmap context for texture upload");
    }
    const auto decoded = Clock::now();
    decodeSeconds_ += std::chrono::duration<double>(decoded - start).count();

    VkImage target = imageTextureArray_->image();
    const auto edge = static_cast<std::uint32_t>(size);
    const VkResult result = device_->submitAndWait([&](VkCommandBuffer commands) {
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, slice, 1};
        region.imageExtent = {edge, edge, 1};
        vkCmdCopyBufferToImage(commands, working->buffer(), target,
                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    });
    require(result == VK_SUCCESS, "Failed to create image texture array");
    uploadSeconds_ += std::chrono::duration<double>(Clock::now() - decoded).count();
}

}  // namespace vantreel
