// The file writer: which way a target is written, the staging of an in-place
// rewrite, and the reasons in words. The system calls are in write_ops.
#include "fs/file_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "base/text.h"
#include "fs/path_rules.h"
#include "fs/write_ops.h"

namespace ds {

namespace ops = plat::write_ops;

std::u16string plat::write_ops::temporary_tag(std::u16string_view name) {
    // Four digits of the name (FNV-1a folded to 16 bits), so that a temporary
    // of a writer that was killed is known at the next write of that file.
    std::uint32_t of_name = 2166136261u;
    for (const char16_t c : name) of_name = (of_name ^ c) * 16777619u;
    of_name = (of_name ^ (of_name >> 16)) & 0xFFFF;
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t seed =
        (std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
    // The clock and a counter as well (a random device may repeat itself),
    // mixed by splitmix64.
    std::uint64_t v =
        seed ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
    v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
    v ^= v >> 31;
    static constexpr char16_t hex[] = u"0123456789abcdef";
    std::u16string tag(8, u'0');
    for (std::size_t i = 0; i < 4; ++i) tag[i] = hex[(of_name >> (12 - 4 * i)) & 0xF];
    for (std::size_t i = 4; i < 8; ++i) tag[i] = hex[(v >> (28 - 4 * i)) & 0xF];
    return tag;
}

namespace {

// Problems of the name itself, before the file system is asked.
write_status check_name(std::u16string_view target) {
    if (target.empty() || target.find(u'\0') != std::u16string_view::npos)
        return {write_error::no_name, 0};
    if (is_path_sep(target.back())) return {write_error::ends_in_separator, 0};
    return {};
}

// 1 MiB: the largest piece held in a buffer while staged bytes or a file are copied.
constexpr std::size_t piece_size = std::size_t{1} << 20;

// What is never written, whatever the way: a folder, a block device, a socket.
write_status refusal_of(const ops::target& t) {
    switch (t.what) {
        case ops::kind::folder:
            return {write_error::folder, 0};
        case ops::kind::block_device:
            return {write_error::block_device, 0};
        case ops::kind::socket:
        case ops::kind::other:
            return {write_error::socket, 0};
        // Regular files and write-through targets pass, and so does whatever other kind examine
        // reports, which the constructor then treats as a target that does not exist yet.
        default:
            return {};
    }
}

}  // namespace

// The bytes of an in-place rewrite wait here until commit knows their size: in
// an anonymous file of the temporary folder, or in memory where there is none.
struct staged_bytes {
    // Set at most once, before the first add. From then on all bytes lie either in spill or in
    // memory, and add and copy both choose by this handle.
    ops::native_file spill = ops::no_file;
    std::string memory;
    std::uint64_t size = 0;

    // The object owns the handle, so it must not be copied: two copies would close it twice.
    ~staged_bytes() {
        if (spill != ops::no_file) (void)ops::close(spill);
    }
    write_status add(std::string_view bytes) {
        if (spill != ops::no_file) {
            // size doubles as the append offset. It moves only after a write that worked, so after
            // a failure it still marks the end of the last good piece.
            const write_status s = ops::write_at(spill, size, bytes.data(), bytes.size());
            if (!s.ok()) return s;
        } else {
            memory.append(bytes);
        }
        size += bytes.size();
        return {};
    }
    // Hands [from, to) to out in pieces.
    template <class Out>
    write_status copy(std::uint64_t from, std::uint64_t to, Out&& out) const {
        // Memory needs no pieces: the range goes out in one call, even when it is empty. Callers
        // must keep from <= to <= size, or the subtraction wraps round or substr throws.
        if (spill == ops::no_file)
            return out(from, std::string_view(memory).substr(from, to - from));
        std::vector<char> buf(
            static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, to - from)));
        for (std::uint64_t at = from; at < to;) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), to - at));
            const std::int64_t got = ops::read_at(spill, at, buf.data(), want);
            // Reaching the end of the file before `to` is a failure as well: size says the bytes
            // are there, and carrying on with 0 would loop for ever.
            if (got <= 0) return {write_error::io, 0};
            const write_status s =
                out(at, std::string_view(buf.data(), static_cast<std::size_t>(got)));
            if (!s.ok()) return s;
            // Advances by what was really read, so a short read is harmless. With full reads, 2.5
            // MiB reach out as pieces of 1, 1 and 0.5 MiB.
            at += static_cast<std::uint64_t>(got);
        }
        return {};
    }
};

