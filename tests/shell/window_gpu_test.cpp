/*
 * Drives the window's GPU set-up, clearing and resizing against a real 40 by 30 SDL OpenGL window.
 * Some tests hand the creator a set-up function of their own and explicit times, so pacing and
 * failures are checked without sleeping; the others run the real set-up and read pixels and
 * buffers back. Creator and helpers meet in one shared state whose resources sit behind a lock, so
 * each block that holds a guard ends before a call that needs the lock. Stderr is captured around
 * set-up calls that may log, in some tests to compare the text.
 */
#include "shell/internal/window_gpu.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/gpu/gpu_test_support.h"

namespace tv::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Gives each test its own window and an empty resource state, since gtest builds a new fixture
// object per test. TearDown also runs after a skipped or failed SetUp, so window_ can still be
// null there.
class WindowGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video: " << SDL_GetError();
        window_ = SDL_CreateWindow("window gpu test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 40, 30,
                                   SDL_WINDOW_OPENGL);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
    }

    void TearDown() override {
        state_.reset();  // GPU resources before their window
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        // SDL video stays up: quitting it unloads the GL driver, and leak
        // reports from an unloaded driver can no longer be told apart.
    }

    SDL_Window* window_ = nullptr;
    SharedWindowGpuState state_ = std::make_shared<WindowGpuState>();
};

// The set-up function counts its calls and fails until succeed is set, which tells an attempt that
// ran from one that was held back.
TEST_F(WindowGpuTest, FailedSetUpIsReportedOnceAndRetriedAtASlowPace) {
    int calls = 0;
    bool succeed = false;
    // The return type is spelled out because the two returns have different types, a context and
    // an unexpected string.
    WindowGpuCreator creator(
        [&](SDL_Window*, const render::GpuSetupOptions&) -> std::expected<render::GpuContext, std::string> {
            ++calls;
            if (succeed) return render::GpuContext{};
            return std::unexpected(std::string("no adapter"));
        },
        1s);
    const Clock::time_point start{};
    struct Step {
        Clock::duration at;
        EnsureOutcome outcome;
        int calls;
    };
    // The one-second wait counts from the last attempt, not from a fixed grid: 999 ms is still too
    // early after the attempt at 0, 1000 ms is exactly enough, and 2100 ms is 1100 ms after the
    // second attempt. The last number is the running total of set-up calls.
    const Step steps[] = {
        {0ms, EnsureOutcome::Failed, 1},    {16ms, EnsureOutcome::Waiting, 1},   {999ms, EnsureOutcome::Waiting, 1},
        {1000ms, EnsureOutcome::Failed, 2}, {1500ms, EnsureOutcome::Waiting, 2}, {2100ms, EnsureOutcome::Failed, 3},
    };
    ::testing::internal::CaptureStderr();
    for (const Step& step : steps) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(step.at).count());
        const EnsureResult result = creator.ensure(*state_, window_, start + step.at);
        EXPECT_EQ(result.outcome, step.outcome);
        // The redraw request stays up while waiting too, not just after a failed attempt.
        EXPECT_TRUE(result.needs_redraw);
        EXPECT_EQ(calls, step.calls);
        if (result.outcome == EnsureOutcome::Failed) {
            EXPECT_EQ(result.failure, "GPU resource creation failed: no adapter");
        }
    }
    // Three attempts failed with the same message, yet it was written once.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "GPU resource creation failed: no adapter\n");

    succeed = true;
    // 3200 ms is 1100 ms after the attempt at 2100 ms, so this one may run. The next call, 16 ms
    // later, finds the resources present and leaves the count at 4.
    EXPECT_EQ(creator.ensure(*state_, window_, start + 3200ms).outcome, EnsureOutcome::Created);
    EXPECT_EQ(creator.ensure(*state_, window_, start + 3216ms).outcome, EnsureOutcome::Present);
    EXPECT_EQ(calls, 4);
    EXPECT_TRUE(window_gpu_resources_present(*state_));
}

