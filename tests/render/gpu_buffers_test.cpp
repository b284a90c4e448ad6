/*
 * Checks how GPU buffers and the growable arrays built on them take writes: padding, growth, size
 * limits and refusals. A write is recorded into a command encoder through a staging belt, so its
 * bytes reach the buffer once the belt is finished and the encoder submitted. The fixture's helper
 * runs that sequence on a device made with no special limits; the limit tests make their own
 * devices with small ones, so that a few dozen records reach them. Capacity, length, the returned
 * result and the buffer handle together tell whether a write kept the buffer or replaced it.
 */
#include "render/gpu_buffers.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gpu/gpu_test_support.h"

namespace tv::render {
namespace {

using gpu::test_support::read_values;

// A 48-byte element like the edit-mesh vertex record.
struct Record48 {
    // Twelve 4-byte floats. As 48 is no power of two, byte limits need not fall on a record
    // boundary: 1000 bytes hold 20 records with 40 bytes left over.
    float values[12];
};

}  // namespace

// An explicit specialization has to stand in a namespace that encloses the primary template, so
// the unnamed namespace is closed around it. It must also come before the first use of
// GpuArray<Record48>.
template <>
struct GpuArrayTraits<Record48> {
    // Replaces the usage a caller passes rather than adding to it: the array asked for as Uniform
    // below ends up without Uniform, and others pass no usage at all.
    static constexpr std::optional<gpu::Flags<gpu::BufferUsage>> forced_usage =
        gpu::BufferUsage::Storage | gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst;
};

namespace {

class GpuBuffersTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = gpu::test_support::headless_device();
        // Skipping in SetUp keeps the test body from running, so the fixture's tests may use the
        // device without checking it.
        if (!device_) GTEST_SKIP();
    }

    // Records with `record`, then finishes the belt and submits.
    template <class F>
    std::size_t run(F&& record) {
        gpu::CommandEncoder encoder = device_.create_command_encoder("test");
        record(encoder);
        // Counted before finish() ends the recording; callers use the number to show that a write
        // recorded one command or none.
        const std::size_t commands = encoder.recorded_command_count();
        // The order matters: the belt's staging memory must be closed before the submitted copies
        // read from it, and may be taken back for reuse only after the submit.
        belt_.finish();
        device_.queue().submit(encoder.finish());
        belt_.recall();
        return commands;
    }

    gpu::Device device_;
    gpu::StagingBelt belt_{1024};
};

