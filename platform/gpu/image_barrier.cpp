#include "platform/gpu/image_barrier.h"

namespace vantreel::platform {

VkImageMemoryBarrier imageBarrier(VkImage image, VkImageLayout from, VkImageLayout to,
                                  VkAccessFlags srcAccess, VkAccessFlags dstAccess,
                                  VkImageAspectFlags aspect, std::uint32_t layers) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {aspect, 0, 1, 0, layers};
    return barrier;
}

void encodeImageBarrier(VkCommandBuffer commands, VkPipelineStageFlags fromStages,
                        VkPipelineStageFlags toStages, const VkImageMemoryBarrier& barrier) {
    vkCmdPipelineBarrier(commands, fromStages, toStages, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

}  // namespace vantreel::platform
