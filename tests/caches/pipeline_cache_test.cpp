/*
 * Checks that the data the driver gathers in a pipeline cache survives in a file from one run to
 * the next, and that a missing, damaged or foreign file costs no more than that data. Most tests
 * play two runs in one process: a first PipelineCacheFile opens a cache, a compute pipeline is
 * created through it and save() writes the result, then a second object on the same folder opens
 * what was left. The device is shared by the suite, while the folders are made fresh. keptData()
 * reads the payload without going through open(), so the two runs can be compared byte for byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/gpu/cache_files.h"
#include "platform/gpu/pipeline_cache.h"
#include "platform/gpu/shader_compiler.h"
#include "platform/gpu/vulkan_device.h"
#include "tests/support/temp_dir.h"

namespace vantreel::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class PipelineCacheFiles : public ::testing::Test {
  protected:
    // Creation can leave the pointer null on a machine without Vulkan, so nothing may be
    // dereferenced before SetUp() has looked at it.
    static void SetUpTestSuite() { device_ = GpuDevice::create(); }
    static void TearDownTestSuite() { device_.reset(); }

    void SetUp() override {
        // A skip raised in SetUp() keeps the test body from running, which is why the bodies and
        // helpers use device_ without a check.
        if (!device_) {
            GTEST_SKIP() << "no Vulkan device";
        }
    }

    // Two calls with one root give separate objects that share a path, because the path follows
    // from the root and the device's properties. That is how a test stands in for a second run.
    PipelineCacheFile fileIn(const fs::path& root) const {
        return PipelineCacheFile(device_->device(), device_->properties(), root);
    }

    // One compute pipeline made through `cache`, as construction makes the scene's.
    void makePipeline(VkPipelineCache cache) const {
        const auto compiled =
            compileGlsl("#version 450\nlayout(local_size_x = 1) in;\nvoid main() {}\n",
                        ShaderStage::Compute, "probe", {});
        // A fatal assertion leaves only this helper, not the test that called it, so the caller
        // goes on with a cache to which nothing was added.
        ASSERT_FALSE(compiled.spirv.empty()) << compiled.messages;
        VkDevice device = device_->device();
        VkShaderModuleCreateInfo moduleInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        // Vulkan wants the size in bytes, while spirv is counted in 32-bit words.
        moduleInfo.codeSize = compiled.spirv.size() * sizeof(std::uint32_t);
        moduleInfo.pCode = compiled.spirv.data();
        VkShaderModule module = VK_NULL_HANDLE;
        ASSERT_EQ(vkCreateShaderModule(device, &moduleInfo, nullptr, &module), VK_SUCCESS);
        // Wrapped directly after creation, so an assertion that returns early further down still
        // releases it. The layout below is treated alike.
        const ShaderModule moduleHandle(device, module);
        VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        VkPipelineLayout layout = VK_NULL_HANDLE;
        ASSERT_EQ(vkCreatePipelineLayout(device, &layoutInfo, nullptr, &layout), VK_SUCCESS);
        const PipelineLayout layoutHandle(device, layout);
        VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
        info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        info.stage.module = module;
        info.stage.pName = "main";
        info.layout = layout;
        VkPipeline pipeline = VK_NULL_HANDLE;
        // Creating the pipeline through `cache` is what lets the driver add data to it; the
        // pipeline itself can go when this function returns.
        ASSERT_EQ(vkCreateComputePipelines(device, cache, 1, &info, nullptr, &pipeline),
                  VK_SUCCESS);
        const Pipeline pipelineHandle(device, pipeline);
    }

    // The file's payload when it is whole and for this device.
    std::optional<std::vector<std::uint8_t>> keptData(const PipelineCacheFile& file) const {
        // The key comes from the file itself, so this read cannot notice a wrong key. It tells
        // whether the rest is whole.
        return readCacheFile(*file.path(), CacheKind::PipelineCache, keyOf(file));
    }
    Digest keyOf(const PipelineCacheFile& file) const {
        // The key is in the file's header after the magic, version and kind.
        const std::string bytes = test::readFile(*file.path());
        // The fields before the key take 16 bytes. The copy has no bounds check, so the file must
        // exist and hold at least 16 bytes plus the key.
        Digest key{};
        std::memcpy(key.data(), bytes.data() + 16, key.size());
        return key;
    }

    static std::shared_ptr<GpuDevice> device_;
};

std::shared_ptr<GpuDevice> PipelineCacheFiles::device_;

TEST_F(PipelineCacheFiles, AreNamedByTheDeviceAndItsDriver) {
    TempDir dir;
    VkPhysicalDeviceProperties properties = device_->properties();
    const auto path = PipelineCacheFile(device_->device(), properties, dir.path()).path();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->parent_path(), dir.path() / "pipelines");
    // Changes one field in a copy and keeps the device handle and folder, so a different path can
    // come from that field alone.
    const auto changed = [&](const std::function<void(VkPhysicalDeviceProperties&)>& change) {
        VkPhysicalDeviceProperties other = properties;
        change(other);
        return *PipelineCacheFile(device_->device(), other, dir.path()).path();
    };
    EXPECT_NE(changed([](auto& p) { ++p.vendorID; }), *path);
    EXPECT_NE(changed([](auto& p) { ++p.deviceID; }), *path);
    EXPECT_NE(changed([](auto& p) { ++p.driverVersion; }), *path);
    // The UUID has 16 bytes; changing the last one shows that the name depends on its end as well
    // as its start.
    EXPECT_NE(changed([](auto& p) { p.pipelineCacheUUID[15] ^= 1; }), *path);
}

TEST_F(PipelineCacheFiles, KeepTheDriversDataForTheNextRun) {
    TempDir dir;
    PipelineCacheFile first = fileIn(dir.path());
    {
        // The inner scope destroys the first run's cache before the second run opens its own, so
        // the data can pass between them only through the file.
        const PipelineCache cache = first.open();
        ASSERT_TRUE(cache);
        makePipeline(cache.get());
        ASSERT_TRUE(first.save(cache.get()));
    }
    const auto kept = keptData(first);
    ASSERT_TRUE(kept);
    // The next run reads it back; made again, the same pipeline adds nothing to write.
    PipelineCacheFile second = fileIn(dir.path());
    const PipelineCache cache = second.open();
    ASSERT_TRUE(cache);
    makePipeline(cache.get());
    // False means here that nothing new had to be written, which holds only if open() really
    // loaded the earlier data.
    EXPECT_FALSE(second.save(cache.get()));
    EXPECT_EQ(keptData(second), kept);
}

// Each fault gives an empty cache (never a failure), and the data is written again whole.
TEST_F(PipelineCacheFiles, ABadFileStartsEmptyAndIsRewritten) {
    struct Fault {
        const char* name;
        std::function<void(const fs::path&)> damage;
    };
    const auto edit = [](const fs::path& file, const std::function<void(std::string&)>& change) {
        std::string bytes = test::readFile(file);
        change(bytes);
        // The temporary stream is flushed and closed at the end of this statement, so the next
        // reader sees the whole change.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    // The two edits keep the file's length, so size alone cannot reveal them. The last byte
    // belongs to the payload, and byte 8 lies in the header ahead of the key at 16.
    const Fault faults[] = {
        {"missing", [](const fs::path& file) { fs::remove(file); }},
        {"cut short", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); }},
        {"a data byte changed",
         [&](const fs::path& file) { edit(file, [](std::string& b) { b[b.size() - 1] ^= 1; }); }},
        {"its header changed",
         [&](const fs::path& file) { edit(file, [](std::string& b) { b[8] ^= 1; }); }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        TempDir dir;
        PipelineCacheFile first = fileIn(dir.path());
        {
            const PipelineCache cache = first.open();
            makePipeline(cache.get());
            ASSERT_TRUE(first.save(cache.get()));
        }
        const auto kept = keptData(first);
        fault.damage(*first.path());
        PipelineCacheFile second = fileIn(dir.path());
        const PipelineCache cache = second.open();
        ASSERT_TRUE(cache);
        makePipeline(cache.get());
        // True shows that the cache started without the old data: had it been loaded, the same
        // pipeline would have added nothing to save.
        EXPECT_TRUE(second.save(cache.get()));
        EXPECT_EQ(keptData(second), kept);
    }
}

// Data sealed correctly but made by another device (or damaged inside the driver's own header)
// is never handed to the driver.
TEST_F(PipelineCacheFiles, DataForAnotherDeviceIsNotUsed) {
    TempDir dir;
    PipelineCacheFile first = fileIn(dir.path());
    {
        const PipelineCache cache = first.open();
        makePipeline(cache.get());
        ASSERT_TRUE(first.save(cache.get()));
    }
    auto data = *keptData(first);
    data[8] ^= 0xff;  // the vendor ID in the driver's header
    // Writing through writeCacheFile with the file's own key gives the altered payload a valid
    // outer seal, so only the driver's header inside can give it away. There, the length and
    // version fill bytes 0 to 7 and the vendor ID starts at byte 8.
    ASSERT_TRUE(
        writeCacheFile(*first.path(), CacheKind::PipelineCache, keyOf(first), data, dir.path()));
    PipelineCacheFile second = fileIn(dir.path());
    const PipelineCache cache = second.open();
    ASSERT_TRUE(cache);
    makePipeline(cache.get());
    EXPECT_TRUE(second.save(cache.get()));
    ASSERT_TRUE(keptData(second));
    // Equality would mean that the altered payload had been left in place or taken over by the new
    // cache.
    EXPECT_NE(*keptData(second), data);
}

TEST_F(PipelineCacheFiles, AFolderThatCannotBeWrittenStillGivesACache) {
    TempDir dir;
    // A regular file cannot have children, so creating the folder below it fails whatever the
    // permissions are.
    const fs::path blocked = dir.write("blocked", "not a folder");
    PipelineCacheFile file = fileIn(fs::path(blocked) / "vantreel");
    const PipelineCache cache = file.open();
    ASSERT_TRUE(cache);
    makePipeline(cache.get());
    // Here false reports a failed write: the pipeline did add data, but there is no place for it.
    EXPECT_FALSE(file.save(cache.get()));
}

}  // namespace
}  // namespace vantreel::platform