TEST_F(GpuBuffersTest, WritesArePaddedToTheCopyAlignmentAndEmptyWritesRecordNothing) {
    // Filled with 0xff so that padding zeros can be told from bytes the write never touched.
    const std::vector<std::uint8_t> ones(16, 0xff);
    gpu::Buffer target = device_.create_buffer_init("target", gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc,
                                                    std::as_bytes(std::span(ones)));
    const std::uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(run([&](gpu::CommandEncoder& e) {
                  gpu_buffer_write(belt_, device_, e, target, 4, std::as_bytes(std::span(six)));
              }),
              1u);
    // Six bytes at offset 4 are padded to eight, a multiple of four: bytes 4 to 9 hold the data,
    // 10 and 11 become zero, and 12 onwards stay 0xff. A caller therefore loses up to three bytes
    // behind an unaligned end.
    EXPECT_EQ(read_values<std::uint8_t>(device_, target, 16),
              (std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff, 1, 2, 3, 4, 5, 6, 0, 0, 0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(run([&](gpu::CommandEncoder& e) { gpu_buffer_write(belt_, device_, e, target, 0, {}); }), 0u);
}

TEST_F(GpuBuffersTest, ArraysFromNoElementsHoldOneZeroedElement) {
    auto array =
        GpuArray<std::uint32_t>::with_data(device_, "empty", gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc, {});
    ASSERT_TRUE(array);
    // Capacity is one while length is zero: there is still a 4-byte buffer to bind, and
    // byte_size() here counts that room, not the data.
    EXPECT_EQ(array->capacity(), 1u);
    EXPECT_EQ(array->length(), 0u);
    EXPECT_EQ(array->byte_size(), 4u);
    // Not asked for above; the array adds it because later writes copy into the buffer.
    EXPECT_TRUE(array->usage().has(gpu::BufferUsage::CopyDst));
    std::expected<GpuArrayWrite, BufferTooLarge> result;
    EXPECT_EQ(run([&](gpu::CommandEncoder& e) { result = array->write(device_, belt_, e, {}); }), 0u);
    EXPECT_EQ(result, GpuArrayWrite::Empty);
    EXPECT_EQ(read_values<std::uint32_t>(device_, array->buffer(), 1), std::vector<std::uint32_t>{0});
}

TEST_F(GpuBuffersTest, ArraysGrowToPowersOfTwoAndNeverShrink) {
    const std::vector<std::uint32_t> four = {1, 2, 3, 4};
    auto array = GpuArray<std::uint32_t>::with_data(device_, "grow",
                                                    gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc, four);
    ASSERT_TRUE(array);
    struct Step {
        std::vector<std::uint32_t> values;
        GpuArrayWrite result;
        std::uint64_t capacity;
    };
    const Step steps[] = {
        {{5, 6, 7, 8}, GpuArrayWrite::Written, 4},
        {{9, 10, 11, 12, 13}, GpuArrayWrite::Recreated, 8},
        {{14, 15, 16}, GpuArrayWrite::Written, 8},
        {std::vector<std::uint32_t>(17, 3), GpuArrayWrite::Recreated, 32},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.values.size());
        // Keeps the old handle for comparison: an unchanged handle means the write went in place,
        // a changed one that bind groups made with the old buffer no longer refer to the array's.
        const gpu::Buffer before = array->buffer();
        std::expected<GpuArrayWrite, BufferTooLarge> result;
        run([&](gpu::CommandEncoder& e) { result = array->write(device_, belt_, e, step.values); });
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, step.result);
        EXPECT_EQ(array->capacity(), step.capacity);
        EXPECT_EQ(array->length(), step.values.size());
        EXPECT_EQ(array->buffer() == before, step.result == GpuArrayWrite::Written);
        EXPECT_EQ(read_values<std::uint32_t>(device_, array->buffer(), step.values.size()), step.values);
    }
    // Elements past the length keep their old contents.
    EXPECT_EQ(read_values<std::uint32_t>(device_, array->buffer(), 18).back(), 0u);
}

// Up to the binding limit, then by a sixteenth: an array that gains an
// element at a time past the limit is not made again at every gain.
TEST(GpuArrayLimits, StorageArraysStopGrowingAtTheBindingLimit) {
    gpu::Limits limits;
    limits.max_storage_buffer_binding_size = 1000;  // 20 records of 48 bytes
    gpu::Device device = gpu::test_support::headless_device({}, limits);
    ASSERT_TRUE(device);
    gpu::StagingBelt belt(1024);
    auto array = GpuArray<Record48>::with_data(device, "records", gpu::BufferUsage::Uniform, {});
    ASSERT_TRUE(array);
    EXPECT_EQ(array->usage(), gpu::BufferUsage::Storage | gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst);
    struct Step {
        std::size_t count;
        std::uint64_t capacity;
        GpuArrayWrite result;
    };
    // The steps share one array, so their order counts. 17 would round up to 32 but is cut to the
    // 20 that can be bound; 40 is past that and gets 40 + 40/16 = 42, which then takes 41 and 42
    // in place; 43 gets 43 + 2 = 45.
    for (const Step& step : {Step{17, 20, GpuArrayWrite::Recreated}, Step{40, 42, GpuArrayWrite::Recreated},
                             Step{41, 42, GpuArrayWrite::Written}, Step{42, 42, GpuArrayWrite::Written},
                             Step{43, 45, GpuArrayWrite::Recreated}}) {
        SCOPED_TRACE(step.count);
        std::vector<Record48> records(step.count);
        gpu::CommandEncoder encoder = device.create_command_encoder("grow");
        auto result = array->write(device, belt, encoder, records);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, step.result);
        EXPECT_EQ(array->capacity(), step.capacity);
        belt.finish();
        device.queue().submit(encoder.finish());
        belt.recall();
    }
}

