// Bitwise AND and OR by division and remainder, the way the library has always
// combined attribute words.
#include "scan/bits.h"

#include "app/host.h"

namespace ds {
namespace {

// Bit of v at weight p: the quotient with its fraction dropped, remainder by 2.
bool bit_set(std::int32_t v, std::int64_t p) {
    const auto q = static_cast<std::int32_t>(static_cast<double>(v) / static_cast<double>(p));
    return q % 2 > 0;
}

template <class Test>
std::int32_t combine(const std::vector<std::int32_t>& values, host& h, Test test) {
    const std::size_t li_size = values.size();
    if (li_size < 2) {
        (void)h.messagebox(u"Error", u"This   function   needs   2   values!", mb_icon::stop,
                           mb_buttons::ok);
        return -1;
    }
    std::int64_t ll_retvalue = 0;
    std::int32_t ll_valuea = values[0];
    for (std::size_t li_number = 1; li_number < li_size; ++li_number) {
        const std::int32_t ll_valueb = values[li_number];
        ll_retvalue = 0;
        for (int li_bit = 0; li_bit <= 31; ++li_bit) {
            const std::int64_t p = std::int64_t{1} << li_bit;
            // The running result stays below 2^31: bit 31 never reads as set.
            if (test(bit_set(ll_valuea, p), bit_set(ll_valueb, p)) &&
                !bit_set(static_cast<std::int32_t>(ll_retvalue), p))
                ll_retvalue += p;
        }
        ll_valuea = static_cast<std::int32_t>(ll_retvalue);
    }
    return static_cast<std::int32_t>(ll_retvalue);
}

}  // namespace

std::int32_t gf_bit_and(const std::vector<std::int32_t>& values, host& h) {
    return combine(values, h, [](bool a, bool b) { return a && b; });
}

std::int32_t gf_bit_or(const std::vector<std::int32_t>& values, host& h) {
    return combine(values, h, [](bool a, bool b) { return a || b; });
}

}  // namespace ds