struct file_writer::state {
    write_status status;
    write_method how = write_method::replace;
    ops::target target;
    std::u16string temporary;   // replace: the temporary file's name beside the target
    write_status no_temporary;  // in_place: why no temporary file could be made
    // The open temporary file or the device written through. It stays no_file for an in-place
    // rewrite, which opens the target only in commit.
    ops::native_file file = ops::no_file;
    bool handed_over = false;
    // Set by the first commit, whether it works or not. It ends writing and tells the destructor
    // that the temporary file has been dealt with.
    bool done = false;
    staged_bytes staged;  // in_place

    [[nodiscard]] bool ok() const { return status.ok(); }
    // The first failure wins, and an ok status changes nothing, so the result of a call can be
    // passed straight in without a test.
    void fail(const write_status& s) {
        if (status.ok() && !s.ok()) status = s;
    }
    void close_file() {
        if (file != ops::no_file) (void)ops::close(file);
        file = ops::no_file;
    }
};

file_writer::file_writer(std::u16string_view target, write_options options)
    : s_(std::make_unique<state>()) {
    state& s = *s_;
    s.status = check_name(target);
    if (!s.ok()) return;
    s.status = ops::examine(target, s.target);
    if (s.ok()) s.status = refusal_of(s.target);
    if (!s.ok()) return;
    if (s.target.what == ops::kind::through) {
        s.how = write_method::through;
        s.status = ops::open_through(s.target, s.file);
        return;
    }
    const bool exists = s.target.what == ops::kind::regular;
    ops::remove_stale_temporaries(s.target);
    // A file for its owner alone is made readable by the owner only; one that
    // exists keeps its own mode.
    const write_status made =
        ops::create_temporary(s.target, exists || options.owner_only, s.temporary, s.file);
    if (made.ok()) return;
    // A folder that lets its files be rewritten but takes no new one.
    const bool no_new_file =
        made.error == write_error::no_access || made.error == write_error::no_space;
    if (!options.in_place_fallback || !exists || !no_new_file) {
        s.status = made;
        return;
    }
    ops::native_file probe = ops::no_file;
    const write_status opened = ops::open_in_place(s.target, probe);
    if (!opened.ok()) {
        s.status = opened;
        return;
    }
    (void)ops::close(probe);
    s.how = write_method::in_place;
    s.no_temporary = made;
    if (!ops::open_spill(s.staged.spill).ok()) s.staged.spill = ops::no_file;
}

file_writer::~file_writer() {
    if (!s_) return;
    s_->close_file();
    if (!s_->done && !s_->temporary.empty()) ops::remove_temporary(s_->target, s_->temporary);
}

const write_status& file_writer::status() const { return s_->status; }
write_method file_writer::method() const { return s_->how; }
std::u16string file_writer::folder() const { return ops::folder_for_libraries(s_->target); }

bool file_writer::write(std::string_view bytes) {
    state& s = *s_;
    if (!s.ok() || s.done) return false;
    // The library owns the content now. A write here is recorded as a failure, not just ignored,
    // so the later commit drops the temporary file instead of replacing the target.
    if (s.handed_over) {
        s.fail({write_error::io, 0});
        return false;
    }
    if (bytes.empty()) return true;
    s.fail(s.how == write_method::in_place ? s.staged.add(bytes)
                                           : ops::write_all(s.file, bytes.data(), bytes.size()));
    return s.ok();
}

std::optional<std::u16string> file_writer::hand_over() {
    state& s = *s_;
    if (!s.ok() || s.how != write_method::replace || s.handed_over) return std::nullopt;
    ops::release_for_library(s.file);
    s.handed_over = true;
    return join_path(ops::folder_for_libraries(s.target), s.temporary);
}

