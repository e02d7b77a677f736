// File-list rows as a scan of a real disk leaves them, for the scale
// benchmarks: a folder tree walked depth first (a few to some dozens of files
// per folder, two to eight levels, Chinese and Latin names), sizes spread from
// bytes to gigabytes, one row in ten starting a pair of equal files that a
// check has grouped. Deterministic: the same count gives the same rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/globals.h"
#include "base/datetime.h"
#include "base/text.h"
#include "grid/grid.h"

namespace ds::bench {

struct scale_rng {
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    std::uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
};

inline void fill_scale(grid& g, long rows) {
    static constexpr std::u16string_view roots[] = {u"D:\\", u"E:\\", u"F:\\backup\\",
                                                    u"C:\\Users\\张伟\\", u"G:\\素材\\"};
    static constexpr std::u16string_view folder_words[] = {
        u"照片",   u"音乐",   u"下载",     u"工作文档", u"项目资料", u"Documents",  u"Music",
        u"Photos", u"DCIM",   u"备份",     u"电影",     u"游戏",     u"New Folder", u"素材",
        u"报告",   u"2019年", u"家庭聚会", u"camera",   u"Album",    u"华语流行"};
    static constexpr std::u16string_view stems[] = {u"IMG_", u"会议记录_",   u"song-", u"录音",
                                                    u"DSC",  u"截图 ",       u"第",    u"report_v",
                                                    u"VID_", u"新建文本文档"};
    static constexpr std::u16string_view exts[] = {u".jpg", u".mp3", u".mp4", u".avi", u".png",
                                                   u".rar", u".zip", u".txt", u".doc", u".无",
                                                   u".gif", u".wav", u".pdf", u".xlsx"};
    scale_rng r;
    datetime base;
    (void)datetime::from_fields({2014, 1, 1, 0, 0, 0, 0}, &base);
    // The folder being listed, as the walker holds it: its path and the length
    // of each level's part, so it can go down and back up.
    std::u16string folder(roots[0]);
    std::vector<std::size_t> levels;
    long left_here = 1 + r.below(40);
    std::u16string name, path;
    std::int64_t pair_size = 0;
    std::u16string_view pair_ext;
    (void)g.setredraw(false);
    for (long i = 0; i < rows; ++i) {
        if (left_here-- == 0) {
            // Next folder: down into a new subfolder, or up some levels first.
            const std::size_t depth = levels.size();
            if (depth >= 7 || (depth > 1 && r.below(3) == 0)) {
                const std::size_t up = 1 + r.below(static_cast<std::uint32_t>(depth));
                for (std::size_t k = 0; k < up; ++k) {
                    folder.resize(levels.back());
                    levels.pop_back();
                }
            }
            if (levels.empty()) folder.assign(roots[r.below(5)]);
            levels.push_back(folder.size());
            folder.append(folder_words[r.below(20)]);
            folder.append(u" ");
            folder.append(to_u16(r.below(10000)));
            folder.push_back(u'\\');
            left_here = r.below(40);
        }
        name.assign(stems[r.below(10)]);
        name.append(to_u16(r.below(100000000)));
        if (r.below(8) == 0) name.append(u"（副本）");
        const bool first_of_pair = i % 10 == 0, second_of_pair = i % 10 == 1;
        std::u16string_view ext = exts[r.below(14)];
        std::int64_t bytes =
            static_cast<std::int64_t>(r.next() % (std::uint64_t{1} << (10 + r.below(22))));
        if (first_of_pair) {
            pair_size = bytes;
            pair_ext = ext;
        }
        if (second_of_pair) {
            bytes = pair_size;
            ext = pair_ext;
        }
        path.assign(folder);
        path.append(name);
        if (ext != u".无") path.append(ext);
        const long row = g.insertrow(0);
        (void)g.setitem(row, icol_machineid, row);
        (void)g.setitem(row, icol_filename, std::u16string_view(name));
        (void)g.setitem(row, icol_fileext, ext);
        (void)g.setitem(row, icol_filesizebyte, bytes);
        (void)g.setitem(row, icol_filesizedec, static_cast<double>(bytes) / 1048576);
        (void)g.setitem(row, icol_filepath, std::u16string_view(path));
        (void)g.setitem(
            row, icol_createdate,
            datetime{base.ms + static_cast<std::int64_t>(r.next() % 315'360'000'000ull)});
        if (first_of_pair || second_of_pair) {
            (void)g.setitem(row, icol_filegroup, i / 10 + 1);
            (void)g.setitem(row, icol_dupsweeper, second_of_pair ? 1 : 0);
        }
    }
    (void)g.setredraw(true);
}

}  // namespace ds::bench
