#include "renderer/banner_overlay.h"

#include <cstring>
#include <stdexcept>

#include "platform/banner/banner_text.h"
#include "platform/gpu/shader_compiler.h"
#include "platform/gpu/shader_module.h"
#include "platform/gpu/vulkan_device.h"

namespace vantreel {

namespace {

// The text at twice the font's size: legible over a 1280 × 720 window and in full screen.
constexpr std::uint32_t kTextScale = 2;
constexpr std::uint32_t kMargin = 8;
// Wider than any drawable; the pass clips what lies beyond the one it draws over.
constexpr std::uint32_t kMaxWidth = 4096;

// A full-screen strip; the fragment stage keeps the top `size.y` rows: white letters on dark red.
constexpr const char* kBannerShader = R"(#version 450
#ifdef BANNER_VERTEX
void main() {
    vec2 uv = vec2(float(gl_VertexIndex & 1), float(gl_VertexIndex >> 1));
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef BANNER_FRAGMENT
layout(push_constant) uniform Banner { uvec2 size; } banner;
layout(std430, set = 0, binding = 0) readonly buffer Coverage { uint words[]; };
layout(location = 0) out vec4 colour;
void main() {
    uvec2 p = uvec2(gl_FragCoord.xy);
    if (p.y >= banner.size.y) {
        discard;
    }
    float c = 0.0;
    if (p.x < banner.size.x) {
        uint i = p.y * banner.size.x + p.x;
        c = float((words[i >> 2] >> ((i & 3u) * 8u)) & 0xffu) / 255.0;
    }
    colour = mix(vec4(0.35, 0.02, 0.02, 0.88), vec4(1.0), c);
}
#endif
)";

platform::ShaderModule compileStage(VkDevice device, platform::ShaderStage stage,
                                    const char* marker) {
    const platform::ShaderCompilation compiled =
        platform::compileGlsl(kBannerShader, stage, "banner", {{marker, "1"}});
    if (compiled.spirv.empty()) {
        throw std::runtime_error("Failed to compile the banner shader: " + compiled.messages);
    }
    platform::ShaderModule module = platform::createShaderModule(device, compiled.spirv);
    if (!module) {
        throw std::runtime_error("Failed to create the banner shader");
    }
    return module;
}

}  // namespace

BannerOverlay::BannerOverlay(std::shared_ptr<platform::GpuDevice> device, VkFormat colorFormat)
    : device_(std::move(device)) {
    VkDevice vk = device_->device();
    const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1,
                                               VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo setInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    setInfo.bindingCount = 1;
    setInfo.pBindings = &binding;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    const VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 2 * sizeof(std::uint32_t)};
    if (vkCreateDescriptorSetLayout(vk, &setInfo, nullptr, &setLayout) != VK_SUCCESS) {
        throw std::runtime_error("Failed to create the banner pipeline");
    }
    setLayout_ = platform::DescriptorSetLayout(vk, setLayout);
    VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &setLayout;
    layoutInfo.pushConstantRangeCount = 1;
    layoutInfo.pPushConstantRanges = &range;
    if (vkCreatePipelineLayout(vk, &layoutInfo, nullptr, &layout) != VK_SUCCESS) {
        throw std::runtime_error("Failed to create the banner pipeline");
    }
    layout_ = platform::PipelineLayout(vk, layout);

    const platform::ShaderModule vertex =
        compileStage(vk, platform::ShaderStage::Vertex, "BANNER_VERTEX");
    const platform::ShaderModule fragment =
        compileStage(vk, platform::ShaderStage::Fragment, "BANNER_FRAGMENT");
    const VkPipelineShaderStageCreateInfo stages[] = {
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
         VK_SHADER_STAGE_VERTEX_BIT, vertex.get(), "main", nullptr},
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
         VK_SHADER_STAGE_FRAGMENT_BIT, fragment.get(), "main", nullptr},
    };
    VkPipelineVertexInputStateCreateInfo vertexInput{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo assembly{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    VkPipelineViewportStateCreateInfo viewport{
        VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState blending{};
    blending.blendEnable = VK_TRUE;
    blending.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blending.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blending.colorBlendOp = VK_BLEND_OP_ADD;
    blending.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blending.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blending.alphaBlendOp = VK_BLEND_OP_ADD;
    blending.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                              VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blend{
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = 1;
    blend.pAttachments = &blending;
    const VkDynamicState dynamicStates[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamicStates;
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &colorFormat;
    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO, &rendering};
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (vkCreateGraphicsPipelines(vk, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) !=
        VK_SUCCESS) {
        throw std::runtime_error("Failed to create the banner pipeline");
    }
    pipeline_ = platform::Pipeline(vk, pipeline);

    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1};
    VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 1;
    poolInfo.pPoolSizes = &size;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (vkCreateDescriptorPool(vk, &poolInfo, nullptr, &pool) != VK_SUCCESS) {
        throw std::runtime_error("Failed to create the banner pipeline");
    }
    pool_ = platform::DescriptorPool(vk, pool);
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate.descriptorPool = pool;
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &setLayout;
    if (vkAllocateDescriptorSets(vk, &allocate, &set_) != VK_SUCCESS) {
        throw std::runtime_error("Failed to create the banner pipeline");
    }
}

BannerOverlay::~BannerOverlay() = default;

void BannerOverlay::setLines(const std::vector<std::string>& lines) {
    if (lines.empty()) {
        coverage_.reset();
        return;
    }
    const platform::TextBitmap text = platform::drawTextLines(lines, kTextScale, kMargin, kMaxWidth);
    // Whole words for the shader, which reads the bytes four at a time.
    const VkDeviceSize size = (text.coverage.size() + 3) / 4 * 4;
    auto coverage = platform::GpuBuffer::create(device_, size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                                platform::GpuBuffer::Storage::Shared);
    if (!coverage) {
        throw std::runtime_error("Failed to create the banner's text buffer");
    }
    std::memset(coverage->contents(), 0, size);
    std::memcpy(coverage->contents(), text.coverage.data(), text.coverage.size());
    const VkDescriptorBufferInfo buffer{coverage->buffer(), 0, VK_WHOLE_SIZE};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set_;
    write.dstBinding = 0;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    write.pBufferInfo = &buffer;
    vkUpdateDescriptorSets(device_->device(), 1, &write, 0, nullptr);
    coverage_ = std::move(coverage);
    width_ = text.width;
    height_ = text.height;
}

void BannerOverlay::encode(VkCommandBuffer commands, const platform::GpuImage& target) const {
    if (!coverage_) {
        return;
    }
    // The frame's last pass wrote the colour this pass blends over.
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 1, &barrier, 0, nullptr,
                         0, nullptr);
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
    device_->commands().beginRendering(commands, &rendering);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_.get());
    VkDescriptorSet set = set_;
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_.get(), 0, 1, &set,
                            0, nullptr);
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(target.width()),
                              static_cast<float>(target.height()), 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {target.width(), target.height()}};
    vkCmdSetViewport(commands, 0, 1, &viewport);
    vkCmdSetScissor(commands, 0, 1, &scissor);
    const std::uint32_t size[2] = {width_, height_};
    vkCmdPushConstants(commands, layout_.get(), VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof size, size);
    vkCmdDraw(commands, 4, 1, 0, 0);
    device_->commands().endRendering(commands);
}

}  // namespace vantreel
