// A Vulkan layer standing in for a GPU that fails one frame: lavapipe never loses a device, so
// the one platform service a test cannot make fail is doubled here, below the product, which is
// built and run unchanged. The K-th fence wait made on any thread other than the one that created
// the device (that is, on the renderer's completion thread) reports VK_ERROR_DEVICE_LOST after
// the real wait; every other call goes straight down the chain.
//
//   VK_LAYER_PATH=<dir of the manifest> VK_INSTANCE_LAYERS=VK_LAYER_VANTREEL_failing_fence
//   VANTREEL_TEST_FAILING_WAIT=K             which completion wait fails (default 10)
//   VANTREEL_TEST_FENCE_REPORT=<file>        "failed <K> completed-after <N>", kept up to date
#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// One set of next pointers serves the whole process, not one per instance or device, so a later
// createInstance or a later successful createDevice replaces what the earlier one stored.
struct Chain {
    std::mutex mutex;
    PFN_vkGetInstanceProcAddr nextInstanceProcAddr = nullptr;
    PFN_vkGetDeviceProcAddr nextDeviceProcAddr = nullptr;
    PFN_vkWaitForFences nextWaitForFences = nullptr;
    // Set when a device is created. Waits made on this thread pass through uncounted.
    std::thread::id deviceThread;
};

// A function-local static is built on first use, so the record exists whichever entry point is
// called first.
Chain& chain() {
    static Chain instance;
    return instance;
}

// Counts successful waits off the device's thread. It is atomic because such waits may come from
// several threads at once.
std::atomic<long> completionWaits{0};
std::atomic<long> completedAfterFailure{0};

// The variable is read anew at each counted wait. Text that is not a number gives 0, which no wait
// equals because counting starts at 1: nothing fails then, and each counted wait is reported as
// completed after.
long failingWait() {
    const char* value = std::getenv("VANTREEL_TEST_FAILING_WAIT");
    return value != nullptr ? std::atol(value) : 10;
}

// Mode "w" replaces the old line and closing flushes it, so the file holds one line with the
// latest counts even if the process ends soon after.
void report(long failed) {
    const char* path = std::getenv("VANTREEL_TEST_FENCE_REPORT");
    if (path == nullptr) {
        return;
    }
    if (FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "failed %ld completed-after %ld\n", failed,
                     completedAfterFailure.load());
        std::fclose(file);
    }
}

// Walks the pNext list for the loader's link entry and returns null if there is none. The const is
// cast away because the callers must advance the layer list inside that entry.
template <typename Info>
Info* linkInfo(const void* next, VkStructureType type) {
    auto* info = static_cast<Info*>(const_cast<void*>(next));
    // The type is tested first, since `function` may only be read once the node is known to be an
    // Info. The type alone is not enough: the loader also passes entries of the same type with
    // another function.
    while (info != nullptr && !(info->sType == type && info->function == VK_LAYER_LINK_INFO)) {
        info = static_cast<Info*>(const_cast<void*>(info->pNext));
    }
    return info;
}

