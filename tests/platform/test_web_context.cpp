// The web context's rules for file pages, and the check that decides
// whether the web process sandbox can run: no display, no web process.

#include "base/Value.h"
#include "platform/gtk/GtkWebContext.h"
#include "platform/gtk/GtkWebProcessSandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace tsr::gtk {
namespace {

namespace fs = std::filesystem;

TEST(WebContextRules, FileURLPrefixesAreWrittenAsWebKitWritesThem)
{
    struct Case {
        std::string folder;
        std::string prefix;
    };
    // A prefix ends in exactly one slash whether or not the folder had one, and dot segments are
    // resolved first: "/opt/./app/../app" becomes "/opt/app". Escapes work on UTF-8 bytes, so the
    // two bytes of "é" give "%C3%A9". An unescaped "#" or "?" would end the path part of the URL.
    const std::vector<Case> cases {
        { "/opt/app", "file:///opt/app/" },
        { "/opt/app/", "file:///opt/app/" },
        { "/opt/./app/../app", "file:///opt/app/" },
        { "/home/u/My App/www", "file:///home/u/My%20App/www/" },
        { "/data/caf\xC3\xA9", "file:///data/caf%C3%A9/" },
        { "/odd/#?{}`<>\"", "file:///odd/%23%3F%7B%7D%60%3C%3E%22/" },
        // Characters a URL keeps as they are.
        { "/keep/a+b=c&d;e,f@g!h$i'j(k)l~m", "file:///keep/a+b=c&d;e,f@g!h$i'j(k)l~m/" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GtkWebContext::fileURLPrefix(c.folder), c.prefix) << c.folder;
}

TEST(WebContextRules, PatternsMatchTheTextLiterally)
{
    EXPECT_EQ(GtkWebContext::literalPattern("file:///a.b/c+d"), R"(file:///a\.b/c\+d)");
    // Each character with a meaning in a regular expression gets a backslash, the backslash itself
    // included. Slashes and colons have none and stay as they are.
    EXPECT_EQ(GtkWebContext::literalPattern("tel:+1(555)*?[x]{2}|^$\\"), R"(tel:\+1\(555\)\*\?\[x\]\{2\}\|\^\$\\)");
    EXPECT_EQ(GtkWebContext::literalPattern("plain/text:1"), "plain/text:1");
}

TEST(WebContextRules, FilePagesReadOnlyTheGivenFolders)
{
    // Two folders give three rules: one block rule, then one exception per folder in the order
    // given.
    const Value rules = Value::parse(GtkWebContext::fileAccessRules({ "/opt/app", "/home/u/.local/share/org.x" }));
    ASSERT_TRUE(rules.is_array());
    ASSERT_EQ(rules.size(), 3u);
    // Every file URL first, ...
    EXPECT_EQ(rules[0], (Value { { "trigger", Value { { "url-filter", "^file:" } } }, { "action", Value { { "type", "block" } } } }));
    // ... then each folder, compared with its case, allowed again.
    EXPECT_EQ(rules[1]["trigger"]["url-filter"], R"(^file:///opt/app/)");
    // Content rules ignore case unless told otherwise, so without this flag "/opt/APP/" would be
    // let through as well.
    EXPECT_EQ(rules[1]["trigger"]["url-filter-is-case-sensitive"], true);
    // This action cancels only rules that come before it in the list, which is why the block rule
    // has to be first.
    EXPECT_EQ(rules[1]["action"]["type"], "ignore-previous-rules");
    // The closing slash keeps out siblings such as "org.xy", and the escaped dots match only real
    // dots.
    EXPECT_EQ(rules[2]["trigger"]["url-filter"], R"(^file:///home/u/\.local/share/org\.x/)");
}

// A directory of stand-in programs.
class ProgramsDirectory {
public:
    ProgramsDirectory()
    {
        // A random suffix keeps runs that share the temporary directory apart.
        std::random_device random;
        m_path = fs::temp_directory_path() / ("tsr-sandbox-check-" + std::to_string(random()));
        fs::create_directories(m_path);
    }
    ~ProgramsDirectory()
    {
        // The overload taking an error code does not throw on a file system error, which matters
        // in a destructor.
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    std::string script(const std::string& name, const std::string& body) const
    {
        const fs::path file = m_path / name;
        // The temporary stream is destroyed at the end of this statement, so the script is
        // completely written and closed before anyone runs it.
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all);
        return file.string();
    }

private:
    fs::path m_path;
};

TEST(WebProcessSandboxCheck, SaysWhyTheSandboxCannotRun)
{
    ProgramsDirectory programs;
    const std::string proxy = programs.script("xdg-dbus-proxy", "exit 0");
    const std::string works = programs.script("bwrap-works", "exit 0");
    // The message goes to standard error and the exit status is 1. The check has to pass that
    // message on, without its line break, as the end of its reason.
    const std::string refuses
        = programs.script("bwrap-refuses", "echo 'bwrap: No permissions to create new namespace' >&2\nexit 1");
    // Writes its arguments where the test can read them, to show what was asked.
    const std::string recorder = programs.script("bwrap-records", "echo \"$@\" > \"$(dirname \"$0\")/arguments\"");

    struct Case {
        const char* name;
        GtkWebProcessSandbox::Programs programs;
        bool usable;
        std::string reason;
    };
    const std::vector<Case> cases {
        { "bubblewrap runs", { works, proxy, "/bin/true" }, true, "" },
        { "no bubblewrap", { "/nonexistent/bwrap", proxy, "/bin/true" }, false,
            "/nonexistent/bwrap (bubblewrap) is not installed" },
        { "no D-Bus proxy", { works, "/nonexistent/xdg-dbus-proxy", "/bin/true" }, false,
            "/nonexistent/xdg-dbus-proxy (xdg-dbus-proxy) is not installed" },
        { "namespaces refused", { refuses, proxy, "/bin/true" }, false,
            "bubblewrap cannot set up the sandbox here: bwrap: No permissions to create new namespace" },
    };
    // A value inherited from the caller's environment would make even the first case unusable.
    unsetenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
    for (const auto& c : cases) {
        const auto verdict = GtkWebProcessSandbox::check(c.programs);
        EXPECT_EQ(verdict.usable, c.usable) << c.name;
        EXPECT_EQ(verdict.reason, c.reason) << c.name;
    }

    // The switch WebKit reads turns it off before anything runs.
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    // These are the programs of the first case, which passed, so the variable alone accounts for
    // the different verdict.
    const auto switchedOff = GtkWebProcessSandbox::check({ works, proxy, "/bin/true" });
    // Removed before the recorder's turn, since the check would otherwise refuse without running
    // it.
    unsetenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
    EXPECT_FALSE(switchedOff.usable);
    EXPECT_EQ(switchedOff.reason, "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set");

    // The trial asks for what WebKit's sandbox needs.
    ASSERT_TRUE(GtkWebProcessSandbox::check({ recorder, proxy, "/bin/true" }).usable);
    // The recorder writes beside its own path, taken from "$0", so the file is found in the
    // script's folder.
    std::ifstream arguments(fs::path(recorder).parent_path() / "arguments");
    std::string line;
    // echo joins the arguments with spaces on one line, so a single read gets them all. The
    // comparison therefore fixes their order too.
    std::getline(arguments, line);
    EXPECT_EQ(line,
        "--ro-bind / / --proc /proc --dev /dev --unshare-pid --unshare-ipc --unshare-uts --unshare-net -- /bin/true");
}

} // namespace
} // namespace tsr::gtk
