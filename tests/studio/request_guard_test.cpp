// The studio's request checks: which Host headers pass, the token comparison, and which paths
// resolve under the served folder, on a small folder with symlinks in and out of it.
#include "linesim/studio/request_guard.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/scratch.hpp"

namespace linesim::studio {
namespace {

// One Host header value and whether host_allowed should accept it for a server listening on port
// 8123.
struct HostCase {
    const char* name;
    const char* host;
    bool allowed;
};

class HostAllowed : public ::testing::TestWithParam<HostCase> {};

// The port is fixed at 8123, so other_port differs from address_and_port in the port alone.
TEST_P(HostAllowed, OnlyThisServerByAddress) {
    EXPECT_EQ(host_allowed(GetParam().host, 8123), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostAllowed,
                         ::testing::Values(HostCase{"address_and_port", "127.0.0.1:8123", true},
                                           HostCase{"localhost_and_port", "localhost:8123", true},
                                           HostCase{"address_alone", "127.0.0.1", true},
                                           HostCase{"other_port", "127.0.0.1:8124", false},
                                           HostCase{"rebound_name", "evil.example:8123", false},
                                           HostCase{"name_ending_in_localhost", "a.localhost:8123",
                                                    false},
                                           HostCase{"other_loopback", "127.0.0.2:8123", false},
                                           HostCase{"empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Token, MatchesOnlyItself) {
    const std::string t = new_token();
    EXPECT_EQ(t.size(), 32u);
    EXPECT_TRUE(token_matches(t, t));
    EXPECT_FALSE(token_matches("", t));
    // A 31-character prefix must fail, so the comparison checks length and not only a shared
    // start.
    EXPECT_FALSE(token_matches(t.substr(0, 31), t));
    std::string other = t;
    // Sets the last character to '1' if it was '0' and to '0' otherwise, so the copy differs from
    // t whatever t ends with.
    other[31] = other[31] == '0' ? '1' : '0';
    EXPECT_FALSE(token_matches(other, t));
    EXPECT_FALSE(token_matches("", ""));  // no token: nothing passes
    EXPECT_NE(new_token(), t);
}

// Folder served:  a.yaml, sub/b.yaml, in.yaml -> a.yaml, out.yaml -> <outside>/secret.yaml,
// outdir -> <outside>; <outside> is a sibling folder.
struct PathCase {
    const char* name;
    const char* relative;
    // True for a target that may not exist yet: new.yaml resolves for writing but throws Missing
    // for reading.
    bool for_writing;
    const char* resolves_to;  // under the root; nullptr: refused
};

class ResolveInRoot : public ::testing::TestWithParam<PathCase> {};

TEST_P(ResolveInRoot, StaysInTheFolder) {
    const scratch::Dir dir;
    char real[PATH_MAX];
    // Uses the real path of the scratch folder because the symlink_inside case expects the link's
    // target, root/a.yaml. A resolver that follows links would not match a root string that still
    // contains a linked component.
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    const std::string base = real;
    const std::string root = base + "/root";
    ASSERT_EQ(system(("mkdir -p " + root + "/sub " + base + "/outside").c_str()), 0);
    std::ofstream(root + "/a.yaml") << "{}\n";
    std::ofstream(root + "/sub/b.yaml") << "{}\n";
    std::ofstream(base + "/outside/secret.yaml") << "{}\n";
    // Relative target, resolved against root, so in.yaml stays inside the folder.
    ASSERT_EQ(symlink("a.yaml", (root + "/in.yaml").c_str()), 0);
    // Absolute targets into the sibling folder: one link to a file and one to the folder itself.
    ASSERT_EQ(symlink((base + "/outside/secret.yaml").c_str(), (root + "/out.yaml").c_str()), 0);
    ASSERT_EQ(symlink((base + "/outside").c_str(), (root + "/outdir").c_str()), 0);

    const PathCase& c = GetParam();
    // Only missing_for_reading expects Missing. Every other refused case must throw Refused, and a
    // Missing there counts as a failure.
    if (c.resolves_to == nullptr && std::string(c.name) == "missing_for_reading") {
        EXPECT_THROW(resolve_in_root(root, c.relative, c.for_writing), Missing);
    } else if (c.resolves_to == nullptr) {
        try {
            resolve_in_root(root, c.relative, c.for_writing);
            ADD_FAILURE() << "not refused";
        } catch (const Missing& e) {
            ADD_FAILURE() << "a refusal reported as missing: " << e.what();
        } catch (const Refused&) {
        }
    } else {
        // A link inside the folder resolves to its target's path, not to the link's own name.
        EXPECT_EQ(resolve_in_root(root, c.relative, c.for_writing), root + "/" + c.resolves_to);
    }
}

// Paths containing "..", even sub/../a.yaml, which would land inside, are refused, as are absolute
// paths, links leading out and new files through a linked folder. A folder name or an empty path
// is also refused.
INSTANTIATE_TEST_SUITE_P(
    Paths, ResolveInRoot,
    ::testing::Values(PathCase{"file", "a.yaml", false, "a.yaml"},
                      PathCase{"file_in_subfolder", "sub/b.yaml", false, "sub/b.yaml"},
                      PathCase{"symlink_inside", "in.yaml", false, "a.yaml"},
                      PathCase{"new_file", "new.yaml", true, "new.yaml"},
                      PathCase{"new_file_in_subfolder", "sub/new.yaml", true, "sub/new.yaml"},
                      PathCase{"missing_for_reading", "new.yaml", false, nullptr},
                      PathCase{"dot_dot", "../outside/secret.yaml", false, nullptr},
                      PathCase{"dot_dot_inside", "sub/../a.yaml", false, nullptr},
                      PathCase{"dot_dot_for_writing", "../new.yaml", true, nullptr},
                      PathCase{"absolute", "/etc/passwd", false, nullptr},
                      PathCase{"symlink_out", "out.yaml", false, nullptr},
                      PathCase{"symlink_out_for_writing", "out.yaml", true, nullptr},
                      PathCase{"through_folder_symlink", "outdir/secret.yaml", false, nullptr},
                      PathCase{"new_file_through_folder_symlink", "outdir/new.yaml", true, nullptr},
                      PathCase{"folder", "sub", false, nullptr},
                      PathCase{"empty", "", false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace linesim::studio
