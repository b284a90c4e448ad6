// The document tasks' forms in the window's language: each task the stage
// actions start gives the form its title and status from the catalog.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "appstate/bake_requests.h"
#include "control_screen.h"
#include "shell/i18n.h"
#include "uv/unwrap_tasks/unwrap_islands_task.h"

namespace tv::panels::control {
namespace task_form_texts_test {

using testing::ControlScreen;
using testing::Placement;

base::TranslateKey translate_to(std::string locale) {
    return [locale = std::move(locale)](std::string_view key) {
        return std::string(shell::I18n::translate(locale, key).value_or(key));
    };
}

// Each starts its task on the screen's service in the language given.
using StartTask = std::function<void(ControlScreen&, const base::TranslateKey&)>;

void start_unwrap(ControlScreen& screen, const base::TranslateKey& translate) {
    std::vector<uv::UnwrapItem> items;
    items.push_back(*uv::make_unwrap_item(screen.state().model, 0, std::nullopt));
    auto task = std::make_unique<uv::UnwrapIslandsTask>(std::move(items), [](auto) {});
    task->set_translate(translate);
    screen.tasks.run_task(std::move(task));
}

void start_bake_of_object(ControlScreen& screen, const base::TranslateKey& translate) {
    appstate::AppState& state = screen.state();
    ASSERT_TRUE(appstate::bake_object(state.model, 0, {screen.tasks, state.notifications, translate}));
}

// The task form shows the title and status of the service's progress. The
// service keeps an ended task's last progress until a frame collects it,
// and no frame runs here.
std::optional<document::TaskProgress> last_progress(ControlScreen& screen, const document::TaskProgress& awaited) {
    std::optional<document::TaskProgress> progress = screen.tasks.current_progress();
    for (int i = 0; i < 4000 && progress && *progress != awaited; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        progress = screen.tasks.current_progress();
    }
    return progress;
}

TEST(TaskFormTexts, EveryStageTaskReadsInTheUiLanguage) {
    const struct {
        const char* name;
        StartTask start;
        document::TaskProgress en;
        document::TaskProgress ja;
        document::TaskProgress zh;
    } cases[] = {
        {"unwrap",
         start_unwrap,
         {"Unwrap", "Processing island 2/2", 1.0f},
         {"展開", "アイランドを処理中 2/2", 1.0f},
         {"展开", "正在处理岛 2/2", 1.0f}},
        {"bake",
         start_bake_of_object,
         {"Finalizing", "Complete", 1.0f},
         {"仕上げ中", "完了", 1.0f},
         {"正在完成", "已完成", 1.0f}},
    };
    for (const auto& c : cases) {
        for (const auto& [locale, expected] : {std::pair{"en", c.en}, std::pair{"ja", c.ja}, std::pair{"zh", c.zh}}) {
            SCOPED_TRACE(std::string(c.name) + " in " + locale);
            if (std::string_view(locale) != "en") {
                EXPECT_NE(expected.title, c.en.title);
            }
            ControlScreen screen(Placement::MainLayout);
            screen.state().controller.translate = translate_to(locale);
            screen.add_object();
            screen.add_texture_set_to_active();
            c.start(screen, screen.state().controller.translate);
            const std::optional<document::TaskProgress> progress = last_progress(screen, expected);
            ASSERT_TRUE(progress.has_value());
            EXPECT_EQ(*progress, expected);
        }
    }
}

}  // namespace task_form_texts_test
}  // namespace tv::panels::control
