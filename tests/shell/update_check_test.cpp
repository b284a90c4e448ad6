// The update check against a service on 127.0.0.1 that the test runs, and
// the decoding of its answers.

#include "shell/update_check.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "base/product.h"
#include "shell/local_http_server.h"
#include "support/temp_folder.h"
#include "toolkit/effects.h"

namespace tv::shell {
namespace update_check_test {

using namespace std::chrono_literals;
using test_fakes::LocalHttpServer;

// A port on which nobody listens: bound, then closed again.
int closed_port() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

base::Product test_product() {
    base::Product product = base::tavrilo_product();
    product.codename = "tavrilo";
    product.version_major = 1;
    product.version_minor = 4;
    product.version_patch = 2;
    return product;
}

struct CheckRun {
    std::optional<UpdateInfo> offer;
    std::string out;
    std::string err;
    std::chrono::steady_clock::duration took;
};

CheckRun run_check(const std::string& service_url, base::Notifications* notifications = nullptr) {
    const UpdateServiceSettings settings{.enabled = true, .service_url = service_url, .channel = "stable"};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    CheckRun run;
    run.offer =
        run_update_check(settings, test_product(), notifications, {.connect_timeout = 5s, .total_timeout = 10s});
    run.took = std::chrono::steady_clock::now() - start;
    run.out = testing::internal::GetCapturedStdout();
    run.err = testing::internal::GetCapturedStderr();
    return run;
}

TEST(UpdateCheckTest, AsksTheServiceOnceAndReadsNewerSameAndMalformedAnswers) {
    struct Case {
        std::string name;
        int status;
        std::string body;
        std::optional<std::string> offer_path;  // the download URL after the service address
        std::string failure;                    // the one line on standard error, if any
    };
    const Case cases[] = {
        {"newer", 200, R"({"update_available": true, "version": "1.5.0", "download_url": "/get/tavrilo-1.5.0.deb"})",
         "/get/tavrilo-1.5.0.deb", ""},
        {"same", 200, R"({"update_available": false, "version": "1.4.2", "download_url": null})", std::nullopt, ""},
        {"malformed", 200, R"({"update_available": true, "version": )", std::nullopt,
         "[update] Update check failed: [json.exception.parse_error.101] "},
        {"no version", 200, R"({"update_available": true})", std::nullopt,
         "[update] Update check failed: missing field `version`\n"},
        {"bad status", 503, "{}", std::nullopt,
         "[update] Update check failed: Update check failed with status 503 Service Unavailable\n"},
        {"no content", 204, "", std::nullopt, "[update] Update check failed: [json.exception.parse_error.101] "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server(c.status, c.body);
        base::Notifications notifications;
        const CheckRun run = run_check(server.url(), &notifications);
        EXPECT_EQ(server.request_lines(),
                  std::vector<std::string>{
                      "GET /api/artifacts/tavrilo/stable/update-check?current_version=1.4.2 HTTP/1.1"});
        if (c.offer_path) {
            ASSERT_TRUE(run.offer);
            EXPECT_EQ(*run.offer,
                      (UpdateInfo{.download_url = server.url() + *c.offer_path, .major = 1, .minor = 5, .patch = 0}));
            EXPECT_NE(run.out.find("[update] Update available: 1.5.0 url=" + server.url() + *c.offer_path + "\n"),
                      std::string::npos);
            EXPECT_EQ(notifications.snapshot().size(), 1u);
        } else {
            EXPECT_FALSE(run.offer);
            EXPECT_TRUE(notifications.snapshot().empty());
        }
        if (c.name == "same") {
            EXPECT_NE(run.out.find("[update] Already up to date\n"), std::string::npos);
        }
        // A failure is one line, and only a failure writes to standard error.
        EXPECT_EQ(run.err.substr(0, c.failure.size()), c.failure);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.failure.empty() ? 0 : 1);
    }
}

TEST(UpdateCheckTest, AnUnreachableServiceIsOneLogLineWithinTheTimeLimit) {
    const CheckRun run = run_check("http://127.0.0.1:" + std::to_string(closed_port()));
    EXPECT_FALSE(run.offer);
    EXPECT_TRUE(run.err.starts_with("[update] Update check failed: ")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    EXPECT_LT(run.took, 10s);
}

TEST(UpdateCheckTest, AnOfferIsAnnouncedWithADownloadButtonThatOpensItsPage) {
    LocalHttpServer server(
        200, R"({"update_available": true, "version": "2.0.1", "download_url": "https://example.org/d"})");
    base::Notifications notifications;
    const CheckRun run = run_check(server.url(), &notifications);
    ASSERT_TRUE(run.offer);
    const auto notices = notifications.snapshot();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "Version 2.0.1 is available");
    EXPECT_EQ(notices[0].kind, base::NotificationKind::Info);
    EXPECT_EQ(notices[0].duration, std::chrono::seconds(60));
    ASSERT_EQ(notices[0].actions.size(), 1u);
    EXPECT_EQ(notices[0].actions[0].label, "Download");
    const auto* effects = std::any_cast<std::shared_ptr<const toolkit::Effects>>(&notices[0].actions[0].effects);
    ASSERT_TRUE(effects != nullptr && *effects != nullptr);
    ASSERT_EQ((*effects)->platform_requests.size(), 1u);
    EXPECT_EQ((*effects)->platform_requests[0].kind, toolkit::PlatformRequest::Kind::OpenUrl);
    EXPECT_EQ((*effects)->platform_requests[0].texts, std::vector<std::string>{"https://example.org/d"});
}

// Quitting while the service has not answered does not wait for it.
TEST(UpdateCheckTest, TheThreadStopsWithoutWaitingForASilentService) {
    LocalHttpServer server(200, "", /*silent=*/true);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::optional<UpdateCheckThread> thread;
    thread.emplace(UpdateServiceSettings{.enabled = true, .service_url = server.url()}, test_product(),
                   base::Notifications());
    const auto asked = std::chrono::steady_clock::now();
    while (server.request_lines().empty() && std::chrono::steady_clock::now() - asked < 10s) {
        std::this_thread::sleep_for(5ms);
    }
    const auto start = std::chrono::steady_clock::now();
    thread.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(server.request_lines().size(), 1u);
    EXPECT_LT(took, 5s);
}

TEST(UpdateCheckTest, IsOffUnlessTheUserTurnedItOn) {
    std::string err;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    UpdateCheckThread off(UpdateServiceSettings{}, test_product(), base::Notifications());  // starts nothing
    tv::test_support::TempFolder folder;
    const auto read = [&folder](std::string_view text) {
        std::ofstream(folder / "update.toml") << text;
        return read_update_settings(folder / "update.toml");
    };
    EXPECT_FALSE(read_update_settings(folder / "update.toml").enabled);  // no file
    EXPECT_FALSE(read("service_url = \"https://updates.example.org\"\n").enabled);
    EXPECT_FALSE(read("enabled = true\n").enabled);  // nowhere to ask
    EXPECT_FALSE(read("enabled = true\nservice_url = \"http://updates.example.org\"\n").enabled);
    EXPECT_FALSE(read("enabled = tru").enabled);
    const UpdateServiceSettings on = read("enabled = true\nservice_url = \"https://updates.example.org\"\n");
    testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(on.enabled);
    EXPECT_EQ(on.service_url, "https://updates.example.org");
    EXPECT_EQ(on.channel, "stable");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
}

// A FIFO (or a folder) in update.toml's place neither holds up the start
// waiting for a writer nor turns the check on: one log line says why.
TEST(UpdateCheckTest, AFifoOrFolderInPlaceOfTheFileIsNotWaitedFor) {
    tv::test_support::TempFolder folder;
    const std::filesystem::path fifo = folder / "fifo" / "update.toml";
    std::filesystem::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path dir = folder / "dir" / "update.toml";
    std::filesystem::create_directories(dir);
    for (const std::filesystem::path& file : {fifo, dir}) {
        SCOPED_TRACE(file.string());
        testing::internal::CaptureStderr();
        auto read = std::async(std::launch::async, [&file] { return read_update_settings(file); });
        if (read.wait_for(5s) != std::future_status::ready) {
            // Frees the blocked open so that the test ends.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            testing::internal::GetCapturedStderr();
            FAIL() << "reading update.toml waited for a writer";
        }
        EXPECT_FALSE(read.get().enabled);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(file.string()), std::string::npos) << err;
    }
}

TEST(UpdateCheckTest, TheServiceMustBeHttpsOrOnThisMachine) {
    const std::pair<std::string_view, bool> cases[] = {
        {"https://updates.example.org", true},
        {"https://updates.example.org:8443/base", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost", true},
        {"http://[::1]:9000", true},
        {"http://updates.example.org", false},
        {"http://127.0.0.1.example.org", false},
        {"http://localhost@example.org", false},
        // User name and password in front of another host.
        {"http://localhost:x@otherhost", false},
        {"http://localhost:x@otherhost:8080/base", false},
        {"http://127.0.0.1:80@example.org", false},
        {"http://[::1]:x@example.org", false},
        {"http://user:pass@localhost:8080", true},
        // A query or fragment holding "@" leaves the host as it is.
        {"http://localhost:8080?to=@example.org", true},
        {"http://localhost:8080#@example.org", true},
        {"http://example.org#@localhost", false},
        {"http://example.org?@localhost", false},
        {"http://LOCALHOST", true},
        {"HTTPS://updates.example.org", false},
        {"ftp://updates.example.org", false},
        {"https://", false},
        {"https://updates.example.org/", false},
        {"", false},
    };
    for (const auto& [url, accepted] : cases) {
        EXPECT_EQ(!refuse_service_url(url).has_value(), accepted) << url;
    }
}

TEST(UpdateCheckTest, ReadsVersionsAndDownloadAddressesOfTheAnswer) {
    const std::string base = "https://u.example.org";
    struct Case {
        std::string body;
        std::expected<std::optional<UpdateInfo>, std::string> result;
    };
    const auto offer = [&](std::string url, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        return std::optional<UpdateInfo>(
            UpdateInfo{.download_url = std::move(url), .major = a, .minor = b, .patch = c});
    };
    const auto fails = [](std::string text) { return std::unexpected(std::move(text)); };
    const Case cases[] = {
        {R"({"update_available": true, "version": " 4.2.1 ", "download_url": "d/x"})", offer(base + "/d/x", 4, 2, 1)},
        {R"({"update_available": true, "version": "+4.2.1", "download_url": " /d/x "})", offer(base + "/d/x", 4, 2, 1)},
        {R"({"update_available": true, "version": "4.2.1", "download_url": "HTTPS://e.org/x"})",
         offer(base + "/HTTPS://e.org/x", 4, 2, 1)},
        {R"({"update_available": true, "version": "4.2.1", "download_url": ""})", offer(base + "/", 4, 2, 1)},
        {R"({"version": "0.0.4294967295", "extra": [1], "update_available": true, "download_url": "http://e.org"})",
         offer("http://e.org", 0, 0, 4294967295u)},
        {R"([true, "1.2.3", "https://e.org/y"])", offer("https://e.org/y", 1, 2, 3)},
        {R"({"update_available": false, "version": "not even a version"})", std::optional<UpdateInfo>()},
        {R"({"update_available": true, "version": "4.2", "download_url": "x"})",
         fails("Invalid version format: '4.2'")},
        {R"({"update_available": true, "version": "4.2.1.0", "download_url": "x"})",
         fails("Invalid version format: '4.2.1.0'")},
        {R"({"update_available": true, "version": "4.x.1", "download_url": "x"})", fails("Invalid version: '4.x.1'")},
        {R"({"update_available": true, "version": "4.-2.1", "download_url": "x"})", fails("Invalid version: '4.-2.1'")},
        {R"({"update_available": true, "version": "4..1", "download_url": "x"})", fails("Invalid version: '4..1'")},
        {R"({"update_available": true, "version": "4.2.4294967296", "download_url": "x"})",
         fails("Invalid version: '4.2.4294967296'")},
        {R"({"update_available": true, "version": "4.2. 1", "download_url": "x"})", fails("Invalid version: '4.2. 1'")},
        {R"({"update_available": true, "version": "4.2.1"})",
         fails("Missing download URL for available update '4.2.1'")},
        {R"({"update_available": true, "version": "4.2.1", "download_url": null})",
         fails("Missing download URL for available update '4.2.1'")},
        {R"({"update_available": true, "version": "4.2.1", "version": "5.0.0"})", fails("duplicate field `version`")},
        {R"({"version": "4.2.1"})", fails("missing field `update_available`")},
        {R"({"update_available": true, "version": "4.2.1", "download_url": "x"} x)",
         fails("[json.exception.parse_error.101] parse error at line 1, column 69: syntax error while parsing value - "
               "invalid literal; last read: '\"x\"} x'; expected end of input")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto result = read_update_answer(c.body, base);
        EXPECT_EQ(result.has_value(), c.result.has_value());
        if (result && c.result) {
            EXPECT_EQ(*result, *c.result);
        } else if (!result && !c.result) {
            EXPECT_EQ(result.error(), c.result.error());
        }
    }
    EXPECT_EQ(status_text(404), "404 Not Found");
    EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

}  // namespace update_check_test
}  // namespace tv::shell
