// The share done and the time left that the progress bar shows, from the
// structured progress of each phase and the time it took.
#include "app/work_estimate.h"

#include <gtest/gtest.h>

#include <optional>

namespace ds {
namespace {

using namespace std::chrono_literals;
using clock_t_ = work_estimate::clock;

struct step {
    std::chrono::milliseconds at;  // since the command started
    work_progress p;
    std::optional<double> share;
    std::optional<long long> seconds_left;
};

TEST(WorkEstimate, ShareFromBytesOrItemsAndTimeLeftFromTheBytesSettled) {
    const struct {
        const char* what;
        bool timed;
        std::vector<step> steps;
    } table[] = {
        // A scan knows no total: no share, no time.
        {"scan",
         false,
         {{0ms, {work_phase::scan, 10, 0, 5}, std::nullopt, std::nullopt},
          {5s, {work_phase::scan, 900, 0, 400}, std::nullopt, std::nullopt}}},
        // The check: the share from bytes, not rows; the time left only once the
        // pace has settled, at the pace of the bytes so far.
        {"check",
         true,
         {{0ms, {work_phase::check, 0, 100, 0, 0, 1000}, 0.0, std::nullopt},
          {1s, {work_phase::check, 90, 100, 0, 100, 1000}, 0.1, std::nullopt},
          {2s, {work_phase::check, 95, 100, 1, 250, 1000}, 0.25, 6},
          {4s, {work_phase::check, 99, 100, 1, 900, 1000}, 0.9, 1},  // 0.44 s, up
          {5s, {work_phase::check, 100, 100, 2, 1000, 1000}, 1.0, 0}}},
        // Nothing to read: the share from the rows, nothing to time.
        {"check without candidates",
         false,
         {{0ms, {work_phase::check, 50, 200}, 0.25, std::nullopt},
          {3s, {work_phase::check, 200, 200}, 1.0, std::nullopt}}},
        {"deletion",
         true,
         {{0ms, {work_phase::deletion, 0, 4, 0, 0, 4000}, 0.0, std::nullopt},
          {2s, {work_phase::deletion, 1, 4, 0, 0, 4000}, 0.0, std::nullopt},  // nothing settled
          {3s, {work_phase::deletion, 2, 4, 1, 1000, 4000}, 0.25, 9},
          {6s, {work_phase::deletion, 4, 4, 3, 3000, 4000}, 0.75, 2}}},
        // The export: rows, no time.
        {"export",
         false,
         {{0ms, {work_phase::export_list, 10, 40}, 0.25, std::nullopt},
          {9s, {work_phase::export_list, 30, 40}, 0.75, std::nullopt}}},
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.what);
        work_estimate e;
        const clock_t_::time_point t0{};
        e.start(t0 - 300ms);  // the window opens a little before the first record
        for (const step& s : tc.steps) {
            SCOPED_TRACE(s.at.count());
            e.update(s.p, t0 + s.at);
            EXPECT_EQ(e.phase(), s.p.phase);
            EXPECT_EQ(e.timed(), tc.timed);
            ASSERT_EQ(e.share().has_value(), s.share.has_value());
            if (s.share) {
                EXPECT_DOUBLE_EQ(*e.share(), *s.share);
            }
            const auto left = e.time_left();
            ASSERT_EQ(left.has_value(), s.seconds_left.has_value());
            if (left) {
                EXPECT_EQ(left->count(), *s.seconds_left);
            }
        }
    }
}

// A second command in the same window starts its own clock.
TEST(WorkEstimate, EachCommandTimesItself) {
    work_estimate e;
    const clock_t_::time_point t0{};
    e.start(t0);
    e.update({work_phase::deletion, 1, 2, 0, 100, 200}, t0 + 100s);
    e.start(t0 + 100s);
    e.update({work_phase::check, 0, 10, 0, 0, 1000}, t0 + 101s);
    e.update({work_phase::check, 5, 10, 0, 500, 1000}, t0 + 103s);
    ASSERT_TRUE(e.time_left().has_value());
    EXPECT_EQ(e.time_left()->count(), 2);
}

}  // namespace
}  // namespace ds
