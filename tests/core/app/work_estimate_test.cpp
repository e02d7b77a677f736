// The share done and the time left that the progress bar shows, from the
// structured progress of each phase and the time it took.
#include "app/work_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace ds {
namespace {

using namespace std::chrono_literals;
using clock_type = work_estimate::clock;

// What each phase tells: a share from bytes where it knows them, else from its
// items; a time only for the check and the deletion with bytes to read.
TEST(WorkEstimate, ShareAndWhetherTimeIsToldByPhase) {
    const struct {
        const char* what;
        work_progress p;
        std::optional<double> share;
        bool timed;
    } table[] = {
        {"scan", {work_phase::scan, 900, 0, 400}, std::nullopt, false},
        {"check", {work_phase::check, 90, 100, 0, 250, 1000}, 0.25, true},
        {"check without candidates", {work_phase::check, 50, 200}, 0.25, false},
        {"deletion", {work_phase::deletion, 2, 4, 1, 3000, 4000}, 0.75, true},
        {"export", {work_phase::export_list, 10, 40}, 0.25, false},
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.what);
        work_estimate e;
        const clock_type::time_point t0{};
        e.start(t0);
        e.update(tc.p, t0 + 5s);
        EXPECT_EQ(e.phase(), tc.p.phase);
        EXPECT_EQ(e.timed(), tc.timed);
        ASSERT_EQ(e.share().has_value(), tc.share.has_value());
        if (tc.share) {
            EXPECT_DOUBLE_EQ(*e.share(), *tc.share);
        }
        if (!tc.timed) {
            EXPECT_FALSE(e.time_left().has_value());
        }
    }
}

// A run of files whose sizes grow (as the check's sort by size lays them out)
// taking `per_file` each plus `per_mb` for each million bytes: after a quarter
// of the files, the time left is what the rest will take, to the second. The
// bytes alone would get it wrong wherever opening a file costs time.
TEST(WorkEstimate, TimeLeftFollowsTheCostOfFilesAndOfBytes) {
    const struct {
        const char* what;
        double per_file;  // seconds
        double per_mb;    // seconds
    } table[] = {
        {"reading decides", 0, 0.5},
        {"opening decides (small files)", 0.004, 0},
        {"both", 0.002, 0.2},
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.what);
        std::vector<std::uint64_t> sizes;
        for (int i = 0; i < 4000; ++i)
            sizes.push_back(1000 + static_cast<std::uint64_t>(i) * i * 3);
        std::uint64_t total = 0;
        for (auto s : sizes) total += s;
        work_estimate e;
        const clock_type::time_point t0{};
        e.start(t0);
        work_progress p{work_phase::deletion, 0, sizes.size(), 0, 0, total};
        e.update(p, t0);
        double t = 0;
        const std::size_t quarter = sizes.size() / 4;
        for (std::size_t i = 0; i < quarter; ++i) {
            t += tc.per_file + tc.per_mb * static_cast<double>(sizes[i]) / 1e6;
            p.item = i + 1;
            p.bytes_done += sizes[i];
            e.update(p, t0 + std::chrono::duration_cast<clock_type::duration>(
                                 std::chrono::duration<double>(t)));
        }
        ASSERT_GT(t, 1.5) << "the case must outlast the settling time";
        double rest = 0;
        for (std::size_t i = quarter; i < sizes.size(); ++i)
            rest += tc.per_file + tc.per_mb * static_cast<double>(sizes[i]) / 1e6;
        const auto left = e.time_left();
        ASSERT_TRUE(left.has_value());
        EXPECT_NEAR(static_cast<double>(left->count()), rest, 1.0 + rest * 0.01);
    }
}

TEST(WorkEstimate, NoTimeBeforeThePaceIsKnownAndNoneLeftAtTheEnd) {
    work_estimate e;
    const clock_type::time_point t0{};
    e.start(t0 - 300ms);  // the window opens a little before the first record
    e.update({work_phase::check, 0, 100, 0, 0, 1000}, t0);
    EXPECT_FALSE(e.time_left().has_value());
    e.update({work_phase::check, 40, 100, 0, 0, 1000}, t0 + 1s);  // nothing read yet
    EXPECT_FALSE(e.time_left().has_value());
    e.update({work_phase::check, 50, 100, 0, 100, 1000}, t0 + 1200ms);
    EXPECT_FALSE(e.time_left().has_value());  // too soon to tell
    e.update({work_phase::check, 60, 100, 0, 250, 1000}, t0 + 2s);
    ASSERT_TRUE(e.time_left().has_value());
    EXPECT_GT(e.time_left()->count(), 0);
    e.update({work_phase::check, 100, 100, 2, 1000, 1000}, t0 + 5s);
    EXPECT_EQ(e.time_left(), std::chrono::seconds(0));
}

// The check walks its list before it reads a byte (on a team, the whole list):
// that time is no reading, and a first estimate made from it would be many times
// too long. After 30 s of the walk, 100 MB of 1 GB read in 2 s: 18 s left.
TEST(WorkEstimate, TheTimeBeforeTheFirstByteIsNoReading) {
    work_estimate e;
    const clock_type::time_point t0{};
    e.start(t0);
    work_progress p{work_phase::check, 0, 10000, 0, 0, 1000'000'000};
    for (int s = 0; s <= 30; ++s) {
        p.item = static_cast<std::uint64_t>(s) * 100;
        e.update(p, t0 + std::chrono::seconds(s));
    }
    EXPECT_FALSE(e.time_left().has_value());
    for (int ms = 100; ms <= 2000; ms += 100) {
        p.bytes_done = static_cast<std::uint64_t>(ms) * 50'000;
        e.update(p, t0 + 30s + std::chrono::milliseconds(ms));
    }
    ASSERT_TRUE(e.time_left().has_value());
    EXPECT_NEAR(static_cast<double>(e.time_left()->count()), 18.0, 1.0);
}

// A second command in the same window starts its own clock and its own fit.
TEST(WorkEstimate, EachCommandTimesItself) {
    work_estimate e;
    const clock_type::time_point t0{};
    e.start(t0);
    e.update({work_phase::deletion, 1, 2, 0, 100, 200}, t0 + 100s);
    e.start(t0 + 100s);
    e.update({work_phase::check, 0, 0, 0, 0, 1000}, t0 + 101s);
    e.update({work_phase::check, 0, 0, 0, 500, 1000}, t0 + 103s);
    EXPECT_EQ(e.time_left(), std::chrono::seconds(2));
}

}  // namespace
}  // namespace ds
