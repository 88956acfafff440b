#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/gpu/vulkan_device.h"
#include "platform/main_queue.h"
#include "renderer/renderer_impl.h"

namespace vantreel {

namespace {

constexpr VkShaderStageFlags kAllStages =
    VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;

void memoryBarrier(VkCommandBuffer commands, VkPipelineStageFlags from, VkAccessFlags fromAccess,
                   VkPipelineStageFlags to, VkAccessFlags toAccess) {
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = fromAccess;
    barrier.dstAccessMask = toAccess;
    vkCmdPipelineBarrier(commands, from, to, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

void depthBarrier(VkCommandBuffer commands, VkImage image, VkImageLayout from, VkImageLayout to,
                  VkPipelineStageFlags fromStages, VkAccessFlags fromAccess,
                  VkPipelineStageFlags toStages, VkAccessFlags toAccess) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = fromAccess;
    barrier.dstAccessMask = toAccess;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(commands, fromStages, toStages, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

void setViewport(VkCommandBuffer commands, const platform::GpuImage& target) {
    const VkViewport viewport{
        0.0f, 0.0f, static_cast<float>(target.width()), static_cast<float>(target.height()),
        0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {target.width(), target.height()}};
    vkCmdSetViewport(commands, 0, 1, &viewport);
    vkCmdSetScissor(commands, 0, 1, &scissor);
}

void push(VkCommandBuffer commands, VkPipelineLayout layout, PushConstants& constants,
          std::uint32_t pass) {
    constants.pass.pass = pass;
    vkCmdPushConstants(commands, layout, kAllStages, 0, sizeof(PushConstants), &constants);
}

}  // namespace

std::uint32_t nextPowerOfTwo(std::uint32_t v) {
    if (v <= 1) {
        return 1;
    }
    --v;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

void Renderer::Impl::resize(SurfaceSize size) {
    surfaceSize_ = size;
}

void Renderer::Impl::draw(const FrameInfo& info) {
    std::optional<platform::Drawable> drawable = layer_->nextDrawable();
    if (!drawable) {
        return;
    }
    frameSemaphore_.acquire();
    try {
        ensureDepthTexture(drawable->texture->width(), drawable->texture->height());
    } catch (...) {
        // Nothing of the frame is encoded; its count goes back so that the destructor's wait
        // for the frames in flight still ends.
        frameSemaphore_.release();
        throw;
    }

    CommandQueue::Frame& frame = commandQueue_->frames[frameIndex_];
    VkCommandBuffer commands = frame.commands;

    // This frame's request buffer; its previous frame's handler has finished reading it.
    frame.request = geometryRequestBuffers_[frameIndex_];
    const std::uint32_t slot = frameIndex_;
    frameIndex_ = (frameIndex_ + 1) % kFramesInFlight;
    frame.drawable = std::move(*drawable);
    frame.depth = depthTexture_;
    frame.vertexPool = vertexBuffer_;
    frame.indirectArguments = indirectArgumentBuffer_;

    const bool opening = info.time < kOpeningWindowEnd;
    const bool closing = info.time >= kClosingWindowStart;
    const bool generatesGeometry = opening || closing;

    PushConstants constants;
    constants.scene.surfaceWidth = static_cast<float>(surfaceSize_.width);
    constants.scene.surfaceHeight = static_cast<float>(surfaceSize_.height);
    constants.scene.time = info.time;
    constants.scene.deltaTime = info.deltaTime;
    constants.scene.duration = info.duration;
    constants.scene.endTime = info.endTime;
    constants.scene.vertexCapacity = vertexCapacity_.load(std::memory_order_relaxed);
    constants.scene.imageCount = imageCount_;

    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands, &begin);
    frame.timed = timing_.queries && timing_.enabled.load(std::memory_order_relaxed);
    if (frame.timed) {
        vkCmdResetQueryPool(commands, timing_.queries.get(), 2 * slot, 2);
        vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, timing_.queries.get(),
                            2 * slot);
    }
    writeDescriptorSets(frame, closing);
    if (generatesGeometry) {
        encodeComputePass(frame, constants);
    }
    encodeMainPass(frame, constants, opening, closing);
    if (closing) {
        encodePostPass(frame, constants);
    }
    if (frame.timed) {
        vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, timing_.queries.get(),
                            2 * slot + 1);
    }
    layer_->encodePresent(commands, frame.drawable);
    VkResult result = vkEndCommandBuffer(commands);

    // Once the pool is at its largest no handler reads the request record again.
    frame.growthAware =
        generatesGeometry && vertexCapacity_.load(std::memory_order_relaxed) < kMaxVertexCapacity;

    if (result == VK_SUCCESS) {
        VkFence fence = frame.fence.get();
        vkResetFences(device_->device(), 1, &fence);
        const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        if (frame.drawable.acquired != VK_NULL_HANDLE) {
            submit.waitSemaphoreCount = 1;
            submit.pWaitSemaphores = &frame.drawable.acquired;
            submit.pWaitDstStageMask = &waitStage;
            submit.signalSemaphoreCount = 1;
            submit.pSignalSemaphores = &frame.drawable.rendered;
        }
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        const auto submitting = std::chrono::steady_clock::now();
        result = vkQueueSubmit(device_->queue(), 1, &submit, fence);
        timing_.lastSubmitNanoseconds =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now() - submitting)
                                           .count());
    }
    if (result != VK_SUCCESS) {
        commandQueue_->completion->failed(slot, result);
        return;
    }
    commandQueue_->completion->submitted(frame.fence.get(), slot);
    layer_->present(frame.drawable);
}