namespace {

// The new content in place of the old, complete or not at all: the new bytes
// go after the old end first (two zero bytes at least between, where a reader
// of the list stops), and only then are the old bytes and the gap taken out of
// the file's front in one step. A writer killed before that leaves the old
// content, read as it was; where the file system cannot take the front out,
// nothing is rewritten.
write_status rewrite_in_place(const ops::target& t, const staged_bytes& staged,
                              const write_status& no_temporary) {
    ops::native_file f = ops::no_file;
    write_status s = ops::open_in_place(t, f);
    if (!s.ok()) return s;
    const std::uint64_t old_size = t.size, new_size = staged.size;
    if (new_size == 0) {  // one step as it is
        s = ops::set_size(f, 0);
        if (s.ok()) s = ops::flush(f);
        if (!ops::close(f) && s.ok()) s = {write_error::io, 0};
        return s;
    }
    const std::uint64_t block = std::max<std::uint64_t>(ops::block_size(f), 1);
    const std::uint64_t gap_end = (old_size + 2 + block - 1) / block * block;
    s = ops::set_size(f, gap_end);
    if (s.ok())
        s = staged.copy(0, new_size, [f, gap_end](std::uint64_t at, std::string_view bytes) {
            return ops::write_at(f, gap_end + at, bytes.data(), bytes.size());
        });
    if (s.ok()) s = ops::flush(f);
    if (s.ok() && in_place_test_hook) in_place_test_hook();
    if (s.ok()) {
        // Not possible here: the old file stays, and the reason is that no
        // temporary file could be made.
        if (!ops::collapse_front(f, gap_end).ok()) s = no_temporary;
    }
    if (!s.ok()) (void)ops::set_size(f, old_size);
    if (s.ok()) s = ops::flush(f);
    if (!ops::close(f) && s.ok()) s = {write_error::io, 0};
    return s;
}

}  // namespace

write_status file_writer::commit() {
    state& s = *s_;
    if (s.done) return s.status.ok() ? write_status{write_error::io, 0} : s.status;
    s.done = true;
    if (!s.ok()) {
        s.close_file();
        if (!s.temporary.empty()) ops::remove_temporary(s.target, s.temporary);
        return s.status;
    }
    switch (s.how) {
        case write_method::through: {
            const bool closed = ops::close(s.file);
            s.file = ops::no_file;
            if (!closed) s.fail({write_error::io, 0});
            return s.status;
        }
        case write_method::in_place:
            s.fail(rewrite_in_place(s.target, s.staged, s.no_temporary));
            return s.status;
        case write_method::replace:
            break;
    }
    if (s.handed_over && s.file == ops::no_file)
        s.fail(ops::reopen_temporary(s.target, s.temporary, s.file));
    // On disk before the rename, so a crash never leaves an empty file in its place.
    if (s.ok()) s.fail(ops::flush(s.file));
    if (s.ok() && s.target.what == ops::kind::regular)
        s.fail(ops::take_attributes(s.file, s.target));
    if (s.file != ops::no_file && !ops::close(s.file)) s.fail({write_error::io, 0});
    s.file = ops::no_file;
    if (s.ok()) s.fail(ops::replace(s.target, s.temporary));
    if (s.ok()) {
        s.temporary.clear();
    } else {
        ops::remove_temporary(s.target, s.temporary);
    }
    return s.status;
}

write_status write_file(std::u16string_view target, std::string_view bytes, write_options options) {
    file_writer out(target, options);
    // The result can be dropped: a failed write stays in the status, and commit returns it after
    // cleaning up.
    out.write(bytes);
    return out.commit();
}

write_status check_write_target(std::u16string_view target) {
    // The same checks in the same order as in the constructor. The target can still change
    // afterwards, so a real write has to check again.
    write_status s = check_name(target);
    if (!s.ok()) return s;
    ops::target t;
    s = ops::examine(target, t);
    return s.ok() ? refusal_of(t) : s;
}

