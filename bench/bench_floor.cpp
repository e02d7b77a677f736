// The floor of a duplicate check on this machine: listing a tree (every folder
// read and every entry looked at, hidden entries left out as the check leaves
// them out) and reading every byte of the candidate files (regular, not empty,
// of a size another file has, one name per inode) once, each on N threads.
// usage: bench_floor TREE [THREADS] [REPETITIONS]   (default: every logical CPU, 3)
// Prints the best of the repetitions: the listing, the reading and their sum.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

struct file {
    std::string path;
    std::uint64_t size, dev, ino;
};

// Folders handed out to threads as work; a thread that lists a folder hands out
// its subfolders.
class lister {
  public:
    // The thread count is also the number of idle threads that means the work is done, so run()
    // must start exactly this many.
    explicit lister(unsigned threads) : threads_(threads) {}

    // Good for one call per object: files_ is moved out and idle_ is left at the thread count.
    // Joining first makes it fine to read files_ without the lock.
    std::vector<file> run(const std::string& top) {
        folders_.push_back(top);
        std::vector<std::thread> team;
        for (unsigned t = 0; t < threads_; ++t) team.emplace_back([this] { work(); });
        for (auto& t : team) t.join();
        return std::move(files_);
    }

  private:
    // Each thread gathers files in its own list and takes the lock just to fetch a folder, hand
    // out subfolders and merge at the end.
    void work() {
        std::vector<file> mine;
        std::vector<std::string> below;
        for (;;) {
            std::string dir;
            {
                std::unique_lock lock(m_);
                ++idle_;
                // An empty stack alone doesn't mean the end, because a thread still listing may
                // add subfolders. The walk is over when the stack is empty and every thread is
                // idle. With 2 threads and one folder, the first takes it and idle_ stays below 2,
                // so the second waits for what it finds.
                cv_.wait(lock, [&] { return !folders_.empty() || idle_ == threads_; });
                if (folders_.empty()) {
                    // A leaving thread stays counted in idle_, so the condition holds for the
                    // others once they are woken.
                    cv_.notify_all();
                    break;
                }
                // Counted as busy again before the lock is released; otherwise the others could
                // see all threads idle while this folder is still being listed.
                --idle_;
                dir = std::move(folders_.back());
                folders_.pop_back();
            }
            list(dir, mine, below);
            if (below.empty()) continue;
            std::lock_guard lock(m_);
            for (auto& b : below) folders_.push_back(std::move(b));
            below.clear();
            cv_.notify_all();
        }
        std::lock_guard lock(m_);
        for (auto& f : mine) files_.push_back(std::move(f));
    }

    // Appends to both lists and skips what can't be opened or looked at, so the result covers the
    // readable part of the tree.
    static void list(const std::string& dir, std::vector<file>& out,
                     std::vector<std::string>& below) {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        // On success the stream owns fd, and closedir closes it; fd stays usable for fstatat until
        // then.
        DIR* d = ::fdopendir(fd);
        if (!d) {
            ::close(fd);
            return;
        }
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;  // ".", ".." and hidden entries
            struct stat st;
            // Links are not followed, so a symbolic link is neither folder nor regular file here
            // and can't lead the walk in a circle.
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            std::string path = dir + "/" + e->d_name;
            if (S_ISDIR(st.st_mode)) {
                below.push_back(std::move(path));
            } else if (S_ISREG(st.st_mode) && st.st_size > 0) {
                out.push_back({std::move(path), static_cast<std::uint64_t>(st.st_size),
                               static_cast<std::uint64_t>(st.st_dev),
                               static_cast<std::uint64_t>(st.st_ino)});
            }
        }
        ::closedir(d);
    }

    unsigned threads_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> folders_;
    std::vector<file> files_;
    unsigned idle_ = 0;
};

// One name per inode, of the sizes that two inodes or more share.
std::vector<const file*> candidates(const std::vector<file>& files) {
    std::unordered_map<std::uint64_t, std::vector<const file*>> by_size;
    // The pointers refer into files, which must stay alive and unchanged while the result is in
    // use.
    for (const auto& f : files) by_size[f.size].push_back(&f);
    std::vector<const file*> out;
    for (auto& [size, list] : by_size) {
        // Sorting by device and inode puts the names of one inode side by side, as std::unique
        // needs. Inodes 7, 9, 7 on one device become 7, 7, 9 and then 7, 9, which stays; two names
        // of a single inode shrink to one entry and are dropped below.
        std::sort(list.begin(), list.end(), [](const file* a, const file* b) {
            return a->dev != b->dev ? a->dev < b->dev : a->ino < b->ino;
        });
        list.erase(std::unique(list.begin(), list.end(),
                               [](const file* a, const file* b) {
                                   return a->dev == b->dev && a->ino == b->ino;
                               }),
                   list.end());
        if (list.size() >= 2) out.insert(out.end(), list.begin(), list.end());
    }
    return out;
}

std::uint64_t read_all(const std::vector<const file*>& files, unsigned threads) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> bytes{0};
    std::vector<std::thread> team;
    for (unsigned t = 0; t < threads; ++t)
        team.emplace_back([&] {
            std::vector<char> buf(256 << 10);
            std::uint64_t mine = 0;
            // fetch_add gives each index to one thread. Each thread stops at its first index past
            // the end, so 10 files and 4 threads leave next at 14.
            for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
                const int fd = ::open(files[i]->path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) continue;
                // Ends at the end of the file or at an error; bytes read before an error still
                // count.
                for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;)
                    mine += static_cast<std::uint64_t>(n);
                ::close(fd);
            }
            // Added once per thread, so the shared counter isn't fought over during the reads.
            bytes += mine;
        });
    for (auto& t : team) t.join();
    return bytes;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_floor TREE [THREADS] [REPETITIONS]\n");
        return 2;
    }
    const std::string tree = argv[1];
    const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2]))
                                      : std::max(1u, std::thread::hardware_concurrency());
    const int reps = argc > 3 ? std::atoi(argv[3]) : 3;
    double best_list = 1e30, best_read = 1e30, best_sum = 1e30;
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    for (int r = 0; r < reps; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<file> files = lister(threads).run(tree);
        const double listed = seconds_since(t0);
        const std::vector<const file*> c = candidates(files);
        const auto t1 = std::chrono::steady_clock::now();
        bytes = read_all(c, threads);
        const double read = seconds_since(t1);
        count = c.size();
        best_list = std::min(best_list, listed);
        best_read = std::min(best_read, read);
        // The best sum comes from a single repetition and may exceed the two bests added. Runs of
        // 1.0 + 3.0 and 1.2 + 2.5 give 1.0, 2.5 and a floor of 3.7, not 3.5.
        best_sum = std::min(best_sum, listed + read);
    }
    std::printf(
        "threads %u: list %.3f s, read %.3f s, floor %.3f s (%zu candidate files, %.2f GB)\n",
        threads, best_list, best_read, best_sum, count, static_cast<double>(bytes) / 1e9);
    return 0;
}