TEST_F(WindowGpuTest, BackendsAreAnnouncedOncePerRunOfFailures) {
    // The real set-up, failing while it is given no window.
    bool has_window = false;
    std::vector<bool> announced;
    // has_window is captured by reference, so flipping it later switches the real set-up between
    // failing and working. The flag is recorded before the set-up runs, so failed attempts are
    // listed as well.
    WindowGpuCreator creator(
        [&](SDL_Window* window, const render::GpuSetupOptions& options) {
            announced.push_back(options.announces_backends);
            return render::init_gpu(has_window ? window : nullptr, options);
        },
        1s);
    const Clock::time_point start{};
    ::testing::internal::CaptureStderr();
    // The steps are a full second apart, so none of the three calls is held back as Waiting.
    for (int second = 0; second < 3; ++second) {
        EXPECT_EQ(creator.ensure(*state_, window_, start + second * 1s).outcome, EnsureOutcome::Failed);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Initializing GPU with backends: GL\n"
              "GPU resource creation failed: No window to create a surface for\n");

    has_window = true;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(creator.ensure(*state_, window_, start + 3s).outcome, EnsureOutcome::Created);
    ::testing::internal::GetCapturedStderr();
    // Lost resources start a new run of attempts, announced again.
    state_->resources.write().value()->reset();
    // The write guard above was a temporary and is gone by the end of its statement; were it still
    // held, the next call would answer Busy.
    has_window = false;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(creator.ensure(*state_, window_, start + 4s).outcome, EnsureOutcome::Failed);
    EXPECT_EQ(creator.ensure(*state_, window_, start + 5s).outcome, EnsureOutcome::Failed);
    ::testing::internal::GetCapturedStderr();
    // One entry per attempt at 0, 1, 2, 3, 4 and 5 s. The success at 3 s still belongs to the
    // first run and is not announced; the attempt at 4 s opens a new run, and the one at 5 s
    // continues it.
    EXPECT_EQ(announced, (std::vector<bool>{true, false, false, false, true, false}));
}

TEST_F(WindowGpuTest, ThrowingSetUpBecomesARetryableFailure) {
    // A body that only throws would be deduced as returning void, so the return type has to be
    // given.
    WindowGpuCreator creator(
        [](SDL_Window*, const render::GpuSetupOptions&) -> std::expected<render::GpuContext, std::string> {
            throw std::runtime_error("driver crashed");
        });
    ::testing::internal::CaptureStderr();
    const EnsureResult result = creator.ensure(*state_, window_);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.outcome, EnsureOutcome::Failed);
    // The text is fixed: the exception's own message does not appear in the failure.
    EXPECT_EQ(result.failure, "GPU resource creation panicked - will retry");
    EXPECT_FALSE(window_gpu_resources_present(*state_));
}

TEST_F(WindowGpuTest, BusyOrPoisonedLocksAreLeftAloneWithoutWaiting) {
    int calls = 0;
    WindowGpuCreator creator(
        [&](SDL_Window*, const render::GpuSetupOptions&) -> std::expected<render::GpuContext, std::string> {
            ++calls;
            return render::GpuContext{};
        });
    {
        // Held until the end of the block, so the three calls below meet a lock they cannot take
        // and must return at once; waiting for it on this same thread would never end.
        auto writer = state_->resources.write();
        ASSERT_TRUE(writer);
        EXPECT_EQ(creator.ensure(*state_, window_).outcome, EnsureOutcome::Busy);
        EXPECT_TRUE(window_gpu_resources_present(*state_)) << "a busy lock counts as present";
        EXPECT_EQ(clear_and_present(*state_, {0, 0, 0, 255}), FrameOutcome::Busy);
    }
    // The lock is free again here, so the missing window alone decides the outcome.
    EXPECT_EQ(creator.ensure(*state_, nullptr).outcome, EnsureOutcome::NoWindow);
    state_->resources.poison();
    EXPECT_EQ(creator.ensure(*state_, window_).outcome, EnsureOutcome::Poisoned);
    EXPECT_EQ(clear_and_present(*state_, {0, 0, 0, 255}), FrameOutcome::Poisoned);
    // None of the outcomes above reached the set-up function.
    EXPECT_EQ(calls, 0);
}

