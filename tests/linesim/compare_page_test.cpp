// linesim compare's pieces: Robot.m's rows, the first row where two runs differ, the run data of
// a replay page, and the runs it refuses, each with one line.
#include "linesim/compare/compare_page.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch.hpp"

namespace {

TEST(RobotM, RowsBetweenTheBrackets) {
    const std::string text =
        "A = [\n0.016000 0.000000 0.000000 4.287308 5.132692\n"
        "0.032000 -0.000004 0.001545 4.710000 4.710000\n];\ntime   = A(:,1);\n";
    EXPECT_EQ(linesim::robot_m_rows(text),
              (std::vector<std::string>{"0.016000 0.000000 0.000000 4.287308 5.132692",
                                        "0.032000 -0.000004 0.001545 4.710000 4.710000"}));
    // A script cut short (a run killed before its footer) keeps the rows it has.
    EXPECT_EQ(linesim::robot_m_rows("A = [\n0.016000 0 0 1 1\n").size(), 1u);
    EXPECT_TRUE(linesim::robot_m_rows("").empty());
}

struct DiffCase {
    const char* name;
    std::vector<std::string> a, b;
    std::size_t row;  // 0: none
    double time_s;
};

class FirstDifference : public testing::TestWithParam<DiffCase> {};

TEST_P(FirstDifference, Row) {
    const DiffCase& c = GetParam();
    const auto d = linesim::first_difference(c.a, c.b);
    if (c.row == 0) {
        EXPECT_FALSE(d.has_value());
        return;
    }
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->row, c.row);
    EXPECT_EQ(d->time_s, c.time_s);
}

INSTANTIATE_TEST_SUITE_P(
    Compare, FirstDifference,
    testing::Values(
        DiffCase{
            "Same", {"0.016 0 0 1 1", "0.032 0 0 1 1"}, {"0.016 0 0 1 1", "0.032 0 0 1 1"}, 0, 0},
        DiffCase{"SecondRow",
                 {"0.016 0 0 1 1", "0.032 0 0 1 1"},
                 {"0.016 0 0 1 1", "0.032 0 0 1 2"},
                 2,
                 0.032},
        // One run longer: its first extra row, timed by that run.
        DiffCase{"BLonger", {"0.016 0 0 1 1"}, {"0.016 0 0 1 1", "0.032 0 0 1 1"}, 2, 0.032},
        DiffCase{"BothEmpty", {}, {}, 0, 0}),
    [](const testing::TestParamInfo<DiffCase>& info) { return std::string(info.param.name); });

// Folders with a made-up replay page (its run data only) and Robot.m.
void make_run(const std::string& dir, const std::string& floor, const std::string& rows) {
    std::filesystem::create_directory(dir);
    std::ofstream(dir + "/replay.html") << "<html><script type=\"application/json\" "
                                           "id=\"run-data\">{\"world\":\"w.yaml\",\"summary\":{},"
                                           "\"floor\":"
                                        << floor << ",\"robot\":{}}</script></html>";
    std::ofstream(dir + "/Robot.m") << "A = [\n" << rows << "];\n";
}

struct RefusalCase {
    const char* name;
    const char* b_floor;  // nullptr: no folder B at all
    const char* message;
};

class Refused : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refused, OneLine) {
    scratch::Dir dir;
    make_run("a", "{\"png\":\"AAAA\",\"x_max_m\":1}", "0.016 0 0 1 1\n");
    if (GetParam().b_floor != nullptr) {
        make_run("b", GetParam().b_floor, "0.016 0 0 1 1\n");
    }
    try {
        linesim::compare_page("a", "b");
        FAIL() << "compared";
    } catch (const linesim::CompareError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(GetParam().message), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Compare, Refused,
    testing::Values(RefusalCase{"OtherFloor", "{\"png\":\"BBBB\",\"x_max_m\":1}",
                                "a and b ran on different worlds (w.yaml, w.yaml)"},
                    RefusalCase{"FloorElsewhere", "{\"png\":\"AAAA\",\"x_max_m\":2}",
                                "ran on different worlds"},
                    RefusalCase{"NoFolder", nullptr, "b is not a run folder"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(Compare, PageHoldsBothRunsAndTheDifference) {
    scratch::Dir dir;
    make_run("a", "{\"png\":\"AAAA\"}", "0.016 0 0 1 1\n0.032 0 0 1 1\n");
    make_run("b", "{\"png\":\"AAAA\"}", "0.016 0 0 1 1\n0.032 0 0 2 1\n");
    const std::string page = linesim::compare_page("a", "b");
    EXPECT_NE(page.find("\"divergence\":{\"row\":2,\"time_s\":0.032,"), std::string::npos);
    EXPECT_NE(page.find("\"a_folder\":\"a\",\"b_folder\":\"b\""), std::string::npos);
    // The data's script element is closed once, by the page itself.
    EXPECT_EQ(page.find("</script>"), page.find("</script>", page.find("compare-data")));
}

}  // namespace