void Renderer::Impl::writeDescriptorSets(CommandQueue::Frame& frame, bool closing) {
    const VkDescriptorBufferInfo buffers[3] = {
        {frame.vertexPool->buffer(), 0, VK_WHOLE_SIZE},
        {frame.indirectArguments->buffer(), 0, VK_WHOLE_SIZE},
        {frame.request->buffer(), 0, VK_WHOLE_SIZE},
    };
    const VkDescriptorImageInfo images[3] = {
        {bindings_.imageSampler.get(), imageTextureArray_->view(),
         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {bindings_.depthSampler.get(), bindings_.placeholderDepth->view(),
         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {bindings_.depthSampler.get(), frame.depth->view(),
         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
    };
    VkWriteDescriptorSet writes[10];
    std::uint32_t count = 0;
    const VkDescriptorSet sets[2] = {frame.mainSet, frame.postSet};
    for (std::uint32_t s = 0; s < (closing ? 2u : 1u); ++s) {
        for (std::uint32_t binding = 0; binding < 5; ++binding) {
            VkWriteDescriptorSet& write = writes[count++];
            write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            write.dstSet = sets[s];
            write.dstBinding = binding;
            write.descriptorCount = 1;
            if (binding < 3) {
                write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
                write.pBufferInfo = &buffers[binding];
            } else {
                write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
                write.pImageInfo = binding == 3 ? &images[0] : &images[s == 0 ? 1 : 2];
            }
        }
    }
    vkUpdateDescriptorSets(device_->device(), count, writes, 0, nullptr);
}

void Renderer::Impl::encodeComputePass(CommandQueue::Frame& frame, const PushConstants& constants) {
    VkCommandBuffer commands = frame.commands;
    // Earlier frames' draws read the pool and arguments this dispatch rewrites.
    memoryBarrier(commands,
                  VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                      VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                  VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, computePipeline_.get());
    VkPipelineLayout layout = shaderLayout_.pipelineLayout.get();
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &frame.mainSet,
                            0, nullptr);
    PushConstants computeConstants = constants;
    push(commands, layout, computeConstants, kGeometryPass);
    const std::uint32_t width = device_->subgroupSize();
    const std::uint32_t capacity = constants.scene.vertexCapacity;
    vkCmdDispatch(commands, (capacity + width - 1) / width, 1, 1);
    // The draw reads the arguments and vertices; the completion handler reads the request.
    memoryBarrier(
        commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
        VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
            VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_HOST_BIT,
        VK_ACCESS_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_HOST_READ_BIT);
}

void Renderer::Impl::encodeMainPass(CommandQueue::Frame& frame, PushConstants constants,
                                    bool opening, bool closing) {
    VkCommandBuffer commands = frame.commands;
    const platform::GpuImage& target = *frame.drawable.texture;
    layer_->encodeBeginFrame(commands, frame.drawable);
    // The depth texture was last written by an earlier main pass or read by a post pass.
    depthBarrier(
        commands, frame.depth->image(), VK_IMAGE_LAYOUT_UNDEFINED,
        VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
        VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);

    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = target.view();
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    color.clearValue.color = {{0.02f, 0.02f, 0.025f, 1.0f}};
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = frame.depth->view();
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {target.width(), target.height()}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    rendering.pDepthAttachment = &depth;
    vkCmdBeginRendering(commands, &rendering);

    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, scenePipeline_->main.get());
    VkPipelineLayout layout = shaderLayout_.pipelineLayout.get();
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &frame.mainSet,
                            0, nullptr);
    setViewport(commands, target);
    // No depth-stencil state is set yet: like the default state, no test and no writes.
    vkCmdSetDepthTestEnable(commands, VK_FALSE);
    vkCmdSetDepthWriteEnable(commands, VK_FALSE);
    vkCmdSetDepthCompareOp(commands, VK_COMPARE_OP_ALWAYS);

    VkBuffer arguments = frame.indirectArguments->buffer();
    if (opening) {
        push(commands, layout, constants, kGeometryPass);
        vkCmdSetPrimitiveTopology(commands, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
        vkCmdDrawIndirect(commands, arguments, 0, 1, sizeof(DrawIndirectArguments));
    }
    push(commands, layout, constants, kQuadPass);
    vkCmdSetPrimitiveTopology(commands, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP);
    vkCmdDraw(commands, 4, 1, 0, 0);
    if (closing) {
        vkCmdSetDepthTestEnable(commands, VK_TRUE);
        vkCmdSetDepthWriteEnable(commands, depthStencilState_->writes ? VK_TRUE : VK_FALSE);
        vkCmdSetDepthCompareOp(commands, depthStencilState_->compare);
        push(commands, layout, constants, kGeometryPass);
        vkCmdSetPrimitiveTopology(commands, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
        vkCmdDrawIndirect(commands, arguments, 0, 1, sizeof(DrawIndirectArguments));
    }
    vkCmdEndRendering(commands);
}

void Renderer::Impl::encodePostPass(CommandQueue::Frame& frame, PushConstants constants) {
    VkCommandBuffer commands = frame.commands;
    const platform::GpuImage& target = *frame.drawable.texture;
    depthBarrier(
        commands, frame.depth->image(), VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
        VK_ACCESS_SHADER_READ_BIT);
    memoryBarrier(commands, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);

    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = target.view();
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {target.width(), target.height()}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    vkCmdBeginRendering(commands, &rendering);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, scenePipeline_->post.get());
    VkPipelineLayout layout = shaderLayout_.pipelineLayout.get();
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &frame.postSet,
                            0, nullptr);
    setViewport(commands, target);
    push(commands, layout, constants, kPostPass);
    vkCmdSetPrimitiveTopology(commands, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP);
    vkCmdDraw(commands, 4, 1, 0, 0);
    vkCmdEndRendering(commands);
}

