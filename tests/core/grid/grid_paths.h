// The grid's fast paths forced on and off: a test of this fixture runs once per
// path below, and every path must give the cells and orders the test expects,
// which are those of the plain one.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "base/tunable.h"
#include "grid/record_sort.h"
#include "grid/row_list.h"
#include "grid/table.h"

namespace ds::testing {

struct grid_path {
    const char* name;
    std::size_t radix_from, radix_by_comparison, radix_bucket_records;
    std::size_t row_block;
    std::uint32_t whole_values_up_to;
};

inline constexpr std::size_t never = ~std::size_t{0};

inline const grid_path grid_paths[] = {
    {"built_in", tuning::radix_from.built_in(), tuning::radix_by_comparison.built_in(),
     tuning::radix_bucket_records.built_in(), tuning::row_block.built_in(),
     tuning::whole_values_up_to.built_in()},
    // Every fast path off: records sorted by comparison, the rows on show in one
    // block, every string column whole.
    {"plain", never, 0, 1, never, ~std::uint32_t{0}},
    // Every one on from the first row: radix with buckets of one record, blocks
    // of one row, string columns split as soon as they can be.
    {"forced_buckets", 0, 0, 1, 1, 0},
    // Radix byte by byte for every run, blocks of three rows.
    {"forced_bytes", 0, 1, never / 8, 3, 0},
    // Radix splitting into buckets of one record, each of up to four sorted by
    // comparison; blocks of two rows.
    {"forced_mixed", 0, 4, 1, 2, 0},
};

class grid_paths_test : public ::testing::TestWithParam<grid_path> {
  protected:
    void SetUp() override {
        const grid_path& p = GetParam();
        radix_from_.emplace(tuning::radix_from, p.radix_from);
        by_comparison_.emplace(tuning::radix_by_comparison, p.radix_by_comparison);
        bucket_.emplace(tuning::radix_bucket_records, p.radix_bucket_records);
        block_.emplace(tuning::row_block, p.row_block);
        whole_.emplace(tuning::whole_values_up_to, p.whole_values_up_to);
    }

  private:
    std::optional<scoped_tuning<std::size_t>> radix_from_, by_comparison_, bucket_, block_;
    std::optional<scoped_tuning<std::uint32_t>> whole_;
};

inline void PrintTo(const grid_path& p, std::ostream* os) { *os << p.name; }

inline std::string grid_path_name(const ::testing::TestParamInfo<grid_path>& info) {
    return info.param.name;
}

}  // namespace ds::testing
