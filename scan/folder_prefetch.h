// The folders of a walk listed ahead on helper threads: each folder is a piece of
// work, listed in full (its entries kept compactly) before the walk reaches it,
// and its subfolders that the walk will enter are handed out as soon as it is
// listed. The walk itself still takes every entry in its own order on its own
// thread, so the list and everything counted are those of a walk on one thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fs/folders.h"
#include "fs/records.h"

namespace ds {

struct folder_node;

// One folder's entries as its directory search delivered them ("." and ".."
// first), with what the walk reads of each, and the subfolders it enters.
struct folder_listing {
    struct entry {
        std::uint32_t attributes;
        std::uint32_t name_pos, name_len;  // in names
        std::uint32_t size_high, size_low;
        filetime created;
    };
    bool opened = false;  // false: the search could not start
    // The folder's identity as its search saw it (plat::search_folder_id).
    std::optional<plat::folder_id> folder;
    // Listed by a helper (not by the walk's own thread), and the entries its
    // search left out as unnamable (plat::unnamable_entries_skipped).
    bool ahead = false;
    std::uint64_t unnamable = 0;
    std::vector<entry> entries;
    std::u16string names;
    // The subfolders the walk enters, in their order, listed ahead or to be.
    std::vector<std::shared_ptr<folder_node>> below;
    // Entry i as the search delivered it.
    void deliver(std::size_t i, win32_find_data& fd) const;
};

// A folder to list: waiting, being listed, listed, or taken by the walk.
struct folder_node {
    enum state : int { queued, being_listed, ready, taken };
    std::u16string path;  // ending in a separator
    int level = 0;
    std::atomic<int> st{queued};
    std::unique_ptr<folder_listing> listing;
};

// Whether the walk enters a subfolder: who asks (each helper 0 .. threads - 1,
// the walk's own thread `threads`: never two threads with one number at once),
// its folder's path (ending in a separator), its name, its search entry and the
// level of the folder it is in.
using enters_fn =
    std::function<bool(unsigned lister, const std::u16string& folder, std::u16string_view name,
                       const win32_find_data& fd, int level)>;

class folder_prefetch {
  public:
    // threads: helpers listing ahead; pattern: what each search asks for ("*.*").
    folder_prefetch(unsigned threads, std::u16string pattern, enters_fn enters);
    ~folder_prefetch();
    folder_prefetch(const folder_prefetch&) = delete;
    folder_prefetch& operator=(const folder_prefetch&) = delete;

    // The listing of a folder the walk meets first (a scan folder), made here.
    std::unique_ptr<folder_listing> list_here(const std::u16string& path, int level);
    // The listing of a folder listed ahead (or now, here, when no helper began it).
    std::unique_ptr<folder_listing> take(folder_node& n);
    // No more listing ahead (Stop): helpers leave what they do.
    void stop();

  private:
    void help(unsigned lister);
    std::unique_ptr<folder_listing> list(unsigned lister, const std::u16string& path, int level);
    void hand_out(const std::vector<std::shared_ptr<folder_node>>& below);

    const std::u16string pattern_;
    const enters_fn enters_;
    std::mutex m_;
    std::condition_variable work_, room_, ready_;
    std::vector<std::shared_ptr<folder_node>> jobs_;  // the next to list last
    std::atomic<std::size_t> held_{0};                // entries listed ahead and not taken
    std::size_t asleep_ = 0;                          // helpers waiting for work
    std::atomic<bool> closing_{false};
    std::vector<std::thread> helpers_;
};

}  // namespace ds
