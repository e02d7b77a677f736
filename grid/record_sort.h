// The sort: each alive row's keys become unsigned codes, packed with the row's
// id into one fixed-width big-endian record, so that ties fall back to the order
// of appending and a plain sort of the records is stable by construction. Long
// lists sort the records by radix, short ones by comparison. Internal to the grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/tunable.h"
#include "grid/query.h"
#include "grid/table.h"

namespace ds {
namespace tuning {
// Rows from which the records are sorted by radix rather than by comparison.
inline constinit tunable<std::size_t> radix_from{4096};
// In the radix sort: a bucket of at most this many records is sorted by comparison,
inline constinit tunable<std::size_t> radix_by_comparison{512};
// and a run longer than four buckets is split by its top bits into buckets of
// about this many (one pass over the memory, each bucket then sorted while it is
// in the cache), a shorter one sorted byte by byte.
inline constinit tunable<std::size_t> radix_bucket_records{2048};
}  // namespace tuning

namespace store {

// Ids of the alive rows of t ordered by keys into order (its room reused), ties
// in id order. "No value" comes before any value, descending keys too; strings
// compare by UTF-16 code units.
void sort_rows(const table& t, const std::vector<query::sort_key>& keys,
               std::vector<std::uint32_t>& order);

}  // namespace store
}  // namespace ds
