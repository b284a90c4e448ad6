/*
 * Checks the link filter against a table of strings, then calls open_url with substitute opener
 * names, so that the result shows whether the link or the opener was at fault.
 */
#include "platform/dialogs/desktop.h"

#include <gtest/gtest.h>

#include <string>

namespace tv::platform::dialogs {
namespace {

TEST(WebLinks, OnlyHttpAndHttpsLinksWithAHostPass) {
    struct Case {
        // A std::string rather than a char pointer, so a case can hold a zero byte: the length 22
        // counts 20 characters up to the last slash, the zero and the x.
        std::string url;
        bool passes;
    };
    const Case cases[] = {
        {"https://example.com/docs?a=1#x", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.com", false},
        {"ftp://example.com", false},
        {"/usr/bin/xterm", false},
        {"--help", false},
        {"https://", false},
        {"https:///path", false},
        {"https://-x", false},
        {"https://example.com/a b", false},
        {"https://example.com/\nsecond", false},
        {std::string("https://example.com/\0x", 22), false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_web_link(c.url), c.passes) << c.url;
}

TEST(WebLinks, OtherLinksNeverStartTheOpener) {
    // A refused link is refused before any program is looked for.
    EXPECT_EQ(open_url("file:///etc/passwd", "no-such-opener-for-tests").error(), OpenUrlError::NotWebLink);
    // The same missing opener with a web link gives Failed, which shows that NotWebLink above came
    // from the link.
    EXPECT_EQ(open_url("https://example.com", "no-such-opener-for-tests").error(), OpenUrlError::Failed);
    // The true command ignores its arguments and exits with 0, so success needs no browser.
    EXPECT_TRUE(open_url("https://example.com", "true").has_value());
}

}  // namespace
}  // namespace tv::platform::dialogs