VKAPI_ATTR VkResult VKAPI_CALL waitForFences(VkDevice device, uint32_t count, const VkFence* fences,
                                             VkBool32 waitAll, uint64_t timeout) {
    // The real wait comes first, so the fences are signalled and the GPU has finished with the
    // frame even when the caller is then told of a lost device.
    const VkResult result = chain().nextWaitForFences(device, count, fences, waitAll, timeout);
    // A timeout or a genuine error is handed on uncounted, so polling with short timeouts does not
    // use up the K waits.
    if (std::this_thread::get_id() == chain().deviceThread || result != VK_SUCCESS) {
        return result;
    }
    // The increment gives each wait its own number, so exactly one can equal K. With K = 10, waits
    // 1 to 9 succeed, the 10th writes "failed 10 completed-after 0" and the 11th "failed 10
    // completed-after 1".
    const long wait = ++completionWaits;
    const long failed = failingWait();
    if (wait == failed) {
        report(failed);
        return VK_ERROR_DEVICE_LOST;
    }
    if (wait > failed) {
        ++completedAfterFailure;
        report(failed);
    }
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL createInstance(const VkInstanceCreateInfo* info,
                                              const VkAllocationCallbacks* allocator,
                                              VkInstance* instance) {
    auto* link = linkInfo<VkLayerInstanceCreateInfo>(info->pNext,
                                                     VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO);
    if (link == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    const PFN_vkGetInstanceProcAddr next = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    // Each layer takes the head of this list as its own link. It must be advanced before the call
    // down, or the next layer would find this layer's entry.
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    // No instance exists yet, so the lookup is made with a null handle.
    auto create = reinterpret_cast<PFN_vkCreateInstance>(next(VK_NULL_HANDLE, "vkCreateInstance"));
    {
        // The lock covers only the store and is released before the call down the chain.
        std::lock_guard lock(chain().mutex);
        chain().nextInstanceProcAddr = next;
    }
    return create(info, allocator, instance);
}

VKAPI_ATTR VkResult VKAPI_CALL createDevice(VkPhysicalDevice physicalDevice,
                                            const VkDeviceCreateInfo* info,
                                            const VkAllocationCallbacks* allocator,
                                            VkDevice* device) {
    auto* link =
        linkInfo<VkLayerDeviceCreateInfo>(info->pNext, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO);
    if (link == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    const PFN_vkGetInstanceProcAddr nextInstance = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    const PFN_vkGetDeviceProcAddr nextDevice = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    auto create =
        reinterpret_cast<PFN_vkCreateDevice>(nextInstance(VK_NULL_HANDLE, "vkCreateDevice"));
    const VkResult result = create(physicalDevice, info, allocator, device);
    // Only a successful call leaves a valid handle in *device, and the lookup below needs one.
    if (result == VK_SUCCESS) {
        std::lock_guard lock(chain().mutex);
        chain().nextDeviceProcAddr = nextDevice;
        // Resolved through the next layer's lookup. Going through this layer's own would return
        // waitForFences, which would then call itself.
        chain().nextWaitForFences =
            reinterpret_cast<PFN_vkWaitForFences>(nextDevice(*device, "vkWaitForFences"));
        chain().deviceThread = std::this_thread::get_id();
    }
    return result;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL getDeviceProcAddr(VkDevice device, const char* name);

// Null means the name is not handled here and the caller should ask the next layer.
PFN_vkVoidFunction intercepted(const char* name) {
    if (std::strcmp(name, "vkWaitForFences") == 0) {
        return reinterpret_cast<PFN_vkVoidFunction>(waitForFences);
    }
    // Handing out this layer's own lookup keeps the wait hook in place for functions fetched
    // through it later.
    if (std::strcmp(name, "vkGetDeviceProcAddr") == 0) {
        return reinterpret_cast<PFN_vkVoidFunction>(getDeviceProcAddr);
    }
    return nullptr;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL getDeviceProcAddr(VkDevice device, const char* name) {
    if (PFN_vkVoidFunction ours = intercepted(name)) {
        return ours;
    }
    return chain().nextDeviceProcAddr(device, name);
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL getInstanceProcAddr(VkInstance instance,
                                                             const char* name) {
    if (std::strcmp(name, "vkCreateInstance") == 0) {
        return reinterpret_cast<PFN_vkVoidFunction>(createInstance);
    }
    if (std::strcmp(name, "vkCreateDevice") == 0) {
        return reinterpret_cast<PFN_vkVoidFunction>(createDevice);
    }
    if (std::strcmp(name, "vkGetInstanceProcAddr") == 0) {
        return reinterpret_cast<PFN_vkVoidFunction>(getInstanceProcAddr);
    }
    // Device functions may also be fetched through the instance lookup, so the wait hook has to be
    // offered here too.
    if (PFN_vkVoidFunction ours = intercepted(name)) {
        return ours;
    }
    // Before createInstance has run there is no next layer to ask, and the answer is null.
    return chain().nextInstanceProcAddr != nullptr ? chain().nextInstanceProcAddr(instance, name)
                                                   : nullptr;
}

}  // namespace

// The loader finds this function by its exported name, hence the C linkage.
extern "C" VKAPI_ATTR VkResult VKAPI_CALL
vkNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface* interface) {
    // Caps the interface version at 2 and leaves a lower offer alone: 3 becomes 2, 1 stays 1.
    if (interface->loaderLayerInterfaceVersion > 2) {
        interface->loaderLayerInterfaceVersion = 2;
    }
    interface->pfnGetInstanceProcAddr = getInstanceProcAddr;
    interface->pfnGetDeviceProcAddr = getDeviceProcAddr;
    interface->pfnGetPhysicalDeviceProcAddr = nullptr;
    return VK_SUCCESS;
}