TEST_F(WindowGpuTest, RealSetUpClearsTheWindowToTheGivenColour) {
    WindowGpuCreator creator;
    ::testing::internal::CaptureStderr();
    const EnsureResult result = creator.ensure(*state_, window_);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(result.outcome, EnsureOutcome::Created) << result.failure;
    EXPECT_NE(log.find("Initializing GPU with backends: GL"), std::string::npos) << log;
    EXPECT_NE(log.find("GPU buffer limits: allocation"), std::string::npos) << log;
    {
        // The guard lives only in this block, so no read lock is left over when the window is
        // cleared and resized below.
        auto read = state_->resources.read();
        ASSERT_TRUE(read);
        const render::GpuContext& context = read.value()->value();
        EXPECT_EQ(context.window_size, (std::array<std::uint32_t, 2>{40, 30}));
        EXPECT_EQ(context.surface_configuration.format, gpu::TextureFormat::Bgra8Unorm);
        EXPECT_EQ(context.placeholder.capacity(), 1u);
        // 48 bytes are the twelve 4-byte floats that the resize test reads back.
        EXPECT_EQ(context.viewport_definition.size(), 48u);
    }
    // Gives the window system at least 50 ms, with events pumped in between, before the first
    // frame is drawn.
    for (int i = 0; i < 10; ++i) {
        SDL_PumpEvents();
        SDL_Delay(5);
    }
    ASSERT_EQ(clear_and_present(*state_, {20, 40, 200, 255}), FrameOutcome::Presented);
    // Mesa keeps the back buffer's contents across the swap, so it shows
    // what was presented.
    std::uint32_t pixel = 0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    // The bytes arrive as red, green, blue, alpha, so on a little-endian machine red is the lowest
    // byte: 20, 40, 200, 255 read as 0xFFC82814.
    EXPECT_EQ(pixel, 20u | (40u << 8) | (200u << 16) | (255u << 24));

    // One zero side is enough to refuse the whole size; the height of 64 is not taken over either.
    resize_window_gpu(*state_, 0, 64);
    auto read = state_->resources.read();
    EXPECT_EQ(read.value()->value().window_size, (std::array<std::uint32_t, 2>{40, 30}))
        << "a zero size changes nothing";
}

TEST_F(WindowGpuTest, ResizeFollowsTheNewPixelSize) {
    WindowGpuCreator creator;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(creator.ensure(*state_, window_).outcome, EnsureOutcome::Created);
    ::testing::internal::GetCapturedStderr();
    // Handles are copied out under the read lock and used after it is released, so the resize
    // below does not meet a lock held by this test.
    gpu::Device device;
    gpu::Buffer viewport_definition, placeholder;
    {
        auto read = state_->resources.read();
        const render::GpuContext& context = read.value()->value();
        device = context.device;
        viewport_definition = context.viewport_definition;
        placeholder = context.placeholder.buffer();
    }
    auto gpu_values = [&](const gpu::Buffer& buffer, std::size_t count) {
        return gpu::test_support::read_values<float>(device, buffer, count);
    };
    using Floats = std::vector<float>;
    // Width, height and their reciprocals, the same four again, then four zeros. For 40 by 30 the
    // reciprocals are 0.025 and about 0.0333.
    EXPECT_EQ(gpu_values(viewport_definition, 12),
              (Floats{40, 30, 1.0f / 40, 1.0f / 30, 40, 30, 1.0f / 40, 1.0f / 30, 0, 0, 0, 0}));
    EXPECT_EQ(gpu::test_support::read_values<std::uint32_t>(device, placeholder, 1),
              std::vector<std::uint32_t>{0x00AEAEAE});

    resize_window_gpu(*state_, 50, 20);
    {
        auto read = state_->resources.read();
        const render::GpuContext& context = read.value()->value();
        EXPECT_EQ(context.window_size, (std::array<std::uint32_t, 2>{50, 20}));
        EXPECT_EQ(context.viewport_size, (std::array<std::uint32_t, 2>{50, 20}));
        EXPECT_EQ(context.surface_configuration.width, 50u);
        EXPECT_EQ(context.surface_configuration.height, 20u);
    }
    // Read through the handle taken before the resize, so the new size has to be written into the
    // existing buffer; a replacement buffer would leave the old 40 and 30 here.
    EXPECT_EQ(gpu_values(viewport_definition, 12),
              (Floats{50, 20, 1.0f / 50, 1.0f / 20, 50, 20, 1.0f / 50, 1.0f / 20, 0, 0, 0, 0}));
    resize_window_gpu(*state_, 0, 64);
    EXPECT_EQ(gpu_values(viewport_definition, 2), (Floats{50, 20})) << "a zero size keeps the definition";
}

}  // namespace
}  // namespace tv::shell
