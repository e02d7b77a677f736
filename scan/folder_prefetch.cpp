// Folders listed ahead of the walk on helper threads.
#include "scan/folder_prefetch.h"

#include <cstring>
#include <system_error>

#include "fs/path_rules.h"
#include "fs/platform.h"

namespace ds {

namespace {

// Entries listed ahead and not yet taken: beyond these the helpers wait.
constexpr std::size_t most_held = 1 << 15;

std::u16string_view name_of(const win32_find_data& fd) {
    std::size_t n = 0;
    while (n < std::size(fd.cfilename) && fd.cfilename[n] != 0) ++n;
    return {fd.cfilename, n};
}

}  // namespace

void folder_listing::deliver(std::size_t i, win32_find_data& fd) const {
    const entry& e = entries[i];
    fd.dwfileattributes = e.attributes;
    fd.nfilesizehigh = e.size_high;
    fd.nfilesizelow = e.size_low;
    fd.ftcreationtime = e.created;
    std::memcpy(fd.cfilename, names.data() + e.name_pos, e.name_len * sizeof(char16_t));
    fd.cfilename[e.name_len] = 0;
}

folder_prefetch::folder_prefetch(unsigned threads, std::u16string pattern, enters_fn enters)
    : pattern_(std::move(pattern)), enters_(std::move(enters)) {
    // As many as start: a process limit (ulimit -u) leaves fewer, or none, and
    // the walk lists what no helper does.
    try {
        for (unsigned t = 0; t < threads; ++t) helpers_.emplace_back([this, t] { help(t); });
    } catch (const std::system_error&) {
    }
}

folder_prefetch::~folder_prefetch() {
    stop();
    for (auto& t : helpers_) t.join();
}

void folder_prefetch::stop() {
    {
        std::lock_guard lock(m_);
        closing_ = true;
        jobs_.clear();
    }
    work_.notify_all();
    room_.notify_all();
}

std::unique_ptr<folder_listing> folder_prefetch::list(unsigned lister, const std::u16string& path,
                                                      int level) {
    auto out = std::make_unique<folder_listing>();
    const std::u16string spec = path + pattern_;
    win32_find_data fd;
    // What this thread's searches leave out as unnamable, counted per listing.
    const std::uint64_t unnamable = plat::unnamable_entries_skipped();
    const std::int32_t h = plat::FindFirstFileW(spec.c_str(), &fd);
    out->opened = h >= 1;
    out->unnamable = plat::unnamable_entries_skipped() - unnamable;
    if (!out->opened) return out;
    out->folder = plat::search_folder_id(static_cast<std::uint32_t>(h));
    do {
        const std::u16string_view name = name_of(fd);
        out->entries.push_back({fd.dwfileattributes, static_cast<std::uint32_t>(out->names.size()),
                                static_cast<std::uint32_t>(name.size()), fd.nfilesizehigh,
                                fd.nfilesizelow, fd.ftcreationtime});
        out->names.append(name);
        if ((fd.dwfileattributes & file_attribute_directory) != 0 && name != u"." &&
            name != u".." && enters_(lister, path, name, fd, level)) {
            auto child = std::make_shared<folder_node>();
            child->path = path;
            child->path.append(name);
            child->path.push_back(path_sep);
            child->level = level + 1;
            out->below.push_back(std::move(child));
        }
    } while (plat::FindNextFileW(static_cast<std::uint32_t>(h), &fd));
    (void)plat::FindClose(static_cast<std::uint32_t>(h));
    out->unnamable = plat::unnamable_entries_skipped() - unnamable;
    return out;
}

void folder_prefetch::hand_out(const std::vector<std::shared_ptr<folder_node>>& below) {
    if (below.empty() || helpers_.empty()) return;
    std::size_t wake = 0;
    {
        std::lock_guard lock(m_);
        if (closing_) return;
        // The first subfolder is the next the walk needs: last in, first out.
        for (auto it = below.rbegin(); it != below.rend(); ++it) jobs_.push_back(*it);
        wake = std::min(below.size(), asleep_);
    }
    for (std::size_t i = 0; i < wake; ++i) work_.notify_one();
}

void folder_prefetch::help(unsigned lister) {
    for (;;) {
        std::shared_ptr<folder_node> n;
        {
            std::unique_lock lock(m_);
            // Too far ahead: the walk takes listings first (or lists what it
            // needs itself, so it never waits for a helper that waits here).
            room_.wait(lock, [&] { return closing_ || held_.load() < most_held; });
            ++asleep_;
            work_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
            --asleep_;
            if (closing_) return;
            n = std::move(jobs_.back());
            jobs_.pop_back();
        }
        // The walk may have taken it meanwhile, to list it itself.
        int expect = folder_node::queued;
        if (!n->st.compare_exchange_strong(expect, folder_node::being_listed)) continue;
        n->listing = list(lister, n->path, n->level);
        n->listing->ahead = true;
        held_ += n->listing->entries.size();
        hand_out(n->listing->below);
        // Told under the lock: the walk may be waiting for this one (a wait on
        // the atomic itself loses wake-ups with some C++ libraries, MinGW's).
        {
            std::lock_guard lock(m_);
            n->st.store(folder_node::ready, std::memory_order_release);
        }
        ready_.notify_all();
    }
}

std::unique_ptr<folder_listing> folder_prefetch::list_here(const std::u16string& path, int level) {
    auto out = list(static_cast<unsigned>(helpers_.size()), path, level);
    hand_out(out->below);
    return out;
}

std::unique_ptr<folder_listing> folder_prefetch::take(folder_node& n) {
    int expect = folder_node::queued;
    if (n.st.compare_exchange_strong(expect, folder_node::taken)) return list_here(n.path, n.level);
    // Being listed: wait for it.
    {
        std::unique_lock lock(m_);
        ready_.wait(lock,
                    [&] { return n.st.load(std::memory_order_acquire) == folder_node::ready; });
    }
    auto out = std::move(n.listing);
    n.st.store(folder_node::taken, std::memory_order_relaxed);
    const std::size_t before = held_.fetch_sub(out->entries.size());
    if (before >= most_held && before - out->entries.size() < most_held) {
        std::lock_guard lock(m_);
        room_.notify_all();
    }
    return out;
}

}  // namespace ds
