/*
 * Checks which file database_path chooses for a made-up environment, and how it treats the
 * fallback folder when no home is known. The fake helper supplies the variables and the account
 * home, so the table of cases depends on no real ones. The folder tests pass a TempDir as TMPDIR
 * and work on the real file system with the real effective user id.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "store/paths.h"
#include "tests/store/support.h"

using namespace pimo::store;
using support::TempDir;

namespace {

Environment fake(std::map<std::string, std::string> variables, std::optional<std::string> account_home) {
    Environment env;
    // The lambda keeps its own copy of the map, so the Environment stays usable after fake
    // returns. A variable set to "" comes back as an empty string, not as nullopt, which lets the
    // cases tell empty from unset.
    env.variable = [variables](const char* name) -> std::optional<std::string> {
        auto at = variables.find(name);
        if (at == variables.end()) return std::nullopt;
        return at->second;
    };
    env.account_home = [account_home] { return account_home; };
    return env;
}

}  // namespace

TEST(DatabasePath, FollowsTheEnvironment) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> variables;
        std::optional<std::string> account_home;
        std::string expected;
    };
    // Where both homes are given they differ, /home/a from HOME and /home/b from the account, so
    // the result shows which one was used.
    const Case cases[] = {
        {"PIMO_DB as given", {{"PIMO_DB", "notes/my.db"}, {"HOME", "/home/a"}}, "/home/b", "notes/my.db"},
        {"PIMO_DB that looks like a URI", {{"PIMO_DB", "file:x.db?mode=memory"}}, "/home/b", "file:x.db?mode=memory"},
        {"XDG data folder", {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/a"}}, "/home/b", "/data/Pimo/pimo.db"},
        {"relative XDG data folder ignored", {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/a"}}, std::nullopt,
         "/home/a/.local/share/Pimo/pimo.db"},
        {"empty XDG data folder ignored", {{"XDG_DATA_HOME", ""}, {"HOME", "/home/a"}}, std::nullopt,
         "/home/a/.local/share/Pimo/pimo.db"},
        {"HOME", {{"HOME", "/home/a"}}, "/home/b", "/home/a/.local/share/Pimo/pimo.db"},
        {"empty HOME falls back to the account", {{"HOME", ""}}, "/home/b", "/home/b/.local/share/Pimo/pimo.db"},
        {"no HOME falls back to the account", {}, "/home/b", "/home/b/.local/share/Pimo/pimo.db"},
    };
    for (const auto& c : cases) {
        auto path = database_path(fake(c.variables, c.account_home));
        // Stops the test before a failed result is dereferenced below.
        ASSERT_TRUE(path) << c.what << ": " << path.error().to_string();
        EXPECT_EQ(path->string(), c.expected) << c.what;
    }
}

TEST(DatabasePath, WithoutAHomeUsesAPrivateFolderUnderTheTemporaryFolder) {
    TempDir dir;
    auto path = database_path(fake({{"TMPDIR", dir.path().string()}}, std::nullopt));
    ASSERT_TRUE(path) << path.error().to_string();
    // For user id 1000 this is pimo-1000 inside TMPDIR.
    const auto folder = dir / ("pimo-" + std::to_string(::geteuid()));
    EXPECT_EQ(*path, folder / "Pimo" / "pimo.db");
    struct stat info {};
    // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    // Asking again finds the same folder and accepts it.
    auto again = database_path(fake({{"TMPDIR", dir.path().string()}}, std::nullopt));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *path);
}

TEST(DatabasePath, RefusesATemporaryFolderThatIsNotPrivate) {
    TempDir dir;
    const auto folder = dir / ("pimo-" + std::to_string(::geteuid()));
    const auto env = fake({{"TMPDIR", dir.path().string()}}, std::nullopt);

    // Somebody else could read or plant files in a folder open to the group.
    ASSERT_EQ(::mkdir(folder.c_str(), 0770), 0);
    // The umask cuts the mode given to mkdir: 022 turns 0770 into 0750. chmod sets exactly 0770.
    ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
    auto open_folder = database_path(env);
    ASSERT_FALSE(open_folder);
    EXPECT_EQ(open_folder.error().to_string(), folder.string() + ": the folder is not private to this user.");

    // A link planted in its place is refused even when it points to a private folder.
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    const auto elsewhere = dir / "elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    // symlink fails on an existing name, hence the rmdir first.
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    EXPECT_FALSE(database_path(env));

    // So is a plain file.
    ASSERT_EQ(::unlink(folder.c_str()), 0);
    { std::ofstream(folder) << "x"; }
    EXPECT_FALSE(database_path(env));
}
