// The deletion protocol: the checks, the copy's name moved aside, the copy compared
// with its reference in full, then the unlink, or the name given back.
#include "delete/protocol.h"

#include <cstdint>
#include <cstring>
#include <random>

#include "fs/platform.h"

namespace ds {
namespace {

void step(delete_step s, std::u16string_view name) {
    if (delete_step_hook) delete_step_hook(s, name);
}

#ifdef _WIN32
constexpr std::u16string_view separators = u"\\/:";
#else
constexpr std::u16string_view separators = u"/";
#endif

// A name in the copy's own folder, so that moving it is a rename within one
// file system; short, so that it fits wherever the copy's name fitted.
std::u16string aside_name(std::u16string_view path) {
    static std::mt19937_64 random{std::random_device{}()};
    const std::size_t cut = path.find_last_of(separators);
    std::u16string out(cut == std::u16string_view::npos ? std::u16string_view{}
                                                        : path.substr(0, cut + 1));
    out += u".dupsweeper-";
    const std::uint64_t tag = random();
    for (int shift = 60; shift >= 0; shift -= 4)
        out.push_back(u"0123456789abcdef"[(tag >> shift) & 0xF]);
    return out;
}

// Closes a handle of open_read on every path out.
class read_handle {
  public:
    explicit read_handle(const std::u16string& path) : h_(plat::open_read(path.c_str())) {}
    ~read_handle() {
        if (h_ >= 1) (void)plat::close_read(h_);
    }
    read_handle(const read_handle&) = delete;
    read_handle& operator=(const read_handle&) = delete;
    [[nodiscard]] bool ok() const { return h_ >= 1; }
    [[nodiscard]] std::int32_t get() const { return h_; }

  private:
    std::int32_t h_;
};

// Both files read to their ends, block by block: equal only when every block
// agrees and both end together; a read error is never equal. A read fills the
// block unless the file ends, so a short block is the last one.
bool equal_contents(main_state& w, host& h, const read_handle& a, const read_handle& b) {
    std::byte* const block_a = w.ibb_buffer256_1.data();
    std::byte* const block_b = w.ibb_buffer256_2.data();
    for (bool first = true;; first = false) {
        if (!first) h.yield();  // a large file keeps the window alive
        const std::int64_t ra = plat::read_file(a.get(), block_a, compare_block_size);
        const std::int64_t rb = plat::read_file(b.get(), block_b, compare_block_size);
        if (ra < 0 || rb < 0 || ra != rb) return false;
        const auto n = static_cast<std::size_t>(ra);
        if (n > 0 && std::memcmp(block_a, block_b, n) != 0) return false;
        if (n < compare_block_size) return true;
    }
}

bool unchanged(const plat::file_info& before, const plat::file_info& after) {
    return after.size == before.size && after.mtime_ns == before.mtime_ns &&
           after.ctime_ns == before.ctime_ns;
}

// Steps (b) and (c) on the copy under its new name, up to the comparison. On
// true, *ref and *copy are the two files as they were compared.
bool equal_files(main_state& w, host& h, const std::u16string& reference,
                 const std::u16string& aside, const plat::file_info& listed,
                 plat::file_info* ref_info, plat::file_info* copy_info) {
    // (b) Both opened as they are now: the reference by its own path, so a link to
    // the copy's old name leads nowhere; the copy by its new name, so it is the
    // file that was moved.
    const read_handle ref(reference), copy(aside);
    if (!ref.ok() || !copy.ok()) return false;
    const auto r = plat::stat_handle(ref.get());
    const auto c = plat::stat_handle(copy.get());
    if (!r || !c || !r->regular || !c->regular) return false;
    // Two files, not one file under two names (a link to the copy, the copy seen
    // through another mount).
    if (plat::same_file(*r, *c)) return false;
    // The file moved aside is the one checked, and both are as large as listed.
    if (!plat::same_file(*c, listed) || c->size != listed.size || r->size != c->size) return false;
    // (c) Equal in full, with neither written to meanwhile.
    if (!equal_contents(w, h, ref, copy)) return false;
    const auto r2 = plat::stat_handle(ref.get());
    const auto c2 = plat::stat_handle(copy.get());
    if (!r2 || !c2 || !unchanged(*r, *r2) || !unchanged(*c, *c2)) return false;
    *ref_info = *r2;
    *copy_info = *c2;
    return true;
}

// The reference is still there under its name, now that the copy's name is gone:
// the name leads to the file compared, and that file is not the copy.
bool reference_still_there(const std::u16string& reference, const plat::file_info& ref,
                           const plat::file_info& copy) {
    const auto named = plat::stat_file(reference.c_str());
    return named && named->regular && plat::same_file(*named, ref) && unchanged(ref, *named) &&
           !plat::same_file(*named, copy);
}

}  // namespace

delete_result delete_checked(main_state& w, host& h, const reference_rows& refs, long row,
                             std::u16string_view path) {
    std::u16string reference;
    plat::file_info listed;
    switch (check_before_delete(w.dw_2, refs, row, path, &reference, &listed)) {
        case delete_check::protected_area:
            return {delete_outcome::protected_area, {}};
        case delete_check::unsafe:
            return {delete_outcome::failed, {}};
        case delete_check::ok:
            break;
    }
    const std::u16string copy(path);
    step(delete_step::checked, copy);

    // (a) The copy's name goes aside first, in one step and never over another
    // file: from here on no name but the new one reaches the copy, so whatever
    // the reference's name leads to below cannot be the copy in disguise.
    std::u16string aside;
    for (int attempt = 0; attempt < 4 && aside.empty(); ++attempt) {
        std::u16string name = aside_name(copy);
        if (plat::rename_noreplace(copy.c_str(), name.c_str()))
            aside = std::move(name);
        else if (!plat::stat_file(copy.c_str()))
            break;  // the copy is gone: no second try
    }
    if (aside.empty()) return {delete_outcome::failed, {}};
    step(delete_step::moved_aside, aside);

    plat::file_info ref_info, copy_info;
    bool redundant = equal_files(w, h, reference, aside, listed, &ref_info, &copy_info);
    step(delete_step::compared, aside);
    // Looked at last, right before the unlink, which takes the copy only while its
    // name still leads to the file compared.
    redundant = redundant && reference_still_there(reference, ref_info, copy_info);
    if (redundant && plat::delete_if_same(aside.c_str(), copy_info))
        return {delete_outcome::deleted, {}};

    // (d) Anything else: the copy gets its name back, unless another file took it
    // meanwhile; then it stays under the new name, and the note says which.
    if (plat::rename_noreplace(aside.c_str(), copy.c_str())) return {delete_outcome::failed, {}};
    return {delete_outcome::failed_moved, aside};
}

std::u16string note_for(const delete_result& result) {
    switch (result.outcome) {
        case delete_outcome::protected_area:
            return std::u16string(note_drive_c);
        case delete_outcome::failed:
            return std::u16string(note_delete_failed);
        case delete_outcome::failed_moved:
            return std::u16string(note_delete_failed) + u" (文件现名: " + result.moved_to + u")";
        case delete_outcome::deleted:
            break;
    }
    return {};
}

}  // namespace ds