scratch_file::scratch_file(std::u16string_view folder) {
    ops::native_file f = ops::no_file;
    status_ = ops::create_scratch(std::u16string(folder), path_, f);
    if (f != ops::no_file) (void)ops::close(f);
    if (!status_.ok()) path_.clear();
}

scratch_file::~scratch_file() {
    if (!path_.empty()) ops::remove(path_);
}

std::u16string temporary_folder() { return ops::temporary_folder(); }

bool copy_into(const std::u16string& file, file_writer& out) {
    ops::native_file in = ops::no_file;
    if (!ops::reopen(file, in).ok()) return false;
    std::vector<char> buf(piece_size);
    bool ok = true;
    for (std::uint64_t at = 0;;) {
        // Reads by offset until a read gives 0, the end of the file; a short read only makes the
        // next piece start earlier. Nothing is committed here: that is left to the caller.
        const std::int64_t got = ops::read_at(in, at, buf.data(), buf.size());
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        if (!out.write(std::string_view(buf.data(), static_cast<std::size_t>(got)))) {
            ok = false;
            break;
        }
        at += static_cast<std::uint64_t>(got);
    }
    (void)ops::close(in);
    return ok;
}

std::u16string write_reason(const write_status& s) {
    switch (s.error) {
        case write_error::none:
            return {};
        case write_error::no_name:
            return u"没有文件名";
        case write_error::ends_in_separator:
            return u"名称以路径分隔符结尾, 不是文件名";
        case write_error::folder:
            return u"这是一个文件夹";
        case write_error::read_only:
            return u"文件是只读的";
        case write_error::no_access:
            return u"没有写入权限";
        case write_error::missing_folder:
            return u"文件夹不存在";
        case write_error::name_too_long:
            return u"文件名太长";
        case write_error::link_loop:
            return u"符号链接循环";
        case write_error::socket:
            return u"这是一个套接字, 不能写入";
        case write_error::block_device:
            return u"这是一个块设备 (磁盘或分区), 不会写入";
        case write_error::no_reader:
            return u"管道没有读取的程序";
        case write_error::read_only_fs:
            return u"文件系统是只读的";
        case write_error::no_space:
            return u"磁盘空间不足";
        case write_error::changed:
            return u"写入时目标被换成了别的东西";
        case write_error::untrusted_link:
            return u"符号链接是其他用户在别人也能写入的文件夹里建立的, 不会跟随";
        case write_error::dangling_link:
            return u"符号链接指向的文件不存在, 不会经由它写入";
        case write_error::io:
            break;
    }
    return s.os_error != 0 ? u"写入出错 (错误 " + to_u16(s.os_error) + u")" : u"写入出错";
}

std::string write_reason_english(const write_status& s) {
    switch (s.error) {
        case write_error::none:
            return {};
        case write_error::no_name:
            return "no file name";
        case write_error::ends_in_separator:
            return "the name ends in a separator: it names a folder, not a file";
        case write_error::folder:
            return "it is a folder";
        case write_error::read_only:
            return "the file is read-only";
        case write_error::no_access:
            return "permission denied";
        case write_error::missing_folder:
            return "no such folder";
        case write_error::name_too_long:
            return "file name too long";
        case write_error::link_loop:
            return "too many levels of symbolic links";
        case write_error::socket:
            return "it is a socket, not a file";
        case write_error::block_device:
            return "it is a block device (a disk or partition), which is never written";
        case write_error::no_reader:
            return "no process reads the FIFO";
        case write_error::read_only_fs:
            return "read-only file system";
        case write_error::no_space:
            return "no space left on device";
        case write_error::changed:
            return "it was replaced by something else while being written";
        case write_error::untrusted_link:
            return "not following a symbolic link that another user made in a folder others may "
                   "write";
        case write_error::dangling_link:
            return "not writing through a dangling symbolic link";
        case write_error::io:
            break;
    }
#ifdef _WIN32
    return "write error " + std::to_string(s.os_error);
#else
    return s.os_error != 0 ? std::string(std::strerror(s.os_error)) : "write error";
#endif
}

}  // namespace ds