// Arrays made with room take a sixteenth more, within the same limits:
// below the binding limit up to it, past it up to the largest buffer; the
// elements they hold are the data's alone, and a few more are written in
// place.
TEST(GpuArrayLimits, ArraysMadeWithRoomTakeASixteenthMoreWithinTheLimits) {
    gpu::Limits limits;
    limits.max_storage_buffer_binding_size = 48 * 40;  // 40 records of 48 bytes
    limits.max_buffer_size = 48 * 100;
    gpu::Device device = gpu::test_support::headless_device({}, limits);
    ASSERT_TRUE(device);
    struct Case {
        std::size_t count;
        std::uint64_t capacity;
    };
    // 32 gets 2 more; 39 would get 41 but stops at the binding limit of 40, where 40 gains
    // nothing; 48 is past it and gets 51; 99 would get 105 but stops at the largest buffer's 100;
    // none still makes room for one.
    for (const Case& c : {Case{32, 34}, Case{39, 40}, Case{40, 40}, Case{48, 51}, Case{99, 100}, Case{0, 1}}) {
        SCOPED_TRACE(c.count);
        const std::vector<Record48> records(c.count);
        // The element size is given at run time and the data as bytes, yet capacity and length
        // count elements. The last argument asks for the extra room.
        auto array = GpuByteArray::with_data(device, "records", gpu::BufferUsage::Storage, sizeof(Record48),
                                             std::as_bytes(std::span(records)), true);
        ASSERT_TRUE(array);
        EXPECT_EQ(array->capacity(), c.capacity);
        EXPECT_EQ(array->length(), c.count);
    }
    gpu::StagingBelt belt(1024);
    const std::vector<Record48> records(32);
    auto array = GpuByteArray::with_data(device, "records", gpu::BufferUsage::Storage, sizeof(Record48),
                                         std::as_bytes(std::span(records)), true);
    ASSERT_TRUE(array);
    // Exactly the capacity that 32 records made with room receive, so this is the largest write
    // that keeps the buffer.
    const std::vector<Record48> more(34);
    gpu::CommandEncoder encoder = device.create_command_encoder("more");
    auto result = array->write(device, belt, encoder, std::as_bytes(std::span(more)));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, GpuArrayWrite::Written);
    belt.finish();
    device.queue().submit(encoder.finish());
    belt.recall();
}

TEST(GpuArrayLimits, BuffersOverTheAllocationLimitAreRefused) {
    gpu::Limits limits;
    limits.max_buffer_size = 4096;
    gpu::Device device = gpu::test_support::headless_device({}, limits);
    ASSERT_TRUE(device);
    gpu::StagingBelt belt(1024);
    std::vector<Record48> records(100);  // 4800 bytes

    auto created = GpuArray<Record48>::with_data(device, "too big", {}, records);
    ASSERT_FALSE(created);
    EXPECT_EQ(message(created.error()),
              "GPU buffer too big needs 4800 bytes, exceeding the device allocation limit of 4096 bytes");

    // Made without asking for room, so the capacity is exactly the 10 records given.
    auto array = GpuArray<Record48>::with_data(device, "records", {}, std::span(records).first(10));
    ASSERT_TRUE(array);
    const gpu::Buffer before = array->buffer();
    gpu::CommandEncoder encoder = device.create_command_encoder("grow");
    auto result = array->write(device, belt, encoder, records);
    ASSERT_FALSE(result);
    // The error carries the bytes the data itself needs, 100 × 48, not a size rounded up for
    // growth.
    EXPECT_EQ(result.error().size, 4800u);
    // A refused write leaves the array usable as it was: same capacity, same buffer, and nothing
    // recorded that a later submit would carry out.
    EXPECT_EQ(array->capacity(), 10u);
    EXPECT_TRUE(array->buffer() == before);
    EXPECT_EQ(encoder.recorded_command_count(), 0u);
}

TEST(GpuPipelineErrorTest, PrintsTheStepAndTheFailure) {
    EXPECT_EQ(message(GpuPipelineError{GpuPipelineError::Kind::ComputePipeline, "link failed"}),
              "ComputePipeline(link failed)");
    EXPECT_EQ(message(GpuPipelineError{GpuPipelineError::Kind::ParseWgsl, "x"}), "ParseWgsl(x)");
}

}  // namespace
}  // namespace tv::render