void Renderer::Impl::frameCompleted(std::uint32_t slot, VkResult status) {
    CommandQueue::Frame& frame = commandQueue_->frames[slot];
    if (status != VK_SUCCESS) {
        std::fprintf(stderr, "Metal command buffer failed: %s\n",
                     platform::describeVkResult(status));
    }
    if (frame.timed && status == VK_SUCCESS) {
        std::uint64_t stamps[2] = {0, 0};
        if (vkGetQueryPoolResults(device_->device(), timing_.queries.get(), 2 * slot, 2,
                                  sizeof(stamps), stamps, sizeof(std::uint64_t),
                                  VK_QUERY_RESULT_64_BIT) == VK_SUCCESS) {
            const double period = device_->properties().limits.timestampPeriod;
            timing_.nanoseconds.fetch_add(
                static_cast<std::uint64_t>(static_cast<double>(stamps[1] - stamps[0]) * period),
                std::memory_order_relaxed);
            timing_.frames.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Reset here rather than at the next encoding: the GPU is done with the commands, and the main
    // thread leaves this frame's slot alone until the semaphore is signalled below.
    vkResetCommandPool(device_->device(), frame.pool.get(), 0);
    if (frame.growthAware) {
        GeometryRequest request;
        std::memcpy(&request, frame.request->contents(), sizeof(request));
        if (request.overflowed != 0 &&
            request.requiredVertices > vertexCapacity_.load(std::memory_order_relaxed)) {
            const std::uint32_t required = request.requiredVertices;
            platform::mainQueue().post([gate = growthGate_, required] {
                std::lock_guard lock(gate->mutex);
                if (gate->impl != nullptr) {
                    gate->impl->growGeometryBuffersIfNeeded(required);
                }
            });
        }
    }
    frameSemaphore_.release();
}

void Renderer::Impl::growGeometryBuffersIfNeeded(std::uint32_t required) {
    const std::uint32_t current = vertexCapacity_.load(std::memory_order_relaxed);
    if (required <= current) {
        return;
    }
    const std::uint32_t capacity =
        required > kMaxVertexCapacity ? kMaxVertexCapacity : nextPowerOfTwo(required);
    if (capacity <= current) {
        return;
    }
    recreateGeometryBuffers(capacity);
    std::fprintf(stderr, "Grew GPU vertex pool to %u vertices\n", capacity);
}

void Renderer::Impl::ensureDepthTexture(std::uint64_t width, std::uint64_t height) {
    if (depthTexture_ && depthTexture_->width() == width && depthTexture_->height() == height) {
        return;
    }
    platform::GpuImage::Description description;
    description.format = VK_FORMAT_D32_SFLOAT;
    description.width = static_cast<std::uint32_t>(width);
    description.height = static_cast<std::uint32_t>(height);
    description.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    description.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    // Frames in flight keep the previous texture until they complete.
    depthTexture_ = platform::GpuImage::create(device_, description);
    require(depthTexture_, "Failed to create depth texture");
}

}  // namespace vantreel
