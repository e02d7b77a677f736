#include "grid/definitions.h"

namespace ds {

std::vector<column_def> d_rename_file() {
    // Headings follow the list's display headings; the sequence number has none
    // on screen (its heading shows the row count), so it gets a short name.
    return {
        {"machineid", coltype::i32, {}, u"序号"},
        {"oldname", coltype::str, {}, u"文件名"},
        {"sizes", coltype::real, 0.0, u"体积(M)"},
        {"paths", coltype::str, {}, u"路径"},
        {"createdate", coltype::datetime, {}, u"创建日期"},
        {"fileext", coltype::str, {}, u"扩展名"},
        {"sizebytes", coltype::i64, {}, u"体积(byte)"},
        {"repeat", coltype::i32, std::int64_t{0}, u"重复标志"},
        {"filegroup", coltype::i32, std::int64_t{0}, u"重复分组"},
        {"note", coltype::str, {}, u"提示"},
    };
}

std::vector<column_def> d_disk_area() {
    return {
        {"diskarea", coltype::str, {}, u"盘符(冒号);文件夹路径"},
        {"fileext", coltype::str, std::u16string(u".*"), u"扩展名"},
    };
}

std::vector<column_def> d_disk_area_with_reference() {
    std::vector<column_def> d = d_disk_area();
    d.push_back({"reference", coltype::i32, std::int64_t{0}, u"参照文件夹"});
    return d;
}

}  // namespace ds
